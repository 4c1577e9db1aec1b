#include "src/lib/conversion/value_text.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "src/lib/conversion/conversion_target.h"
#include "src/lib/conversion/decimal_digits.h"
#include "src/lib/conversion/numeric_targets.h"

namespace {

constexpr std::string_view kUtcSuffix = " UTC";

// Appends `value` in decimal, zero-padded on the left to `width` digits; the fields of dates and times in
// one append.
template <typename Out>
void AppendPadded(Out& out, uint64_t value, int width) {
    char digits[24];
    char* const end = digits + sizeof(digits);
    char* first = end;
    do {
        *--first = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (first > digits && end - first < width) *--first = '0';
    if (end - first < width) out.append(static_cast<std::size_t>(width - (end - first)), '0');
    out.append(first, end);
}

template <typename Out>
void AppendYear(Out& out, int year) {
    if (year < 0) out.push_back('-');
    AppendPadded(out, static_cast<uint64_t>(year < 0 ? -static_cast<int64_t>(year) : year), 4);
}

template <typename Out>
void AppendDate(Out& out, int year, unsigned month, unsigned day) {
    AppendYear(out, year);
    out.push_back('-');
    AppendPadded(out, month, 2);
    out.push_back('-');
    AppendPadded(out, day, 2);
}

template <typename Out>
void AppendClock(Out& out, unsigned hour, unsigned minute, unsigned second) {
    AppendPadded(out, hour, 2);
    out.push_back(':');
    AppendPadded(out, minute, 2);
    out.push_back(':');
    AppendPadded(out, second, 2);
}

// The nanosecond fraction shown with `digits` digits (at most 9); "0" when no digits are asked for.
template <typename Out>
void AppendFraction(Out& out, uint32_t fraction, int digits) {
    if (digits <= 0) {
        out.push_back('0');
        return;
    }
    const int kept = digits > 9 ? 9 : digits;
    uint32_t divisor = 1;
    for (int digit = kept; digit < 9; ++digit) divisor *= 10;
    AppendPadded(out, fraction % 1000000000u / divisor, kept);
}

template <typename Out>
void AppendTime(Out& out, const TimeValue& time, int fraction_digits) {
    AppendClock(out, time.hour, time.minute, time.second);
    out.push_back('.');
    AppendFraction(out, time.fraction, fraction_digits);
}

template <typename Out>
void AppendTimestamp(Out& out, const SQL_TIMESTAMP_STRUCT& timestamp, int fraction_digits, bool utc) {
    AppendDate(out, timestamp.year, timestamp.month, timestamp.day);
    out.push_back(' ');
    AppendClock(out, timestamp.hour, timestamp.minute, timestamp.second);
    if (timestamp.fraction != 0 || utc || fraction_digits >= 6) {
        out.push_back('.');
        AppendFraction(out, timestamp.fraction, fraction_digits);
    }
    if (utc) out.append(kUtcSuffix.data(), kUtcSuffix.data() + kUtcSuffix.size());
}

template <typename T>
std::string IntegerText(T value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

}  // namespace

void AppendDateText(std::string& out, const SQL_DATE_STRUCT& date) {
    AppendDate(out, date.year, date.month, date.day);
}

void AppendTimeText(std::string& out, const TimeValue& time, int fraction_digits) {
    AppendTime(out, time, fraction_digits);
}

void AppendTimestampText(std::string& out, const SQL_TIMESTAMP_STRUCT& timestamp, int fraction_digits, bool utc) {
    AppendTimestamp(out, timestamp, fraction_digits, utc);
}

std::string_view DateText(const SQL_DATE_STRUCT& date, FixedValueText& out) {
    out.Clear();
    AppendDate(out, date.year, date.month, date.day);
    return out.View();
}

std::string_view TimeText(const TimeValue& time, int fraction_digits, FixedValueText& out) {
    out.Clear();
    AppendTime(out, time, fraction_digits);
    return out.View();
}

std::string_view TimestampText(const SQL_TIMESTAMP_STRUCT& timestamp, int fraction_digits, bool utc,
                               FixedValueText& out) {
    out.Clear();
    AppendTimestamp(out, timestamp, fraction_digits, utc);
    return out.View();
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
    out.reserve(32);
    AppendTimestampText(out, timestamp, fraction_digits, utc);
    return out;
}

std::string GuidToText(const SQLGUID& guid) {
    char buffer[64];
    const int written =
        std::snprintf(buffer, sizeof(buffer), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                      static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                      guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    if (written != 36) throw std::runtime_error("Failed to convert GUID to string!");
    return std::string(buffer, 36);
}

std::string IntervalToText(const SQL_INTERVAL_STRUCT& interval, SQLSMALLINT sql_type, int fraction_precision) {
    std::string out;
    if (interval.interval_sign == SQL_TRUE) out.push_back('-');
    bool year_month = sql_type == SQL_INTERVAL_YEAR_TO_MONTH;
    bool day_second = sql_type == SQL_INTERVAL_DAY_TO_SECOND;
    if (!year_month && !day_second) {
        year_month = interval.interval_type == SQL_IS_YEAR_TO_MONTH;
        day_second = interval.interval_type == SQL_IS_DAY_TO_SECOND;
    }
    if (year_month) {
        AppendPadded(out, interval.intval.year_month.year, 1);
        out.push_back('-');
        AppendPadded(out, interval.intval.year_month.month, 1);
    } else if (day_second) {
        const SQL_DAY_SECOND_STRUCT& fields = interval.intval.day_second;
        AppendPadded(out, fields.day, 1);
        out.push_back(' ');
        AppendClock(out, fields.hour, fields.minute, fields.second);
        out.push_back('.');
        AppendPadded(out, fields.fraction, fraction_precision);
    }
    return out;
}

std::string ValueToText(const ColumnValue& value, const ConversionTarget& target) {
    namespace index = column_value_index;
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
        case index::kText: return std::get<index::kText>(value);
        case index::kTime: return TimeToText(std::get<index::kTime>(value), target.fraction_digits_for_text);
        case index::kDate: return DateToText(std::get<index::kDate>(value));
        case index::kNumeric: return NumericToString(std::get<index::kNumeric>(value));
        case index::kTimestamp:
            return TimestampToText(std::get<index::kTimestamp>(value), target.fraction_digits_for_text, target.utc);
        case index::kDecimalText: return std::get<index::kDecimalText>(value).text;
        case index::kBit: return std::get<index::kBit>(value).value == 1 ? "1" : "0";
        case index::kGuid: return GuidToText(std::get<index::kGuid>(value));
        case index::kInterval:
            return IntervalToText(std::get<index::kInterval>(value), target.sql_type,
                                  target.interval_fraction_precision);
        default: throw std::runtime_error("bad variant access");
    }
}
