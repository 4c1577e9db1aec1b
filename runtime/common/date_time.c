/*
 * Turns epoch values and date texts into one record and renders that record as text. Each
 * initialiser sets the timestamp first and then rebuilds the UTC and local calendar fields from
 * it, which matters because rendering reads only the UTC fields. Text goes through an ISO 8601
 * parser, an RFC 822 state machine or, in auto-detect mode, the first and then the second if
 * needed; both fill a struct tm, which is converted to seconds and shifted by the zone offset. The
 * feature macro has to stand before the includes.
 */
#define _GNU_SOURCE
#include "runtime/common/date_time.h"

#include <locale.h>
#include <math.h>
#include <string.h>

#include "runtime/common/call_once.h"
#include "runtime/common/checked_math.h"
#include "runtime/common/clock.h"
#include "runtime/common/error.h"
#include "runtime/common/string.h"

#define MAX_DATE_TEXT 100

void zuro_gmtime(time_t time, struct tm* t) {
    gmtime_r(&time, t);
}

void zuro_localtime(time_t time, struct tm* t) {
    localtime_r(&time, t);
}

// Has to run after each change of the timestamp, or the calendar fields would describe another
// moment.
static void s_fill_broken_down(struct zuro_date_time* dt) {
    zuro_gmtime((time_t)dt->timestamp, &dt->gmt_time);
    zuro_localtime((time_t)dt->timestamp, &dt->local_time);
}

void zuro_date_time_init_now(struct zuro_date_time* dt) {
    // Stays 0 if the clock cannot be read, which makes the record stand for the start of 1970.
    uint64_t nanos = 0;
    zuro_sys_clock_get_ticks(&nanos);
    zuro_date_time_init_epoch_millis(dt,
                                     zuro_timestamp_convert(nanos, ZURO_TIMESTAMP_NANOS, ZURO_TIMESTAMP_MILLIS, NULL));
}

void zuro_date_time_init_epoch_millis(struct zuro_date_time* dt, uint64_t ms_since_epoch) {
    dt->milliseconds = (uint16_t)(ms_since_epoch % 1000);
    dt->timestamp = (int64_t)(ms_since_epoch / 1000);
    s_fill_broken_down(dt);
}

void zuro_date_time_init_epoch_secs(struct zuro_date_time* dt, double sec_ms) {
    // Floor, unlike truncation, keeps the fraction non-negative before 1970: -1.25 becomes
    // timestamp -2 and 750 ms.
    double whole = floor(sec_ms);
    dt->timestamp = (int64_t)whole;
    long millis = lround((sec_ms - whole) * 1000.0);
    // Rounding can reach a full second: 1.9996 gives 1000 ms, which is carried to timestamp 2 and
    // 0 ms.
    if (millis >= 1000) {
        dt->timestamp += 1;
        millis -= 1000;
    }
    dt->milliseconds = (uint16_t)millis;
    s_fill_broken_down(dt);
}

double zuro_date_time_as_epoch_secs(const struct zuro_date_time* dt) {
    return (double)dt->timestamp + (double)dt->milliseconds / 1000.0;
}

uint64_t zuro_date_time_as_millis(const struct zuro_date_time* dt) {
    // The unsigned result cannot express times before 1970, so they become 0.
    if (dt->timestamp < 0) {
        return 0;
    }
    return zuro_add_u64_saturating(zuro_mul_u64_saturating((uint64_t)dt->timestamp, 1000), dt->milliseconds);
}

// Reads exactly `count` digits; the position and the value change only on success.
static bool s_read_digits(const uint8_t* text, size_t len, size_t* pos, int count, int* value) {
    if (*pos + (size_t)count > len) {
        return false;
    }
    int v = 0;
    for (int i = 0; i < count; ++i) {
        uint8_t c = text[*pos + (size_t)i];
        if (!zuro_isdigit(c)) {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    *pos += (size_t)count;
    *value = v;
    return true;
}

static bool s_accept(const uint8_t* text, size_t len, size_t* pos, char c) {
    if (*pos < len && text[*pos] == (uint8_t)c) {
        ++*pos;
        return true;
    }
    return false;
}

// Both ISO 8601 forms; separators are optional but consistent within the date and within the time.
static bool s_parse_iso_8601(const uint8_t* text, size_t len, struct tm* parsed, int64_t* offset_seconds) {
    size_t pos = 0;
    int year, month, day;
    if (len < 4 || !s_read_digits(text, len, &pos, 4, &year)) return false;
    // The first separator decides for the whole date: "2024-01-31" and "20240131" pass,
    // "2024-0131" does not. The time makes its own choice, so "20240131T10:00:00Z" passes too.
    bool extended_date = s_accept(text, len, &pos, '-');
    if (!s_read_digits(text, len, &pos, 2, &month)) return false;
    if (extended_date && !s_accept(text, len, &pos, '-')) return false;
    if (!s_read_digits(text, len, &pos, 2, &day)) return false;
    if (month < 1 || month > 12) return false;
    parsed->tm_year = year - 1900;
    parsed->tm_mon = month - 1;
    parsed->tm_mday = day;
    *offset_seconds = 0;
    // A date alone stands for midnight UTC, since the caller zeroed the time fields.
    if (pos == len) {
        return true;
    }
    if (!(s_accept(text, len, &pos, 'T') || s_accept(text, len, &pos, 't') || s_accept(text, len, &pos, ' '))) {
        return false;
    }
    int hour, minute, second;
    if (!s_read_digits(text, len, &pos, 2, &hour)) return false;
    bool extended_time = s_accept(text, len, &pos, ':');
    if (!s_read_digits(text, len, &pos, 2, &minute)) return false;
    if (extended_time && !s_accept(text, len, &pos, ':')) return false;
    if (!s_read_digits(text, len, &pos, 2, &second)) return false;
    parsed->tm_hour = hour;
    parsed->tm_min = minute;
    parsed->tm_sec = second;
    // A fraction needs at least one digit but is then skipped, so a parsed record holds 0 ms.
    if (s_accept(text, len, &pos, '.') || s_accept(text, len, &pos, ',')) {
        size_t fraction_start = pos;
        while (pos < len && zuro_isdigit(text[pos])) ++pos;
        if (pos == fraction_start) return false;
    }
    // A time must name its zone; "2024-01-31T10:00:00" fails here.
    if (pos >= len) {
        return false;
    }
    uint8_t zone = text[pos++];
    if (zone == 'Z' || zone == 'z') {
        return true;
    }
    if (zone != '+' && zone != '-') {
        return false;
    }
    int offset_hours, offset_minutes;
    if (!s_read_digits(text, len, &pos, 2, &offset_hours)) return false;
    s_accept(text, len, &pos, ':');
    if (!s_read_digits(text, len, &pos, 2, &offset_minutes)) return false;
    // The offset is the zone's lead over UTC: "+05:30" gives (5 * 60 + 30) * 60 = 19800 seconds,
    // which the caller subtracts.
    int64_t offset = ((int64_t)offset_hours * 60 + offset_minutes) * 60;
    *offset_seconds = zone == '-' ? -offset : offset;
    return true;
}

// The states follow the text from left to right and never go back. The parser notes where each
// field starts, so field_len is the number of bytes of the field that came before the current one.
enum rfc822_state {
    ON_WEEKDAY,
    ON_SPACE_DELIM,
    ON_DAY,
    ON_MONTH,
    ON_YEAR,
    ON_HOUR,
    ON_MINUTE,
    ON_SECOND,
    ON_TZ,
};

static const char* const s_month_names[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                              "jul", "aug", "sep", "oct", "nov", "dec"};

static int s_month_of(const uint8_t* word, size_t len) {
    // Only the first three letters count, so "November" matches like "Nov"; a shorter word matches
    // nothing.
    if (len < 3) {
        return -1;
    }
    for (int m = 0; m < 12; ++m) {
        if (zuro_array_eq_ignore_case(word, 3, s_month_names[m], 3)) {
            return m;
        }
    }
    return -1;
}

// Returns true when the text ends in the zone state; `tz` receives the zone text (possibly empty).
static bool s_parse_rfc822(const uint8_t* text, size_t len, struct tm* parsed, char tz[6]) {
    enum rfc822_state state = ON_WEEKDAY;
    size_t field_start = 0;
    int number = 0;
    size_t tz_len = 0;
    for (size_t i = 0; i < len; ++i) {
        uint8_t c = text[i];
        size_t field_len = i - field_start;
        switch (state) {
            case ON_WEEKDAY:
                if (c == ',') {
                    state = ON_SPACE_DELIM;
                } else if (zuro_isdigit(c)) {
                    // The weekday is optional. The digit just read already belongs to the day and
                    // has to be kept, or "16 Nov" would be read as day 6.
                    state = ON_DAY;
                    number = c - '0';
                    field_start = i;
                } else if (!zuro_isalpha(c)) {
                    return false;
                }
                break;
            case ON_SPACE_DELIM:
                if (!zuro_isspace(c)) return false;
                state = ON_DAY;
                field_start = i + 1;
                number = 0;
                break;
            case ON_DAY:
                if (zuro_isdigit(c)) {
                    number = number * 10 + (c - '0');
                    // Testing after each digit also keeps a long run of digits from overflowing
                    // the number.
                    if (number > 31) return false;
                } else if (zuro_isspace(c) && field_len > 0) {
                    parsed->tm_mday = number;
                    state = ON_MONTH;
                    field_start = i + 1;
                } else {
                    return false;
                }
                break;
            case ON_MONTH:
                if (zuro_isspace(c)) {
                    int month = s_month_of(text + field_start, field_len);
                    if (month < 0) return false;
                    parsed->tm_mon = month;
                    state = ON_YEAR;
                    field_start = i + 1;
                    number = 0;
                } else if (!zuro_isalpha(c)) {
                    return false;
                }
                break;
            case ON_YEAR:
                if (zuro_isdigit(c)) {
                    number = number * 10 + (c - '0');
                    if (field_len >= 4) return false;
                } else if (zuro_isspace(c)) {
                    if (field_len == 4) {
                        parsed->tm_year = number - 1900;
                    } else if (field_len == 2) {
                        // Two-digit years all fall in 2000 to 2099: 94 means 2094, stored as 194
                        // years after 1900.
                        parsed->tm_year = 2000 + number - 1900;
                    } else {
                        return false;
                    }
                    state = ON_HOUR;
                    field_start = i + 1;
                    number = 0;
                } else {
                    return false;
                }
                break;
            // Hour, minute and second share this code: each needs exactly two digits and then its
            // separator, a colon after the first two and white space after the seconds.
            case ON_HOUR:
            case ON_MINUTE:
            case ON_SECOND: {
                if (zuro_isdigit(c)) {
                    if (field_len >= 2) return false;
                    number = number * 10 + (c - '0');
                    break;
                }
                bool separator_ok = state == ON_SECOND ? zuro_isspace(c) : c == ':';
                if (!separator_ok || field_len != 2) return false;
                if (state == ON_HOUR) {
                    parsed->tm_hour = number;
                    state = ON_MINUTE;
                } else if (state == ON_MINUTE) {
                    parsed->tm_min = number;
                    state = ON_SECOND;
                } else {
                    parsed->tm_sec = number;
                    state = ON_TZ;
                }
                field_start = i + 1;
                number = 0;
                break;
            }
            case ON_TZ:
                // Five characters and the terminator fill tz[6]. A space after the zone fails here
                // too.
                if (!(zuro_isalnum(c) || c == '+' || c == '-') || tz_len >= 5) return false;
                tz[tz_len++] = (char)c;
                tz[tz_len] = '\0';
                break;
        }
    }
    // White space after the seconds is what enters the zone state, so a text that ends right at
    // the seconds is refused, while one that ends in that space passes with an empty zone.
    return state == ON_TZ;
}

static bool s_zone_is_accepted(const char* tz) {
    size_t len = strlen(tz);
    if (tz[0] == 'Z' || tz[0] == 'z') return true;
    // All four digits are verified because the caller computes the offset from their fixed
    // positions.
    if (len == 5 && (tz[0] == '+' || tz[0] == '-')) {
        for (int i = 1; i < 5; ++i) {
            if (!zuro_isdigit((uint8_t)tz[i])) return false;
        }
        return true;
    }
    if (len == 2 && zuro_array_eq_c_str_ignore_case(tz, 2, "UT")) return true;
    if (len >= 3 && len <= 5 &&
        (zuro_array_eq_ignore_case(tz, 3, "utc", 3) || zuro_array_eq_ignore_case(tz, 3, "gmt", 3))) {
        return true;
    }
    return false;
}

int zuro_date_time_init_from_str_cursor(struct zuro_date_time* dt, const struct zuro_byte_cursor* date_str_cursor,
                                        enum zuro_date_format fmt) {
    if (date_str_cursor->len > MAX_DATE_TEXT) {
        return zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
    }
    memset(dt, 0, sizeof(*dt));
    const uint8_t* text = date_str_cursor->ptr;
    size_t len = date_str_cursor->len;
    struct tm parsed;
    memset(&parsed, 0, sizeof(parsed));
    int64_t offset = 0;
    bool parsed_ok = false;
    bool local = false;

    if (fmt == ZURO_DATE_FORMAT_ISO_8601 || fmt == ZURO_DATE_FORMAT_ISO_8601_BASIC ||
        fmt == ZURO_DATE_FORMAT_AUTO_DETECT) {
        parsed_ok = len > 0 && s_parse_iso_8601(text, len, &parsed, &offset);
        if (parsed_ok) {
            dt->utc_assumed = true;
        }
    }
    if (!parsed_ok && (fmt == ZURO_DATE_FORMAT_RFC822 || fmt == ZURO_DATE_FORMAT_AUTO_DETECT)) {
        // A failed ISO attempt may have set some fields already, so the second parser starts from
        // a cleared struct.
        memset(&parsed, 0, sizeof(parsed));
        offset = 0;
        parsed_ok = len > 0 && s_parse_rfc822(text, len, &parsed, dt->tz);
        if (parsed_ok) {
            if (dt->tz[0] == '\0') {
                // Without a zone the text is taken as local time, and utc_assumed stays false.
                local = true;
            } else if (s_zone_is_accepted(dt->tz)) {
                dt->utc_assumed = true;
                if (dt->tz[0] == '+' || dt->tz[0] == '-') {
                    int hours = (dt->tz[1] - '0') * 10 + (dt->tz[2] - '0');
                    int minutes = (dt->tz[3] - '0') * 10 + (dt->tz[4] - '0');
                    offset = ((int64_t)hours * 60 + minutes) * 60;
                    if (dt->tz[0] == '-') offset = -offset;
                }
            } else {
                parsed_ok = false;
            }
        }
    }
    // Also reached with a format outside the enum, for which neither parser runs. Clearing the
    // record removes any zone text the parser had stored by then.
    if (!parsed_ok) {
        memset(dt, 0, sizeof(*dt));
        return zuro_raise_error(ZURO_ERROR_INVALID_DATE_STR);
    }
    time_t seconds;
    if (local) {
        // Lets the library work out whether daylight saving applied on that date.
        parsed.tm_isdst = -1;
        seconds = mktime(&parsed);
    } else {
        seconds = timegm(&parsed);
    }
    // The fields were converted as if they were UTC, so the zone's lead comes off: 10:00:00 at
    // +05:30 is 04:30:00 UTC.
    dt->timestamp = (int64_t)seconds - offset;
    dt->milliseconds = 0;
    s_fill_broken_down(dt);
    return ZURO_OP_SUCCESS;
}

static locale_t s_classic_locale = (locale_t)0;
// Makes concurrent first renderings create the locale object once; it is then kept for the rest of
// the process.
static zuro_thread_once s_classic_locale_once = ZURO_THREAD_ONCE_STATIC_INIT;

static void s_make_classic_locale(void* unused) {
    (void)unused;
    s_classic_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
}

static int s_format(const struct zuro_date_time* dt, enum zuro_date_format fmt, struct zuro_byte_buf* output_buf,
                    bool short_form) {
    // Both tables are indexed by the enum's value, so their order must match it. Auto-detect has
    // no pattern and is refused below.
    static const char* const full_patterns[] = {"%a, %d %b %Y %H:%M:%S GMT", "%Y-%m-%dT%H:%M:%SZ", "%Y%m%dT%H%M%SZ"};
    static const char* const short_patterns[] = {"%a, %d %b %Y", "%Y-%m-%d", "%Y%m%d"};
    if ((int)fmt < 0 || fmt > ZURO_DATE_FORMAT_ISO_8601_BASIC) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    zuro_thread_call_once(&s_classic_locale_once, s_make_classic_locale, NULL);
    // The used length must not exceed the capacity, or this subtraction would wrap.
    size_t room = output_buf->capacity - output_buf->len;
    // English names whatever locale the application set.
    size_t written =
        room == 0 ? 0
                  : strftime_l((char*)output_buf->buffer + output_buf->len, room,
                               short_form ? short_patterns[fmt] : full_patterns[fmt], &dt->gmt_time, s_classic_locale);
    // strftime_l returns 0 when the text and its terminating null do not both fit; since each
    // pattern yields some text, 0 cannot mean an empty result. The used length then stays as it
    // was, and on success it does not count the terminator.
    if (written == 0) {
        return zuro_raise_error(ZURO_ERROR_SHORT_BUFFER);
    }
    output_buf->len += written;
    return ZURO_OP_SUCCESS;
}

int zuro_date_time_to_utc_time_str(const struct zuro_date_time* dt, enum zuro_date_format fmt,
                                   struct zuro_byte_buf* output_buf) {
    return s_format(dt, fmt, output_buf, false);
}

int zuro_date_time_to_utc_time_short_str(const struct zuro_date_time* dt, enum zuro_date_format fmt,
                                         struct zuro_byte_buf* output_buf) {
    return s_format(dt, fmt, output_buf, true);
}
