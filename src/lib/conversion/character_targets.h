#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/lib/conversion/column_value.h"

struct ConversionTarget;
struct WideTextCache;

// Values into the three byte-oriented C types: SQL_C_CHAR, SQL_C_WCHAR and SQL_C_BINARY.

// The rendering of a value that is not text into a character target: delivered in one call from its first
// character (the done flag is set even when it was cut); a cut rendering is "22003" or "01004" by
// ReportCharTruncation.
SQLSMALLINT RenderedTextToCharacter(std::string_view rendered, ConversionTarget& target);

// Text (or a kept cell text) into SQL_C_CHAR or SQL_C_WCHAR, piecewise when the target says so. For wide
// targets the converted UTF-16 text is kept between pieces in the target's cache, else in `fallback_cache`
// under `fallback_key`, so a long text is converted once, not once per piece.
SQLSMALLINT TextToCharacter(std::string_view text, ConversionTarget& target, WideTextCache* fallback_cache,
                            uint64_t fallback_key);

// Bytes into SQL_C_BINARY, piecewise when the target says so ("01004" "Binary data, right truncated").
SQLSMALLINT BytesToBinary(std::string_view bytes, ConversionTarget& target);

// A binary value into a character target: decoded bytes show as upper-case hexadecimal, a kept service
// text as itself. Pieces keep hexadecimal pairs whole.
SQLSMALLINT BinaryToCharacter(const BinaryValue& value, ConversionTarget& target);

// The in-memory bytes of a fixed-size value into SQL_C_BINARY: "22003" when a given buffer is smaller.
SQLSMALLINT FixedBytesToBinary(const void* value, std::size_t size, ConversionTarget& target);
