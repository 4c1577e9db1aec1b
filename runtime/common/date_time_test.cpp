/*
 * Tests date parsing and rendering against tables of known instants, then failures and edge cases
 * one by one. Two helpers wrap the C interface: one makes a cursor from a string and parses it,
 * the other renders into a stack buffer and returns the text. Failure tests look at the last error
 * as well as the return value, because the return value alone does not tell the causes apart.
 */
#include "runtime/common/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"

namespace {

struct DateParseCase {
    const char* text;
    int format;
    long long seconds;
};

struct DateFormatCase {
    long long seconds;
    const char* rfc822;
    const char* iso;
    const char* iso_basic;
};

#include "runtime/common/testing/date_cases.inc"

// Takes the format as an int so that a test can also pass a number outside the enum.
int Parse(zuro_date_time* dt, const std::string& text, int format) {
    zuro_byte_cursor cursor = zuro_byte_cursor_from_array(text.data(), text.size());
    return zuro_date_time_init_from_str_cursor(dt, &cursor, static_cast<zuro_date_format>(format));
}

std::string Render(const zuro_date_time& dt, int format, bool short_form = false) {
    // The longest text, the full RFC 822 form, has 29 characters, so it fits here with its
    // terminator.
    char storage[64] = {};
    zuro_byte_buf buf = zuro_byte_buf_from_empty_array(storage, sizeof(storage));
    int rc = short_form ? zuro_date_time_to_utc_time_short_str(&dt, static_cast<zuro_date_format>(format), &buf)
                        : zuro_date_time_to_utc_time_str(&dt, static_cast<zuro_date_format>(format), &buf);
    EXPECT_EQ(rc, 0);
    return std::string(storage, buf.len);
}

TEST(DateTime, ParsesAsPythonDoes) {
    for (const auto& c : kDateParseCases) {
        zuro_date_time dt;
        ASSERT_EQ(Parse(&dt, c.text, c.format), 0) << c.text;
        EXPECT_EQ(dt.timestamp, c.seconds) << c.text;
        EXPECT_TRUE(dt.utc_assumed) << c.text;
        EXPECT_EQ(dt.milliseconds, 0);
        if (c.format == ZURO_DATE_FORMAT_AUTO_DETECT) continue;
        // Auto-detect must reach the same instant without being told the format.
        ASSERT_EQ(Parse(&dt, c.text, ZURO_DATE_FORMAT_AUTO_DETECT), 0) << c.text;
        EXPECT_EQ(dt.timestamp, c.seconds) << c.text;
    }
}

TEST(DateTime, RendersAsPythonDoes) {
    for (const auto& c : kDateFormatCases) {
        zuro_date_time dt;
        // Rows must not lie before 1970, because the seconds are cast to unsigned.
        zuro_date_time_init_epoch_millis(&dt, static_cast<uint64_t>(c.seconds) * 1000);
        EXPECT_EQ(Render(dt, ZURO_DATE_FORMAT_RFC822), c.rfc822);
        EXPECT_EQ(Render(dt, ZURO_DATE_FORMAT_ISO_8601), c.iso);
        EXPECT_EQ(Render(dt, ZURO_DATE_FORMAT_ISO_8601_BASIC), c.iso_basic);
        // The short form equals the date part of the full one: 10 characters for "1994-11-06", 8
        // without the dashes, 16 for "Sun, 06 Nov 1994".
        EXPECT_EQ(Render(dt, ZURO_DATE_FORMAT_ISO_8601, true), std::string(c.iso).substr(0, 10));
        EXPECT_EQ(Render(dt, ZURO_DATE_FORMAT_ISO_8601_BASIC, true), std::string(c.iso_basic).substr(0, 8));
        EXPECT_EQ(Render(dt, ZURO_DATE_FORMAT_RFC822, true), std::string(c.rfc822).substr(0, 16));
    }
}

TEST(DateTime, ParseFailures) {
    zuro_date_time dt;
    EXPECT_EQ(Parse(&dt, std::string(101, '1'), ZURO_DATE_FORMAT_ISO_8601), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_OVERFLOW_DETECTED);
    // 100 bytes are parsed (and bytes after the zone are ignored).
    EXPECT_EQ(Parse(&dt, "2024-01-31T10:00:00Z" + std::string(80, 'x'), ZURO_DATE_FORMAT_ISO_8601), 0);

    // Among the rules broken here are a time without a zone, a zone name that is not accepted, a
    // text in the other format, inconsistent separators, month 13, a three-digit year and a
    // one-digit hour.
    const std::pair<const char*, int> failures[] = {
        {"2024-01-31T10:00:00", ZURO_DATE_FORMAT_ISO_8601},
        {"Sun, 06 Nov 1994 08:49:37 EST", ZURO_DATE_FORMAT_RFC822},
        {"Sun, 06 Nov 1994 08:49:37 GMT", ZURO_DATE_FORMAT_ISO_8601},
        {"1994-11-06T08:49:37Z", ZURO_DATE_FORMAT_RFC822},
        {"2024-0131", ZURO_DATE_FORMAT_ISO_8601},
        {"2024-13-01", ZURO_DATE_FORMAT_ISO_8601},
        {"Sun, 06 Foo 1994 08:49:37 GMT", ZURO_DATE_FORMAT_RFC822},
        {"Sun, 06 Nov 199 08:49:37 GMT", ZURO_DATE_FORMAT_RFC822},
        {"Sun, 06 Nov 1994 8:49:37 GMT", ZURO_DATE_FORMAT_RFC822},
        {"Sun, 06 Nov 1994 08:49:37", ZURO_DATE_FORMAT_RFC822},
        {"", ZURO_DATE_FORMAT_AUTO_DETECT},
    };
    for (const auto& [text, format] : failures) {
        EXPECT_EQ(Parse(&dt, text, format), ZURO_OP_ERR) << text;
        EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_DATE_STR) << text;
        // Shows that the failed parse cleared the record.
        EXPECT_EQ(dt.timestamp, 0) << text;
    }
    EXPECT_EQ(Parse(&dt, "2024-01-31", 7), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_DATE_STR);
}

TEST(DateTime, Rfc822Details) {
    zuro_date_time dt;
    // Without a weekday the first digit arrives in the weekday state; day 16 shows that it is not
    // lost.
    ASSERT_EQ(Parse(&dt, "16 Nov 1994 08:49:37 GMT", ZURO_DATE_FORMAT_RFC822), 0);
    EXPECT_EQ(dt.gmt_time.tm_mday, 16);
    EXPECT_STREQ(dt.tz, "GMT");
    ASSERT_EQ(Parse(&dt, "Sun, 06 Nov 94 08:49:37 GMT", ZURO_DATE_FORMAT_RFC822), 0);
    EXPECT_EQ(dt.gmt_time.tm_year + 1900, 2094);
    ASSERT_EQ(Parse(&dt, "Sun, 06 November 1994 08:49:37 utc", ZURO_DATE_FORMAT_RFC822), 0);
    // The long month name and the lower-case zone lead to the same instant as "Nov" and "GMT".
    EXPECT_EQ(dt.timestamp, 784111777);
}

TEST(DateTime, MissingZoneMeansLocalTime) {
    const char* saved = std::getenv("TZ");
    // Copied, since setenv may invalidate the pointer that getenv returned.
    std::string saved_value = saved ? saved : "";
    // In POSIX notation UTC+3 lies three hours behind UTC, so 08:49:37 there is 11:49:37 UTC, or 3
    // * 3600 seconds later.
    setenv("TZ", "UTC+3", 1);
    tzset();
    zuro_date_time dt;
    // The trailing space is needed: it leads the parser into the zone state, where the zone is
    // left empty.
    ASSERT_EQ(Parse(&dt, "Sun, 06 Nov 1994 08:49:37 ", ZURO_DATE_FORMAT_RFC822), 0);
    EXPECT_FALSE(dt.utc_assumed);
    EXPECT_EQ(dt.timestamp, 784111777 + 3 * 3600);
    if (saved) {
        setenv("TZ", saved_value.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(DateTime, EpochConversions) {
    zuro_date_time dt;
    zuro_date_time_init_epoch_millis(&dt, 1706695200123ULL);
    EXPECT_EQ(dt.timestamp, 1706695200);
    EXPECT_EQ(dt.milliseconds, 123);
    EXPECT_EQ(zuro_date_time_as_millis(&dt), 1706695200123ULL);
    EXPECT_DOUBLE_EQ(zuro_date_time_as_epoch_secs(&dt), 1706695200.123);
    zuro_date_time_init_epoch_secs(&dt, 1706695200.5);
    EXPECT_EQ(dt.timestamp, 1706695200);
    EXPECT_EQ(dt.milliseconds, 500);
    zuro_date_time_init_now(&dt);
    EXPECT_GT(dt.timestamp, 1700000000);
}

TEST(DateTime, RenderingNeedsRoomForTheTerminator) {
    zuro_date_time dt;
    zuro_date_time_init_epoch_millis(&dt, 0);
    char storage[21] = {};
    // The text has 20 characters and strftime_l needs one more byte for the terminator, so a
    // capacity of 20 fails and 21 succeeds, with 20 counted as used.
    zuro_byte_buf buf = zuro_byte_buf_from_empty_array(storage, 20);
    EXPECT_EQ(zuro_date_time_to_utc_time_str(&dt, ZURO_DATE_FORMAT_ISO_8601, &buf), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_SHORT_BUFFER);
    EXPECT_EQ(buf.len, 0u);
    buf = zuro_byte_buf_from_empty_array(storage, 21);
    EXPECT_EQ(zuro_date_time_format_utc(&dt, ZURO_DATE_FORMAT_ISO_8601, &buf), 0);
    EXPECT_EQ(buf.len, 20u);
    // One byte of room is left, but the format is checked before the room, so the error is the
    // invalid argument.
    EXPECT_EQ(zuro_date_time_format_utc_date(&dt, ZURO_DATE_FORMAT_AUTO_DETECT, &buf), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
}

}  // namespace
