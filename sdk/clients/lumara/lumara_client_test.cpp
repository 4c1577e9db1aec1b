#include "sdk/clients/lumara/lumara_client.h"

#include "sdk/clients/lumara/lumara_requests.h"
#include "sdk/clients/lumara/arrow_result_stream_client.h"
#include "sdk/clients/lumara/lumara_results.h"
#include "sdk/clients/lumara/lumara_streaming_client.h"
#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/client/retry/default_retry_strategy.h"
#include "sdk/core/forgel/tracing/testing/recording_telemetry.h"
#include "sdk/core/utils/json/json_serializer.h"

#include "sdk/clients/testing/lumara_stand_in.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace Zuro::Lumara {
namespace {

using Client::CoreErrors;
using Client::RetryableKind;
using Utils::Json::JsonValue;
using Utils::Json::JsonView;

// The tests count recorded requests from zero, so records must not carry over from one test to the
// next.
class LumaraClientTest : public Lumara::Testing::LumaraStandInSuite {
protected:
    static JsonValue Requests() { return standIn->Requests(); }
};

// The paging and waiting hooks sit beside the call bookkeeping without adding state or a second vtable.
TEST(LumaraClientBases, PagingAndWaitingHooksAreStatelessBasesOfEveryClient) {
    // The extra parentheses keep the preprocessor from splitting the template arguments at their
    // comma into two macro arguments.
    EXPECT_TRUE((std::is_base_of_v<LumaraPaginationBase<LumaraClient>, LumaraClient>));
    EXPECT_TRUE((std::is_base_of_v<LumaraWaiter<LumaraClient>, LumaraClient>));
    EXPECT_TRUE((std::is_base_of_v<Client::PaginationBase<LumaraStreaming::LumaraStreamingClient>,
                                   LumaraStreaming::LumaraStreamingClient>));
    EXPECT_TRUE((std::is_base_of_v<Client::PaginationBase<LumaraResultStream::LumaraResultStreamClient>,
                                   LumaraResultStream::LumaraResultStreamClient>));
    // An empty class cannot have virtual functions either, so the two pairs of checks overlap. A
    // data member added to a hook fails the first pair alone, while a virtual function fails both,
    // which shows what was broken.
    EXPECT_TRUE(std::is_empty_v<LumaraPaginationBase<LumaraClient>>);
    EXPECT_TRUE(std::is_empty_v<LumaraWaiter<LumaraClient>>);
    EXPECT_FALSE(std::is_polymorphic_v<LumaraPaginationBase<LumaraClient>>);
    EXPECT_FALSE(std::is_polymorphic_v<LumaraWaiter<LumaraClient>>);
}

TEST_F(LumaraClientTest, OperationIsASignedTargetedPostAndItsReplyBecomesTheResult) {
    LumaraClient client(Testing::StandInCredentials(), Testing::StandInClientConfiguration(*standIn));
    // The array's single element answers the single request that the length check further down
    // expects.
    standIn->Script("[" +
                    Testing::ScriptedAnswer(200, R"({"WorkGroup": {"Name": "primary", "Configuration":
        {"EngineVersion": {"EffectiveEngineVersion": "DuckDB"}}}})",
                                            R"({"x-vlrn-RequestId": "rid-9"})") +
                    "]");

    const GetWorkGroupOutcome outcome = client.GetWorkGroup(Model::GetWorkGroupRequest().WithWorkGroup("primary"));

    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
    EXPECT_EQ(outcome.GetRetryCount(), 0);
    const Model::GetWorkGroupResult& result = outcome.GetResult();
    EXPECT_EQ(result.GetWorkGroup().GetName(), "primary");
    EXPECT_EQ(result.GetWorkGroup().GetConfiguration().GetEngineVersion().GetEffectiveEngineVersion(), "DuckDB");
    // The scripted header is spelled x-vlrn-RequestId, while the model tests give it in lower
    // case; the id must be found either way.
    EXPECT_EQ(result.GetRequestId(), "rid-9");
    EXPECT_EQ(result.GetHttpResponseCode(), Http::HttpResponseCode::OK);

    const JsonValue requests = Requests();
    const auto seen = requests.View().GetArray("requests");
    ASSERT_EQ(seen.GetLength(), 1u);
    EXPECT_EQ(seen[0].GetString("method"), "POST");
    EXPECT_EQ(seen[0].GetString("url"), "/");
    EXPECT_TRUE(seen[0].GetObject("verification").GetBool("ok"));
    const JsonView headers = seen[0].GetObject("headers");
    EXPECT_EQ(headers.GetString("x-vlr-target"), "VelarinLumara.GetWorkGroup");
    EXPECT_EQ(headers.GetString("content-type"), "application/x-vlr-json-1.1");
    EXPECT_EQ(headers.GetString("x-vlr-api-version"), "2017-05-18");
    EXPECT_NE(headers.GetString("authorization").find("/lumara/zuro4_request"), std::string::npos);
    // Parsing the body and writing it out again compactly removes its whitespace, so the
    // comparison does not depend on how the request lays out its JSON.
    EXPECT_EQ(JsonValue(seen[0].GetString("body")).View().WriteCompact(), R"({"WorkGroup":"primary"})");
}

TEST_F(LumaraClientTest, ServiceErrorsMapThroughTheServiceTableThenTheCoreTable) {
    struct Case {
        std::string type;
        CoreErrors errorType;
        std::string exceptionName;
        RetryableKind kind;
    };
    const Case cases[] = {
        {"InternalServerException", static_cast<CoreErrors>(129), "InternalServerException",
         RetryableKind::NOT_RETRYABLE},
        {"com.zuro#InvalidRequestException", static_cast<CoreErrors>(130), "InvalidRequestException",
         RetryableKind::NOT_RETRYABLE},
        {"MetadataException:http://x/", static_cast<CoreErrors>(131), "MetadataException",
         RetryableKind::NOT_RETRYABLE},
        {"TooManyRequestsException", static_cast<CoreErrors>(133), "TooManyRequestsException",
         RetryableKind::THROTTLING},
        {"AccessDeniedException", CoreErrors::ACCESS_DENIED, "AccessDeniedException", RetryableKind::NOT_RETRYABLE},
        {"toomanyrequestsexception", CoreErrors::UNKNOWN, "toomanyrequestsexception", RetryableKind::NOT_RETRYABLE},
    };
    LumaraClient client(Testing::StandInCredentials(), Testing::StandInClientConfiguration(*standIn));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        JsonValue body;
        body.WithString("__type", c.type).WithString("message", "m");
        standIn->Script("[" + Testing::ScriptedAnswer(400, body.View().WriteCompact()) + "]");
        const StopQueryExecutionOutcome outcome = client.StopQueryExecution(Model::StopQueryExecutionRequest());
        ASSERT_FALSE(outcome.IsSuccess());
        EXPECT_EQ(outcome.GetError().GetErrorType(), c.errorType);
        EXPECT_EQ(outcome.GetError().GetExceptionName(), c.exceptionName);
        EXPECT_EQ(outcome.GetError().GetRetryableKind(), c.kind);
        EXPECT_EQ(static_cast<int>(outcome.GetError().GetResponseCode()), 400);
        // GetResult can be called on a failed outcome as well; here it gives a result without a
        // request id.
        EXPECT_FALSE(outcome.GetResult().RequestIdHasBeenSet());
    }
}

TEST_F(LumaraClientTest, CallsThatCannotBeMadeEndBeforeAnythingIsSent) {
    Client::ClientConfiguration noRegion = Testing::StandInClientConfiguration(*standIn);
    // Both have to be cleared: with an override in place the rules accept an empty region, as the
    // OverrideWithoutRegion row of the endpoint tests shows.
    noRegion.endpointOverride.clear();
    noRegion.region.clear();
    LumaraClient unresolvable(Testing::StandInCredentials(), noRegion);
    const GetQueryExecutionOutcome unresolved = unresolvable.GetQueryExecution(Model::GetQueryExecutionRequest());
    ASSERT_FALSE(unresolved.IsSuccess());
    EXPECT_EQ(unresolved.GetError().GetErrorType(), CoreErrors::ENDPOINT_RESOLUTION_FAILURE);
    // This name carries the CoreErrors:: prefix while the refusal below is a bare NOT_INITIALIZED;
    // both are compared as exact texts.
    EXPECT_EQ(unresolved.GetError().GetExceptionName(), "CoreErrors::ENDPOINT_RESOLUTION_FAILURE");
    EXPECT_EQ(unresolved.GetError().GetMessage(), "Invalid Configuration: Missing Region");

    LumaraClient client(Testing::StandInCredentials(), Testing::StandInClientConfiguration(*standIn));
    LumaraClient::ShutdownSdkClient(&client);
    // Shutting down a client that is already shut down must do no harm, and the destructor still
    // runs after both calls.
    LumaraClient::ShutdownSdkClient(&client);
    const GetQueryExecutionOutcome refused = client.GetQueryExecution(Model::GetQueryExecutionRequest());
    ASSERT_FALSE(refused.IsSuccess());
    EXPECT_EQ(refused.GetError().GetErrorType(), CoreErrors::NOT_INITIALIZED);
    EXPECT_EQ(refused.GetError().GetExceptionName(), "NOT_INITIALIZED");
    EXPECT_EQ(refused.GetError().GetMessage(), "Client is not initialized or already terminated");
    EXPECT_FALSE(refused.GetError().ShouldRetry());

    EXPECT_EQ(Requests().View().GetArray("requests").GetLength(), 0u);
}

TEST_F(LumaraClientTest, ATelemetryProviderWithoutTracerStillTimesTheCall) {
    // The test keeps its own reference to the meter, because it reads the recordings back from it
    // after the call.
    auto meter = std::make_shared<forgel::components::tracing::testing::RecordingMeter>();
    Client::ClientConfiguration configuration = Testing::StandInClientConfiguration(*standIn);
    configuration.telemetryProvider = forgel::components::tracing::testing::MakeRecordingTelemetryProvider(meter);
    LumaraClient client(Testing::StandInCredentials(), configuration);
    standIn->Script("[" + Testing::ScriptedAnswer(200, "{}") + "]");

    ASSERT_TRUE(client.GetWorkGroup(Model::GetWorkGroupRequest()).IsSuccess());

    // The checks in the loop run just for matching recordings, so without this flag a call that
    // recorded no duration would pass.
    bool timed = false;
    for (const auto& recording : meter->GetRecordings()) {
        if (recording.name != "forgel.client.duration") continue;
        timed = true;
        // A missing attribute makes at() throw, which fails the test just as a wrong value does.
        EXPECT_EQ(recording.attributes.at("rpc.method"), "GetWorkGroup");
        EXPECT_EQ(recording.attributes.at("rpc.service"), "Lumara");
    }
    EXPECT_TRUE(timed);
}

}  // namespace
}  // namespace Zuro::Lumara
