#include "sdk/core/utils/date/date_time.h"
#include "sdk/core/utils/logging/testing/line_log.h"
#include "sdk/core/utils/logging/zuro_logging.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <string>

namespace {

using Zuro::Utils::DateFormat;
using Zuro::Utils::DateTime;

// Expected values are those of Python's email.utils.mktime_tz(parsedate_tz(...)) and
// datetime.fromisoformat(...).timestamp() for the same texts.
TEST(DateTime, ParsesTheThreeFormsWithZonesAndFractions) {
    const struct { const char* text; DateFormat format; int64_t millis; } cases[] = {
        {"Wed, 02 Oct 2002 08:05:09 GMT", DateFormat::RFC822, 1033545909000},
        {"Wed, 02 Oct 2002 08:05:09 +0200", DateFormat::RFC822, 1033538709000},
        {"Wed, 02 Oct 02 08:05:09 GMT", DateFormat::RFC822, 1033545909000},
        {"Wed, 02 Oct 2002 08:05:09 EST", DateFormat::RFC822, 1033563909000},
        {"Thu, 1 Jan 1970 00:00:00 UT", DateFormat::RFC822, 0},
        {"2002-10-02T08:05:09Z", DateFormat::ISO_8601, 1033545909000},
        {"2002-10-02T08:05:09.123Z", DateFormat::ISO_8601, 1033545909123},
        {"2002-10-02T08:05:09+02:00", DateFormat::ISO_8601, 1033538709000},
        {"2002-10-02T08:05:09.5Z", DateFormat::ISO_8601, 1033545909500},
        {"2002-10-02T08:05:09.1234Z", DateFormat::ISO_8601, 1033545909123},
        {"2002-10-02T08:05:09-0530", DateFormat::ISO_8601, 1033565709000},
        {"20021002T080509Z", DateFormat::ISO_8601_BASIC, 1033545909000},
        {"2002-10-02T08:05:09Z", DateFormat::AutoDetect, 1033545909000},
        {"Wed, 02 Oct 2002 08:05:09 GMT", DateFormat::AutoDetect, 1033545909000},
        {"20021002T080509Z", DateFormat::AutoDetect, 1033545909000},
    };
    for (const auto& c : cases) {
        const DateTime parsed(c.text, c.format);
        EXPECT_TRUE(parsed.WasParseSuccessful()) << c.text;
        EXPECT_EQ(parsed.Millis(), c.millis) << c.text;
    }
}

// A time that is not written in UTC is reported (a peer should send UTC), and still read at its own offset.
TEST(DateTime, TimesNotWrittenInUtcAreReported) {
    namespace Logging = Zuro::Utils::Logging;
    const struct { const char* text; DateFormat format; bool reported; } cases[] = {
        {"2002-10-02T08:05:09+02:00", DateFormat::ISO_8601, true},
        {"2002-10-02T08:05:09-0530", DateFormat::ISO_8601, true},
        {"Wed, 02 Oct 2002 08:05:09 EST", DateFormat::RFC822, true},
        {"Wed, 02 Oct 2002 08:05:09 XYZ", DateFormat::RFC822, true},
        {"2002-10-02T08:05:09Z", DateFormat::ISO_8601, false},
        {"2002-10-02T08:05:09+00:00", DateFormat::ISO_8601, false},
        {"Wed, 02 Oct 2002 08:05:09 +0000", DateFormat::RFC822, false},
        {"Wed, 02 Oct 2002 08:05:09 GMT", DateFormat::RFC822, false},
    };
    for (const auto& c : cases) {
        auto log = std::make_shared<Zuro::Testing::LineLog>();
        Logging::InstallLogSystem(log);
        const DateTime parsed(c.text, c.format);
        Logging::RemoveLogSystem();
        EXPECT_TRUE(parsed.WasParseSuccessful()) << c.text;
        const std::string expected = std::string("Non-UTC timestamp detected. This is always a bug. Make the world a better "
                                                 "place and fix whatever sent you this timestamp: ") + c.text;
        if (c.reported) {
            ASSERT_EQ(log->lines.size(), 1u) << c.text;
            EXPECT_EQ(log->lines[0].first, Logging::LogLevel::Error);
            EXPECT_EQ(log->lines[0].second, expected);
        } else {
            EXPECT_TRUE(log->lines.empty()) << c.text;
        }
    }
}

TEST(DateTime, RejectsMalformedTexts) {
    const std::string tooLong = "2002-10-02T08:05:09." + std::string(80, '1') + "Z";  // 101 bytes
    ASSERT_EQ(tooLong.size(), 101u);
    const struct { std::string text; DateFormat format; } cases[] = {
        {"", DateFormat::AutoDetect},
        {"Wed, 02 Oct 200 08:05:09 GMT", DateFormat::RFC822},
        {"Xyz, 02 Oct 2002 08:05:09 GMT", DateFormat::RFC822},
        {"Wed, 02 Foo 2002 08:05:09 GMT", DateFormat::RFC822},
        {"2002-13-02T08:05:09Z", DateFormat::ISO_8601},
        {"2002-02-30T08:05:09Z", DateFormat::ISO_8601},
        {"2002-10-02T08:05:09", DateFormat::ISO_8601},
        {"2002-10-02T08:05:09.Z", DateFormat::ISO_8601},
        {"2002-10-02T08:05:09+2", DateFormat::ISO_8601},
        {tooLong, DateFormat::ISO_8601},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(DateTime(c.text, c.format).WasParseSuccessful()) << c.text;
    }
    const std::string hundred = "2002-10-02T08:05:09." + std::string(79, '1') + "Z";
    EXPECT_TRUE(DateTime(hundred, DateFormat::ISO_8601).WasParseSuccessful());
}

TEST(DateTime, SecondsAsNumberAreCutToWholeMillisecondsOrMarkedInvalid) {
    struct Case {
        double seconds;
        int64_t millis;
        bool valid;
    };
    const Case cases[] = {
        {0.0015, 1, true},
        {-0.0015, -1, true},
        {1.7e9, 1700000000000, true},
        {922337203685.0, 922337203685000, true},
        {922337203686.0, 0, false},
        {-922337203686.0, 0, false},
        {1e300, 0, false},
        {-1e300, 0, false},
        {std::numeric_limits<double>::infinity(), 0, false},
        {std::numeric_limits<double>::quiet_NaN(), 0, false},
    };
    for (const Case& c : cases) {
        const DateTime date(c.seconds);
        EXPECT_EQ(date.Millis(), c.millis) << c.seconds;
        EXPECT_EQ(date.WasParseSuccessful(), c.valid) << c.seconds;
    }
}

// A count of milliseconds from a reply (a portal's credentials expiry) may be any 64-bit number: past the ticks'
// range it is held at the range's end instead of multiplied out of it.
TEST(DateTime, MillisecondsPastTheTicksRangeAreHeldAtItsEnds) {
    const std::pair<int64_t, int64_t> cases[] = {
        {1033545909123, 1033545909123},
        {922337203685477, 922337203685477},
        {922337203685478, 922337203685477},
        {1000000000000000000, 922337203685477},
        {INT64_MAX, 922337203685477},
        {-922337203685477, -922337203685477},
        {INT64_MIN, -922337203685477},
    };
    for (const auto& [millis, held] : cases) EXPECT_EQ(DateTime(millis).Millis(), held) << millis;
}

TEST(DateTime, FormatsAndArithmetic) {
    EXPECT_EQ(DateTime(int64_t{0}).ToGmtString(DateFormat::RFC822), "Thu, 01 Jan 1970 00:00:00 GMT");
    const DateTime date(int64_t{1033545909123});
    EXPECT_EQ(date.ToGmtString(DateFormat::ISO_8601), "2002-10-02T08:05:09Z");
    EXPECT_EQ(date.ToGmtString(DateFormat::ISO_8601_BASIC), "20021002T080509Z");
    EXPECT_EQ(date.ToGmtString(DateFormat::AutoDetect), "");
    EXPECT_EQ(date.ToGmtString("%Y%m%d"), "20021002");
    EXPECT_EQ(DateTime(1.0009).Millis(), 1000);
    EXPECT_EQ((date + std::chrono::milliseconds(877)) - date, std::chrono::milliseconds(877));
    EXPECT_EQ(DateTime::FromEpochSeconds(1000000000000ULL).Millis(), INT64_MAX / 10000);
    EXPECT_EQ(date.GetHour(false), 8);
    DateTime assigned;
    assigned = std::string("not a date");
    EXPECT_FALSE(assigned.WasParseSuccessful());
}

}  // namespace
