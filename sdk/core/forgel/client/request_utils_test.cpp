/*
 * Checks the request helpers with tables of cases: how attempt information becomes header text,
 * how a server's time is read from a reply or an error, how that time turns into a stored clock
 * skew, and which retry strategies count as legacy. The clock tests follow the data: headers with
 * a send and a receive time make a record, and the record then replaces the shared skew or leaves
 * it alone. Headers and times are fixed literals, so the expected values can be worked out by
 * hand.
 */
#include "sdk/core/forgel/client/request_utils.h"

#include "sdk/core/client/retry/adaptive_retry_strategy.h"
#include "sdk/core/client/retry/default_retry_strategy.h"
#include "sdk/core/client/retry/standard_retry_strategy.h"

#include <gtest/gtest.h>

namespace {

using namespace Zuro;
using Client::RequestInfo;
using Utils::DateFormat;
using Utils::DateTime;

TEST(RequestInfoTest, HeaderTextShowsOnlyTheFactsThatAreKnown) {
    const DateTime ttl("20261217T031500Z", DateFormat::ISO_8601_BASIC);
    // The last row needs a ttl that was set but could not be read; if this text ever parsed, that
    // row would expect the wrong header.
    DateTime unparsed("not a time", DateFormat::AutoDetect);
    ASSERT_FALSE(unparsed.WasParseSuccessful());
    struct Case {
        DateTime ttl;
        int32_t attempt;
        int32_t max;
        std::string expected;
    };
    // A max of 0 or -1 means that no limit is known and drops the field, just as an unset or
    // unreadable ttl is dropped.
    const Case cases[] = {
        {DateTime(), 1, 3, "attempt=1; max=3"}, {DateTime(), 1, 0, "attempt=1"},
        {DateTime(), 2, -1, "attempt=2"},       {ttl, 2, 11, "ttl=20261217T031500Z; attempt=2; max=11"},
        {unparsed, 3, 3, "attempt=3; max=3"},
    };
    for (const Case& c : cases) {
        RequestInfo info{c.ttl, c.attempt, c.max};
        EXPECT_EQ(info.ToString(), c.expected);
    }
}

TEST(ServerTimeTest, ResponseDateIsReadWithoutRegardToCaseAndAgeIsNoted) {
    const DateTime sent(int64_t{1'800'000'000'000});
    // The gap of 250 ms keeps the two times apart, so a record that swapped them would fail.
    const DateTime received = sent + std::chrono::milliseconds(250);
    struct Case {
        Http::HeaderValueCollection headers;
        bool hasServerTime;
        bool hasAge;
    };
    // An unreadable date gives no server time instead of a default one. The x-vlr-date header does
    // not count here, whereas the error lookup tested further down prefers it.
    const Case cases[] = {
        {{{"date", "Thu, 17 Dec 2026 03:00:00 GMT"}}, true, false},
        {{{"Date", "Thu, 17 Dec 2026 03:00:00 GMT"}, {"Age", "12"}}, true, true},
        {{{"date", "yesterday-ish"}}, false, false},
        {{{"x-vlr-date", "20261217T030000Z"}}, false, false},
        {{}, false, false},
    };
    for (const Case& c : cases) {
        const Client::ServerTimeRecord record = Client::GetServerTimeFromResponse(c.headers, sent, received);
        EXPECT_EQ(record.serverTime.has_value(), c.hasServerTime);
        EXPECT_EQ(record.hasAgeHeader, c.hasAge);
        EXPECT_EQ(record.requestTime, sent);
        EXPECT_EQ(record.responseTime, received);
    }
    const auto record = Client::GetServerTimeFromResponse({{"date", "Thu, 17 Dec 2026 03:00:00 GMT"}}, sent, received);
    EXPECT_EQ(*record.serverTime, DateTime("20261217T030000Z", DateFormat::ISO_8601_BASIC));
}

TEST(ClockSkewTest, OnlyATrustworthyReplyReplacesTheSkew) {
    const DateTime sent("20261217T030000Z", DateFormat::ISO_8601_BASIC);
    const DateTime server = sent + std::chrono::minutes(5);
    struct Case {
        const char* name;
        std::optional<DateTime> serverTime;
        bool age;
        std::chrono::milliseconds exchange;
        std::optional<int64_t> expected;
    };
    // The skew is the server time minus the time the reply arrived. In the first row the server is
    // 300000 ms ahead of the sending and the exchange took 1000 ms, which leaves 299000; in the
    // third, 300000 - 900000 gives -600000. An exchange of 900000 ms is still accepted, one of
    // 900001 ms is not.
    const Case cases[] = {
        {"five minutes ahead", server, false, std::chrono::milliseconds(1000), 299000},
        {"behind", sent - std::chrono::minutes(2), false, std::chrono::milliseconds(0), -120000},
        {"exchange of exactly 15 minutes", server, false, std::chrono::milliseconds(900000), -600000},
        {"exchange longer than 15 minutes", server, false, std::chrono::milliseconds(900001), std::nullopt},
        {"cached reply", server, true, std::chrono::milliseconds(10), std::nullopt},
        {"no server time", std::nullopt, false, std::chrono::milliseconds(10), std::nullopt},
    };
    for (const Case& c : cases) {
        // No row expects 42, so finding it afterwards proves that a refused reply left the stored
        // skew untouched.
        Internal::ClientSkew skew{42};
        Client::ServerTimeRecord record{c.serverTime, sent, sent + c.exchange, c.age};
        const auto stored = Client::UpdateClockSkew(skew, record);
        ASSERT_EQ(stored.has_value(), c.expected.has_value()) << c.name;
        if (c.expected) {
            EXPECT_EQ(stored->count(), *c.expected) << c.name;
            EXPECT_EQ(skew.load(), *c.expected) << c.name;
        } else {
            EXPECT_EQ(skew.load(), 42) << c.name;
        }
    }
}

TEST(ServerTimeTest, ErrorDatePrefersTheServiceHeaderOverTheHttpDate) {
    struct Case {
        Http::HeaderValueCollection headers;
        bool valid;
        DateTime expected;
    };
    const DateTime serviceTime("20261217T031500Z", DateFormat::ISO_8601_BASIC);
    const DateTime httpTime("20261217T030000Z", DateFormat::ISO_8601_BASIC);
    // Without any date header the result is a default DateTime that still counts as parsed, so a
    // caller has to compare with DateTime() as well as check the parse.
    const Case cases[] = {
        {{{"x-vlr-date", "20261217T031500Z"}, {"date", "Thu, 17 Dec 2026 03:00:00 GMT"}}, true, serviceTime},
        {{{"X-Vlr-Date", "20261217T031500Z"}}, true, serviceTime},
        {{{"Date", "Thu, 17 Dec 2026 03:00:00 GMT"}}, true, httpTime},
        {{}, true, DateTime()},
        {{{"date", "soon"}}, false, DateTime()},
    };
    for (const Case& c : cases) {
        Client::ZUROError<Client::CoreErrors> error;
        error.SetResponseHeaders(c.headers);
        const DateTime time = Client::GetServerTimeFromError(error);
        EXPECT_EQ(time.WasParseSuccessful(), c.valid);
        if (c.valid) {
            EXPECT_EQ(time, c.expected);
        }
    }
}

TEST(LegacyRetryTest, OnlyTheStrategyNamedDefaultIsLegacy) {
    EXPECT_TRUE(Client::IsLegacyRetryStrategy(std::make_shared<Client::DefaultRetryStrategy>()));
    EXPECT_FALSE(Client::IsLegacyRetryStrategy(std::make_shared<Client::StandardRetryStrategy>()));
    EXPECT_FALSE(Client::IsLegacyRetryStrategy(std::make_shared<Client::AdaptiveRetryStrategy>()));
    // Null is a valid question, so a client without a strategy can ask it too.
    EXPECT_FALSE(Client::IsLegacyRetryStrategy(nullptr));
}

}  // namespace
