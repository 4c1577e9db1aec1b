/*
 * Tests the client against an in-memory IStrovaObjectApi, so no request leaves the process. The
 * fake answers with a fixed body or a preset failure, and the tests check the returned values, the
 * range text sent and the fields of the exception thrown. Two further tests call
 * BuildStrovaConfiguration and InvalidContentLength directly, without a client.
 */
#include "src/lib/service_clients/strova_client.h"

#include "sdk/core/client/client_configuration.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/service_clients/strova_object_read_error.h"
#include "src/lib/service_clients/strova_sdk_object_api.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// An object store of one object, recording the ranges asked for.
class FakeObjectApi : public IStrovaObjectApi {
public:
    std::variant<int64_t, StrovaServiceError> HeadObject(const std::string&, const std::string&,
                                                         const StrovaCallWatch&) override {
        if (failure) return *failure;
        return static_cast<int64_t>(body.size());
    }
    // The range is recorded but not applied: the whole body is written and counted whatever was
    // asked for. Recording comes before the failure check, so a refused read leaves its range
    // behind too.
    std::variant<StrovaBlockReply, StrovaServiceError> GetObject(
        const std::string&, const std::string&, const std::string& range,
        const Zuro::Utils::Stream::ResponseStreamFactory& factory, const StrovaCallWatch&) override {
        ranges.push_back(range);
        if (failure) return *failure;
        *factory() << body;
        return StrovaBlockReply{static_cast<int64_t>(body.size()), body.size()};
    }

    std::string body = "a,b\n1,2\n";
    // While this is set, both calls return it instead of touching the body.
    std::optional<StrovaServiceError> failure;
    std::vector<std::string> ranges;
};

StrovaBlockLocation Location(uint64_t start, uint64_t size) {
    return {"results", "q1.csv", start, size};
}

TEST(StrovaClient, ReadsTheLengthAndInclusiveRanges) {
    auto api = std::make_unique<FakeObjectApi>();
    // The reference is taken before the pointer is moved away. The client then owns the fake, so
    // the reference stays valid for as long as the client lives.
    FakeObjectApi& fake = *api;
    const StrovaClient client(std::move(api));
    // The body is two lines of four bytes each, newline included, hence 8.
    EXPECT_EQ(client.FetchStrovaFileLength(Location(0, 0)), 8);

    std::stringstream out;
    // The range asks for 1048576 bytes and the object has 8. The short reply must come back as it
    // is, not as an error.
    const StrovaBlockReply reply = client.FetchStrovaResultBlock(Location(0, 1048575), [&out] { return &out; });
    EXPECT_EQ(out.str(), "a,b\n1,2\n");
    EXPECT_EQ(reply.content_length, 8);
    EXPECT_EQ(fake.ranges, (std::vector<std::string>{"bytes=0-1048575"}));
    EXPECT_EQ(StrovaRangeText(Location(1048576, 9)), "bytes=1048576-1048585");
}

// A refusal is HY000 with the service's status and exception; a request that got no reply is a lost link
// (08S01) naming its cause, as every other service's request without an answer is.
TEST(StrovaClient, FailuresCarryTheOperationStatusAndRetryability) {
    struct Case {
        StrovaServiceError failure;
        bool retryable;
        const char* state;
        const char* message;
    };
    const char* const missing =
        "Cannot read the result object strova://results/q1.csv (HeadObject, HTTP 404): "
        "NoSuchKey: The specified key does not exist.";
    // The first three cases differ only in the retryable kind (0, 1, 2), which must change
    // IsRetryable and leave the message alone. The last has status -1 and no exception name, so
    // the text reads "no reply" and the message follows without a name and colon before it.
    for (const Case& test : {
             Case{{16, "NoSuchKey", "The specified key does not exist.", 404, 0}, false, "HY000", missing},
             Case{{16, "NoSuchKey", "The specified key does not exist.", 404, 1}, true, "HY000", missing},
             Case{{16, "NoSuchKey", "The specified key does not exist.", 404, 2}, true, "HY000", missing},
             Case{{99, "", "Encountered network error when sending http request: Connection refused", -1, 1},
                  true,
                  "08S01",
                  "Cannot read the result object strova://results/q1.csv (HeadObject, no reply): Encountered network "
                  "error when sending http request: Connection refused"},
         }) {
        auto api = std::make_unique<FakeObjectApi>();
        api->failure = test.failure;
        const StrovaClient client(std::move(api));
        try {
            client.FetchStrovaFileLength(Location(0, 0));
            // Reached only if the fetch returned normally; without it a client that swallowed the
            // failure would pass the test.
            FAIL() << "the failure was not reported";
        } catch (const StrovaObjectReadError& error) {
            EXPECT_STREQ(error.what(), test.message);
            EXPECT_EQ(error.GetSqlState(), test.state);
            EXPECT_EQ(error.GetErrorType(), test.failure.error_type);
            EXPECT_EQ(error.GetHttpStatus(), test.failure.response_code);
            EXPECT_EQ(error.IsRetryable(), test.retryable);
        }
    }
}

TEST(StrovaClient, TheConfigurationTakesTheObjectStorageEndpoint) {
    ConnectionSettings settings;
    settings.Set("ZuroRegion", "eu-west-1");
    settings.Set("EndpointOverride", "https://lumara.local");
    // The general EndpointOverride must not leak into the object-storage client: with only that
    // one set, its endpoint stays empty.
    EXPECT_EQ(BuildStrovaConfiguration(settings).endpointOverride, "");
    settings.Set("StrovaEndpointOverride", "https://strova.local");
    EXPECT_EQ(BuildStrovaConfiguration(settings).endpointOverride, "https://strova.local");
    EXPECT_EQ(BuildStrovaConfiguration(settings).requestTimeoutMs, 10000);
}

// An object whose length is missing or malformed must not pass for an empty or a shorter one.
TEST(StrovaClient, OnlyAPlainByteCountIsAnObjectLength) {
    // The first length does not fit in 32 bits, and "0" is the valid length of an empty object, so
    // neither may be refused.
    EXPECT_FALSE(InvalidContentLength(std::string("5368709120"), 200).has_value());
    EXPECT_FALSE(InvalidContentLength(std::string("0"), 200).has_value());
    // The values cover each way to fail: no header, an empty one, and a character that is not a
    // digit at the end ("12x") or at the start ("-1", " 12").
    for (const std::optional<std::string>& text :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("12x"),
          std::optional<std::string>("-1"), std::optional<std::string>(" 12")}) {
        const std::optional<StrovaServiceError> refusal = InvalidContentLength(text, 206);
        ASSERT_TRUE(refusal.has_value()) << text.value_or("(absent)");
        EXPECT_EQ(refusal->exception_name, "InvalidContentLength");
        // The status is handed through unchanged, so the refusal still shows what the reply said.
        EXPECT_EQ(refusal->response_code, 206);
        EXPECT_EQ(refusal->retryable_kind, 0);
    }
    EXPECT_EQ(InvalidContentLength(std::nullopt, 200)->message, "The reply carries no Content-Length");
}

}  // namespace
