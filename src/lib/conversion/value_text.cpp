/*
 * Renders column values as text. ValueToText picks the form from the variant's index; dates, times
 * and timestamps go through writers that take a pointer, put characters there and return the new
 * end, so that calls chain. The same writers fill a local buffer for the appending functions and a
 * FixedValueText for the view-returning ones, which keeps both results identical. The writers
 * check no capacity: whoever calls them supplies room for the longest text.
 */
#include "src/lib/conversion/value_text.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "src/lib/conversion/conversion_target.h"
#include "src/lib/conversion/decimal_digit_tables.h"
#include "src/lib/conversion/decimal_digits.h"
#include "src/lib/conversion/numeric_targets.h"

namespace {

constexpr std::string_view kUtcSuffix = " UTC";

// Room for the longest date, time or timestamp text (see FixedValueText).
constexpr std::size_t kLongestTemporalText = 50;
// DateText, TimeText and TimestampText let the writers run unchecked inside a FixedValueText, so
// its capacity has to cover the longest text too.
static_assert(kLongestTemporalText <= FixedValueText::kCapacity);

// `value` below 10^width (width 1-19) as exactly `width` digits, written from the right two at a time.
char* WriteExactDigits(char* p, uint64_t value, int width) noexcept {
    // 12345 at width 5 is written as 45, then 23, then the single 1 that an odd width leaves over.
    char* at = p + width;
    while (at - p >= 2) {
        at -= 2;
        std::memcpy(at, kDecimalDigitPairs + 2 * (value % 100), 2);
        value /= 100;
    }
    if (at != p) *p = static_cast<char>('0' + value);
    return p + width;
}

// `value` with all its digits, after zeros up to `width` digits.
char* WriteDigitsPadded(char* p, uint64_t value, int width) noexcept {
    // The largest 64-bit value has 20 digits. They are collected lowest first and copied out in
    // reverse; the loop body runs once even for zero, which gives one digit.
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    // The width is a minimum: 7 at width 4 becomes 0007, while 123 at width 2 stays 123.
    for (int padding = count; padding < width; ++padding) *p++ = '0';
    while (count > 0) *p++ = digits[--count];
    return p;
}

// Writes `value` in decimal, zero-padded on the left to `width` digits, at `p`; returns the end. The texts
// are built in a local buffer and handed over in one copy: a copy per field of a length known only here costs
// a library call each.
inline char* WritePadded(char* p, uint64_t value, int width) noexcept {
    // The fields of dates and times, mostly.
    if (width == 2 && value < 100) {
        std::memcpy(p, kDecimalDigitPairs + 2 * value, 2);
        return p + 2;
    }
    // The width is tested before it indexes the table. A value too large for its width takes the
    // digit-by-digit path, since WriteExactDigits has no place for the extra digits.
    if (width > 0 && width < 20 && value < kPowersOfTen[width]) return WriteExactDigits(p, value, width);
    return WriteDigitsPadded(p, value, width);
}

// `value` below 10^Width as exactly Width digits: a constant width unrolls into pair look-ups with constant
// divisors.
template <int Width>
char* WriteWidth(char* p, uint32_t value) noexcept {
    char* at = p + Width;
    for (int pair = 0; pair < Width / 2; ++pair) {
        at -= 2;
        std::memcpy(at, kDecimalDigitPairs + 2 * (value % 100), 2);
        value /= 100;
    }
    // An odd width leaves one digit after the pairs, and it belongs at the very front.
    if constexpr (Width % 2 != 0) *p = static_cast<char>('0' + value);
    return p + Width;
}

// WriteWidth fills exactly its width, so a month of 123 would come out as 23. Values outside the
// tested ranges therefore go through WritePadded, which keeps all their digits.
char* WriteDate(char* p, int year, unsigned month, unsigned day) noexcept {
    // Every date of the ODBC range takes the constant widths.
    if (year >= 0 && year <= 9999 && month < 100 && day < 100) {
        p = WriteWidth<4>(p, static_cast<uint32_t>(year));
        *p++ = '-';
        p = WriteWidth<2>(p, month);
        *p++ = '-';
        return WriteWidth<2>(p, day);
    }
    if (year < 0) *p++ = '-';
    // The year is widened before it is negated, because the lowest int has no positive
    // counterpart. Year -44 becomes -0044.
    p = WritePadded(p, static_cast<uint64_t>(year < 0 ? -static_cast<int64_t>(year) : year), 4);
    *p++ = '-';
    p = WritePadded(p, month, 2);
    *p++ = '-';
    return WritePadded(p, day, 2);
}

// No field is range-checked: an hour of 100 is printed with three digits. IntervalToText shares
// this for the clock part of a day to second interval.
char* WriteClock(char* p, uint64_t hour, uint64_t minute, uint64_t second) noexcept {
    p = WritePadded(p, hour, 2);
    *p++ = ':';
    p = WritePadded(p, minute, 2);
    *p++ = ':';
    return WritePadded(p, second, 2);
}

// The nanosecond fraction shown with `digits` digits (at most 9); "0" when no digits are asked for.
char* WriteFraction(char* p, uint32_t fraction, int digits) noexcept {
    // The callers have already written the point, so a digit has to follow it even when none is
    // asked for.
    if (digits <= 0) {
        *p = '0';
        return p + 1;
    }
    // The remainder has at most nine digits, so each quotient below fits its width. The division
    // cuts and does not round: 987654321 at three digits gives 987, and 5000000 gives 005.
    const uint32_t nanoseconds = fraction % 1000000000u;
    // One case per width, so that each divisor is a constant.
    switch (digits) {
        case 1: return WriteWidth<1>(p, nanoseconds / 100000000u);
        case 2: return WriteWidth<2>(p, nanoseconds / 10000000u);
        case 3: return WriteWidth<3>(p, nanoseconds / 1000000u);
        case 4: return WriteWidth<4>(p, nanoseconds / 100000u);
        case 5: return WriteWidth<5>(p, nanoseconds / 10000u);
        case 6: return WriteWidth<6>(p, nanoseconds / 1000u);
        case 7: return WriteWidth<7>(p, nanoseconds / 100u);
        case 8: return WriteWidth<8>(p, nanoseconds / 10u);
        // A request for more than nine digits ends here as well and gets nine.
        default: return WriteWidth<9>(p, nanoseconds);
    }
}

// Unlike a timestamp, a time shows its point and fraction even when the fraction is zero:
// 08:30:00.000 at three digits.
char* WriteTime(char* p, const TimeValue& time, int fraction_digits) noexcept {
    p = WriteClock(p, time.hour, time.minute, time.second);
    *p++ = '.';
    return WriteFraction(p, time.fraction, fraction_digits);
}

char* WriteTimestamp(char* p, const SQL_TIMESTAMP_STRUCT& timestamp, int fraction_digits, bool utc) noexcept {
    p = WriteDate(p, timestamp.year, timestamp.month, timestamp.day);
    *p++ = ' ';
    p = WriteClock(p, timestamp.hour, timestamp.minute, timestamp.second);
    // At three digits without UTC, a zero fraction ends the text at the seconds, while a fraction
    // of one nanosecond still adds .000. With UTC set, a zero fraction is shown as .000 too.
    if (timestamp.fraction != 0 || utc || fraction_digits >= 6) {
        *p++ = '.';
        p = WriteFraction(p, timestamp.fraction, fraction_digits);
    }
    if (utc) {
        std::memcpy(p, kUtcSuffix.data(), kUtcSuffix.size());
        p += kUtcSuffix.size();
    }
    return p;
}

template <typename T>
std::string IntegerText(T value) {
    // The longest 64-bit integer text, that of the lowest signed value, has 20 characters, so
    // to_chars cannot run out of room and its error code is not consulted.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

}  // namespace

void AppendDateText(std::string& out, const SQL_DATE_STRUCT& date) {
    char text[kLongestTemporalText];
    // Both arguments are pointers into the local buffer, so append copies just the written range;
    // the buffer holds no terminating NUL.
    out.append(text, WriteDate(text, date.year, date.month, date.day));
}

void AppendTimeText(std::string& out, const TimeValue& time, int fraction_digits) {
    char text[kLongestTemporalText];
    out.append(text, WriteTime(text, time, fraction_digits));
}

void AppendTimestampText(std::string& out, const SQL_TIMESTAMP_STRUCT& timestamp, int fraction_digits, bool utc) {
    char text[kLongestTemporalText];
    out.append(text, WriteTimestamp(text, timestamp, fraction_digits, utc));
}

std::string_view DateText(const SQL_DATE_STRUCT& date, FixedValueText& out) {
    return out.Assign([&](char* p) { return WriteDate(p, date.year, date.month, date.day); });
}

std::string_view TimeText(const TimeValue& time, int fraction_digits, FixedValueText& out) {
    return out.Assign([&](char* p) { return WriteTime(p, time, fraction_digits); });
}

std::string_view TimestampText(const SQL_TIMESTAMP_STRUCT& timestamp, int fraction_digits, bool utc,
                               FixedValueText& out) {
    return out.Assign([&](char* p) { return WriteTimestamp(p, timestamp, fraction_digits, utc); });
}

std::string DateToText(const SQL_DATE_STRUCT& date) {
    std::string out;
    AppendDateText(out, date);
    return out;
}

std::string TimeToText(const TimeValue& time, int fraction_digits) {
    std::string out;
    AppendTimeText(out, time, fraction_digits);
    return out;
}

std::string TimestampToText(const SQL_TIMESTAMP_STRUCT& timestamp, int fraction_digits, bool utc) {
    std::string out;
    // Covers an ordinary timestamp with nine fraction digits, which takes 29 characters; a longer
    // text only makes the string grow.
    out.reserve(32);
    AppendTimestampText(out, timestamp, fraction_digits, utc);
    return out;
}

std::string_view BitText(BitValue bit) noexcept {
    return bit.value == 1 ? "1" : "0";
}

std::string GuidToText(const SQLGUID& guid) {
    char buffer[64];
    // The cast fits Data1 to %X, which reads an unsigned int, as the field's own type differs
    // between platforms.
    const int written =
        std::snprintf(buffer, sizeof(buffer), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                      static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                      guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    // 32 digits and four hyphens make 36. A failed snprintf returns a negative number and is
    // caught by the same test.
    if (written != 36) throw std::runtime_error("Failed to convert GUID to string!");
    return std::string(buffer, 36);
}

std::string IntervalToText(const SQL_INTERVAL_STRUCT& interval, SQLSMALLINT sql_type, int fraction_precision) {
    bool year_month = sql_type == SQL_INTERVAL_YEAR_TO_MONTH;
    bool day_second = sql_type == SQL_INTERVAL_DAY_TO_SECOND;
    // The value's own type is consulted only when the requested SQL type is neither of the two
    // forms, for instance a character type.
    if (!year_month && !day_second) {
        year_month = interval.interval_type == SQL_IS_YEAR_TO_MONTH;
        day_second = interval.interval_type == SQL_IS_DAY_TO_SECOND;
    }
    // A sign and four fields of ten digits at most, with their separators.
    char text[64];
    char* p = text;
    // The fields are unsigned, so the sign stands once, ahead of the whole interval: minus one
    // year and two months gives -1-2.
    if (interval.interval_sign == SQL_TRUE) *p++ = '-';
    if (year_month) {
        p = WritePadded(p, interval.intval.year_month.year, 1);
        *p++ = '-';
        p = WritePadded(p, interval.intval.year_month.month, 1);
    } else if (day_second) {
        const SQL_DAY_SECOND_STRUCT& fields = interval.intval.day_second;
        // Width 1 adds no padding, so the days show just their own digits while the clock fields
        // keep at least two: 3 04:05:06.
        p = WritePadded(p, fields.day, 1);
        *p++ = ' ';
        p = WriteClock(p, fields.hour, fields.minute, fields.second);
        *p++ = '.';
        std::string out(text, p);
        // The fraction's width is the target's precision, which no fixed buffer bounds.
        char digits[20];
        // The fraction is printed as the number it holds, not scaled down from nanoseconds as in
        // WriteFraction. A 5 at precision 3 becomes 005, and a number with more digits than the
        // precision is written whole.
        char* const end = WritePadded(digits, fields.fraction, 1);
        const auto count = static_cast<int>(end - digits);
        // Comparing first keeps a negative difference from turning into a huge size in the cast.
        if (fraction_precision > count) out.append(static_cast<std::size_t>(fraction_precision - count), '0');
        out.append(digits, static_cast<std::size_t>(count));
        return out;
    }
    return std::string(text, p);
}

std::string ValueToText(const ColumnValue& value, const ConversionTarget& target) {
    namespace index = column_value_index;
    // Each case reads the alternative whose index it has just matched, so std::get cannot throw
    // here.
    switch (value.index()) {
        case index::kInt16: return IntegerText(std::get<index::kInt16>(value));
        case index::kUInt16: return IntegerText(std::get<index::kUInt16>(value));
        case index::kInt32: return IntegerText(std::get<index::kInt32>(value));
        case index::kUInt32: return IntegerText(std::get<index::kUInt32>(value));
        case index::kFloat: return FloatToText(std::get<index::kFloat>(value));
        case index::kDouble: return FloatToText(std::get<index::kDouble>(value));
        case index::kUInt8: return IntegerText(std::get<index::kUInt8>(value));
        case index::kInt8: return IntegerText(std::get<index::kInt8>(value));
        case index::kInt64: return IntegerText(std::get<index::kInt64>(value));
        case index::kUInt64: return IntegerText(std::get<index::kUInt64>(value));
        // Text, like decimal text below, comes back as a copy of the characters the value holds,
        // without reformatting.
        case index::kText: return std::get<index::kText>(value);
        case index::kTime: return TimeToText(std::get<index::kTime>(value), target.fraction_digits_for_text);
        case index::kDate: return DateToText(std::get<index::kDate>(value));
        case index::kNumeric: return NumericToString(std::get<index::kNumeric>(value));
        case index::kTimestamp:
            return TimestampToText(std::get<index::kTimestamp>(value), target.fraction_digits_for_text, target.utc);
        case index::kDecimalText: return std::get<index::kDecimalText>(value).text;
        case index::kBit: return std::string(BitText(std::get<index::kBit>(value)));
        case index::kGuid: return GuidToText(std::get<index::kGuid>(value));
        case index::kInterval:
            return IntervalToText(std::get<index::kInterval>(value), target.sql_type,
                                  target.interval_fraction_precision);
        // Reached by an alternative that has no case above, and by a valueless variant, whose
        // index is npos.
        default: throw std::runtime_error("bad variant access");
    }
}
