/*
 * Renders dates, times and timestamps as text straight into a caller's fixed buffer. The Put
 * helpers each write at a position and return the one after their last character, so the public
 * functions chain them and take the text's length from the final pointer. No terminator is
 * written, and the returned view is valid only while the buffer is unchanged.
 */
#include "src/lib/result_set_fetcher/arrow_ipc/arrow_temporal_text.h"

#include <cstring>

namespace lumara::arrow_ipc {
namespace {

// The digits of `value`, zero-padded on the left to at least `width`.
char* PutDigits(char* out, unsigned value, int width) {
    // Counts at least one digit, so 0 still prints. The width is a minimum: 5 at width 2 gives
    // "05", while 12345 at width 4 keeps all five digits.
    int count = 1;
    for (unsigned rest = value / 10; rest != 0; rest /= 10) ++count;
    if (count < width) count = width;
    for (int i = count - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + count;
}

char* PutDate(char* out, int year, unsigned month, unsigned day) {
    if (year < 0) {
        *out++ = '-';
        // The sign stays outside the padding: -44 becomes "-0044".
        year = -year;
    }
    out = PutDigits(out, static_cast<unsigned>(year), 4);
    *out++ = '-';
    out = PutDigits(out, month, 2);
    *out++ = '-';
    return PutDigits(out, day, 2);
}

char* PutClock(char* out, unsigned hour, unsigned minute, unsigned second) {
    out = PutDigits(out, hour, 2);
    *out++ = ':';
    out = PutDigits(out, minute, 2);
    *out++ = ':';
    return PutDigits(out, second, 2);
}

// The leading digits of the nine-digit fraction of a second; "0" when none are asked for.
char* PutFraction(char* out, uint32_t nanoseconds, int digits) {
    if (digits <= 0) {
        *out++ = '0';
        return out;
    }
    if (digits > 9) digits = 9;
    unsigned value = nanoseconds % 1000000000u;
    // Drops digits without rounding: 789999999 at three digits gives "789", and 5000000 gives 5,
    // padded back to "005".
    for (int i = digits; i < 9; ++i) value /= 10;
    return PutDigits(out, value, digits);
}

std::string_view Text(const TemporalTextBuffer& buffer, const char* end) {
    return std::string_view(buffer, static_cast<size_t>(end - buffer));
}

}  // namespace

std::string_view DateText(const SQL_DATE_STRUCT& date, TemporalTextBuffer& buffer) {
    return Text(buffer, PutDate(buffer, date.year, date.month, date.day));
}

std::string_view TimeText(const TimeValue& time, int fraction_digits, TemporalTextBuffer& buffer) {
    char* out = PutClock(buffer, time.hour, time.minute, time.second);
    *out++ = '.';
    return Text(buffer, PutFraction(out, time.fraction, fraction_digits));
}

// With fields in range the longest text, a signed five-digit year with nine fraction digits and
// the UTC mark, takes 35 of the buffer's 48 characters.
std::string_view TimestampText(const SQL_TIMESTAMP_STRUCT& timestamp, int fraction_digits, bool utc,
                               TemporalTextBuffer& buffer) {
    char* out = PutDate(buffer, timestamp.year, timestamp.month, timestamp.day);
    *out++ = ' ';
    out = PutClock(out, timestamp.hour, timestamp.minute, timestamp.second);
    // A zero fraction at three digits without the mark ends at the seconds, unlike TimeText, which
    // writes a fraction in every case.
    if (timestamp.fraction != 0 || utc || fraction_digits >= 6) {
        *out++ = '.';
        out = PutFraction(out, timestamp.fraction, fraction_digits);
    }
    if (utc) {
        std::memcpy(out, " UTC", 4);
        out += 4;
    }
    return Text(buffer, out);
}

}  // namespace lumara::arrow_ipc
