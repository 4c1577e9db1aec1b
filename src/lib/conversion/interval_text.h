#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "src/lib/conversion/conversion_target.h"

// Interval values: the codes of the thirteen interval types, the reading of interval text ("1 year 2
// months", "3 days 04:05:06.789", "1-2", "-00:30") and the conversion of year-month and day-time values
// into every interval target with its leading-precision and fraction rules.

// An interval value with every byte zero (an empty brace initialiser clears only the union's first member).
inline SQL_INTERVAL_STRUCT ZeroInterval() noexcept {
    SQL_INTERVAL_STRUCT value;
    std::memset(&value, 0, sizeof(value));
    return value;
}

// 1-13 -> 101-113; anything else -> -1.
SQLSMALLINT IntervalCodeToCType(int code) noexcept;
// 101-113 -> 1-13; anything else raises the runtime error "Not an interval type:" and the number.
int IntervalCTypeToCode(SQLSMALLINT type);

// A field value that fits 32 bits unsigned, else "22015".
uint32_t IntervalField(uint64_t value);
// Decimal digits to a field: empty or non-digit "22018", beyond 32 bits "22015".
uint32_t IntervalFieldFromDigits(std::string_view digits);
// Rescales a fraction of `digits` digits to the target's interval fraction precision: dropped non-zero
// digits warn "01S07", scaling up beyond 32 bits fails "22015".
uint32_t GetFractionWithPrecision(uint32_t value, int digits, ConversionTarget& target);
// Fraction digits to a fraction at the target's interval fraction precision.
uint32_t IntervalFractionFromDigits(std::string_view digits, ConversionTarget& target);

// The digits an interval value's fraction counts in, in the driver's values and in the structures the
// application gives: millionths of a second (the seconds precision ODBC gives a C interval by default).
inline constexpr int kIntervalStructFractionDigits = 6;
// "22015" "Interval field overflow." when a fraction has more decimal digits than the `digits` it counts in
// (a fraction of 6 digits is below 1,000,000): it is no fraction of a second, and any scaling or rendering of
// it would name another value.
void VerifyIntervalFractionFits(uint64_t fraction, int digits);

// "22015" "Interval field overflow." when `value` has more decimal digits than `leading_precision`.
void VerifyLeadingPrecisionAndThrow(uint32_t value, int leading_precision);

// What an interval text holds once read.
struct IntervalParts {
    int64_t months = 0;
    int64_t seconds = 0;
    // Fraction digits; empty when there is none or it is all zeros.
    std::string fraction_digits;
    // Claimed units: 1 year, 2 month, 4 day, 8 time of day.
    uint32_t claimed = 0;
    // 0 when no fraction was recorded, else +1 or -1.
    int64_t fraction_sign = 0;
};

IntervalParts ParseIntervalParts(std::string_view text, int code);

// Interval text into an interval of the target's type.
SQLSMALLINT ParseIntervalText(std::string_view text, SQL_INTERVAL_STRUCT& out, ConversionTarget& target);

// A year-month or day-time value into the target's interval type.
SQLSMALLINT ConvertFromDateMonthInterval(const SQL_INTERVAL_STRUCT& value, SQL_INTERVAL_STRUCT& out,
                                         ConversionTarget& target);
SQLSMALLINT ConvertFromDayTimeInterval(const SQL_INTERVAL_STRUCT& value, SQL_INTERVAL_STRUCT& out,
                                       ConversionTarget& target, int source_fraction_digits);

// A stored interval value (year to month, or day to second with a 6-digit fraction) into an interval target.
SQLSMALLINT ConvertIntervalToInterval(const SQL_INTERVAL_STRUCT& value, SQL_INTERVAL_STRUCT& out,
                                      ConversionTarget& target);
