#include "src/lib/transports/arrow_ipc/arrow_result_transport.h"

#include "arrow/testing/fixtures.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/engine/engine_profile.h"
#include "src/lib/odbc_handles/result_transport_registry.h"
#include "src/lib/odbc_handles/statement.h"
#include "src/lib/query/query_context.h"
#include "src/lib/testing/statement_result_fixture.h"
#include "src/lib/transports/arrow_ipc/testing/scripted_result_stream.h"
#include "src/lib/transports/result_set_fetcher_base.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <chrono>
#include <string>
#include <thread>

namespace lumara::arrow_ipc {
namespace {

using namespace std::chrono_literals;
using arrow::testing::ReadFixture;

// A statement of the DuckDB engine reading an Arrow stream of several batches, with a query time-out of 1 s.
class ArrowStreamTimeOutTest : public testing_support::StatementResultTest {
protected:
    void SetUp() override {
        StatementResultTest::SetUp();
        Settings().SetResolvedEngine(EngineKind::kDuckDb);
        query.query_execution_id = "q-7";
        query.query_timeout = 1;
        service = std::make_unique<stream::testing::ScriptedResultStreamService>(bytes);
    }

    void Open() { GetStatement().InstallResultFetcher(OpenArrowResultStream(query, GetStatement(), *service)); }

    // Rows fetched until the fetch stops; `rc` is its last answer.
    int FetchAll(SQLRETURN& rc) {
        int rows = 0;
        while ((rc = SQLFetch(statement)) == SQL_SUCCESS) ++rows;
        return rows;
    }

    const std::string bytes = ReadFixture("multi_batch.arrows");
    QueryContext query;
    std::unique_ptr<stream::testing::ScriptedResultStreamService> service;
};

// A stream whose sender goes quiet mid-body, connection open: the fetch waiting for its bytes ends with the
// time-out's HYT00 about one time-out after it began, instead of waiting for the peer.
TEST_F(ArrowStreamTimeOutTest, EndsAFetchWaitingOnAQuietStream) {
    service->StallNextAfter(static_cast<int64_t>(bytes.size() / 2));
    Open();
    SQLRETURN rc = SQL_SUCCESS;
    const auto started = std::chrono::steady_clock::now();
    const int rows = FetchAll(rc);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_GT(rows, 0);
    EXPECT_EQ(OnlyState(), "HYT00");
    EXPECT_NE(Diagnostics().at(0).message.find("Timeout expired"), std::string::npos) << Diagnostics().at(0).message;
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 3s);
    // Stopped, not resumed.
    EXPECT_EQ(service->Requests().size(), 1u);
}

// A stream request whose answer the service holds back, the opening one or a resumption after a break, ends
// with the time-out's HYT00 about one time-out after the wait began, not when the service answers.
TEST_F(ArrowStreamTimeOutTest, EndsAStreamRequestWaitingForItsAnswer) {
    service->HoldNextAnswer();
    auto started = std::chrono::steady_clock::now();
    try {
        Open();
        ADD_FAILURE() << "the held opening answered";
    } catch (const SqlException& error) {
        EXPECT_EQ(error.GetSqlState(), "HYT00");
        EXPECT_STREQ(error.what(), "Timeout expired");
    }
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 3s);

    service->BreakNextAfter(static_cast<int64_t>(bytes.size() / 2));
    service->HoldNextAnswer();
    Open();
    SQLRETURN rc = SQL_SUCCESS;
    started = std::chrono::steady_clock::now();
    const int rows = FetchAll(rc);
    waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_GT(rows, 0);
    EXPECT_EQ(OnlyState(), "HYT00");
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 3s);
    // The held opening, the broken one and the held resumption: nothing after the time-out.
    EXPECT_EQ(service->Requests().size(), 3u);
}

// The time-out bounds each wait for the service, not the cursor's life: an application that reads slowly past
// the time-out still gets every row, also when the stream breaks afterwards and is resumed.
TEST_F(ArrowStreamTimeOutTest, ASlowReaderIsNotTimedOut) {
    Open();
    SQLRETURN rc = SQL_SUCCESS;
    const int all_rows = FetchAll(rc);
    ASSERT_EQ(rc, SQL_NO_DATA);

    service->BreakNextAfter(static_cast<int64_t>(bytes.size() / 2));
    Open();
    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS);
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(1 + FetchAll(rc), all_rows);
    EXPECT_EQ(rc, SQL_NO_DATA) << OnlyState();
    EXPECT_EQ(service->Requests().size(), 3u);
}

}  // namespace
}  // namespace lumara::arrow_ipc
