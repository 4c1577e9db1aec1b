#include "sdk/clients/lumara/arrow_result_stream_client.h"

#include "sdk/clients/lumara/arrow_result_stream_model.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/json/json_serializer.h"

#include "sdk/clients/testing/lumara_stand_in.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace Zuro::LumaraResultStream {
namespace {

using Client::CoreErrors;
using Utils::Json::JsonValue;

class LumaraResultStreamClientTest : public Lumara::Testing::LumaraStandInSuite {};

// The driver starts the SDK keeping empty path segments (object keys need them); the path is the same.
class KeptEmptySegments {
public:
    explicit KeptEmptySegments(bool keep) { Http::SetKeepEmptyPathSegments(keep); }
    ~KeptEmptySegments() { Http::SetKeepEmptyPathSegments(false); }
};

TEST_F(LumaraResultStreamClientTest, RangedGetOnTheExecutionsPathHandsTheBodyOverUnread) {
    for (const bool keepEmptySegments : {false, true}) {
        const KeptEmptySegments segments(keepEmptySegments);
        LumaraStandInSuite::SetUp();
        LumaraResultStreamClient client(Lumara::Testing::StandInCredentials(),
                                        Lumara::Testing::StandInClientConfiguration(*standIn));
        standIn->Script("[" +
                        Lumara::Testing::ScriptedAnswer(
                            206, "ARROW",
                            R"({"content-type": "application/vnd.apache.arrow.stream", "content-range": "bytes 4096-4100/4101",
                                "accept-ranges": "bytes", "x-vlrn-RequestId": "rid"})") +
                        "]");
        Model::GetQueryResultStreamRequest request;
        request.SetQueryExecutionId("q 1");
        request.SetRange("bytes=4096-");

        GetQueryResultStreamOutcome outcome = client.GetQueryResultStream(request);

        ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
        const Model::GetQueryResultStreamResult& result = outcome.GetResult();
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(result.GetBody()), {}), "ARROW");
        EXPECT_EQ(static_cast<int>(result.GetHttpResponseCode()), 206);
        EXPECT_EQ(result.GetContentType(), "application/vnd.apache.arrow.stream");
        EXPECT_EQ(result.GetContentRange(), "bytes 4096-4100/4101");
        EXPECT_EQ(result.GetAcceptRanges(), "bytes");
        EXPECT_EQ(result.GetRequestId(), "rid");

        const JsonValue requests = standIn->Requests();
        const auto seen = requests.View().GetArray("requests");
        ASSERT_EQ(seen.GetLength(), 1u);
        EXPECT_EQ(seen[0].GetString("method"), "GET");
        EXPECT_EQ(seen[0].GetString("url"), "/query-executions/q%201/result-stream");
        EXPECT_TRUE(seen[0].GetObject("verification").GetBool("ok"));
        EXPECT_EQ(seen[0].GetObject("headers").GetString("range"), "bytes=4096-");
    }
}

TEST_F(LumaraResultStreamClientTest, MissingIdIsRefusedUnsentAndErrorsUseTheirOwnTable) {
    LumaraResultStreamClient client(Lumara::Testing::StandInCredentials(),
                                    Lumara::Testing::StandInClientConfiguration(*standIn));
    GetQueryResultStreamOutcome missing = client.GetQueryResultStream(Model::GetQueryResultStreamRequest());
    ASSERT_FALSE(missing.IsSuccess());
    EXPECT_EQ(missing.GetError().GetErrorType(), CoreErrors::MISSING_PARAMETER);
    const JsonValue requests = standIn->Requests();
    EXPECT_EQ(requests.View().GetArray("requests").GetLength(), 0u);

    JsonValue body;
    body.WithString("__type", "RangeNotSatisfiableException").WithString("message", "m");
    standIn->Script("[" + Lumara::Testing::ScriptedAnswer(416, body.View().WriteCompact()) + "]");
    Model::GetQueryResultStreamRequest request;
    request.SetQueryExecutionId("q");
    GetQueryResultStreamOutcome refused = client.GetQueryResultStream(request);
    ASSERT_FALSE(refused.IsSuccess());
    EXPECT_EQ(refused.GetError().GetErrorType(), static_cast<CoreErrors>(131));
    EXPECT_EQ(refused.GetError().GetRetryableKind(), Client::RetryableKind::NOT_RETRYABLE);
}

}  // namespace
}  // namespace Zuro::LumaraResultStream
