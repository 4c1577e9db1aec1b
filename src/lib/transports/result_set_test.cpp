/*
 * Checks the paged fetcher against a scripted service. Page builds the JSON replies, each test
 * queues them in order on a ServedResults, and opening the fetcher already consumes pages until
 * one has rows. The tests then compare rows, request counts, sent tokens and errors. They cover
 * header skipping, empty pages, update counts, tab-separated rows and a refused page.
 */
#include "src/lib/transports/result_set.h"

#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/testing/log_capture.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/testing/fetcher_fixture.h"
#include "src/lib/transports/testing/served_results.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testing_support::ServedResults;
using Rows = testing_support::FetcherTest::Rows;

// A GetQueryResults page of varchar columns named by `columns`; each row a list of cells, "~" standing for a cell
// without value.
std::string Page(const std::vector<std::string>& columns, const std::vector<std::vector<std::string>>& rows,
                 const std::string& token = "", int update_count = 0) {
    // Names and cells are pasted in without escaping, so a caller writes JSON escapes itself:
    // "\\t" in a C++ literal reaches the parser as \t and becomes a tab.
    std::string json = "{\"UpdateCount\":" + std::to_string(update_count) + ",\"ResultSet\":{\"Rows\":[";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        json += std::string(r ? "," : "") + "{\"Data\":[";
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            // A "~" cell becomes an empty object, which reads as NULL, whereas "" becomes a
            // VarCharValue holding empty text.
            json +=
                std::string(c ? "," : "") + (rows[r][c] == "~" ? "{}" : "{\"VarCharValue\":\"" + rows[r][c] + "\"}");
        }
        json += "]}";
    }
    json += "],\"ResultSetMetadata\":{\"ColumnInfo\":[";
    for (std::size_t c = 0; c < columns.size(); ++c) {
        json += std::string(c ? "," : "") + "{\"Name\":\"" + columns[c] + "\",\"Type\":\"varchar\"}";
    }
    json += "]}}";
    // Without a token the key is left out altogether, which marks the last page.
    if (!token.empty()) json += ",\"NextToken\":\"" + token + "\"";
    return json + "}";
}

class PagedFetcher : public testing_support::FetcherTest {
protected:
    // The fetcher cannot be copied, so it is constructed directly in the caller's variable. It
    // refers to the fixture's service, query and descriptor, which outlive a local of the test
    // body.
    ResultSetBlock Open() { return ResultSetBlock(service, query, *ird, Engine()); }
    ServedResults service;
};

TEST_F(PagedFetcher, SkipsTheHeaderOfTheFirstPageOnlyAndFollowsTokens) {
    service.AddPage(Page({"a", "b"}, {{"a", "b"}, {"1", "~"}}, "t1"));
    // The second page brings no header row; skipping its first row as well would lose "2".
    service.AddPage(Page({"a", "b"}, {{"2", ""}, {"3", "x"}}));
    ResultSetBlock fetcher = Open();
    const Rows expected{{"1", std::nullopt}, {"2", ""}, {"3", "x"}};
    EXPECT_EQ(FetchAll(fetcher), expected);
    EXPECT_EQ(service.SentTokens(), (std::vector<std::string>{"", "t1"}));
    EXPECT_EQ(fetcher.FetchNextRow(), SQL_NO_DATA);
}

TEST_F(PagedFetcher, EmptyPagesWithTokensAreSkippedUpToTheCap) {
    service.AddPage(Page({"a"}, {}, "t1"));
    service.AddPage(Page({"a"}, {}, "t2"));
    service.AddPage(Page({"a"}, {{"a"}, {"1"}}));
    ResultSetBlock fetcher = Open();
    // All three pages are requested during construction, before any fetch.
    EXPECT_EQ(service.Requests(), 3u);
    EXPECT_EQ(FetchAll(fetcher), (Rows{{"1"}}));

    ServedResults endless;
    // Exactly as many pages as the cap allows, each with a token, so the last one trips the limit
    // and one more request would show in the count.
    for (int page = 0; page < kMaxConsecutiveEmptyBlocks; ++page) endless.AddPage(Page({"a"}, {}, "more" + std::to_string(page)));
    try {
        ResultSetBlock never(endless, query, *ird, Engine());
        FAIL() << "a service that never sends rows must not hold the application";
    } catch (const SqlException& error) {
        EXPECT_EQ(error.GetSqlState(), "HY000");
        EXPECT_EQ(endless.Requests(), static_cast<std::size_t>(kMaxConsecutiveEmptyBlocks));
    }
}

TEST_F(PagedFetcher, HeaderOnlyResultHasNoRows) {
    service.AddPage(Page({"a"}, {{"a"}}));
    ResultSetBlock fetcher = Open();
    // The header is the page's single row: the cursor starts at 1, equal to the row count, and no
    // token leads further.
    EXPECT_EQ(fetcher.FetchNextRow(), SQL_NO_DATA);
}

TEST_F(PagedFetcher, RowCountStatementReportsTheUpdateCount) {
    query.substatement_type = "INSERT";
    service.AddPage(Page({}, {}, "", 7));
    ResultSetBlock fetcher = Open();
    EXPECT_FALSE(fetcher.HasOpenCursor());
    EXPECT_EQ(fetcher.GetAffectedRowCount(), 7);
}

TEST_F(PagedFetcher, TabDelimitedSingleCellRowsAreSplit) {
    query.output_location.clear();
    query.statement_type = ServiceStatementType::kUtility;  // no header row on the Trino-like engine
    // The first row splits into "1", an empty text and "3", which fits three columns. The second
    // has no tab, gives one field and must fail.
    service.AddPage(Page({"a", "b", "c"}, {{"1\\t\\t3"}, {"no tab"}}));
    ResultSetBlock fetcher = Open();
    ASSERT_EQ(fetcher.FetchNextRow(), SQL_SUCCESS);
    // The inner try checks the message and rethrows, so that EXPECT_THROW can still check the
    // type.
    EXPECT_THROW(
        {
            try {
                fetcher.FetchNextRow();
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Column count mismatch identified");
                throw;
            }
        },
        std::runtime_error);
}

// A row repaired from its tab-separated cell is noted at TRACE only: it is the form such a statement answers in.
TEST_F(PagedFetcher, RepairedRowIsTracedWithBothCounts) {
    query.output_location.clear();
    query.statement_type = ServiceStatementType::kUtility;
    for (const int32_t level : {Logger::DEBUG, Logger::TRACE}) {
        service.AddPage(Page({"a", "b", "c"}, {{"1\\t2\\t3"}}));
        // Capture starts before the fetcher is opened and ends after it is destroyed, once per
        // level.
        const LogCapture log(level);
        ResultSetBlock fetcher = Open();
        ASSERT_EQ(fetcher.FetchNextRow(), SQL_SUCCESS);
        // Compares two truths: the line must be present at TRACE and absent at DEBUG.
        EXPECT_EQ(log.Text().find("Column count mismatch - Expected: 3, Actual: 1") != std::string::npos,
                  level == Logger::TRACE)
            << "log level " << level;
    }
}

TEST_F(PagedFetcher, TabInACellOfAQueryResultIsNotSplit) {
    // A SELECT answers with a header row: its cells are values, whatever they hold.
    service.AddPage(Page({"a", "b"}, {{"a", "b"}, {"7\\tinjected"}}));
    ResultSetBlock fetcher = Open();
    try {
        fetcher.FetchNextRow();
        FAIL() << "a row of one cell was read into two columns";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Column count mismatch identified");
    }
}

TEST_F(PagedFetcher, RefusedPageIsKeptAsTheFetchError) {
    // The token promises a second page that is not queued, so the request for it is refused.
    service.AddPage(Page({"a"}, {{"a"}, {"1"}}, "t1"));
    ResultSetBlock fetcher = Open();
    ASSERT_EQ(fetcher.FetchNextRow(), SQL_SUCCESS);
    EXPECT_THROW(fetcher.FetchNextRow(), SqlException);
    // The second failure comes from the stored exception, which is why the count below stays at
    // two: one request at opening and one refused.
    EXPECT_THROW(fetcher.FetchNextRow(), SqlException);
    EXPECT_EQ(service.Requests(), 2u) << "the kept error does not ask the service again";
}

}  // namespace
