// The query-service clients against the local Lumara service, whose executions run on DuckDB.
#include "sdk/clients/lumara/lumara_client.h"
#include "sdk/clients/lumara/lumara_requests.h"
#include "sdk/clients/lumara/lumara_results.h"
#include "sdk/clients/lumara/lumara_streaming_client.h"
#include "sdk/clients/lumara/lumara_streaming_model.h"
#include "sdk/clients/testing/lumara_stand_in.h"
#include "sdk/core/utils/json/json_serializer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace Zuro::Lumara {
namespace {

using Model::QueryExecutionState;
using Utils::Json::JsonValue;

// Gives 2500 rows with n from 0 to 2499 and labels such as "row 0". The ORDER BY fixes which row
// comes last, so the tests below can check it by value.
constexpr char kRowsQuery[] = "SELECT i AS n, 'row ' || i AS label FROM range(2500) t(i) ORDER BY i";

// Starts queries and polls them to a state for the tests below. GoogleTest builds a new fixture
// object for each test, so each one gets its own client.
class LumaraServiceTest : public Lumara::Testing::LumaraStandInSuite {
protected:
    void SetUp() override {
        // The base fixture is set up first, before standIn is dereferenced to build the client's
        // configuration.
        LumaraStandInSuite::SetUp();
        client = std::make_unique<LumaraClient>(Testing::StandInCredentials(),
                                                Testing::StandInClientConfiguration(*standIn));
    }

    // Returns the id that the later calls use to name the execution. The check is an EXPECT
    // because GoogleTest's ASSERT macros return without a value and so do not compile in a
    // function that returns a string.
    std::string Start(const std::string& sql) const {
        Model::StartQueryExecutionRequest request;
        request.SetQueryString(sql);
        request.SetWorkGroup("primary");
        const StartQueryExecutionOutcome started = client->StartQueryExecution(request);
        EXPECT_TRUE(started.IsSuccess()) << started.GetError().GetMessage();
        return started.GetResult().GetQueryExecutionId();
    }

    // Polls until the execution leaves the given states, for at most a few seconds.
    Model::QueryExecution WaitWhile(const std::string& id, std::initializer_list<QueryExecutionState> states) const {
        Model::QueryExecution execution;
        // 250 polls with 20 ms of sleep between them give about 5 seconds, plus the time of the
        // calls. When the polls run out, the last execution seen is returned still in a waited-for
        // state, so callers must check the state themselves.
        for (int poll = 0; poll < 250; ++poll) {
            const GetQueryExecutionOutcome outcome =
                client->GetQueryExecution(Model::GetQueryExecutionRequest().WithQueryExecutionId(id));
            EXPECT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
            execution = outcome.GetResult().GetQueryExecution();
            // A state outside the list ends the wait, whether or not it is the one the caller
            // hopes for: a query that fails while the caller waits on RUNNING returns at once as
            // FAILED.
            if (std::find(states.begin(), states.end(), execution.GetStatus().GetState()) == states.end()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return execution;
    }

    std::unique_ptr<LumaraClient> client;
};

TEST_F(LumaraServiceTest, QueryRunsToSucceededAndItsPagesHoldEveryRow) {
    const std::string id = Start(kRowsQuery);
    const Model::QueryExecution execution =
        WaitWhile(id, {QueryExecutionState::QUEUED, QueryExecutionState::RUNNING, QueryExecutionState::NOT_SET});
    ASSERT_EQ(execution.GetStatus().GetState(), QueryExecutionState::SUCCEEDED)
        << execution.GetStatus().GetStateChangeReason();
    EXPECT_EQ(execution.GetQueryExecutionId(), id);
    EXPECT_EQ(execution.GetStatementType(), Model::StatementType::DML);

    std::vector<Model::Row> rows;
    std::string token;
    int pages = 0;
    // The first request carries no token, and each later one carries the token of the page before
    // it. An empty token marks the last page. With 2501 rows at 1000 a page, the pages hold 1000,
    // 1000 and 501 rows.
    do {
        Model::GetQueryResultsRequest request;
        request.SetQueryExecutionId(id);
        request.SetMaxResults(1000);
        if (!token.empty()) request.SetNextToken(token);
        const GetQueryResultsOutcome page = client->GetQueryResults(request);
        ASSERT_TRUE(page.IsSuccess()) << page.GetError().GetMessage();
        const auto& pageRows = page.GetResult().GetResultSet().GetRows();
        rows.insert(rows.end(), pageRows.begin(), pageRows.end());
        const auto& columns = page.GetResult().GetResultSet().GetResultSetMetadata().GetColumnInfo();
        // This must be an ASSERT, since the next line indexes the second column.
        ASSERT_EQ(columns.size(), 2u);
        EXPECT_EQ(columns[1].GetName(), "label");
        token = page.GetResult().GetNextToken();
        // The count also bounds the loop: a service that kept returning tokens would be stopped
        // after 10 pages and then fail the check for 3.
        ++pages;
    } while (!token.empty() && pages < 10);

    EXPECT_EQ(pages, 3);
    ASSERT_EQ(rows.size(), 2501u);  // the column names first
    EXPECT_EQ(rows[0].GetData()[1].GetVarCharValue(), "label");
    // Row 0 holds the column names, so the data row for i sits at index i + 1 and the last one, i
    // = 2499, at index 2500.
    EXPECT_EQ(rows[2500].GetData()[0].GetVarCharValue(), "2499");
    EXPECT_EQ(rows[2500].GetData()[1].GetVarCharValue(), "row 2499");
}

TEST_F(LumaraServiceTest, ResultsStreamCarriesTheMetadataAndEveryRow) {
    const std::string id = Start(kRowsQuery);
    ASSERT_EQ(WaitWhile(id, {QueryExecutionState::QUEUED, QueryExecutionState::RUNNING}).GetStatus().GetState(),
              QueryExecutionState::SUCCEEDED);
    LumaraStreaming::LumaraStreamingClient streaming(Testing::StandInCredentials(),
                                                     Testing::StandInClientConfiguration(*standIn));
    LumaraStreaming::Model::GetQueryResultsStreamRequest request;
    request.SetQueryExecutionId(id);
    // The limit is far above the 2501 rows, so one reply is expected to carry them all and no
    // token is followed.
    request.SetMaxResults(100000);

    LumaraStreaming::GetQueryResultsStreamOutcome outcome = streaming.GetQueryResultsStream(request);

    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
    // The stream belongs to the result inside outcome, so outcome has to stay alive while the body
    // is read.
    std::istream& body = outcome.GetResult().GetBody();
    std::string line;
    // The body is read as lines of JSON: the column metadata on the first line, then one row on
    // each line after it.
    ASSERT_TRUE(std::getline(body, line));
    const Model::ResultSetMetadata metadata(JsonValue(line).View());
    ASSERT_EQ(metadata.GetColumnInfo().size(), 2u);
    EXPECT_EQ(metadata.GetColumnInfo()[0].GetName(), "n");
    std::size_t rows = 0;
    Model::Row last;
    // Ends at the end of the stream or at the first empty line. Rows are counted rather than kept,
    // and last holds the most recent one for the checks after the loop.
    while (std::getline(body, line) && !line.empty()) {
        last = Model::Row(JsonValue(line).View());
        ++rows;
    }
    // The metadata line was read before the loop, but the row of column names is counted in it: 1
    // + 2500.
    EXPECT_EQ(rows, 2501u);
    ASSERT_EQ(last.GetData().size(), 2u);
    EXPECT_EQ(last.GetData()[1].GetVarCharValue(), "row 2499");
}

TEST_F(LumaraServiceTest, FailedQueryReportsTheEngineError) {
    // The query is accepted with an id, and the unknown table shows only later, in the execution's
    // state. That is why Start still expects success here.
    const std::string id = Start("SELECT * FROM no_such_table");
    const Model::QueryExecution execution =
        WaitWhile(id, {QueryExecutionState::QUEUED, QueryExecutionState::RUNNING, QueryExecutionState::NOT_SET});
    ASSERT_EQ(execution.GetStatus().GetState(), QueryExecutionState::FAILED);
    const Model::LumaraError& error = execution.GetStatus().GetLumaraError();
    EXPECT_TRUE(execution.GetStatus().LumaraErrorHasBeenSet());
    EXPECT_NE(error.GetErrorType(), 0);
    // The message has to name the missing table, which shows that the engine's own error text
    // reaches the client.
    EXPECT_NE(error.GetErrorMessage().find("no_such_table"), std::string::npos) << error.GetErrorMessage();
    EXPECT_EQ(Model::QueryExecutionStateMapper::GetNameForQueryExecutionState(execution.GetStatus().GetState()),
              "FAILED");

    // Its results are refused with the service's error.
    const GetQueryResultsOutcome results =
        client->GetQueryResults(Model::GetQueryResultsRequest().WithQueryExecutionId(id));
    ASSERT_FALSE(results.IsSuccess());
    EXPECT_EQ(results.GetError().GetExceptionName(), "InvalidRequestException");
    // The expected type is compared as a plain number. It is the same number that the streaming
    // client's error table gives this exception name.
    EXPECT_EQ(static_cast<int>(results.GetError().GetErrorType()), 130);
}

TEST_F(LumaraServiceTest, StopQueryExecutionCancelsALongQuery) {
    // The cross join makes 200000 x 200000 = 40 billion pairs, enough work for the query to be
    // still running when the stop request arrives.
    const std::string id = Start("SELECT sum(a.range * b.range) FROM range(200000) a, range(200000) b");
    // RUNNING is left out of the awaited states, so the wait returns as soon as the query runs.
    // The assertion makes sure that the stop hits a running query and not a queued or finished
    // one.
    ASSERT_EQ(WaitWhile(id, {QueryExecutionState::QUEUED, QueryExecutionState::NOT_SET}).GetStatus().GetState(),
              QueryExecutionState::RUNNING);

    const StopQueryExecutionOutcome stopped =
        client->StopQueryExecution(Model::StopQueryExecutionRequest().WithQueryExecutionId(id));
    ASSERT_TRUE(stopped.IsSuccess()) << stopped.GetError().GetMessage();

    // A successful stop call does not by itself show the new state, so the execution is polled
    // until it leaves RUNNING.
    const Model::QueryExecution execution = WaitWhile(id, {QueryExecutionState::RUNNING});
    EXPECT_EQ(execution.GetStatus().GetState(), QueryExecutionState::CANCELLED);
}

}  // namespace
}  // namespace Zuro::Lumara
