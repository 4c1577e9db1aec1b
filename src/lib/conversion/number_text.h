#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "src/lib/conversion/conversion_target.h"

// Text to numbers, GUID and date. Two kinds of text reach these parsers, told apart by the target's
// trusted-text flag: the service's canonical cell text (taken as it is) and text from applications
// (trimmed of spaces and checked for number syntax first).

struct ConvertedInteger {
    // The value as the C library's strtoll / strtoull produced it.
    uint64_t bits = 0;
    // Characters consumed.
    std::size_t consumed = 0;
};

// Base-10 conversion of the start of a text through strtoll (signed) or strtoull (unsigned). "22018" when
// nothing converts, "22003" beyond 64 bits; any other library error is a runtime error.
ConvertedInteger ConvertionWrapper(std::string_view text, bool is_signed);

// The trusted integral parse: a leading ".5" reads as "0.5"; characters after the number other than a
// point followed only by zeros give "01S07"; a value outside T gives "22003".
template <typename T>
SQLSMALLINT StringToIntegralProxy(std::string_view text, T& out, ConversionTarget& target);

// The untrusted integral parse: trims spaces, refuses "-" for unsigned targets ("22003") and anything that
// is not plain number syntax ("22018"); an exponent goes through a double.
template <typename T>
SQLSMALLINT StringToIntegralProxyUnsafe(std::string_view text, T& out, ConversionTarget& target);

// Parses the whole text with strtof or strtod in the "C" locale. Subnormal results are accepted; overflow
// and underflow to zero give "22003"; nothing converted or characters left give "22018".
template <typename T>
T ParseFloatTextAcceptingDenormals(std::string_view text);

// Text (or decimal text) to SQL_C_FLOAT / SQL_C_DOUBLE by the trusted flag. Never warns.
template <typename T>
SQLSMALLINT TextToFloating(std::string_view text, T& out, ConversionTarget& target);

// Text (or decimal text, with its extra fraction check) to an integral target by the trusted flag.
template <typename T>
SQLSMALLINT TextToIntegral(std::string_view text, bool is_decimal_text, T& out, ConversionTarget& target);

// Text to SQL_C_BIT: as a signed 8-bit value, then the bit rule.
SQLSMALLINT TextToBit(std::string_view text, bool is_decimal_text, uint8_t& out, ConversionTarget& target);

// Text to SQL_C_NUMERIC. Plain text must be trusted or plain number syntax; decimal text always converts.
SQLSMALLINT TextToNumeric(std::string_view text, bool is_decimal_text, SQL_NUMERIC_STRUCT& out,
                          ConversionTarget& target);

// A 36-character GUID text (surrounding spaces allowed), hexadecimal digits of either case.
SQLSMALLINT TextToGuid(std::string_view text, SQLGUID& out, ConversionTarget& target);
