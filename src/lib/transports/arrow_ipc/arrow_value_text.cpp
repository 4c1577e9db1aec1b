/*
 * Turns one cell of an Arrow array into text. A top-level cell enters through RenderCellText,
 * which resolves it and gives decimals, intervals, durations and times with a zone their top-level
 * form; the rest goes to AppendValue. AppendValue writes the brackets and separators of nested
 * values and hands their members to AppendElement, which resolves the member and goes back to
 * AppendValue for a nested one or on to RenderValueText for a scalar. One type can therefore have
 * two texts: an interval cell reads "1-2", while the same value inside a list reads "1 year 2
 * months". Nothing is kept between calls; results go to a returned string or to the caller's
 * string or buffer.
 */
#include "src/lib/transports/arrow_ipc/arrow_value_text.h"

#include "arrow/decimal.h"
#include "src/lib/conversion/datetime_text.h"
#include "src/lib/transports/arrow_ipc/arrow_type_mapping.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace lumara::arrow_ipc {
namespace {

constexpr int64_t kNanosPerSecond = 1000000000;
// Both ends of the count range stand for infinite timestamps. The negative one is -INT64_MAX, so
// INT64_MIN matches neither and is formatted as an ordinary count.
constexpr int64_t kPositiveInfinity = INT64_MAX;
constexpr int64_t kNegativeInfinity = -INT64_MAX;

// Copies with memcpy because the bytes of a fixed-size value need not be aligned for T. The value
// is read in the host's byte order, and at + sizeof(T) must stay within the array's fixed width.
template <typename T>
T Read(const arrow::FixedSizeBinaryArray& array, int64_t row, size_t at) {
    T value;
    std::memcpy(&value, array.GetValue(row) + at, sizeof(T));
    return value;
}

// An error from snprintf, a negative length, becomes an empty text. The buffer has to hold the
// whole text with its terminator, and the short number formats used here stay well below that.
std::string Printf(const char* format, auto... values) {
    char buffer[96];
    const int length = std::snprintf(buffer, sizeof(buffer), format, values...);
    return std::string(buffer, static_cast<size_t>(std::max(length, 0)));
}

// Returns the point and exactly the wanted digits, at most nine, cut off rather than rounded. 1500
// nanoseconds at 6 digits are divided by ten three times to 1 and padded to ".000001". With no
// digits wanted the point goes too.
std::string AppendFixedFraction(int64_t nanoseconds, int16_t digits) {
    if (digits <= 0) return {};
    const int16_t kept = std::min<int16_t>(digits, 9);
    int64_t value = nanoseconds;
    for (int i = kept; i < 9; ++i) value /= 10;
    std::string text = std::to_string(value);
    // The zeros lost by to_string come back on the left: 5000000 nanoseconds at 3 digits leave
    // "5", which needs two zeros for ".005". The min keeps the unsigned subtraction from wrapping.
    return "." + std::string(static_cast<size_t>(kept) - std::min<size_t>(text.size(), kept), '0') + text;
}

// Pads to nine digits before trimming, so leading zeros survive: 1000 becomes "000001000" and then
// ".000001". The early return for zero keeps a lone point from being written.
std::string AppendTrimmedFraction(int64_t nanoseconds) {
    if (nanoseconds == 0) return {};
    std::string text = Printf("%09" PRId64, nanoseconds);
    while (!text.empty() && text.back() == '0') text.pop_back();
    return "." + text;
}

// Splits with floor division, so a moment before 1970 has a fraction that counts forward. The
// value -1 at 1000000 units per second becomes second -1 with 999999000 nanoseconds, day -1 and
// second 86399 of that day: "1969-12-31 23:59:59.999999". A zone adds "+00" without shifting the
// time, since such a count is in UTC whatever the zone's name.
std::string FormatTimestamp(int64_t value, int64_t units_per_second, bool has_time_zone) {
    const int64_t seconds = FloorDiv(value, units_per_second);
    const int64_t nanoseconds = FloorMod(value, units_per_second) * (kNanosPerSecond / units_per_second);
    const CivilDate date = CivilFromDays(FloorDiv(seconds, 86400));
    return FormatDate(date.year, date.month, date.day) + " " + FormatTimeOfDay(FloorMod(seconds, 86400)) +
           AppendTrimmedFraction(nanoseconds) + (has_time_zone ? "+00" : "");
}

std::string FieldName(const arrow::Field* field) {
    return field ? field->name() : std::string();
}

// These are the types for which AppendValue writes brackets itself. The two have to agree: a
// nested type left out here would be sent to RenderValueText, which ends in the unsupported-type
// error for it.
bool IsNestedForElement(arrow::Type::type id) {
    return id == arrow::Type::LIST || id == arrow::Type::STRUCT || id == arrow::Type::MAP ||
           id == arrow::Type::FIXED_SIZE_LIST || id == arrow::Type::LARGE_LIST;
}

// Minus one takes the singular as well, which gives "-1 day" beside "-2 months".
std::string Plural(int64_t number, const char* word) {
    return std::to_string(number) + " " + word + (number == 1 || number == -1 ? "" : "s");
}

}  // namespace

// The results all divide kNanosPerSecond evenly, and callers rely on that when they scale a
// remainder by kNanosPerSecond / units. The last return covers a value outside the enumeration.
int64_t UnitsPerSecond(arrow::TimeUnit::type unit) {
    switch (unit) {
        case arrow::TimeUnit::SECOND: return 1;
        case arrow::TimeUnit::MILLI: return 1000;
        case arrow::TimeUnit::MICRO: return 1000000;
        case arrow::TimeUnit::NANO: return kNanosPerSecond;
    }
    return 1;
}

std::string FormatYearMonth(int64_t months) {
    // Negating in unsigned arithmetic keeps INT64_MIN from overflowing. The sign is then written
    // once in front, so -3 months read "-0-3" even though the year part is zero.
    const uint64_t magnitude = months < 0 ? 0 - static_cast<uint64_t>(months) : static_cast<uint64_t>(months);
    return (months < 0 ? "-" : "") + std::to_string(magnitude / 12) + "-" + std::to_string(magnitude % 12);
}

// Takes a floored pair: nanoseconds lie in 0 to 999999999 and count forward from seconds, also
// when seconds is negative. Minus 1.5 seconds arrives as -2 and 500000000, and has to be turned
// into a sign and a magnitude before it can be split into days and hours.
std::string FormatDayTime(int64_t seconds, int64_t nanoseconds, int16_t digits) {
    // The cut to whole microseconds has to come before the sign is taken out. For -1 and 999999999
    // at 6 digits it leaves 999999000, so the fraction becomes 1000 and prints ".000001"; cutting
    // afterwards would print ".000000".
    if (digits <= 6) nanoseconds = nanoseconds / 1000 * 1000;
    std::string sign;
    uint64_t magnitude = static_cast<uint64_t>(seconds);
    int64_t fraction = nanoseconds;
    if (seconds < 0) {
        sign = "-";
        // Adding 1 before negating keeps INT64_MIN in range. For -2 and 500000000 this gives 1,
        // and the fraction below becomes the other 500000000, so 1.5 in all. Without nanoseconds
        // the 1 is added back: -86400 gives 86399 + 1, one whole day.
        magnitude = static_cast<uint64_t>(-(seconds + 1)) + (nanoseconds > 0 ? 0 : 1);
        fraction = nanoseconds > 0 ? kNanosPerSecond - nanoseconds : 0;
    }
    const uint64_t rest = magnitude % 86400;
    return sign + std::to_string(magnitude / 86400) + " " +
           Printf("%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64, rest / 3600, rest % 3600 / 60, rest % 60) +
           AppendFixedFraction(fraction, digits);
}

// Without days and nanoseconds only the year-month part is written, also for an all-zero interval,
// which reads "0-0". Otherwise days are folded into the seconds at 86400 each, so 1 day and minus
// one hour share one sign and read as 23 hours of day 0. Months keep a sign of their own because
// they have no fixed length in days.
std::string FormatMonthDayNano(int32_t months, int32_t days, int64_t nanoseconds, int16_t digits) {
    if (days == 0 && nanoseconds == 0) return FormatYearMonth(months);
    const std::string day_time = FormatDayTime(FloorDiv(nanoseconds, kNanosPerSecond) + int64_t{days} * 86400,
                                               FloorMod(nanoseconds, kNanosPerSecond), digits);
    return months != 0 ? FormatYearMonth(months) + " " + day_time : day_time;
}

// Years, months, days and time carry separate signs. Integer division truncates toward zero, so
// -14 months split into -1 and -2 and read "-1 year -2 months".
std::string FormatIntervalWords(int64_t months, int64_t days, int64_t microseconds) {
    std::string text;
    const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
    if (months != 0) {
        if (months / 12 != 0) add(Plural(months / 12, "year"));
        if (months % 12 != 0) add(Plural(months % 12, "month"));
    }
    if (days != 0) add(Plural(days, "day"));
    // The empty check gives an all-zero interval a text, "00:00:00"; other intervals leave out a
    // zero time.
    if (microseconds != 0 || text.empty()) {
        // The sign is taken off first because FormatTimeOfDay would otherwise put a minus into
        // several of its fields. The unsigned negation also covers INT64_MIN. Hours are not
        // carried into days: 25 hours stay "25:00:00".
        const uint64_t magnitude =
            microseconds < 0 ? 0 - static_cast<uint64_t>(microseconds) : static_cast<uint64_t>(microseconds);
        add((microseconds < 0 ? "-" : "") + FormatTimeOfDay(static_cast<int64_t>(magnitude / 1000000)) +
            AppendTrimmedFraction(static_cast<int64_t>(magnitude % 1000000) * 1000));
    }
    return text;
}

// The calendar counts a year 0, which is 1 BC, so year 0 prints as "0001" and year -1 as "0002",
// marked "(BC)". Four digits are a minimum; longer years are written in full.
std::string FormatDate(int64_t year, uint32_t month, uint32_t day) {
    if (year <= 0) return Printf("%04" PRId64 "-%02u-%02u", 1 - year, month, day) + " (BC)";
    return Printf("%04" PRId64 "-%02u-%02u", year, month, day);
}

// Expects zero or more seconds, because the remainders of a negative count would be negative too.
// Hours have no upper limit, which FormatIntervalWords uses for long intervals; 86400 reads
// "24:00:00".
std::string FormatTimeOfDay(int64_t seconds) {
    return Printf("%02" PRId64 ":%02" PRId64 ":%02" PRId64, seconds / 3600, seconds % 3600 / 60, seconds % 60);
}

// 45296789 at 1000 units per second splits into 45296 seconds and 789 units, scaled to 789000000
// nanoseconds, and reads "12:34:56.789".
std::string FormatTimeValue(int64_t value, int64_t units_per_second) {
    return FormatTimeOfDay(FloorDiv(value, units_per_second)) +
           AppendTrimmedFraction(FloorMod(value, units_per_second) * (kNanosPerSecond / units_per_second));
}

// Writes no more parts than the offset needs: 18000 is "+05" and 19800 is "+05:30". Leftover
// seconds also make magnitude % 3600 nonzero, so the minutes are present before them: -10815 reads
// "-03:00:15".
std::string FormatZoneOffset(int32_t offset_seconds) {
    const int32_t magnitude = offset_seconds < 0 ? -offset_seconds : offset_seconds;
    std::string text = (offset_seconds < 0 ? "-" : "+") + Printf("%02d", magnitude / 3600);
    if (magnitude % 3600 != 0) text += Printf(":%02d", magnitude % 3600 / 60);
    if (magnitude % 60 != 0) text += Printf(":%02d", magnitude % 60);
    return text;
}

// Asks to_chars for the shortest digits that read back as the same number, then places the point
// itself, so the layout does not depend on the library's choice of notation. Zero is handled apart
// to keep its sign.
std::string FormatFloat(double value, bool single_precision) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    char buffer[64];
    // The single-precision branch converts back to float first; as a double, 0.1f would need many
    // more digits than "0.1". The sign is taken off here and put back below, so the digits can be
    // cut by position.
    const auto result =
        single_precision
            ? std::to_chars(buffer, buffer + sizeof(buffer), static_cast<float>(std::fabs(value)),
                            std::chars_format::scientific)
            : std::to_chars(buffer, buffer + sizeof(buffer), std::fabs(value), std::chars_format::scientific);
    const std::string scientific(buffer, result.ptr);
    // Takes the scientific text apart into bare digits and an exponent: "1.2345e+02" becomes
    // "12345" and 2. The value is then the first digit, a point, the other digits, times ten to
    // the exponent.
    const size_t e_at = scientific.find('e');
    std::string digits = scientific.substr(0, e_at);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int exponent = std::stoi(scientific.substr(e_at + 1));
    std::string text = value < 0 ? "-" : "";
    const auto count = static_cast<int>(digits.size());
    // Exponents from -4 to 15 are written out: 1e15 reads "1000000000000000.0" and 1e16 reads
    // "1e+16". The exponent has a sign and at least two digits, as in "1.5e-07".
    if (exponent < -4 || exponent > 15) {
        text += digits.substr(0, 1);
        if (count > 1) text += "." + digits.substr(1);
        const int magnitude = exponent < 0 ? -exponent : exponent;
        return text + "e" + (exponent < 0 ? "-" : "+") + (magnitude < 10 ? "0" : "") + std::to_string(magnitude);
    }
    // One zero fewer than the exponent's size follows the point: 0.00015 has digits "15" and
    // exponent -4, hence three zeros.
    if (exponent < 0) return text + "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    // The integer part takes exponent + 1 digits. For 123.45 that is 3 of 5, so the point falls
    // inside the digits.
    if (exponent + 1 < count) {
        return text + digits.substr(0, static_cast<size_t>(exponent + 1)) + "." +
               digits.substr(static_cast<size_t>(exponent + 1));
    }
    // The digits end at or before the units place, so zeros fill the gap and ".0" marks the number
    // as a float: 42 has exponent 1 and two digits, needs no zeros and reads "42.0".
    return text + digits + std::string(static_cast<size_t>(exponent + 1 - count), '0') + ".0";
}

// The view must not point into out, which is cleared before the digits are read. The digits are
// taken as they are, without a check for other characters.
void WriteFixedDecimal(std::string_view digits, int32_t scale, std::string& out) {
    out.clear();
    if (!digits.empty() && digits.front() == '-') {
        out += '-';
        digits.remove_prefix(1);
    }
    if (scale > 0) {
        const auto fraction = static_cast<size_t>(scale);
        // Equal lengths belong here too, so that an integer digit is written: "123" at scale 3
        // gives "0.123", and "5" at scale 3 gets two zeros for "0.005".
        if (digits.size() <= fraction) {
            out += "0.";
            out.append(fraction - digits.size(), '0');
            out += digits;
        } else {
            out += digits.substr(0, digits.size() - fraction);
            out += '.';
            out += digits.substr(digits.size() - fraction);
        }
        return;
    }
    out += digits;
    // A negative scale counts tens the digits stand for; zero stays a single "0".
    if (scale < 0 && digits != "0") out.append(static_cast<size_t>(-static_cast<int64_t>(scale)), '0');
}

// The view that comes back points into the caller's buffer, so it holds until the buffer is reused
// or goes away. The layout rules repeat those of WriteFixedDecimal, and a change to one has to be
// made in the other. The limit check also keeps -scale below from overflowing.
std::optional<std::string_view> FixedDecimalText(const arrow::Decimal128& value, int32_t scale,
                                                 FixedDecimalBuffer& buffer) {
    if (scale > kFixedDecimalScaleLimit || scale < -kFixedDecimalScaleLimit) return std::nullopt;
    // 2^127 has 39 digits; with a sign, "0." and 64 fraction digits, or 64 zeros after them, the text fits.
    char digits[40];
    // WriteMagnitudeDigits fills from the end backwards and returns where the digits start. The
    // text is the range from first to digits_end, with no terminator.
    char* const digits_end = digits + sizeof(digits);
    const char* const first = value.WriteMagnitudeDigits(digits_end);
    const auto count = static_cast<int32_t>(digits_end - first);
    char* out = buffer;
    if (value.IsNegative()) *out++ = '-';
    const auto put = [&out](const char* from, int32_t n) {
        std::memcpy(out, from, static_cast<size_t>(n));
        out += n;
    };
    if (scale > 0) {
        if (count <= scale) {
            *out++ = '0';
            *out++ = '.';
            out = std::fill_n(out, scale - count, '0');
            put(first, count);
        } else {
            put(first, count - scale);
            *out++ = '.';
            put(first + (count - scale), scale);
        }
    } else {
        put(first, count);
        // A negative scale counts tens the digits stand for; zero stays a single "0".
        if (scale < 0 && !(count == 1 && *first == '0')) out = std::fill_n(out, -scale, '0');
    }
    return std::string_view(buffer, static_cast<size_t>(out - buffer));
}

std::string FormatFixedDecimal(const std::string& digits, int32_t scale) {
    std::string text;
    WriteFixedDecimal(digits, scale, text);
    return text;
}

// With scale equal to precision, a value within its precision has no integer digits, so the
// character erased is the "0" that FormatFixedDecimal put there. "-123" at precision and scale 3
// goes from "-0.123" to "-.123"; the index 1 steps over the sign.
std::string FormatDecimal(const std::string& digits, int32_t precision, int32_t scale) {
    std::string text = FormatFixedDecimal(digits, scale);
    // Inside nested values a decimal with no integer digits is written without the "0" before the point.
    if (scale > 0 && scale == precision) text.erase(text[0] == '-' ? 1 : 0, 1);
    return text;
}

std::string EscapeBinary(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        // Through the unsigned type a byte above 0x7F fails the printable test and shifts to an
        // index of 0 to 15; a signed char could give a negative index. Quotes and backslashes are
        // escaped as well, so a backslash in the result starts an escape.
        const auto byte = static_cast<uint8_t>(c);
        if (byte >= 0x20 && byte <= 0x7E && byte != '"' && byte != '\'' && byte != '\\') {
            text.push_back(c);
        } else {
            text += "\\x";
            text.push_back(kHex[byte >> 4]);
            text.push_back(kHex[byte & 0xF]);
        }
    }
    return text;
}

// Puts a backslash before quotes and backslashes: it's becomes 'it\'s'. Struct member names are
// quoted this way unconditionally, other texts through AppendQuotedIfNeeded.
void AppendQuoted(std::string& out, const std::string& text) {
    out.push_back('\'');
    for (const char c : text) {
        if (c == '\'' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('\'');
}

void AppendQuotedIfNeeded(std::string& out, const std::string& text) {
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    // Quotes a text that could be mistaken for part of the nested value around it: nothing at all,
    // spaces at the ends, or a character used as bracket, separator, quote or escape. Inner spaces
    // are fine, so "b c" stays bare.
    bool quote = text.empty() || is_space(text.front()) || is_space(text.back()) ||
                 text.find_first_of(",'\"\\:=()[]{}") != std::string::npos;
    // A string that spells null in any case is quoted, because AppendElement writes a real null as
    // a bare NULL. The length test spares other texts the copy.
    if (!quote && text.size() == 4) {
        std::string upper = text;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        quote = upper == "NULL";
    }
    if (quote) {
        AppendQuoted(out, text);
    } else {
        out += text;
    }
}

// The cell must hold a row, as it is dereferenced without a test; callers deal with nulls first.
// The array casts depend on the type id matched by the case, so a new type needs its own matching
// cast.
std::string RenderValueText(const CellRef& cell, const TextRenderOptions& options) {
    const arrow::Array& array = *cell.array;
    const int64_t row = *cell.row;
    const arrow::DataType& type = *array.type();
    switch (type.id()) {
        case arrow::Type::BOOLEAN: return static_cast<const arrow::BooleanArray&>(array).Value(row) ? "true" : "false";
        case arrow::Type::INT8: {
            const int8_t value = static_cast<const arrow::Int8Array&>(array).Value(row);
            if (LookupExtensionKind(options, cell.field) == LosslessExtensionKind::kBool8) {
                return value != 0 ? "true" : "false";
            }
            return std::to_string(value);
        }
        case arrow::Type::INT16: return std::to_string(static_cast<const arrow::Int16Array&>(array).Value(row));
        case arrow::Type::INT32: return std::to_string(static_cast<const arrow::Int32Array&>(array).Value(row));
        case arrow::Type::INT64: return std::to_string(static_cast<const arrow::Int64Array&>(array).Value(row));
        case arrow::Type::UINT8: return std::to_string(static_cast<const arrow::UInt8Array&>(array).Value(row));
        case arrow::Type::UINT16: return std::to_string(static_cast<const arrow::UInt16Array&>(array).Value(row));
        case arrow::Type::UINT32: return std::to_string(static_cast<const arrow::UInt32Array&>(array).Value(row));
        case arrow::Type::UINT64: return std::to_string(static_cast<const arrow::UInt64Array&>(array).Value(row));
        case arrow::Type::FLOAT: return FormatFloat(static_cast<const arrow::FloatArray&>(array).Value(row), true);
        case arrow::Type::DOUBLE: return FormatFloat(static_cast<const arrow::DoubleArray&>(array).Value(row), false);
        case arrow::Type::STRING: return std::string(static_cast<const arrow::StringArray&>(array).GetView(row));
        case arrow::Type::LARGE_STRING:
            return std::string(static_cast<const arrow::LargeStringArray&>(array).GetView(row));
        case arrow::Type::BINARY:
        case arrow::Type::LARGE_BINARY: {
            const std::string_view bytes = type.id() == arrow::Type::BINARY
                                               ? static_cast<const arrow::BinaryArray&>(array).GetView(row)
                                               : static_cast<const arrow::LargeBinaryArray&>(array).GetView(row);
            // A binary column may carry a logical type in its field; its bytes are then decoded to
            // that type's text, and other bytes are escaped.
            const BinaryLogicalKind kind = GetBinaryLogicalKind(type, cell.field);
            return kind != BinaryLogicalKind::kNone ? DecodeBinaryLogical(kind, bytes) : EscapeBinary(bytes);
        }
        case arrow::Type::FIXED_SIZE_BINARY: {
            const auto& fixed = static_cast<const arrow::FixedSizeBinaryArray&>(array);
            const LosslessExtensionKind kind = LookupExtensionKind(options, cell.field);
            if (kind == LosslessExtensionKind::kTimeTz) {
                // The value form trims the fraction and shortens the offset. RenderCellText writes
                // its own form for a cell that does not come from a union.
                const auto [microseconds, offset] = DecodeTimeTz(fixed.GetView(row));
                return FormatTimeValue(microseconds, 1000000) + FormatZoneOffset(offset);
            }
            if (kind == LosslessExtensionKind::kUuid || kind == LosslessExtensionKind::kHugeInt ||
                kind == LosslessExtensionKind::kUHugeInt) {
                return FormatExtension128(kind, fixed.GetView(row));
            }
            break;
        }
        case arrow::Type::DATE32: {
            const int32_t days = static_cast<const arrow::Date32Array&>(array).Value(row);
            // As with timestamps, the largest day count and its negation mean infinity and are
            // caught before the calendar conversion.
            if (days == INT32_MAX) return "infinity";
            if (days == -INT32_MAX) return "-infinity";
            const CivilDate date = CivilFromDays(days);
            return FormatDate(date.year, date.month, date.day);
        }
        case arrow::Type::TIMESTAMP: {
            const int64_t value = static_cast<const arrow::TimestampArray&>(array).Value(row);
            if (value == kPositiveInfinity) return "infinity";
            if (value == kNegativeInfinity) return "-infinity";
            return FormatTimestamp(value, UnitsPerSecond(type.unit()), !type.timezone().empty());
        }
        case arrow::Type::TIME32:
            return FormatTimeValue(static_cast<const arrow::Time32Array&>(array).Value(row),
                                   UnitsPerSecond(type.unit()));
        case arrow::Type::TIME64:
            return FormatTimeValue(static_cast<const arrow::Time64Array&>(array).Value(row),
                                   UnitsPerSecond(type.unit()));
        case arrow::Type::INTERVAL_MONTHS:
            return FormatIntervalWords(static_cast<const arrow::MonthIntervalArray&>(array).Value(row), 0, 0);
        case arrow::Type::INTERVAL_DAY_TIME: {
            const auto& fixed = static_cast<const arrow::FixedSizeBinaryArray&>(array);
            // Days are the first four bytes and milliseconds the next four. Widening before the
            // multiplication keeps the microseconds from overflowing 32 bits.
            return FormatIntervalWords(0, Read<int32_t>(fixed, row, 0), int64_t{Read<int32_t>(fixed, row, 4)} * 1000);
        }
        case arrow::Type::INTERVAL_MONTH_DAY_NANO: {
            const auto& fixed = static_cast<const arrow::FixedSizeBinaryArray&>(array);
            // Months, days and nanoseconds sit at bytes 0, 4 and 8. The words form has microsecond
            // resolution, so smaller remainders are dropped.
            return FormatIntervalWords(Read<int32_t>(fixed, row, 0), Read<int32_t>(fixed, row, 4),
                                       Read<int64_t>(fixed, row, 8) / 1000);
        }
        case arrow::Type::DURATION: {
            const int64_t value = static_cast<const arrow::DurationArray&>(array).Value(row);
            const int64_t ups = UnitsPerSecond(type.unit());
            // Whole seconds and the remainder are scaled separately, so a large nanosecond count
            // is not multiplied before it is divided. -1500 milliseconds split into -2 and 500,
            // giving -2000000 + 500000 microseconds and the text "-00:00:01.5".
            return FormatIntervalWords(
                0, 0, FloorDiv(value, ups) * 1000000 + FloorMod(value, ups) * (kNanosPerSecond / ups) / 1000);
        }
        case arrow::Type::DECIMAL128: {
            const auto& decimals = static_cast<const arrow::Decimal128Array&>(array);
            return FormatDecimal(arrow::Decimal128::FromLittleEndian(decimals.GetValue(row)).ToIntegerString(),
                                 type.precision(), type.scale());
        }
        default: break;
    }
    // Reached by types without a case and by fixed-size binaries whose extension kind has no text
    // above.
    ThrowUnsupportedArrowType(type, FieldName(cell.field));
}

void AppendElement(std::string& out, const arrow::Array& array, int64_t row, const TextRenderOptions& options,
                   const arrow::Field* field, bool list_element) {
    const CellRef cell = ResolveCell(array, row, field);
    if (!cell.row) {
        out += "NULL";
        return;
    }
    // Nested values skip the quoting below; their brackets and commas would otherwise turn the
    // whole inner value into a quoted string.
    if (IsNestedForElement(cell.array->type_id())) {
        AppendValue(out, cell, options);
        return;
    }
    const std::string text = RenderValueText(cell, options);
    // JSON is full of quotes, braces and colons, so it would be quoted and escaped below. As an
    // element of a variable-length list it is written raw; in structs, maps and fixed-size lists,
    // and from a union, it takes the normal quoting.
    if (list_element && !cell.via_union && IsJsonTypeDetail(cell.field)) {
        out += text;
    } else {
        AppendQuotedIfNeeded(out, text);
    }
}

void AppendValue(std::string& out, const CellRef& cell, const TextRenderOptions& options) {
    const arrow::Array& array = *cell.array;
    const int64_t row = *cell.row;
    const arrow::DataType& type = *array.type();
    switch (type.id()) {
        case arrow::Type::LIST:
        case arrow::Type::LARGE_LIST: {
            int64_t begin = 0;
            int64_t end = 0;
            const arrow::Array* values = nullptr;
            if (type.id() == arrow::Type::LIST) {
                const auto& list = static_cast<const arrow::ListArray&>(array);
                begin = list.value_offset(row);
                end = list.value_offset(row + 1);
                values = list.values().get();
            } else {
                const auto& list = static_cast<const arrow::LargeListArray&>(array);
                begin = list.value_offset(row);
                end = list.value_offset(row + 1);
                values = list.values().get();
            }
            out += "[";
            // The offsets are positions in the shared child array, not in this list, so the first
            // element is at begin. Equal offsets give "[]".
            for (int64_t i = begin; i < end; ++i) {
                if (i > begin) out += ", ";
                AppendElement(out, *values, i, options, type.field(0).get(), true);
            }
            out += "]";
            return;
        }
        case arrow::Type::FIXED_SIZE_LIST: {
            const auto& list = static_cast<const arrow::FixedSizeListArray&>(array);
            const int64_t size = list.list_size();
            out += "[";
            for (int64_t j = 0; j < size; ++j) {
                if (j > 0) out += ", ";
                // A fixed-size list has no offsets, so the position is computed from the start of
                // the child array and a slice's own offset has to be added: with size 3, offset 1
                // and row 2 the elements start at 9.
                AppendElement(out, *list.values(), size * (row + list.offset()) + j, options, type.field(0).get(),
                              false);
            }
            out += "]";
            return;
        }
        case arrow::Type::STRUCT: {
            const auto& structs = static_cast<const arrow::StructArray&>(array);
            // Tuples and structs share the Arrow type; the field's type detail tells them apart.
            // Tuples are written without member names.
            const bool tuple = IsTupleTypeDetail(cell.field);
            out += tuple ? "(" : "{";
            for (int i = 0; i < structs.num_fields(); ++i) {
                if (i > 0) out += ", ";
                const arrow::Field* child = type.field(i).get();
                if (!tuple) {
                    AppendQuoted(out, child->name());
                    out += ": ";
                }
                AppendElement(out, *structs.field(i), row, options, child, false);
            }
            // A tuple of one member gets a trailing comma, "(1,)", to set it apart from a value in
            // parentheses.
            if (tuple && structs.num_fields() == 1) out += ",";
            out += tuple ? ")" : "}";
            return;
        }
        case arrow::Type::MAP: {
            const auto& map = static_cast<const arrow::MapArray&>(array);
            const auto& entries = *type.field(0)->type();
            out += "{";
            for (int64_t i = map.value_offset(row); i < map.value_offset(row + 1); ++i) {
                if (i > map.value_offset(row)) out += ", ";
                AppendElement(out, *map.keys(), i, options, entries.field(0).get(), false);
                // Because this sign separates key and item, AppendQuotedIfNeeded quotes a text
                // that contains one.
                out += "=";
                AppendElement(out, *map.items(), i, options, entries.field(1).get(), false);
            }
            out += "}";
            return;
        }
        default: out += RenderValueText(cell, options);
    }
}

std::string RenderCellText(const arrow::Array& array, int64_t row, const TextRenderOptions& options,
                           const arrow::Field* field) {
    const CellRef cell = ResolveCell(array, row, field);
    // A null and an empty string both give an empty text here. A caller that has to tell them
    // apart asks ResolveCell.
    if (!cell.row) return {};
    const arrow::Array& leaf = *cell.array;
    const int64_t leaf_row = *cell.row;
    const int16_t digits = options.fraction_digits;
    // A value taken out of a union skips these cases and gets the same form as a member of a
    // nested value.
    if (!cell.via_union) {
        switch (leaf.type_id()) {
            case arrow::Type::DECIMAL128: {
                // A top-level decimal (under a dictionary, say) reads as on every transport: fixed notation with
                // its scale and an integer digit; the shorter form is for elements of nested values.
                const auto& decimals = static_cast<const arrow::Decimal128Array&>(leaf);
                return FormatFixedDecimal(
                    arrow::Decimal128::FromLittleEndian(decimals.GetValue(leaf_row)).ToIntegerString(),
                    decimals.type()->scale());
            }
            case arrow::Type::INTERVAL_MONTHS:
                return FormatYearMonth(static_cast<const arrow::MonthIntervalArray&>(leaf).Value(leaf_row));
            case arrow::Type::INTERVAL_DAY_TIME: {
                const auto& fixed = static_cast<const arrow::FixedSizeBinaryArray&>(leaf);
                // Days and milliseconds are joined in 64 bits under one sign: 1 day and 7384500
                // milliseconds make 93784500, which reads "1 02:03:04.500" at 3 digits.
                const int64_t total =
                    int64_t{Read<int32_t>(fixed, leaf_row, 0)} * 86400000 + Read<int32_t>(fixed, leaf_row, 4);
                return FormatDayTime(FloorDiv(total, 1000), FloorMod(total, 1000) * 1000000, digits);
            }
            case arrow::Type::DURATION: {
                const int64_t value = static_cast<const arrow::DurationArray&>(leaf).Value(leaf_row);
                const int64_t ups = UnitsPerSecond(leaf.type()->unit());
                return FormatDayTime(FloorDiv(value, ups), FloorMod(value, ups) * (kNanosPerSecond / ups), digits);
            }
            case arrow::Type::INTERVAL_MONTH_DAY_NANO: {
                const auto& fixed = static_cast<const arrow::FixedSizeBinaryArray&>(leaf);
                return FormatMonthDayNano(Read<int32_t>(fixed, leaf_row, 0), Read<int32_t>(fixed, leaf_row, 4),
                                          Read<int64_t>(fixed, leaf_row, 8), digits);
            }
            case arrow::Type::FIXED_SIZE_BINARY:
                if (LookupExtensionKind(options, cell.field) == LosslessExtensionKind::kTimeTz) {
                    const auto [microseconds, offset] =
                        DecodeTimeTz(static_cast<const arrow::FixedSizeBinaryArray&>(leaf).GetView(leaf_row));
                    const int32_t magnitude = offset < 0 ? -offset : offset;
                    // The top-level form has a fixed number of fraction digits and writes the
                    // minutes of the offset even when they are zero, so five hours read "+05:00"
                    // here and "+05" inside a nested value.
                    std::string text = FormatTimeOfDay(FloorDiv(microseconds, 1000000)) +
                                       AppendFixedFraction(FloorMod(microseconds, 1000000) * 1000, digits) +
                                       (offset >= 0 ? "+" : "-") +
                                       Printf("%02d:%02d", magnitude / 3600, magnitude % 3600 / 60);
                    if (magnitude % 60 != 0) text += Printf(":%02d", magnitude % 60);
                    return text;
                }
                // Other fixed-size binaries, UUIDs among them, go on to the value form below.
                break;
            default: break;
        }
    }
    std::string text;
    AppendValue(text, cell, options);
    return text;
}

}  // namespace lumara::arrow_ipc
