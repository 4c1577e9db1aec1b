#include "src/lib/conversion/datetime_text.h"

#include <ctime>
#include <stdexcept>

#include "src/lib/conversion/conversion_error.h"
#include "src/lib/conversion/datetime_fields.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// The last year a date structure's signed 16-bit year holds.
constexpr int64_t kLatestYear = 32767;

// A text span consumed from the front by the parsers.
struct Span {
    std::string_view text;

    bool Empty() const noexcept { return text.empty(); }
    std::size_t Size() const noexcept { return text.size(); }
    char Take() noexcept {
        const char c = text.front();
        text.remove_prefix(1);
        return c;
    }
};

int64_t FloorDivide(int64_t value, int64_t divisor) noexcept {
    const int64_t quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

uint32_t CharToDigit(char c) {
    if (c < '0' || c > '9') lumara::conversion::ThrowInvalidCharacterValue("CharToDigit");
    return static_cast<uint32_t>(c - '0');
}

void CheckBoundariesAndThrowOnMiss(int64_t value, int64_t low, int64_t high) {
    if (value < low || value > high) lumara::conversion::ThrowInvalidCharacterValue("CheckBoundariesAndThrowOnMiss");
}

void HandleCharAndThrowOnMiss(char c, char expected) {
    if (c != expected) lumara::conversion::ThrowInvalidCharacterValue("HandleCharAndThrowOnMiss");
}

uint32_t TakeDigits(Span& span, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value * 10 + CharToDigit(span.Take());
    return value;
}

void RetrieveDateFromString(Span& span, SQL_TIMESTAMP_STRUCT& out) {
    if (span.Size() < 10) lumara::conversion::ThrowInvalidCharacterValue("RetrieveDateFromString");
    // Four digits of year, or five for the years from 10000 that a date structure's year still holds.
    const bool five_digit_year = span.Size() >= 11 && span.text[4] != '-';
    const uint32_t year = TakeDigits(span, five_digit_year ? 5 : 4);
    CheckBoundariesAndThrowOnMiss(year, five_digit_year ? 10000 : 0, kLatestYear);
    HandleCharAndThrowOnMiss(span.Take(), '-');
    const uint32_t month = TakeDigits(span, 2);
    HandleCharAndThrowOnMiss(span.Take(), '-');
    const uint32_t day = TakeDigits(span, 2);
    out.year = static_cast<SQLSMALLINT>(year);
    out.month = static_cast<SQLUSMALLINT>(month);
    out.day = static_cast<SQLUSMALLINT>(day);
}

void RetrieveTimeFromString(Span& span, SQL_TIMESTAMP_STRUCT& out, ConversionTarget& target) {
    if (span.Size() < 8) lumara::conversion::ThrowInvalidCharacterValue("RetrieveTimeFromString");
    const uint32_t hour = TakeDigits(span, 2);
    HandleCharAndThrowOnMiss(span.Take(), ':');
    const uint32_t minute = TakeDigits(span, 2);
    HandleCharAndThrowOnMiss(span.Take(), ':');
    const uint32_t second = TakeDigits(span, 2);
    uint32_t fraction = 0;
    if (!span.Empty()) {
        HandleCharAndThrowOnMiss(span.Take(), '.');
        int taken = 0;
        for (int position = 0; position < 9; ++position) {
            fraction *= 10;
            if (!span.Empty() && taken < target.precision) {
                fraction += CharToDigit(span.Take());
                ++taken;
            }
        }
        // Digits beyond those kept: a non-zero one is a lost fraction; anything else ends the scan.
        while (!span.Empty()) {
            const char c = span.Take();
            if (c < '0' || c > '9') break;
            if (c != '0') {
                target.SetWarningIfNone(lumara::conversion::kStateFractionalTruncation,
                                        lumara::conversion::kFractionalTruncation);
                break;
            }
        }
    }
    out.hour = static_cast<SQLUSMALLINT>(hour);
    out.minute = static_cast<SQLUSMALLINT>(minute);
    out.second = static_cast<SQLUSMALLINT>(second);
    out.fraction = fraction;
}

// The fields of a text whose shape is a date, a time or both, checked once the whole text is read, so that a text
// that is no date at all answers as such whatever its numbers. Read for a parameter (the target names it), a
// field out of its range is refused as the same field of a structure is ("22008", naming the parameter and the
// field, year 0 among them); elsewhere such a text names no moment ("22018"), and year 0 reads as written.
void VerifyFieldsRead(const SQL_TIMESTAMP_STRUCT& fields, bool has_date, bool has_time,
                      const ConversionTarget& target) {
    if (!target.datetime_subject.empty()) {
        if (has_date) VerifyDateFields(SQL_DATE_STRUCT{fields.year, fields.month, fields.day}, target.datetime_subject);
        if (has_time) {
            VerifyTimeFields(TimeValue{fields.hour, fields.minute, fields.second, 0}, target.datetime_subject);
        }
        return;
    }
    if (has_date && !IsPossibleCivilDate(CivilDate{fields.year, fields.month, fields.day})) {
        lumara::conversion::ThrowInvalidCharacterValue("VerifyFieldsRead");
    }
    if (has_time && (fields.hour > 23 || fields.minute > 59 || fields.second > 59)) {
        lumara::conversion::ThrowInvalidCharacterValue("VerifyFieldsRead");
    }
}

bool EndsWith(std::string_view text, std::string_view suffix) noexcept {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Removes a zone suffix from the end of the span; answers its offset in seconds east of UTC.
int64_t ExtractZoneOffsetSeconds(Span& span) {
    std::string_view text = span.text;
    for (const std::string_view suffix : {std::string_view(" UTC"), std::string_view("Z")}) {
        if (text.size() > suffix.size() && EndsWith(text, suffix) &&
            text.substr(0, text.size() - suffix.size()).find(':') != std::string_view::npos) {
            span.text.remove_suffix(suffix.size());
            return 0;
        }
    }
    const std::size_t sign_position = text.find_last_of("+-");
    if (sign_position == std::string_view::npos || sign_position == 0) return 0;
    const char before = text[sign_position - 1];
    if (before < '0' || before > '9') return 0;
    if (text.substr(0, sign_position).find(':') == std::string_view::npos) return 0;
    const std::size_t count = text.size() - sign_position - 1;
    if (count != 2 && count != 4 && count != 5 && count != 8) return 0;

    Span zone{text.substr(sign_position + 1)};
    const uint32_t hours = TakeDigits(zone, 2);
    uint32_t minutes = 0;
    uint32_t seconds = 0;
    if (count == 4) {
        minutes = TakeDigits(zone, 2);
    } else if (count >= 5) {
        HandleCharAndThrowOnMiss(zone.Take(), ':');
        minutes = TakeDigits(zone, 2);
        if (count == 8) {
            HandleCharAndThrowOnMiss(zone.Take(), ':');
            seconds = TakeDigits(zone, 2);
        }
    }
    if (hours > 18 || minutes > 59 || seconds > 59 || (hours == 18 && (minutes != 0 || seconds != 0))) {
        lumara::conversion::ThrowInvalidCharacterValue("ExtractZoneOffsetSeconds");
    }
    span.text.remove_suffix(count + 1);
    const int64_t offset = static_cast<int64_t>(hours) * 3600 + minutes * 60 + seconds;
    return text[sign_position] == '-' ? -offset : offset;
}

void ApplyZoneOffset(SQL_TIMESTAMP_STRUCT& out, int64_t offset, bool has_date) {
    const int64_t time_of_day = static_cast<int64_t>(out.hour) * 3600 + out.minute * 60 + out.second;
    int64_t day_count = 0;
    int64_t second_of_day;
    if (has_date) {
        const int64_t total =
            DaysFromCivil(CivilDate{out.year, out.month, out.day}) * kSecondsPerDay + time_of_day - offset;
        day_count = FloorDivide(total, kSecondsPerDay);
        second_of_day = total - day_count * kSecondsPerDay;
        const CivilDate date = CivilFromDays(day_count);
        if (date.year < 0 || date.year > kLatestYear) {
            lumara::conversion::ThrowInvalidCharacterValue("RetrieveTimestampData");
        }
        out.year = static_cast<SQLSMALLINT>(date.year);
        out.month = static_cast<SQLUSMALLINT>(date.month);
        out.day = static_cast<SQLUSMALLINT>(date.day);
    } else {
        second_of_day = (time_of_day - offset) % kSecondsPerDay;
        if (second_of_day < 0) second_of_day += kSecondsPerDay;
    }
    out.hour = static_cast<SQLUSMALLINT>(second_of_day / 3600);
    out.minute = static_cast<SQLUSMALLINT>(second_of_day % 3600 / 60);
    out.second = static_cast<SQLUSMALLINT>(second_of_day % 60);
}

void SetTruncationWarning(ConversionTarget& target) {
    target.SetWarningIfNone(lumara::conversion::kStateFractionalTruncation, lumara::conversion::kFractionalTruncation);
}

}  // namespace

int64_t DaysFromCivil(const CivilDate& date) noexcept {
    const int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    const int64_t era = FloorDivide(y, 400);
    const int64_t year_of_era = y - era * 400;
    const int64_t month = date.month;
    const int64_t day_of_year = (153 * (month <= 2 ? month + 9 : month - 3) + 2) / 5 + date.day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

CivilDate CivilFromDays(int64_t days) noexcept {
    const int64_t z = days + 719468;
    const int64_t era = FloorDivide(z, 146097);
    const int64_t day_of_era = z - era * 146097;
    const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t mp = (5 * day_of_year + 2) / 153;
    CivilDate date;
    date.day = static_cast<uint32_t>(day_of_year - (153 * mp + 2) / 5 + 1);
    date.month = static_cast<uint32_t>(mp < 10 ? mp + 3 : mp - 9);
    date.year = year_of_era + era * 400 + (date.month <= 2 ? 1 : 0);
    return date;
}

uint32_t DaysInMonth(int64_t year, uint32_t month) noexcept {
    static constexpr uint32_t kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool IsPossibleCivilDate(const CivilDate& date) noexcept {
    if (date.month < 1 || date.month > 12 || date.day < 1) return false;
    return date.day <= DaysInMonth(date.year, date.month);
}

CivilDate GetCurrentLocalDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) {
        throw std::runtime_error("Can't retrieve the current date.");
    }
    return CivilDate{local.tm_year + 1900, static_cast<uint32_t>(local.tm_mon + 1),
                     static_cast<uint32_t>(local.tm_mday)};
}

namespace {

// The fixed-width digits at `at`, or false when one of them is no digit.
bool ReadFixedDigits(std::string_view text, std::size_t at, int count, uint32_t& value) noexcept {
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[at + static_cast<std::size_t>(i)];
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return true;
}

// The forms the services write, "YYYY-MM-DD" and "YYYY-MM-DD HH:MM:SS[.f...]" (one to nine fraction digits,
// no zone, no blanks around), read in one pass; false, with `out` untouched, for any other text and for a
// field out of its range, which the general reading then takes with its own errors. Both readings give the
// same fields for every text read here.
bool ReadCanonicalTimestamp(std::string_view text, SQL_TIMESTAMP_STRUCT& out, const ConversionTarget& target) {
    constexpr std::size_t kDateSize = 10;
    constexpr std::size_t kSecondsSize = 19;
    const std::size_t size = text.size();
    const std::size_t fraction_digits = size > kSecondsSize + 1 ? size - kSecondsSize - 1 : 0;
    if (size != kDateSize && size != kSecondsSize && (fraction_digits == 0 || fraction_digits > 9)) return false;
    if (fraction_digits > 0 && (text[kSecondsSize] != '.' || static_cast<int>(fraction_digits) > target.precision)) {
        return false;
    }
    uint32_t year = 0;
    uint32_t month = 0;
    uint32_t day = 0;
    if (!ReadFixedDigits(text, 0, 4, year) || text[4] != '-' || !ReadFixedDigits(text, 5, 2, month) || text[7] != '-' ||
        !ReadFixedDigits(text, 8, 2, day) || !IsPossibleCivilDate(CivilDate{year, month, day})) {
        return false;
    }
    uint32_t hour = 0;
    uint32_t minute = 0;
    uint32_t second = 0;
    uint32_t fraction = 0;
    if (size > kDateSize) {
        if (text[10] != ' ' || !ReadFixedDigits(text, 11, 2, hour) || text[13] != ':' ||
            !ReadFixedDigits(text, 14, 2, minute) || text[16] != ':' || !ReadFixedDigits(text, 17, 2, second) ||
            hour > 23 || minute > 59 || second > 59) {
            return false;
        }
        if (fraction_digits > 0) {
            if (!ReadFixedDigits(text, kSecondsSize + 1, static_cast<int>(fraction_digits), fraction)) return false;
            for (std::size_t digit = fraction_digits; digit < 9; ++digit) fraction *= 10;
        }
    }
    out.year = static_cast<SQLSMALLINT>(year);
    out.month = static_cast<SQLUSMALLINT>(month);
    out.day = static_cast<SQLUSMALLINT>(day);
    if (size > kDateSize) {
        out.hour = static_cast<SQLUSMALLINT>(hour);
        out.minute = static_cast<SQLUSMALLINT>(minute);
        out.second = static_cast<SQLUSMALLINT>(second);
        out.fraction = fraction;
    }
    return true;
}

// The parts a text must hold to be read as the kind asked for: a date for a date, a time of day for a time.
enum class NeededParts { kDateOrTime, kDate, kTime };

// The timestamp a text names (a time alone stands on today's date). The zone offset is read first, so its minus
// sign is never taken for a date separator; the fields are checked before it moves them.
SQLSMALLINT ReadTimestampText(std::string_view text, SQL_TIMESTAMP_STRUCT& out, ConversionTarget& target,
                              NeededParts needed) {
    if (ReadCanonicalTimestamp(text, out, target)) {
        const bool has_time = text.size() > 10;
        if (needed == NeededParts::kTime && !has_time) lumara::conversion::ThrowInvalidCharacterValue("convert");
        // Its fields are in range, but for year 0, which only a parameter refuses.
        if (!target.datetime_subject.empty()) VerifyFieldsRead(out, true, has_time, target);
        return target.Result();
    }
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    Span span{text};
    const int64_t offset = ExtractZoneOffsetSeconds(span);
    // At most "YYYY-MM-DD HH:MM:SS.fffffffff", one more with a five-digit year.
    const bool five_digit_year = span.Size() > 5 && span.text[4] >= '0' && span.text[4] <= '9' && span.text[5] == '-';
    if (span.Size() < 8 || span.Size() > (five_digit_year ? 30u : 29u)) {
        lumara::conversion::ThrowInvalidCharacterValue("RetrieveTimestampData");
    }

    const bool has_date = span.text.find('-') != std::string_view::npos;
    bool has_time = true;
    if (!has_date) {
        const CivilDate today = GetCurrentLocalDate();
        out.year = static_cast<SQLSMALLINT>(today.year);
        out.month = static_cast<SQLUSMALLINT>(today.month);
        out.day = static_cast<SQLUSMALLINT>(today.day);
        RetrieveTimeFromString(span, out, target);
    } else {
        RetrieveDateFromString(span, out);
        has_time = !span.Empty();
        if (has_time) {
            HandleCharAndThrowOnMiss(span.Take(), ' ');
            RetrieveTimeFromString(span, out, target);
        }
    }
    // A time alone ('10:00:00-05:00' included) names no date, and a date alone no time.
    if ((needed == NeededParts::kDate && !has_date) || (needed == NeededParts::kTime && !has_time)) {
        lumara::conversion::ThrowInvalidCharacterValue("convert");
    }
    VerifyFieldsRead(out, has_date, has_time, target);
    if (offset != 0) ApplyZoneOffset(out, offset, has_date);
    return target.Result();
}

}  // namespace

SQLSMALLINT RetrieveTimestampData(std::string_view text, SQL_TIMESTAMP_STRUCT& out, ConversionTarget& target) {
    return ReadTimestampText(text, out, target, NeededParts::kDateOrTime);
}

SQLSMALLINT ConvertFromStringToTime(std::string_view text, SQL_TIME_STRUCT& time, uint32_t& fraction,
                                    ConversionTarget& target) {
    SQL_TIMESTAMP_STRUCT timestamp{};
    ReadTimestampText(text, timestamp, target, NeededParts::kTime);
    time.hour = timestamp.hour;
    time.minute = timestamp.minute;
    time.second = timestamp.second;
    fraction = timestamp.fraction;
    return target.Result();
}

SQLSMALLINT TextToDate(std::string_view text, SQL_DATE_STRUCT& out, ConversionTarget& target) {
    SQL_TIMESTAMP_STRUCT timestamp{};
    ReadTimestampText(text, timestamp, target, NeededParts::kDate);
    out.year = timestamp.year;
    out.month = timestamp.month;
    out.day = timestamp.day;
    if (timestamp.hour != 0 || timestamp.minute != 0 || timestamp.second != 0 || timestamp.fraction != 0) {
        SetTruncationWarning(target);
    }
    return target.Result();
}

SQLSMALLINT TextToTime(std::string_view text, SQL_TIME_STRUCT& out, ConversionTarget& target) {
    uint32_t fraction = 0;
    ConvertFromStringToTime(text, out, fraction, target);
    if (fraction != 0) SetTruncationWarning(target);
    return target.Result();
}

SQLSMALLINT TextToTimestamp(std::string_view text, SQL_TIMESTAMP_STRUCT& out, ConversionTarget& target) {
    return RetrieveTimestampData(text, out, target);
}

SQLSMALLINT DateToTimestamp(const SQL_DATE_STRUCT& date, SQL_TIMESTAMP_STRUCT& out, ConversionTarget& target) {
    out = SQL_TIMESTAMP_STRUCT{};
    out.year = date.year;
    out.month = date.month;
    out.day = date.day;
    return target.Result();
}

SQLSMALLINT TimeToTime(const TimeValue& time, SQL_TIME_STRUCT& out, ConversionTarget& target) {
    out.hour = time.hour;
    out.minute = time.minute;
    out.second = time.second;
    // A time structure has no fraction: the one dropped is said, as for a timestamp read as a time.
    if (time.fraction != 0) SetTruncationWarning(target);
    return target.Result();
}

SQLSMALLINT TimeToTimestamp(const TimeValue& time, SQL_TIMESTAMP_STRUCT& out, ConversionTarget& target) {
    const CivilDate today = GetCurrentLocalDate();
    out.year = static_cast<SQLSMALLINT>(today.year);
    out.month = static_cast<SQLUSMALLINT>(today.month);
    out.day = static_cast<SQLUSMALLINT>(today.day);
    out.hour = time.hour;
    out.minute = time.minute;
    out.second = time.second;
    out.fraction = target.time_fraction ? time.fraction : 0;
    return target.Result();
}

SQLSMALLINT TimestampToDate(const SQL_TIMESTAMP_STRUCT& timestamp, SQL_DATE_STRUCT& out, ConversionTarget& target) {
    out.year = timestamp.year;
    out.month = timestamp.month;
    out.day = timestamp.day;
    if (timestamp.hour != 0 || timestamp.minute != 0 || timestamp.second != 0 || timestamp.fraction != 0) {
        SetTruncationWarning(target);
    }
    return target.Result();
}

SQLSMALLINT TimestampToTime(const SQL_TIMESTAMP_STRUCT& timestamp, SQL_TIME_STRUCT& out, ConversionTarget& target) {
    out.hour = timestamp.hour;
    out.minute = timestamp.minute;
    out.second = timestamp.second;
    if (timestamp.fraction != 0) SetTruncationWarning(target);
    return target.Result();
}
