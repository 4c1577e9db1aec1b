#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "src/lib/conversion/column_value.h"
#include "src/lib/conversion/conversion_target.h"
#include "src/lib/core/unaligned_access.h"

// Values into the three byte-oriented C types: SQL_C_CHAR, SQL_C_WCHAR and SQL_C_BINARY.

// Most character cells of a rowset are a text that goes whole, with its terminator, into a narrow buffer:
// every copy rule then writes the bytes, the terminator and the length, and marks the value done. The two
// conversions below take that case inline and leave the others (wide targets, cuts, later pieces, no
// buffer) to their general forms.
inline bool FitsNarrowBufferWhole(std::string_view text, const ConversionTarget& target) noexcept {
    return target.c_type == SQL_C_CHAR && target.data != nullptr &&
           static_cast<SQLLEN>(text.size()) < target.buffer_length;
}
inline void CopyWholeToNarrowBuffer(std::string_view text, ConversionTarget& target) noexcept {
    char* const out = static_cast<char*>(target.data);
    // An empty text has no bytes to point at.
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    if (target.length_indicator != nullptr) WriteUnaligned(target.length_indicator, static_cast<SQLLEN>(text.size()));
    target.done = true;
}

SQLSMALLINT RenderedTextToCharacterInGeneral(std::string_view rendered, ConversionTarget& target);
SQLSMALLINT TextToCharacterInGeneral(std::string_view text, ConversionTarget& target, WideTextCache* fallback_cache,
                                     uint64_t fallback_key);

// The rendering of a value that is not text into a character target: delivered in one call from its first
// character (the done flag is set even when it was cut); a cut rendering is "22003" or "01004" by
// ReportCharTruncation.
inline SQLSMALLINT RenderedTextToCharacter(std::string_view rendered, ConversionTarget& target) {
    if (!FitsNarrowBufferWhole(rendered, target)) return RenderedTextToCharacterInGeneral(rendered, target);
    CopyWholeToNarrowBuffer(rendered, target);
    return target.Result();
}

// Text (or a kept cell text) into SQL_C_CHAR or SQL_C_WCHAR, piecewise when the target says so. For wide
// targets the converted UTF-16 text is kept between pieces in the target's cache, else in `fallback_cache`
// under `fallback_key`, so a long text is converted once, not once per piece.
inline SQLSMALLINT TextToCharacter(std::string_view text, ConversionTarget& target, WideTextCache* fallback_cache,
                                   uint64_t fallback_key) {
    if (!FitsNarrowBufferWhole(text, target) || (target.piecewise && target.piecewise_offset != 0)) {
        return TextToCharacterInGeneral(text, target, fallback_cache, fallback_key);
    }
    CopyWholeToNarrowBuffer(text, target);
    if (target.piecewise) target.piecewise_offset = text.size();
    return target.Result();
}

// The service's own text of a number, date or time, kept to be shown as it is: copied as TextToCharacter
// copies text, but cut only where the driver's rendering of the value would be. A text whose integral part
// does not fit the buffer is "22003", as ODBC has it for numbers, dates and times, not a shorter value with
// "01004".
SQLSMALLINT KeptValueTextToCharacterInGeneral(std::string_view text, ConversionTarget& target,
                                              WideTextCache* fallback_cache, uint64_t fallback_key);
inline SQLSMALLINT KeptValueTextToCharacter(std::string_view text, ConversionTarget& target,
                                            WideTextCache* fallback_cache, uint64_t fallback_key) {
    if (!FitsNarrowBufferWhole(text, target)) {
        return KeptValueTextToCharacterInGeneral(text, target, fallback_cache, fallback_key);
    }
    return TextToCharacter(text, target, fallback_cache, fallback_key);
}

// Bytes into SQL_C_BINARY, piecewise when the target says so ("01004" "Binary data, right truncated").
SQLSMALLINT BytesToBinary(std::string_view bytes, ConversionTarget& target);

// A binary value into a character target: decoded bytes show as upper-case hexadecimal, a kept service
// text as itself. A cut piece is full, even between the two digits of a byte.
SQLSMALLINT BinaryToCharacter(const BinaryValue& value, ConversionTarget& target);

// The in-memory bytes of a fixed-size value into SQL_C_BINARY: "22003" when a given buffer is smaller.
SQLSMALLINT FixedBytesToBinary(const void* value, std::size_t size, ConversionTarget& target);
