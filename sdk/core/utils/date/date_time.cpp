/*
 * Keeps a time as a signed count of 100-nanosecond ticks since 1970 UTC and converts it from and
 * to text, clock values and numbers. Text goes through RunParser, which limits the length, calls
 * the parser of one format and checks the fields; ConvertTimestampStringToTimePoint then resolves
 * the zone and computes the ticks. The parsers shorten a string_view as they read and answer
 * nullopt at the first mismatch. Text that fails to parse marks the object invalid and leaves its
 * ticks alone.
 */
#include "sdk/core/utils/date/date_time.h"

#include "sdk/core/utils/logging/log_macros.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

namespace Zuro::Time {

// gmtime_r fills the caller's structure instead of a shared static one, so concurrent calls do not
// disturb each other.
bool GMTime(std::tm* result, std::time_t seconds) { return gmtime_r(&seconds, result) != nullptr; }

bool LocalTime(std::tm* result, std::time_t seconds) { return localtime_r(&seconds, result) != nullptr; }

std::time_t TimeGM(std::tm* brokenDownUtc) { return timegm(brokenDownUtc); }

}  // namespace Zuro::Time

namespace Zuro::Utils {
namespace {

constexpr const char* kTag = "DateTime";
// One tick is 100 nanoseconds.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerMilli = 10000;
// The largest second count whose tick count fits in 64 signed bits.
constexpr int64_t kMaxSeconds = 922337203685;
// The same for a millisecond count.
constexpr int64_t kMaxMillis = INT64_MAX / kTicksPerMilli;
constexpr std::size_t kMaxTimestampLength = 100;

constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Local is the fallback for a text that names no known zone. Only the RFC 822 parser can leave it
// so, as the ISO parsers demand a zone.
enum class ZoneKind { Utc, Offset, Local };

// What a parser found: the civil fields as written and how to read them.
struct ParsedDate {
    int year = 0;
    int month = 0;  // 1-12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millis = 0;
    ZoneKind zone = ZoneKind::Local;
    int offsetMinutes = 0;  // east of UTC, for ZoneKind::Offset
};

// These tests ignore the locale and accept any char; the C library's versions are undefined for
// most negative values.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// Reads exactly `count` digits.
bool ReadDigits(std::string_view& text, std::size_t count, int& value) {
    // On failure the text stays where it was, but value may hold some of the digits, so the caller
    // has to discard it. No sign is accepted, so results are never negative.
    if (text.size() < count) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!IsDigit(text[i])) return false;
        value = value * 10 + (text[i] - '0');
    }
    text.remove_prefix(count);
    return true;
}

bool Consume(std::string_view& text, char expected) {
    if (text.empty() || text.front() != expected) return false;
    text.remove_prefix(1);
    return true;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The month test must come before DaysInMonth, which uses the month as a table index. The time
// needs no lower bounds, because ReadDigits yields no negatives. Second 60 admits a leap second,
// which the later arithmetic carries into the next minute.
bool FieldsInRange(const ParsedDate& date) {
    return date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= DaysInMonth(date.year, date.month) &&
           date.hour <= 23 && date.minute <= 59 && date.second <= 60;
}

// Days from 1970-01-01 to the civil date, for any year.
int64_t DaysFromCivil(int64_t year, int month, int day) {
    // Years are counted from March, which puts the leap day at the end: January and February
    // belong to the year before. For 1970-01-01 the year becomes 1969, era 4, year of era 369, day
    // of year 306 and day of era 135080; 4 * 146097 + 135080 - 719468 gives 0.
    year -= month <= 2;
    // Division truncates toward zero; subtracting 399 first makes it round down, so year -1
    // (January of year 0) lands in era -1 as year 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
    // 61 for May.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// "+hh", "+hhmm" or "+hh:mm" (the sign already read); minutes east of UTC.
bool ReadNumericOffset(std::string_view text, int sign, int& offsetMinutes) {
    int hours = 0;
    int minutes = 0;
    if (!ReadDigits(text, 2, hours)) return false;
    if (!text.empty()) {
        // The colon may be missing; the two minute digits may not, and they must end the text.
        // 02:00 gives 120, and 0530 with a minus sign gives -330.
        Consume(text, ':');
        if (!ReadDigits(text, 2, minutes) || !text.empty()) return false;
    }
    if (hours > 23 || minutes > 59) return false;
    offsetMinutes = sign * (hours * 60 + minutes);
    return true;
}

// The zone of an ISO 8601 text: "Z" or a numeric offset.
bool ReadIsoZone(std::string_view text, ParsedDate& date) {
    if (text == "Z" || text == "z") {
        date.zone = ZoneKind::Utc;
        return true;
    }
    if (text.empty() || (text.front() != '+' && text.front() != '-')) return false;
    const int sign = text.front() == '-' ? -1 : 1;
    text.remove_prefix(1);
    if (!ReadNumericOffset(text, sign, date.offsetMinutes)) return false;
    date.zone = ZoneKind::Offset;
    return true;
}

// One or more fraction digits; the first three make the milliseconds.
void ReadFraction(std::string_view& text, int& millis) {
    // Counts all digits read, so that only fractions shorter than three digits are padded: 5
    // becomes 500, while 123456 gives 123. With no digit at all the result is 0.
    int digits = 0;
    millis = 0;
    while (!text.empty() && IsDigit(text.front())) {
        if (digits < 3) millis = millis * 10 + (text.front() - '0');
        ++digits;
        text.remove_prefix(1);
    }
    for (; digits < 3; ++digits) millis *= 10;
}

// Wed, 02 Oct 2002 08:05:09 GMT
std::optional<ParsedDate> ParseRfc822(std::string_view text) {
    ParsedDate date;
    std::size_t comma = text.find(',');
    // At least three letters must precede the comma, and only the first three are compared, so
    // Wednesday works as well as Wed. Whether the day agrees with the date is not checked.
    if (comma == std::string_view::npos || comma < 3) return std::nullopt;
    for (std::size_t i = 0; i < comma; ++i) {
        if (!IsAlpha(text[i])) return std::nullopt;
    }
    bool knownDay = false;
    for (const char* day : kDayNames) knownDay = knownDay || EqualsIgnoreCase(text.substr(0, 3), day);
    if (!knownDay) return std::nullopt;
    text.remove_prefix(comma + 1);
    if (text.empty() || !IsSpace(text.front())) return std::nullopt;
    text.remove_prefix(1);

    std::size_t length = 0;
    while (length < text.size() && IsDigit(text[length])) ++length;
    if (length == 0 || length > 2 || !ReadDigits(text, length, date.day)) return std::nullopt;
    if (text.empty() || !IsSpace(text.front())) return std::nullopt;
    text.remove_prefix(1);

    length = 0;
    while (length < text.size() && IsAlpha(text[length])) ++length;
    if (length < 3) return std::nullopt;
    // Full month names pass too, as only the first three letters count; a month left at 0 means no
    // match.
    for (int m = 0; m < 12; ++m) {
        if (EqualsIgnoreCase(text.substr(0, 3), kMonthNames[m])) date.month = m + 1;
    }
    if (date.month == 0) return std::nullopt;
    text.remove_prefix(length);
    if (text.empty() || !IsSpace(text.front())) return std::nullopt;
    text.remove_prefix(1);

    length = 0;
    while (length < text.size() && IsDigit(text[length])) ++length;
    if (length == 4) {
        ReadDigits(text, 4, date.year);
    } else if (length == 2) {
        ReadDigits(text, 2, date.year);
        // Two digits are taken as 2000 to 2099: 02 becomes 2002.
        date.year += 2000;
    } else {
        return std::nullopt;
    }
    if (text.empty() || !IsSpace(text.front())) return std::nullopt;
    text.remove_prefix(1);

    if (!ReadDigits(text, 2, date.hour) || !Consume(text, ':') || !ReadDigits(text, 2, date.minute) ||
        !Consume(text, ':') || !ReadDigits(text, 2, date.second)) {
        return std::nullopt;
    }
    if (text.empty() || !IsSpace(text.front())) return std::nullopt;
    text.remove_prefix(1);

    // Five characters fit +hhmm, the longest form taken here; an offset with a colon is refused.
    if (text.size() > 5) return std::nullopt;
    for (char c : text) {
        if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-') return std::nullopt;
    }
    // Named zones as RFC 822 lists them; any other name or no zone at all is read as local time.
    static constexpr struct { const char* name; int offsetMinutes; } kNamedZones[] = {
        {"GMT", 0},         {"UTC", 0},         {"UCT", 0},         {"UT", 0},          {"Z", 0},
        {"EST", -5 * 60},   {"EDT", -4 * 60},   {"CST", -6 * 60},   {"CDT", -5 * 60},   {"MST", -7 * 60},
        {"MDT", -6 * 60},   {"PST", -8 * 60},   {"PDT", -7 * 60},
    };
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        const int sign = text.front() == '-' ? -1 : 1;
        if (text.size() != 5 || !ReadNumericOffset(text.substr(1), sign, date.offsetMinutes)) return std::nullopt;
        date.zone = ZoneKind::Offset;
    } else {
        // Without a match the zone keeps its default, Local. A zero offset becomes Utc, so GMT is
        // not reported as a non-UTC time.
        for (const auto& zone : kNamedZones) {
            if (EqualsIgnoreCase(text, zone.name)) {
                date.zone = zone.offsetMinutes == 0 ? ZoneKind::Utc : ZoneKind::Offset;
                date.offsetMinutes = zone.offsetMinutes;
            }
        }
    }
    return date;
}

// 2002-10-02T08:05:09.123Z, 2002-10-02T08:05:09+02:00
std::optional<ParsedDate> ParseIso8601(std::string_view text) {
    ParsedDate date;
    if (!ReadDigits(text, 4, date.year) || !Consume(text, '-') || !ReadDigits(text, 2, date.month) ||
        !Consume(text, '-') || !ReadDigits(text, 2, date.day) || !Consume(text, 'T') ||
        !ReadDigits(text, 2, date.hour) || !Consume(text, ':') || !ReadDigits(text, 2, date.minute) ||
        !Consume(text, ':') || !ReadDigits(text, 2, date.second)) {
        return std::nullopt;
    }
    if (Consume(text, '.')) {
        if (text.empty() || !IsDigit(text.front())) return std::nullopt;
        ReadFraction(text, date.millis);
    }
    if (!ReadIsoZone(text, date)) return std::nullopt;
    return date;
}

// 20021002T080509Z
std::optional<ParsedDate> ParseIso8601Basic(std::string_view text) {
    ParsedDate date;
    if (!ReadDigits(text, 4, date.year) || !ReadDigits(text, 2, date.month) || !ReadDigits(text, 2, date.day) ||
        !Consume(text, 'T') || !ReadDigits(text, 2, date.hour) || !ReadDigits(text, 2, date.minute) ||
        !ReadDigits(text, 2, date.second)) {
        return std::nullopt;
    }
    if (Consume(text, '.') && (text.empty() || !IsDigit(text.front()))) return std::nullopt;
    ReadFraction(text, date.millis);
    if (!ReadIsoZone(text, date)) return std::nullopt;
    return date;
}

std::optional<ParsedDate> RunParser(DateFormat format, const char* timestamp) {
    const std::size_t length = std::strlen(timestamp);
    if (length > kMaxTimestampLength) {
        ZURO_LOGSTREAM_WARN(kTag, "Incoming String to parse too long with length: " << length);
        return std::nullopt;
    }
    const std::string_view text(timestamp, length);
    std::optional<ParsedDate> date;
    switch (format) {
        case DateFormat::RFC822: date = ParseRfc822(text); break;
        case DateFormat::ISO_8601: date = ParseIso8601(text); break;
        case DateFormat::ISO_8601_BASIC: date = ParseIso8601Basic(text); break;
        case DateFormat::AutoDetect: break;
    }
    // The ranges are checked here once for all formats, so a parser only has to get the syntax
    // right. A well-formed 30 February ends as no result.
    if (date && !FieldsInRange(*date)) return std::nullopt;
    return date;
}

void AppendTwoDigits(std::string& out, int value) {
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

}  // namespace

DateTime::DateTime(const std::chrono::system_clock::time_point& timepointToAssign)
    : m_ticks(std::chrono::duration_cast<Ticks>(timepointToAssign.time_since_epoch()).count()) {}

// Clamping first keeps the multiplication from overflowing: the largest count becomes
// 922337203685477 ms, or 9223372036854770000 ticks.
DateTime::DateTime(int64_t millisSinceEpoch)
    : m_ticks(std::clamp(millisSinceEpoch, -kMaxMillis, kMaxMillis) * kTicksPerMilli) {}

DateTime::DateTime(double epochSeconds) {
    // Whole milliseconds, truncated toward zero. A value that is not a number or lies beyond the range the
    // ticks can hold has no time point: it stays at the epoch, marked invalid (the cast would be undefined).
    const double millis = std::trunc(epochSeconds * 1000);
    // Written as a negated range test because comparing NaN with >= or <= gives false, which sends
    // NaN into this branch as well. 1.2345 seconds passes as 1234 milliseconds.
    if (!(millis >= -static_cast<double>(kMaxSeconds) * 1000 && millis <= static_cast<double>(kMaxSeconds) * 1000)) {
        m_valid = false;
        return;
    }
    m_ticks = static_cast<int64_t>(millis) * kTicksPerMilli;
}

DateTime DateTime::FromEpochSeconds(uint64_t seconds) {
    DateTime result;
    // Compared as unsigned, before the cast, so a huge value saturates at INT64_MAX instead of
    // turning negative.
    result.m_ticks = seconds > static_cast<uint64_t>(kMaxSeconds) ? INT64_MAX
                                                                  : static_cast<int64_t>(seconds) * kTicksPerSecond;
    return result;
}

DateTime::DateTime(const std::string& timestamp, DateFormat format) {
    ConvertTimestampStringToTimePoint(timestamp.c_str(), format);
}

DateTime::DateTime(const char* timestamp, DateFormat format) {
    // Null is replaced because RunParser measures the text with strlen.
    ConvertTimestampStringToTimePoint(timestamp != nullptr ? timestamp : "", format);
}

DateTime& DateTime::operator=(const std::string& timestamp) {
    m_valid = true;
    // If the text does not parse, the old ticks remain and the object is marked invalid.
    ConvertTimestampStringToTimePoint(timestamp.c_str(), DateFormat::AutoDetect);
    return *this;
}

DateTime& DateTime::operator=(double secondsSinceEpoch) {
    *this = DateTime(secondsSinceEpoch);
    return *this;
}

void DateTime::ConvertTimestampStringToTimePoint(const char* timestamp, DateFormat format) {
    std::optional<ParsedDate> date;
    if (format == DateFormat::AutoDetect) {
        // The formats exclude each other: RFC 822 starts with letters, and the fifth character is
        // a dash in ISO 8601 but a digit in the basic form. At most one matches, so the order does
        // not affect the result.
        for (DateFormat candidate : {DateFormat::RFC822, DateFormat::ISO_8601, DateFormat::ISO_8601_BASIC}) {
            date = RunParser(candidate, timestamp);
            if (date) break;
        }
    } else {
        date = RunParser(format, timestamp);
    }
    m_valid = date.has_value();
    if (!m_valid) return;

    // A peer should write UTC. A time with an offset is still read at that offset; one without a zone (or with a
    // zone of no known offset) is read as local time.
    if (date->zone == ZoneKind::Local || (date->zone == ZoneKind::Offset && date->offsetMinutes != 0)) {
        // This is only logged; the time is still used. An offset written as +0000 counts as UTC
        // and stays quiet.
        ZURO_LOGSTREAM_ERROR(kTag,
                             "Non-UTC timestamp detected. This is always a bug. Make the world a better place and fix "
                             "whatever sent you this timestamp: "
                                 << timestamp);
    }
    int64_t seconds;
    if (date->zone == ZoneKind::Local) {
        std::tm local{};
        local.tm_year = date->year - 1900;
        local.tm_mon = date->month - 1;
        local.tm_mday = date->day;
        local.tm_hour = date->hour;
        local.tm_min = date->minute;
        local.tm_sec = date->second;
        // A negative value makes mktime work out from the zone rules whether daylight saving
        // applies on that date.
        local.tm_isdst = -1;
        seconds = static_cast<int64_t>(std::mktime(&local));
    } else {
        // A zone east of UTC is ahead of it, so its offset is subtracted.
        // 2002-10-02T08:05:09+02:00 is day 11962, and 11962 * 86400 + 29109 - 7200 gives
        // 1033538709.
        seconds = DaysFromCivil(date->year, date->month, date->day) * 86400 + date->hour * 3600 + date->minute * 60 +
                  date->second - static_cast<int64_t>(date->offsetMinutes) * 60;
    }
    if (seconds < -kMaxSeconds || seconds > kMaxSeconds) {
        ZURO_LOGSTREAM_WARN(kTag,
                            "Parsed timestamp is outside the range representable by the system clock and cannot be "
                            "converted: "
                                << timestamp);
        m_valid = false;
        return;
    }
    // Milliseconds are added for times before 1970 too: half a second before the epoch is second
    // -1 plus 500 ms, which makes -5000000 ticks.
    m_ticks = seconds * kTicksPerSecond + static_cast<int64_t>(date->millis) * kTicksPerMilli;
}

DateTime DateTime::operator+(const std::chrono::milliseconds& a) const {
    DateTime result;
    // Works on ticks, so a part finer than a millisecond is kept.
    result.m_ticks = m_ticks + a.count() * kTicksPerMilli;
    return result;
}

DateTime DateTime::operator-(const std::chrono::milliseconds& a) const {
    DateTime result;
    result.m_ticks = m_ticks - a.count() * kTicksPerMilli;
    return result;
}

std::chrono::milliseconds DateTime::Diff(const DateTime& a, const DateTime& b) {
    // Positive when a is later. The division cuts toward zero: 15000 ticks give 1 ms and -15000
    // give -1 ms.
    return std::chrono::milliseconds((a.m_ticks - b.m_ticks) / kTicksPerMilli);
}

int DateTime::GetHour(bool localTime) const {
    std::tm broken{};
    const std::time_t seconds = static_cast<std::time_t>(Seconds());
    if (localTime) {
        Zuro::Time::LocalTime(&broken, seconds);
    } else {
        Zuro::Time::GMTime(&broken, seconds);
    }
    return broken.tm_hour;
}

DateTime DateTime::Now() { return DateTime(std::chrono::system_clock::now()); }

int64_t DateTime::CurrentTimeMillis() { return Now().Millis(); }

std::string DateTime::ToGmtString(DateFormat format) const {
    std::tm utc{};
    // AutoDetect names no output format, so it gives an empty string, as does a time that GMTime
    // cannot convert. Fractions of a second appear in none of the formats.
    if (format == DateFormat::AutoDetect || !Zuro::Time::GMTime(&utc, static_cast<std::time_t>(Seconds()))) return {};
    const std::string year = std::to_string(utc.tm_year + 1900);
    std::string out;
    out.reserve(32);
    switch (format) {
        case DateFormat::RFC822:
            // Names spelled out here so that the process's locale cannot change an HTTP date.
            out += kDayNames[utc.tm_wday];
            out += ", ";
            AppendTwoDigits(out, utc.tm_mday);
            out += ' ';
            out += kMonthNames[utc.tm_mon];
            out += ' ';
            out += year;
            out += ' ';
            AppendTwoDigits(out, utc.tm_hour);
            out += ':';
            AppendTwoDigits(out, utc.tm_min);
            out += ':';
            AppendTwoDigits(out, utc.tm_sec);
            out += " GMT";
            break;
        case DateFormat::ISO_8601:
        case DateFormat::ISO_8601_BASIC: {
            // The two ISO forms differ only in their separators: 2002-10-02T08:05:09Z and
            // 20021002T080509Z.
            const bool basic = format == DateFormat::ISO_8601_BASIC;
            out += year;
            if (!basic) out += '-';
            AppendTwoDigits(out, utc.tm_mon + 1);
            if (!basic) out += '-';
            AppendTwoDigits(out, utc.tm_mday);
            out += 'T';
            AppendTwoDigits(out, utc.tm_hour);
            if (!basic) out += ':';
            AppendTwoDigits(out, utc.tm_min);
            if (!basic) out += ':';
            AppendTwoDigits(out, utc.tm_sec);
            out += 'Z';
            break;
        }
        case DateFormat::AutoDetect: break;
    }
    return out;
}

std::string DateTime::ToGmtString(const char* formatStr) const {
    std::tm utc{};
    if (!Zuro::Time::GMTime(&utc, static_cast<std::time_t>(Seconds()))) return {};
    char buffer[100];
    // strftime returns 0 if the text does not fit the buffer, which gives an empty string. Names
    // such as %a follow the process's locale here, unlike in the other overload.
    const std::size_t length = std::strftime(buffer, sizeof(buffer), formatStr, &utc);
    return std::string(buffer, length);
}

std::string DateTime::CalculateGmtTimestampAsString(const char* formatStr) { return Now().ToGmtString(formatStr); }

}  // namespace Zuro::Utils
