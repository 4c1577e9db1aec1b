/*
 * Checks the tab splitter on empty, leading and trailing fields, and the exact message and
 * SQLSTATE raised when the empty block cap is passed.
 */
#include "src/lib/transports/block_result_fetcher.h"

#include "src/lib/core/sql_exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SplitTabFields, EveryTabSeparatesTwoFields) {
    // The expected views point into string literals, so they outlive the table; the lines are
    // owned strings that the split fields view during each comparison.
    const std::vector<std::pair<std::string, std::vector<std::string_view>>> cases{
        {"a\t\tb", {"a", "", "b"}}, {"\t", {"", ""}}, {"", {}}, {"plain", {"plain"}}, {"1\t2\t", {"1", "2", ""}},
    };
    for (const auto& [line, fields] : cases) EXPECT_EQ(SplitTabFields(line), fields) << line;
}

TEST(ThrowEmptyPageCapExceeded, NamesTheQueryAndTheCap) {
    try {
        ThrowEmptyPageCapExceeded("q-7");
        FAIL();
    } catch (const SqlException& error) {
        EXPECT_EQ(error.GetSqlState(), "HY000");
        EXPECT_STREQ(error.what(),
                     "Query ID:q-7 returned 1000 consecutive blocks with no rows while still reporting more results. "
                     "Failing rather than returning an incomplete result set.");
    }
}

}  // namespace
