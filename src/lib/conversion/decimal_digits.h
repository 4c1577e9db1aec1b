#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <string_view>

struct ConversionTarget;

// A decimal number as sign, digit count, scale and digit text: the working form between number text,
// numbers and SQL_NUMERIC_STRUCT. Its value is digits x 10^-scale, negated when `sign` is 0.
struct DecimalDigits {
    uint32_t sign = 1;
    int32_t precision = 0;
    int32_t scale = 0;
    // Decimal digits only, most significant first; may start with zeros.
    std::string digits;
};

// The most digits a decimal holds: those of a numeric structure, and of either engine's DECIMAL.
inline constexpr int32_t kMostDecimalDigits = 38;

// Parses a decimal text (optional sign, digits with one optional point, optional exponent up to 1000).
// Throws "22018" for anything else.
DecimalDigits ParseDecimalText(std::string_view text);
// The same into an existing record, whose digit text keeps its capacity.
void ParseDecimalText(std::string_view text, DecimalDigits& record);

// Brings a record of more digits than the 38 a decimal holds within them, its whole digits kept: trailing zeros of
// the fraction go first, as far as needed, which keeps the value exact ("1.5" and 40 zeros, "0e-50"); then the
// fraction is cut to the digits left beside the whole ones, toward zero, or one away from zero where the last digit
// kept would be 0 or 5 and a digit cut is not 0. A later rounding half away from zero to fewer fractional digits
// then gives what it gives the record as it came, and no carry adds a whole digit. Answers whether the value
// changed. A record whose whole digits alone pass 38 keeps its fraction too, for the precision check to refuse.
bool RoundToMostDecimalDigits(DecimalDigits& record);

// The record as plain decimal text, which ParseDecimalText reads back as the same digits and scale ("1.5E1" ->
// "15", "1.25e-3" -> "0.00125").
std::string PlainDecimalText(const DecimalDigits& record);

// Brings the record to the target's scale (zeros appended, or trailing digits dropped with "01S07" "Data
// converted with truncation of fractional digits." when one of them is not 0), then refuses with "22003"
// a record needing more digits than the target's precision, or than the 38 a numeric structure holds.
void AdjustPrecisionAndScale(DecimalDigits& digits, ConversionTarget& target);

// Packs the digits into the 128-bit little-endian magnitude ("22003" at 40 digits or beyond 128 bits).
void TransformToNumeric128(const DecimalDigits& digits, SQL_NUMERIC_STRUCT& numeric);
// Packs at most 18 digits through a 64-bit accumulator.
void TransformToNumeric64(const DecimalDigits& digits, SQL_NUMERIC_STRUCT& numeric);
// The packing suited to the digit count.
void TransformToNumeric(const DecimalDigits& digits, SQL_NUMERIC_STRUCT& numeric);

struct IntegralValue {
    bool negative = false;
    uint64_t magnitude = 0;
};

// The integer part of a numeric structure, checked against the largest magnitude allowed for a positive
// and for a negative value. A cut fraction sets "01S07"; a value beyond the limits or beyond 64 bits
// throws "22003".
IntegralValue NumericToIntegralValue(const SQL_NUMERIC_STRUCT& numeric, uint64_t positive_limit,
                                     uint64_t negative_limit, ConversionTarget& target);

// The decimal text of a numeric structure ("123.45", "-0.005", "500" for 5 with scale -2).
std::string NumericToString(const SQL_NUMERIC_STRUCT& numeric);

// Logs "Invalid character value:" with the text and throws "22018".
[[noreturn]] void ThrowOnNumericParseError(std::string_view text);

// Plain number syntax: optional sign, digits, one optional point, an optional exponent with digits;
// trailing spaces allowed. `has_exponent` (may be null) tells whether an exponent marker was seen.
bool IsPlainNumberText(std::string_view text, bool* has_exponent = nullptr);
// An optional sign, "0x" or "0X", at least one more character and a "p" or "P" after the prefix.
bool IsHexFloatText(std::string_view text);
// "nan", "inf" or "infinity" in any case, with one optional sign.
bool IsNanOrInfinityText(std::string_view text);
