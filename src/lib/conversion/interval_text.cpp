/*
 * Reads interval text into signed totals of months and seconds, and converts interval values into
 * the interval type the target asks for. Text goes from ParseIntervalText through
 * ParseIntervalParts, which fills an IntervalParts piece by piece, and then through YearMonthValue
 * or DaySecondValue, which turn the totals into one normalised structure. Stored values come in at
 * ConvertIntervalToInterval, and both paths share ConvertFromDateMonthInterval and
 * ConvertFromDayTimeInterval. The ConversionTarget travels along to supply the type and precisions
 * and to collect the truncation warning.
 */
#include "src/lib/conversion/interval_text.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "src/lib/conversion/conversion_error.h"

namespace {

// Separate bits, so one Claim call can take several units at once and YearMonthValue and
// DaySecondValue can test for a whole group.
constexpr uint32_t kClaimYear = 1;
constexpr uint32_t kClaimMonth = 2;
constexpr uint32_t kClaimDay = 4;
constexpr uint32_t kClaimTimeOfDay = 8;

bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// True for an empty text as well; a caller that needs at least one digit tests for emptiness
// itself.
bool AllDigits(std::string_view text) noexcept {
    for (const char c : text) {
        if (!IsDigit(c)) return false;
    }
    return true;
}

bool Contains(std::string_view text, char c) noexcept {
    return text.find(c) != std::string_view::npos;
}

void SetLossWarning(ConversionTarget& target) {
    target.SetWarningIfNone(lumara::conversion::kStateFractionalTruncation, lumara::conversion::kFractionalTruncation);
}

// Lets each unit occur once in a text. An overlap in a single bit is enough to refuse: "1 year
// 1-2" fails because the second piece claims year and month together.
void Claim(IntervalParts& parts, uint32_t units) {
    if ((parts.claimed & units) != 0) lumara::conversion::ThrowInvalidCharacterValue("Claim");
    parts.claimed |= units;
}

// The word must match exactly, in lower case. An empty word, which is what a count at the end of
// the text gets, matches no row and is refused.
void AddCountedUnit(int64_t count, std::string_view word, IntervalParts& parts) {
    struct Unit {
        std::string_view word;
        uint32_t claim;
        int64_t months;
        int64_t seconds;
    };
    // Each row has one zero factor, so a count reaches either the months or the seconds: -3 days
    // adds -259200 seconds and no months. Singular and plural share a claim, so "1 day 2 days" is
    // refused.
    static constexpr Unit kUnits[] = {{"year", kClaimYear, 12, 0},  {"years", kClaimYear, 12, 0},
                                      {"month", kClaimMonth, 1, 0}, {"months", kClaimMonth, 1, 0},
                                      {"day", kClaimDay, 0, 86400}, {"days", kClaimDay, 0, 86400}};
    for (const Unit& unit : kUnits) {
        if (unit.word == word) {
            Claim(parts, unit.claim);
            parts.months += count * unit.months;
            parts.seconds += count * unit.seconds;
            return;
        }
    }
    lumara::conversion::ThrowInvalidCharacterValue("AddCountedUnit");
}

// The pieces are views into the text, which must outlive them. With drop_empty, runs of separators
// collapse and an empty text gives no pieces; without it "1::2" keeps its empty middle piece, so
// that a later field check can refuse it.
std::vector<std::string_view> Split(std::string_view text, char separator, bool drop_empty) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        // After a trailing separator start equals the text's size, where substr still gives an
        // empty view instead of throwing.
        const std::string_view piece = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (!drop_empty || !piece.empty()) pieces.push_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pieces;
}

// Reads a time whose meaning depends on the number of colons, on the target's code and on whether
// a day count came before it. The sign covers the whole time, and the text must come without one.
void AddTimeOfDay(std::string_view text, int64_t sign, int code, bool after_day, IntervalParts& parts) {
    Claim(parts, kClaimTimeOfDay);
    const std::vector<std::string_view> pieces = Split(text, ':', false);
    std::string_view hours_text;
    std::string_view minutes_text;
    std::string_view seconds_text;
    bool minutes_and_seconds = false;
    if (pieces.size() == 3) {
        hours_text = pieces[0];
        minutes_text = pieces[1];
        seconds_text = pieces[2];
    } else if (pieces.size() == 2) {
        // Two fields can mean two things. Without a day count, "04:05" for a minute-to-second
        // target and "04:05.5" for any target are minutes and seconds; after a day count the pair
        // is hours and minutes.
        if (!after_day && (code == SQL_IS_MINUTE_TO_SECOND || Contains(pieces[1], '.'))) {
            minutes_and_seconds = true;
            minutes_text = pieces[0];
            seconds_text = pieces[1];
        } else if (after_day || code == SQL_IS_DAY_TO_MINUTE || code == SQL_IS_HOUR_TO_MINUTE) {
            hours_text = pieces[0];
            minutes_text = pieces[1];
        } else {
            // A bare "04:05" for another code, such as hour to second, could be read both ways and
            // is refused.
            lumara::conversion::ThrowInvalidCharacterValue("AddTimeOfDay");
        }
    } else if (pieces.size() == 1 && after_day) {
        // A single number counts as hours only behind a day count: "3 04" is 3 days and 4 hours.
        hours_text = pieces[0];
    } else {
        lumara::conversion::ThrowInvalidCharacterValue("AddTimeOfDay");
    }

    std::string_view fraction;
    // The point is looked for in the seconds alone. One in the hours or minutes stays in its field
    // and fails the digit check, as in "3 04:05.5".
    const std::size_t point = seconds_text.find('.');
    if (point != std::string_view::npos) {
        fraction = seconds_text.substr(point + 1);
        seconds_text = seconds_text.substr(0, point);
    }
    // A null data pointer marks a field the form does not have, which counts as 0. A field that is
    // there but empty, as in ":05:06", has a non-null pointer and is refused by
    // IntervalFieldFromDigits.
    const uint64_t hours = hours_text.data() != nullptr ? IntervalFieldFromDigits(hours_text) : 0;
    const uint64_t minutes = minutes_text.data() != nullptr ? IntervalFieldFromDigits(minutes_text) : 0;
    const uint64_t seconds = seconds_text.data() != nullptr ? IntervalFieldFromDigits(seconds_text) : 0;
    // The leading field may run past its usual range, the others may not: "90:30.5" is 5430.5
    // seconds and "30:00:00" is 108000 seconds. Hours are held below 24 only when days stand
    // before them.
    if ((!minutes_and_seconds && minutes >= 60) || seconds >= 60 || (after_day && hours >= 24)) {
        lumara::conversion::ThrowInvalidCharacterValue("AddTimeOfDay");
    }
    parts.seconds += static_cast<int64_t>((hours * 60 + minutes) * 60 + seconds) * sign;
    if (!AllDigits(fraction)) lumara::conversion::ThrowInvalidCharacterValue("AddTimeOfDay");
    // The fraction keeps its own sign because the seconds total may be 0, as in "-00:00:00.5", or
    // may end up with the opposite sign. A fraction of zeros is not recorded, so a non-empty
    // fraction_digits means a non-zero one.
    if (fraction.find_first_not_of('0') != std::string_view::npos) {
        parts.fraction_digits.assign(fraction);
        parts.fraction_sign = sign;
    }
}

// The complement of a digit text to the next power of ten: "25" -> "75", "5" -> "5", "001" -> "999".
std::string ComplementDigits(const std::string& digits) {
    // Nines' complement plus one; the digits hold a non-zero digit, so no carry leaves the text.
    std::string result = digits;
    for (char& c : result) c = static_cast<char>('9' - (c - '0'));
    // Adds the one from the last digit leftwards: "50" became "49", its 9 turns to 0 and the 4 to
    // 5, giving "50".
    for (std::size_t i = result.size(); i-- > 0;) {
        if (result[i] != '9') {
            ++result[i];
            break;
        }
        result[i] = '0';
    }
    return result;
}

// Looks at the claims as well as the totals, so "1 year 0 days" is refused although its days add
// nothing.
SQL_INTERVAL_STRUCT YearMonthValue(const IntervalParts& parts) {
    if ((parts.claimed & (kClaimDay | kClaimTimeOfDay)) != 0 || parts.seconds != 0 || !parts.fraction_digits.empty()) {
        lumara::conversion::ThrowInvalidCharacterValue("YearMonthValue");
    }
    SQL_INTERVAL_STRUCT value = ZeroInterval();
    value.interval_type = SQL_IS_YEAR_TO_MONTH;
    value.interval_sign = parts.months < 0 ? SQL_TRUE : SQL_FALSE;
    // Negates in unsigned arithmetic, which is defined for every int64_t, the smallest included.
    // -14 months become 14, stored as 1 year and 2 months with the sign set.
    const uint64_t months = parts.months < 0 ? 0 - static_cast<uint64_t>(parts.months) : parts.months;
    value.intval.year_month.year = IntervalField(months / 12);
    value.intval.year_month.month = static_cast<SQLUINTEGER>(months % 12);
    return value;
}

// Joins seconds and fraction, whose signs may differ, into one sign and one magnitude, then splits
// the magnitude into fields.
SQL_INTERVAL_STRUCT DaySecondValue(const IntervalParts& parts, ConversionTarget& target, int code) {
    if ((parts.claimed & (kClaimYear | kClaimMonth)) != 0 || parts.months != 0) {
        lumara::conversion::ThrowInvalidCharacterValue("DaySecondValue");
    }
    int64_t seconds = parts.seconds;
    std::string fraction_digits = parts.fraction_digits;
    SQL_INTERVAL_STRUCT value = ZeroInterval();
    value.interval_type = SQL_IS_DAY_TO_SECOND;
    // The sign is settled before the borrow below, which can bring the seconds to 0. "-1 day
    // 23:59:59.25" totals -1 second and +0.25; after the borrow 0 seconds and "75" remain, and
    // only the sign taken here still says -0.75.
    value.interval_sign = (seconds < 0 || (seconds == 0 && parts.fraction_sign < 0)) ? SQL_TRUE : SQL_FALSE;
    if (!fraction_digits.empty() &&
        ((seconds > 0 && parts.fraction_sign < 0) || (seconds < 0 && parts.fraction_sign > 0))) {
        // Moves one second into the fraction so that both point the same way: "1 day -00:00:00.25"
        // has 86400 seconds and -0.25, and becomes 86399 seconds and "75", or 23:59:59.75.
        fraction_digits = ComplementDigits(fraction_digits);
        seconds += seconds > 0 ? -1 : 1;
    }
    const uint64_t magnitude = seconds < 0 ? 0 - static_cast<uint64_t>(seconds) : static_cast<uint64_t>(seconds);
    // Only the day can outgrow 32 bits and needs the check; the remainders bound the other fields.
    // 93784 seconds give 1 day 02:03:04.
    value.intval.day_second.day = IntervalField(magnitude / 86400);
    value.intval.day_second.hour = static_cast<SQLUINTEGER>(magnitude % 86400 / 3600);
    value.intval.day_second.minute = static_cast<SQLUINTEGER>(magnitude % 3600 / 60);
    value.intval.day_second.second = static_cast<SQLUINTEGER>(magnitude % 60);
    const bool target_has_seconds = code == SQL_IS_SECOND || code == SQL_IS_DAY_TO_SECOND ||
                                    code == SQL_IS_HOUR_TO_SECOND || code == SQL_IS_MINUTE_TO_SECOND;
    if (target_has_seconds) {
        value.intval.day_second.fraction = IntervalFractionFromDigits(fraction_digits, target);
    } else {
        // For a target without seconds the digits no longer matter. Any non-zero value makes
        // ConvertFromDayTimeInterval report the loss.
        value.intval.day_second.fraction = fraction_digits.empty() ? 0 : 1;
    }
    return value;
}

// The first and last field an interval type holds, both inclusive, as indexes: 0 day, 1 hour, 2
// minute, 3 second.
struct DayTimeLayout {
    int first;
    int last;
};

DayTimeLayout DayTimeLayoutOf(int code) {
    switch (code) {
        case SQL_IS_DAY: return {0, 0};
        case SQL_IS_HOUR: return {1, 1};
        case SQL_IS_MINUTE: return {2, 2};
        case SQL_IS_SECOND: return {3, 3};
        case SQL_IS_DAY_TO_HOUR: return {0, 1};
        case SQL_IS_DAY_TO_MINUTE: return {0, 2};
        case SQL_IS_DAY_TO_SECOND: return {0, 3};
        case SQL_IS_HOUR_TO_MINUTE: return {1, 2};
        case SQL_IS_HOUR_TO_SECOND: return {1, 3};
        case SQL_IS_MINUTE_TO_SECOND: return {2, 3};
        // Year and month codes end here, so a day-time value cannot go into a year-month target.
        default: lumara::conversion::ThrowConversionNotSupported("DayTimeLayoutOf");
    }
}

}  // namespace

SQLSMALLINT IntervalCodeToCType(int code) noexcept {
    return (code >= 1 && code <= 13) ? static_cast<SQLSMALLINT>(100 + code) : -1;
}

int IntervalCTypeToCode(SQLSMALLINT type) {
    if (type < SQL_C_INTERVAL_YEAR || type > SQL_C_INTERVAL_MINUTE_TO_SECOND) {
        throw std::runtime_error("Not an interval type:" + std::to_string(type));
    }
    return type - 100;
}

uint32_t IntervalField(uint64_t value) {
    if (value > 4294967295ULL) lumara::conversion::ThrowIntervalFieldOverflow("IntervalField");
    return static_cast<uint32_t>(value);
}

uint32_t IntervalFieldFromDigits(std::string_view digits) {
    // The form first: a field that is no number is that, however large the digits it starts with.
    if (digits.empty() || !AllDigits(digits)) {
        lumara::conversion::ThrowInvalidCharacterValue("IntervalFieldFromDigits");
    }
    uint64_t value = 0;
    for (const char c : digits) {
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Tested after each digit, so the value is within 32 bits before the next multiplication
        // and 64 bits cannot wrap, however long the text. Leading zeros do no harm.
        if (value > 4294967295ULL) lumara::conversion::ThrowIntervalFieldOverflow("IntervalFieldFromDigits");
    }
    return static_cast<uint32_t>(value);
}

// Moves the value one decimal digit at a time. 789000 of 6 digits becomes 789 at precision 3
// without a warning, and 78 at precision 2 with one; 5 of 1 digit becomes 500000 at precision 6.
uint32_t GetFractionWithPrecision(uint32_t value, int digits, ConversionTarget& target) {
    const int precision = target.interval_fraction_precision < 0 ? 0 : target.interval_fraction_precision;
    for (int dropped = digits; dropped > precision; --dropped) {
        if (value % 10 != 0) SetLossWarning(target);
        value /= 10;
    }
    for (int added = digits; added < precision && value != 0; ++added) {
        // 429496729 is the largest value that still fits 32 bits after multiplying by ten.
        if (value > 429496729U) lumara::conversion::ThrowIntervalFieldOverflow("GetFractionWithPrecision");
        value *= 10;
    }
    return value;
}

// Converts no more digits than the precision keeps, so a long fraction does not overflow because
// of digits that are cut anyway. At precision 3, "789123" gives 789 and a warning from the check
// of the tail.
uint32_t IntervalFractionFromDigits(std::string_view digits, ConversionTarget& target) {
    if (!AllDigits(digits)) lumara::conversion::ThrowInvalidCharacterValue("IntervalFractionFromDigits");
    const int precision = target.interval_fraction_precision < 0 ? 0 : target.interval_fraction_precision;
    const std::size_t kept = std::min<std::size_t>(static_cast<std::size_t>(precision), digits.size());
    // Nothing kept must be caught here, because IntervalFieldFromDigits refuses an empty text.
    const uint32_t value = kept == 0 ? 0 : IntervalFieldFromDigits(digits.substr(0, kept));
    const uint32_t fraction = GetFractionWithPrecision(value, static_cast<int>(kept), target);
    if (digits.substr(kept).find_first_not_of('0') != std::string_view::npos) SetLossWarning(target);
    return fraction;
}

// Raises the limit to ten to the power of digits, stopping early once it is above the fraction.
// With digits 0 only a fraction of 0 passes.
void VerifyIntervalFractionFits(uint64_t fraction, int digits) {
    uint64_t limit = 1;
    for (int digit = 0; digit < digits && limit <= fraction; ++digit) limit *= 10;
    if (fraction >= limit) lumara::conversion::ThrowIntervalFieldOverflow("VerifyIntervalFractionFits");
}

// Zero counts as one digit, so a leading precision of 0 refuses every value.
void VerifyLeadingPrecisionAndThrow(uint32_t value, int leading_precision) {
    int digits = 1;
    for (uint32_t rest = value / 10; rest != 0; rest /= 10) ++digits;
    if (digits > leading_precision) lumara::conversion::ThrowIntervalFieldOverflow("VerifyLeadingPrecisionAndThrow");
}

// Each round takes one piece for a time or a year-month pair, and two for a count with what
// follows it. All pieces add to the same totals, so signs may be mixed between them.
IntervalParts ParseIntervalParts(std::string_view text, int code) {
    const std::vector<std::string_view> pieces = Split(text, ' ', true);
    IntervalParts parts;
    for (std::size_t i = 0; i < pieces.size();) {
        std::string_view piece = pieces[i];
        int64_t sign = 1;
        // The sign is taken off first; otherwise the dash of "-3" would be read below as the one
        // between years and months.
        if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
            sign = piece.front() == '-' ? -1 : 1;
            piece.remove_prefix(1);
        }
        if (Contains(piece, ':')) {
            AddTimeOfDay(piece, sign, code, false, parts);
            ++i;
        } else if (Contains(piece, '-')) {
            // "1-2" gives 14 months and "-1-2" gives -14, since the sign covers both numbers.
            Claim(parts, kClaimYear | kClaimMonth);
            const std::size_t dash = piece.find('-');
            const int64_t years = IntervalFieldFromDigits(piece.substr(0, dash));
            const int64_t months = IntervalFieldFromDigits(piece.substr(dash + 1));
            if (months > 11) lumara::conversion::ThrowInvalidCharacterValue("ParseIntervalParts");
            parts.months += (years * 12 + months) * sign;
            ++i;
        } else {
            const int64_t count = static_cast<int64_t>(IntervalFieldFromDigits(piece)) * sign;
            const std::string_view next = i + 1 < pieces.size() ? pieces[i + 1] : std::string_view();
            // A count followed by a time or a bare number is a day count, and its sign covers
            // both: "-3 04:00" is minus 3 days and 4 hours. In "-3 days 04:00:00" the time is a
            // piece of its own and is added as positive.
            if (Contains(next, ':') || (!next.empty() && AllDigits(next))) {
                Claim(parts, kClaimDay);
                parts.seconds += count * 86400;
                AddTimeOfDay(next, sign, code, true, parts);
            } else {
                AddCountedUnit(count, next, parts);
            }
            // Cannot step past a missing second piece, because AddCountedUnit has already refused
            // the empty word.
            i += 2;
        }
    }
    return parts;
}

SQLSMALLINT ParseIntervalText(std::string_view text, SQL_INTERVAL_STRUCT& out, ConversionTarget& target) {
    const int code = IntervalCTypeToCode(target.c_type);
    const IntervalParts parts = ParseIntervalParts(text, code);
    if (code == SQL_IS_YEAR || code == SQL_IS_MONTH || code == SQL_IS_YEAR_TO_MONTH) {
        return ConvertFromDateMonthInterval(YearMonthValue(parts), out, target);
    }
    const int precision = target.interval_fraction_precision < 0 ? 0 : target.interval_fraction_precision;
    // DaySecondValue has already brought the fraction to this precision, so passing it as the
    // source's digit count keeps the fraction from being scaled twice.
    return ConvertFromDayTimeInterval(DaySecondValue(parts, target, code), out, target, precision);
}

SQLSMALLINT ConvertFromDateMonthInterval(const SQL_INTERVAL_STRUCT& value, SQL_INTERVAL_STRUCT& out,
                                         ConversionTarget& target) {
    const int code = IntervalCTypeToCode(target.c_type);
    if (code != SQL_IS_YEAR && code != SQL_IS_MONTH && code != SQL_IS_YEAR_TO_MONTH) {
        lumara::conversion::ThrowConversionNotSupported("ConvertFromDateMonthInterval");
    }
    uint64_t year = value.intval.year_month.year;
    uint64_t month = value.intval.year_month.month;
    uint64_t leading;
    // A month target takes the years in: 2 years 3 months become 27 months. The sum is kept in 64
    // bits until IntervalField checks it.
    if (code == SQL_IS_MONTH) {
        month = year * 12 + month;
        year = 0;
        leading = month;
    } else {
        if (code == SQL_IS_YEAR && month != 0) {
            SetLossWarning(target);
            month = 0;
        }
        leading = year;
    }
    // From here on out is overwritten, even if a later check fails. The value must be a different
    // object, because its sign and year are still read below.
    out = ZeroInterval();
    out.interval_type = static_cast<SQLINTERVAL>(code);
    out.interval_sign = value.interval_sign;
    out.intval.year_month.year = static_cast<SQLUINTEGER>(year);
    out.intval.year_month.month = IntervalField(month);
    uint32_t checked = IntervalField(leading);
    // The flag selects which number the digit check measures: the converted leading field, or the
    // source's year when it is not set. For 2 years 3 months into months that is 27 or 2.
    if (!target.leading_precision) checked = value.intval.year_month.year;
    VerifyLeadingPrecisionAndThrow(checked, target.precision);
    return target.Result();
}

// Folds the fields above the target's first one downwards and cuts those below its last. 1 day
// 02:03:04 into hour to minute becomes 26 hours 3 minutes, with a warning for the 4 seconds.
SQLSMALLINT ConvertFromDayTimeInterval(const SQL_INTERVAL_STRUCT& value, SQL_INTERVAL_STRUCT& out,
                                       ConversionTarget& target, int source_fraction_digits) {
    const int code = IntervalCTypeToCode(target.c_type);
    const DayTimeLayout layout = DayTimeLayoutOf(code);
    static constexpr uint64_t kUnitsPerNext[] = {24, 60, 60};
    uint64_t fields[4] = {value.intval.day_second.day, value.intval.day_second.hour, value.intval.day_second.minute,
                          value.intval.day_second.second};
    for (int i = 0; i < layout.first; ++i) {
        fields[i + 1] += fields[i] * kUnitsPerNext[i];
        fields[i] = 0;
    }
    bool lost = false;
    for (int i = layout.last + 1; i < 4; ++i) {
        if (fields[i] != 0) lost = true;
        fields[i] = 0;
    }
    uint32_t fraction = 0;
    if (layout.last == 3) {
        fraction = GetFractionWithPrecision(value.intval.day_second.fraction, source_fraction_digits, target);
    } else if (value.intval.day_second.fraction != 0) {
        lost = true;
    }
    if (lost) SetLossWarning(target);
    out = ZeroInterval();
    out.interval_type = static_cast<SQLINTERVAL>(code);
    out.interval_sign = value.interval_sign;
    // Folding raises no field but the first one kept, so this check covers the unchecked casts
    // below; the other fields hold their 32-bit source values or 0.
    uint32_t checked = IntervalField(fields[layout.first]);
    out.intval.day_second.day = static_cast<SQLUINTEGER>(fields[0]);
    out.intval.day_second.hour = static_cast<SQLUINTEGER>(fields[1]);
    out.intval.day_second.minute = static_cast<SQLUINTEGER>(fields[2]);
    out.intval.day_second.second = static_cast<SQLUINTEGER>(fields[3]);
    out.intval.day_second.fraction = fraction;
    if (!target.leading_precision) checked = value.intval.day_second.day;
    VerifyLeadingPrecisionAndThrow(checked, target.precision);
    return target.Result();
}

SQLSMALLINT ConvertIntervalToInterval(const SQL_INTERVAL_STRUCT& value, SQL_INTERVAL_STRUCT& out,
                                      ConversionTarget& target) {
    const int code = IntervalCTypeToCode(target.c_type);
    if (value.interval_type != SQL_IS_YEAR_TO_MONTH && value.interval_type != SQL_IS_DAY_TO_SECOND) {
        throw std::runtime_error("Conversion to interval type not supported.");
    }
    // The same type needs no folding, so the value is copied whole. The leading field is checked
    // before out is written, and only the fraction still has to be brought to the target's
    // precision.
    if (code == static_cast<int>(value.interval_type)) {
        const bool year_month = value.interval_type == SQL_IS_YEAR_TO_MONTH;
        VerifyLeadingPrecisionAndThrow(year_month ? value.intval.year_month.year : value.intval.day_second.day,
                                       target.precision);
        out = value;
        if (!year_month) {
            out.intval.day_second.fraction =
                GetFractionWithPrecision(value.intval.day_second.fraction, kIntervalStructFractionDigits, target);
        }
        return target.Result();
    }
    if (value.interval_type == SQL_IS_YEAR_TO_MONTH) return ConvertFromDateMonthInterval(value, out, target);
    return ConvertFromDayTimeInterval(value, out, target, kIntervalStructFractionDigits);
}
