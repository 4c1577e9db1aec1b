/*
 * Checks how a tab-separated line becomes the JSON of one row, and which error ends a query that
 * keeps sending empty blocks.
 */
#include "src/lib/result_set_fetcher/block_result_fetcher.h"

#include "src/lib/sql_exception.h"

#include "sdk/core/utils/json/json_serializer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Zuro::Utils::Json::JsonValue;

std::vector<std::string> CellsOf(const std::string& row_json) {
    const JsonValue row(row_json);
    EXPECT_TRUE(row.WasParseSuccessful()) << row_json;
    std::vector<std::string> cells;
    const auto data = row.View().GetArray("data");
    for (std::size_t index = 0; index < data.GetLength(); ++index) {
        cells.push_back(data[index].GetString("varCharValue"));
    }
    return cells;
}

// A lone tab separates two empty fields and gives two empty cells, while an empty line gives none.
// Most comparisons go through parsed JSON, so quotes and backslashes must survive the escaping;
// the last check pins the exact bytes.
TEST(TabDelimitedLineToRowJson, OneCellPerTabSeparatedFieldAndEscaped) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"a\t\tb", {"a", "", "b"}},
        {"\t", {"", ""}},
        {"", {}},
        {"plain", {"plain"}},
        {"say \"hi\"\t\\path\\", {"say \"hi\"", "\\path\\"}},
    };
    for (const auto& [line, cells] : cases) EXPECT_EQ(CellsOf(TabDelimitedLineToRowJson(line)), cells) << line;
    EXPECT_EQ(TabDelimitedLineToRowJson("a\tb"), R"({"data":[{"varCharValue":"a"},{"varCharValue":"b"}]})");
}

TEST(ThrowEmptyPageCapExceeded, NamesTheQueryAndTheCap) {
    try {
        ThrowEmptyPageCapExceeded("q-7");
        // Reached only when the call returns; an exception of another type passes the handler and
        // fails the test too.
        FAIL();
    } catch (const SqlException& error) {
        EXPECT_EQ(error.GetSqlState(), "HY000");
        EXPECT_STREQ(error.what(),
                     "Query ID:q-7 returned 1000 consecutive blocks with no rows while still reporting more results. "
                     "Failing rather than returning an incomplete result set.");
    }
}

}  // namespace
