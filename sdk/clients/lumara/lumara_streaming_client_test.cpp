#include "sdk/clients/lumara/lumara_streaming_client.h"

#include "sdk/clients/lumara/lumara_streaming_model.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/client/retry/default_retry_strategy.h"
#include "sdk/core/utils/json/json_serializer.h"

#include "sdk/clients/testing/lumara_stand_in.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace Zuro::LumaraStreaming {
namespace {

using Client::CoreErrors;
using Utils::Json::JsonValue;
using Utils::Json::JsonView;

class LumaraStreamingClientTest : public Lumara::Testing::LumaraStandInSuite {
protected:
    static Model::GetQueryResultsStreamRequest Request() {
        Model::GetQueryResultsStreamRequest request;
        // The space in the id makes the test cover URL encoding: it must arrive as q%201.
        request.SetQueryExecutionId("q 1");
        request.SetMaxResults(100);
        return request;
    }
};

TEST_F(LumaraStreamingClientTest, SignedGetHandsTheBodyOverUnread) {
    LumaraStreamingClient client(Lumara::Testing::StandInCredentials(),
                                 Lumara::Testing::StandInClientConfiguration(*standIn));
    // The script is a JSON array of answers, here a single one. Its body is not valid JSON as a
    // whole, so it comes through only if the client leaves it unparsed. The update count has
    // trailing letters on purpose, to pin down how the header is converted.
    standIn->Script(
        "[" +
        Lumara::Testing::ScriptedAnswer(200, "{\"columnInfo\":[]}\nrow\n",
                                        R"({"x-vlrn-lumara-update-count": "12abc", "x-vlrn-RequestId": "rid"})") +
        "]");

    GetQueryResultsStreamOutcome outcome = client.GetQueryResultsStream(Request());

    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
    const Model::GetQueryResultsStreamResult& result = outcome.GetResult();
    // Stream buffer iterators copy every character, including the newlines that formatted reads
    // would skip.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(result.GetBody()), {}), "{\"columnInfo\":[]}\nrow\n");
    EXPECT_TRUE(result.UpdateCountHasBeenSet());
    // The conversion keeps the leading digits of "12abc" and drops the rest.
    EXPECT_EQ(result.GetUpdateCount(), 12);
    EXPECT_EQ(result.GetRequestId(), "rid");

    // The JSON document is kept in a local variable because the views taken from it below refer to
    // it and do not own it.
    const JsonValue requests = standIn->Requests();
    const auto seen = requests.View().GetArray("requests");
    // Asserted before seen[0] is used. It also shows that the call was sent exactly once.
    ASSERT_EQ(seen.GetLength(), 1u);
    EXPECT_EQ(seen[0].GetString("method"), "GET");
    // The signer puts the query string in its canonical order before it is sent.
    EXPECT_EQ(seen[0].GetString("url"), "/?MaxResults=100&QueryExecutionId=q%201");
    EXPECT_TRUE(seen[0].GetObject("verification").GetBool("ok"));
    EXPECT_EQ(seen[0].GetObject("headers").GetString("x-vlr-api-version"), "2018-03-20");
    // The request's GetBody returns null, which must arrive as an empty body.
    EXPECT_EQ(seen[0].GetString("body"), "");
}

TEST_F(LumaraStreamingClientTest, MissingExecutionIdAndImpossibleEndpointsEndTheCallUnsent) {
    LumaraStreamingClient client(Lumara::Testing::StandInCredentials(),
                                 Lumara::Testing::StandInClientConfiguration(*standIn));
    // A default request has never had its id set, so the base's own check refuses it before the
    // endpoint is resolved.
    GetQueryResultsStreamOutcome missing = client.GetQueryResultsStream(Model::GetQueryResultsStreamRequest());
    ASSERT_FALSE(missing.IsSuccess());
    EXPECT_EQ(missing.GetError().GetErrorType(), CoreErrors::MISSING_PARAMETER);
    EXPECT_EQ(missing.GetError().GetExceptionName(), "MISSING_PARAMETER");
    EXPECT_EQ(missing.GetError().GetMessage(), "Missing required field [QueryExecutionId]");

    struct Case {
        bool useFips;
        bool clearEndpoint;
        std::string message;
    };
    for (const Case& c : {Case{true, false, "Invalid Configuration: FIPS and custom endpoint are not supported"},
                          Case{false, true, "Invalid Configuration: Missing Region"}}) {
        Client::ClientConfiguration configuration = Lumara::Testing::StandInClientConfiguration(*standIn);
        configuration.useFips = c.useFips;
        if (c.clearEndpoint) {
            // Both must be cleared. With a region left in place, the rules would go on to build a
            // regional address instead of reporting the missing region.
            configuration.endpointOverride.clear();
            configuration.region.clear();
        }
        // A separate client is built for each case because the configuration is handed over in the
        // constructor.
        LumaraStreamingClient refused(Lumara::Testing::StandInCredentials(), configuration);
        GetQueryResultsStreamOutcome outcome = refused.GetQueryResultsStream(Request());
        ASSERT_FALSE(outcome.IsSuccess());
        EXPECT_EQ(outcome.GetError().GetErrorType(), CoreErrors::ENDPOINT_RESOLUTION_FAILURE);
        EXPECT_EQ(outcome.GetError().GetMessage(), c.message);
    }
    EXPECT_EQ(standIn->Requests().View().GetArray("requests").GetLength(), 0u);
}

TEST_F(LumaraStreamingClientTest, StreamingErrorsUseTheirOwnTable) {
    LumaraStreamingClient client(Lumara::Testing::StandInCredentials(),
                                 Lumara::Testing::StandInClientConfiguration(*standIn));
    struct Case {
        const char* type;
        CoreErrors errorType;
        Client::RetryableKind kind;
    };
    // The first name is in the streaming table and must come back with its number, 131, as
    // retryable. The second is expected to match neither that table nor the core's, so it stays
    // UNKNOWN and is not retried.
    for (const Case& c :
         {Case{"TooManyRequestsException", static_cast<CoreErrors>(131), Client::RetryableKind::RETRYABLE},
          Case{"MetadataException", CoreErrors::UNKNOWN, Client::RetryableKind::NOT_RETRYABLE}}) {
        SCOPED_TRACE(c.type);
        JsonValue body;
        // The exception name travels in the "__type" field of the error body, where the client has
        // to find it.
        body.WithString("__type", c.type).WithString("message", "m");
        standIn->Script("[" + Lumara::Testing::ScriptedAnswer(400, body.View().WriteCompact()) + "]");
        GetQueryResultsStreamOutcome outcome = client.GetQueryResultsStream(Request());
        ASSERT_FALSE(outcome.IsSuccess());
        EXPECT_EQ(outcome.GetError().GetErrorType(), c.errorType);
        EXPECT_EQ(outcome.GetError().GetRetryableKind(), c.kind);
    }
}

}  // namespace
}  // namespace Zuro::LumaraStreaming
