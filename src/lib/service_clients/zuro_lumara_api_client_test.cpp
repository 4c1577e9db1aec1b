/*
 * Checks the parts of the query-service client that need no service: the endpoints derived from
 * settings, the constructor's demand for a region, the range of a result-stream request, and the
 * translation of finished outcomes. The outcomes are built by hand, one success and two kinds of
 * failure, and passed straight to TranslateGetQueryResultStreamSdkOutcome.
 */
#include "src/lib/service_clients/zuro_lumara_api_client.h"

#include "sdk/clients/lumara/arrow_result_stream_client.h"
#include "sdk/clients/lumara/arrow_result_stream_model.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/memory/zuro_memory.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/service_clients/zuro_sdk_init.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// The map sorts its keys, so settings are applied in alphabetical order and not as written. Where
// a test dereferences the result inside a call, the settings live only until that statement ends,
// so the callee must not keep a reference to them.
std::unique_ptr<ConnectionSettings> SettingsFrom(const std::map<std::string, std::string>& pairs) {
    auto settings = std::make_unique<ConnectionSettings>();
    for (const auto& [key, value] : pairs) settings->Set(key, value);
    return settings;
}

TEST(ZuroLumaraApiClient, TheResultsStreamEndpoint) {
    // The rows follow the order of precedence from the bottom up. The region alone gives the
    // default host; EndpointOverride replaces it but loses scheme, port 8443, path and query;
    // StreamingEndpointOverride beats both and keeps its scheme and port 9000.
    const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
        {{{"ZuroRegion", "eu-west-1"}}, "lumara.eu-west-1.zuroapis.com:444"},
        {{{"ZuroRegion", "eu-west-1"}, {"EndpointOverride", "https://lumara.local:8443/base?x=1"}}, "lumara.local:444"},
        {{{"ZuroRegion", "eu-west-1"},
          {"EndpointOverride", "https://lumara.local"},
          {"StreamingEndpointOverride", "https://stream.local:9000"}},
         "https://stream.local:9000"},
    };
    for (const auto& [pairs, expected] : cases) EXPECT_EQ(ResultsStreamEndpoint(*SettingsFrom(pairs)), expected);
}

TEST(ZuroLumaraApiClient, TheQueryClientsConfigurationKeepsTheOverrideUnchanged) {
    const auto settings =
        SettingsFrom({{"ZuroRegion", "eu-west-1"}, {"EndpointOverride", "https://lumara.local:8443/base"}});
    // Unlike the results-stream endpoint, which is cut down to the host, the query client's
    // override keeps its scheme, port and path.
    EXPECT_EQ(BuildLumaraClientConfiguration(*settings).endpointOverride, "https://lumara.local:8443/base");
}

TEST(ZuroLumaraApiClient, ARegionIsRequired) {
    // Declared first so that it is destroyed last, after the provider and the clients built in
    // this test.
    ZuroSdkInitializer sdk;
    auto provider = std::make_shared<Zuro::Auth::AnonymousZUROCredentialsProvider>();
    try {
        ZuroLumaraApiClient client(*SettingsFrom({}), provider);
        FAIL() << "built without a region";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Required connection parameter is missing: ZuroRegion");
    }
    // A region is the only setting the constructor can't do without; the endpoints then come from
    // their defaults.
    EXPECT_NO_THROW(ZuroLumaraApiClient(*SettingsFrom({{"ZuroRegion", "eu-west-1"}}), provider));
}

TEST(ZuroLumaraApiClient, AResultStreamFromAnOffsetAsksForAnOpenEndedRange) {
    // The start of 0 is the telling case: it has to send a range of its own and not be taken for
    // "no start".
    const struct {
        std::optional<int64_t> start;
        const char* range;  // null: no range header at all
    } cases[] = {{std::nullopt, nullptr}, {0, "bytes=0-"}, {4096, "bytes=4096-"}};
    for (const auto& c : cases) {
        const auto request = MakeGetQueryResultStreamRequest("q-1", c.start);
        EXPECT_EQ(request.GetQueryExecutionId(), "q-1");
        const auto headers = request.GetHeaders();
        const auto range = headers.find("range");
        if (c.range == nullptr) {
            EXPECT_EQ(range, headers.end());
        } else {
            // An ASSERT, because the next line would dereference the end iterator if the header
            // were missing.
            ASSERT_NE(range, headers.end());
            EXPECT_EQ(range->second, c.range);
        }
    }
}

TEST(ZuroLumaraApiClient, AStreamedReplyBecomesAByteSourceThatOwnsTheWholeOutcome) {
    using Zuro::LumaraResultStream::GetQueryResultStreamOutcome;
    using Zuro::LumaraResultStream::Model::GetQueryResultStreamResult;
    // A partial reply that covers all ten bytes, 0 to 9 of 10. The request-id header is there as
    // one that has no field in the driver's response.
    Zuro::VelarinWebServiceResult<Zuro::Utils::Stream::ResponseStream> reply(
        Zuro::Utils::Stream::ResponseStream(Zuro::New<std::stringstream>("test", "0123456789")),
        {{"content-type", "application/vnd.apache.arrow.stream"},
         {"accept-ranges", "bytes"},
         {"content-range", "bytes 0-9/10"},
         {"x-vlrn-requestid", "not carried"}},
        Zuro::Http::HttpResponseCode::PARTIAL_CONTENT);
    // The outcome is a temporary that is gone after this statement, so the reads below succeed
    // only if the byte source has taken over the stream.
    GetQueryResultStreamResponse response = TranslateGetQueryResultStreamSdkOutcome(
        GetQueryResultStreamOutcome(GetQueryResultStreamResult(std::move(reply))));

    EXPECT_TRUE(response.success);
    EXPECT_EQ(response.http_status, 206);
    // The translation assigns no content length, so this is the field's default.
    EXPECT_EQ(response.content_length, -1);
    EXPECT_EQ(response.content_type, "application/vnd.apache.arrow.stream");
    EXPECT_EQ(response.accept_ranges, "bytes");
    EXPECT_EQ(response.content_range, "bytes 0-9/10");
    EXPECT_FALSE(response.network_failure);
    ASSERT_NE(response.body, nullptr);
    char buffer[4];
    std::string read;
    // Ten bytes in reads of at most four give 4, 4 and 2. The end is no error but a read of zero
    // bytes with status Ok, and asking again after it gives the same answer.
    for (int64_t expected : {4, 4, 2, 0, 0}) {
        const lumara::ByteSourceReadResult result = response.body->Read(4, buffer);
        EXPECT_EQ(result.status, lumara::ByteSourceStatus::Ok);
        EXPECT_EQ(result.bytes_read, expected);
        read.append(buffer, static_cast<std::size_t>(result.bytes_read));
    }
    EXPECT_EQ(read, "0123456789");
}

TEST(ZuroLumaraApiClient, AFailedStreamCarriesTheErrorAndWhetherAnyAnswerCame) {
    using Zuro::Client::CoreErrors;
    using Zuro::LumaraResultStream::GetQueryResultStreamOutcome;
    using Zuro::LumaraResultStream::LumaraResultStreamError;

    // No answer came at all: the error type alone sets the network flag, and the message is
    // carried over even though the exception name is empty.
    LumaraResultStreamError unreachable(CoreErrors::NETWORK_CONNECTION, "", "Connection refused", 1);
    GetQueryResultStreamResponse response =
        TranslateGetQueryResultStreamSdkOutcome(GetQueryResultStreamOutcome(std::move(unreachable)));
    EXPECT_FALSE(response.success);
    EXPECT_TRUE(response.network_failure);
    EXPECT_EQ(response.exception_message, "Connection refused");
    EXPECT_EQ(response.body, nullptr);

    // Here the service did answer, so the type is not NETWORK_CONNECTION: the flag has to be
    // false, and the status, name and message have to come through.
    LumaraResultStreamError refused(static_cast<CoreErrors>(131), "RangeNotSatisfiableException", "past the end", 0);
    refused.SetResponseCode(static_cast<Zuro::Http::HttpResponseCode>(416));
    // The whole response is replaced, so nothing from the first failure can satisfy the checks
    // that follow.
    response = TranslateGetQueryResultStreamSdkOutcome(GetQueryResultStreamOutcome(std::move(refused)));
    EXPECT_FALSE(response.success);
    EXPECT_FALSE(response.network_failure);
    EXPECT_EQ(response.http_status, 416);
    EXPECT_EQ(response.exception_name, "RangeNotSatisfiableException");
    EXPECT_EQ(response.exception_message, "past the end");
    EXPECT_TRUE(response.content_type.empty());
    EXPECT_EQ(response.body, nullptr);
}

}  // namespace
