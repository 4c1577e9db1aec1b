#include "src/lib/transports/lumara_result_service.h"

#include "sdk/clients/lumara/lumara_client.h"
#include "sdk/clients/lumara/lumara_requests.h"
#include "sdk/clients/lumara/lumara_results.h"
#include "sdk/clients/lumara/lumara_streaming_client.h"
#include "sdk/clients/lumara/lumara_streaming_model.h"
#include "sdk/core/client/core_errors.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/velarin_web_service_request.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/testing/log_capture.h"
#include "src/lib/query/query_context.h"
#include "src/lib/testing/scripted_lumara_api_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace LumaraModel = Zuro::Lumara::Model;
namespace StreamingModel = Zuro::LumaraStreaming::Model;
using Zuro::Client::CoreErrors;
using Zuro::Client::ZUROError;

// What one result request carried.
struct SentRequest {
    std::string query_execution_id;
    int32_t max_results = 0;
    std::optional<std::string> next_token;
};

template <typename Request>
SentRequest Describe(const Request& request) {
    return {request.GetQueryExecutionId(), request.GetMaxResults(),
            request.NextTokenHasBeenSet() ? std::optional<std::string>(request.GetNextToken()) : std::nullopt};
}

// A query-service client that records the result requests it gets and answers them from a script: a page with
// the given continuation token, or the given error.
class ResultClient : public testing_support::ScriptedLumaraApiClient {
public:
    struct Answer {
        std::string next_token;
        std::optional<ZUROError<CoreErrors>> error;
    };

    std::vector<Answer> answers;
    std::vector<SentRequest> sent;

    Zuro::Lumara::GetQueryResultsOutcome GetQueryResults(const LumaraModel::GetQueryResultsRequest& request) override {
        sent.push_back(Describe(request));
        CancelDuring(request);
        const Answer answer = NextAnswer();
        if (answer.error) return *answer.error;
        LumaraModel::GetQueryResultsResult page;
        if (!answer.next_token.empty()) page.SetNextToken(answer.next_token);
        return page;
    }

    // Raised while a page or results-stream request is under way, with what the request's stop check answered
    // before and after.
    std::atomic<bool>* cancel_during_request = nullptr;
    std::vector<bool> continued;

    void CancelDuring(const Zuro::VelarinWebServiceRequest& request) {
        if (cancel_during_request == nullptr) return;
        const Zuro::Http::ContinueRequestHandler& carry_on = request.GetContinueRequestHandler();
        continued.push_back(carry_on && carry_on(nullptr));
        cancel_during_request->store(true);
        continued.push_back(carry_on && carry_on(nullptr));
    }

    Zuro::LumaraStreaming::GetQueryResultsStreamOutcome GetQueryResultsStream(
        const StreamingModel::GetQueryResultsStreamRequest& request) override {
        sent.push_back(Describe(request));
        CancelDuring(request);
        if (cancel_after_head != nullptr) {
            Zuro::Http::Standard::StandardHttpResponse head(nullptr);
            head.SetResponseCode(Zuro::Http::HttpResponseCode::OK);
            request.GetHeadersReceivedEventHandler()(nullptr, &head);
            cancel_after_head->store(true);
            const Zuro::Http::ContinueRequestHandler& carry_on = request.GetContinueRequestHandler();
            continued.push_back(carry_on && carry_on(nullptr));
        }
        if (streams_answer) return StreamingModel::GetQueryResultsStreamResult();
        return NextAnswer().error.value_or(Refused());
    }

    // Results-stream requests are answered with an empty body instead of the script's refusal.
    bool streams_answer = false;

    // Raised once the head of a 200 reply arrived, with what the request's stop check answered after.
    std::atomic<bool>* cancel_after_head = nullptr;

    static ZUROError<CoreErrors> Refused() {
        return ZUROError<CoreErrors>(CoreErrors::ACCESS_DENIED, "AccessDeniedException", "not yours", 0);
    }

private:
    Answer NextAnswer() {
        if (answers.empty()) return {"", Refused()};
        Answer answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

class LumaraResultServiceTest : public ::testing::Test {
protected:
    LumaraResultServiceTest() { query.query_execution_id = "q-1"; }

    // The SQLSTATE of the failure `call` ends in, or "no error".
    template <typename Call>
    static std::string StateOf(Call call) {
        try {
            call();
        } catch (const SqlException& error) {
            return error.GetSqlState();
        }
        return "no error";
    }

    ResultClient client;
    ConnectionSettings settings;
    // The pauses before a page is asked for again, recorded instead of slept.
    std::vector<std::chrono::milliseconds> pauses;
    LumaraResultService service{
        client, settings,
        [this](std::chrono::milliseconds pause, const std::function<bool()>&) { pauses.push_back(pause); }};
    QueryContext query;
};

// The configured page size travels adjusted to what each request form may ask for: a page of GetQueryResults
// holds 1 to 1000 rows, a results-stream response 1 to 10,000,000; a negative setting asks for the most.
TEST_F(LumaraResultServiceTest, ConfiguredPageSizeIsAdjustedPerRequestForm) {
    struct Case {
        const char* configured;
        int32_t paged;
        int32_t streamed;
    };
    const Case cases[] = {
        {"10000", 1000, 10000}, {"700", 700, 700}, {"1000", 1000, 1000},         {"0", 1, 1},
        {"-5", 1000, 10000000}, {"1", 1, 1},       {"20000000", 1000, 10000000},
    };
    for (const Case& c : cases) {
        settings.Set("RowsToFetchPerBlock", c.configured);
        client.sent.clear();
        client.answers = {{"", std::nullopt}};
        service.FetchResultBlock(query);
        EXPECT_EQ(StateOf([&] { service.OpenResultBlockStream(query); }), "HY000");
        ASSERT_EQ(client.sent.size(), 2u) << c.configured;
        EXPECT_EQ(client.sent[0].max_results, c.paged) << c.configured;
        EXPECT_EQ(client.sent[1].max_results, c.streamed) << c.configured;
        EXPECT_EQ(client.sent[1].query_execution_id, "q-1");
    }
}

TEST_F(LumaraResultServiceTest, AnExplicitMaximumIsAdjustedTheSameWay) {
    for (const auto& [requested, sent] : std::vector<std::pair<uint64_t, int32_t>>{
             {1000, 1000}, {999, 999}, {1001, 1000}, {0, 1}, {static_cast<uint64_t>(-1), 1000}}) {
        client.sent.clear();
        client.answers = {{"", std::nullopt}};
        service.FetchResultBlock(query, requested);
        ASSERT_EQ(client.sent.size(), 1u);
        EXPECT_EQ(client.sent[0].max_results, sent) << requested;
    }
}

// The first page is asked for without a token; each page's token goes into the next request and is then
// cleared from the record, so that a failed request leaves no stale token to resend.
TEST_F(LumaraResultServiceTest, PageTokensAreSentOnceAndFollowTheService) {
    client.answers = {{"t-1", std::nullopt}, {"t-2", std::nullopt}, {"", std::nullopt}};
    service.FetchResultBlock(query);
    EXPECT_EQ(query.next_token, "t-1");
    service.FetchResultBlock(query);
    EXPECT_EQ(query.next_token, "t-2");
    service.FetchResultBlock(query);
    EXPECT_EQ(query.next_token, "") << "the last page carries no token";
    ASSERT_EQ(client.sent.size(), 3u);
    EXPECT_EQ(client.sent[0].next_token, std::nullopt);
    EXPECT_EQ(client.sent[1].next_token, "t-1");
    EXPECT_EQ(client.sent[2].next_token, "t-2");

    client.answers = {{"", ResultClient::Refused()}};
    query.next_token = "t-3";
    EXPECT_EQ(StateOf([&] { service.FetchResultBlock(query); }), "HY000");
    EXPECT_EQ(client.sent.back().next_token, "t-3");
    EXPECT_EQ(query.next_token, "") << "a failed request leaves no token behind";

    // A results-stream response's continuation comes from its body: the record keeps none after the request.
    query.next_token = "line token";
    client.answers = {{"", ResultClient::Refused()}};
    (void)StateOf([&] { service.OpenResultBlockStream(query); });
    EXPECT_EQ(client.sent.back().next_token, "line token");
    EXPECT_EQ(query.next_token, "");
}

// A refusal is the service's error in the driver's text; a request whose connection broke, an answer cut
// part-way included, is a lost link: the rows that came are not a result.
TEST_F(LumaraResultServiceTest, FailuresNameTheServiceErrorOrTheLostLink) {
    struct Case {
        ZUROError<CoreErrors> error;
        const char* state;
    };
    const Case cases[] = {
        {ZUROError<CoreErrors>(CoreErrors::ACCESS_DENIED, "AccessDeniedException", "not yours", 0), "HY000"},
        {ZUROError<CoreErrors>(CoreErrors::NETWORK_CONNECTION, "", "Connection reset by peer", 0), "08S01"},
    };
    for (const Case& c : cases) {
        for (bool streamed : {false, true}) {
            // A page request without an answer is asked again within the reconnection schedule; every attempt fails.
            client.answers = std::vector<ResultClient::Answer>(5, {"", c.error});
            std::string message;
            try {
                if (streamed) {
                    service.OpenResultBlockStream(query);
                } else {
                    service.FetchResultBlock(query);
                }
                FAIL() << "a failed request must not read as a page";
            } catch (const SqlException& error) {
                EXPECT_EQ(error.GetSqlState(), c.state) << c.error.GetMessage();
                message = error.what();
            }
            EXPECT_NE(message.find("[VelarinLumara][LumaraClientError]: "), std::string::npos) << message;
            EXPECT_NE(message.find(c.error.GetMessage()), std::string::npos) << message;
        }
    }
    const std::string refused = [&] {
        client.answers = {{"", ResultClient::Refused()}};
        try {
            service.FetchResultBlock(query);
        } catch (const SqlException& error) {
            return std::string(error.what());
        }
        return std::string();
    }();
    EXPECT_NE(refused.find("ExceptionName: AccessDeniedException, ErrorType: "), std::string::npos) << refused;
    EXPECT_NE(refused.find(", ExceptionMessage: not yours"), std::string::npos) << refused;
}

// A page request that got no answer (a refused or reset connection) is asked for again with the same token, after
// pauses from the reconnection schedule, at most five times. A refusal by the service is never asked again.
TEST_F(LumaraResultServiceTest, APageWithoutAnAnswerIsAskedAgainWithinTheSchedule) {
    const ZUROError<CoreErrors> lost(CoreErrors::NETWORK_CONNECTION, "", "Connection refused", 0);
    query.next_token = "page-2";
    client.answers = {{"", lost}, {"", lost}, {"page-3", std::nullopt}};
    service.FetchResultBlock(query);
    EXPECT_EQ(query.next_token, "page-3");
    ASSERT_EQ(client.sent.size(), 3u);
    for (const SentRequest& sent : client.sent) EXPECT_EQ(sent.next_token, std::optional<std::string>("page-2"));
    ASSERT_EQ(pauses.size(), 2u);
    EXPECT_TRUE(pauses[0] >= std::chrono::milliseconds(500) && pauses[0] <= std::chrono::milliseconds(1000));
    EXPECT_TRUE(pauses[1] >= std::chrono::milliseconds(1000) && pauses[1] <= std::chrono::milliseconds(2000));

    client.sent.clear();
    client.answers = std::vector<ResultClient::Answer>(9, {"", lost});
    EXPECT_EQ(StateOf([&] { service.FetchResultBlock(query); }), "08S01");
    EXPECT_EQ(client.sent.size(), 5u);

    client.sent.clear();
    client.answers = {{"", ResultClient::Refused()}, {"page-3", std::nullopt}};
    EXPECT_EQ(StateOf([&] { service.FetchResultBlock(query); }), "HY000");
    EXPECT_EQ(client.sent.size(), 1u);
}

TEST_F(LumaraResultServiceTest, AMalformedPageSizeFailsBeforeAnyRequest) {
    settings.Set("RowsToFetchPerBlock", "many");
    EXPECT_ANY_THROW(service.FetchResultBlock(query));
    EXPECT_ANY_THROW(service.OpenResultBlockStream(query));
    EXPECT_TRUE(client.sent.empty());
}

// A cancel raised while a result request waits tells the transfer to stop and ends the fetch with HY008, not
// with what the answer says; once raised, no further request is sent.
TEST_F(LumaraResultServiceTest, ACancelEndsTheFetchDuringAndBeforeItsRequest) {
    std::atomic<bool> cancel{false};
    query.cancel_flag = &cancel;
    client.cancel_during_request = &cancel;
    std::string body;
    EXPECT_EQ(StateOf([&] { service.OpenResultBlockStream(query); }), "HY008");
    EXPECT_EQ(client.continued, (std::vector<bool>{true, false}));
    EXPECT_EQ(StateOf([&] { service.OpenResultBlockStream(query); }), "HY008");
    EXPECT_EQ(StateOf([&] { service.FetchResultPageText(query, body); }), "HY008");
    EXPECT_EQ(client.sent.size(), 1u);

    // The parsed page (the description of a result read from object storage) the same way.
    cancel = false;
    client.continued.clear();
    client.answers = {{"page-2", std::nullopt}};
    EXPECT_EQ(StateOf([&] { service.FetchResultBlock(query, 1); }), "HY008");
    EXPECT_EQ(client.continued, (std::vector<bool>{true, false}));
    EXPECT_EQ(StateOf([&] { service.FetchResultBlock(query, 1); }), "HY008");
    EXPECT_EQ(client.sent.size(), 2u);
}

// Once a 200 reply's head arrived, its body belongs to its reader: a cancel wakes the reader's wait, and one
// that meets no read leaves the transfer running for the calls after it, instead of cutting it at the next
// network wait and failing a later fetch with a link failure.
TEST_F(LumaraResultServiceTest, ACancelAfterTheReplysHeadLeavesItsTransferRunning) {
    std::atomic<bool> cancel{false};
    query.cancel_flag = &cancel;
    client.cancel_after_head = &cancel;
    EXPECT_EQ(StateOf([&] { service.OpenResultBlockStream(query); }), "HY008");
    EXPECT_EQ(client.continued, (std::vector<bool>{true}));
}

// An answered results-stream request is noted at DEBUG.
TEST_F(LumaraResultServiceTest, AnAnsweredStreamRequestIsLoggedAtDebug) {
    client.streams_answer = true;
    for (const int32_t level : {Logger::INFO, Logger::DEBUG}) {
        const LogCapture log(level);
        service.OpenResultBlockStream(query);
        EXPECT_EQ(log.Text().find("GetQueryResultsStream succeeded") != std::string::npos, level == Logger::DEBUG)
            << "log level " << level;
    }
}

}  // namespace
