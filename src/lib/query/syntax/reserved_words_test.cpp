/*
 * Checks keyword lookup and the two engines' word lists against known members, sizes and order.
 * The sizes pin the generated lists, so a change to their data has to be made here as well.
 */
#include "src/lib/query/syntax/reserved_words.h"

#include "src/lib/core/case_insensitive_less.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lumara::query::syntax {
namespace {

TEST(ReservedWordsTest, OdbcKeywordTest) {
    // Lookup ignores case but needs the whole text: a leading blank or an added letter makes it
    // miss.
    for (const char* word : {"SELECT", "select", "SeLeCt", "END-EXEC", "char_length", "ZONE", "ABSOLUTE"}) {
        EXPECT_TRUE(IsReservedWord(word)) << word;
    }
    for (const char* word : {"", " SELECT", "SELECTS", "CURRENT_CATALOG", "LIMIT"}) {
        EXPECT_FALSE(IsReservedWord(word)) << word;
    }
}

TEST(ReservedWordsTest, EngineListsInCaseInsensitiveOrder) {
    const DuckDbReservedWords duckdb;
    const TrinoReservedWords trino;
    const std::vector<std::string>& duckdb_words = duckdb.Words();
    ASSERT_EQ(duckdb_words.size(), 105u);
    EXPECT_EQ(std::vector<std::string>(duckdb_words.begin(), duckdb_words.begin() + 3),
              (std::vector<std::string>{"ALL", "ANALYSE", "ANALYZE"}));
    // A word sorts before the longer words it begins, so PIVOT comes directly before its two
    // extensions.
    auto pivot = std::find(duckdb_words.begin(), duckdb_words.end(), "PIVOT");
    ASSERT_NE(pivot, duckdb_words.end());
    EXPECT_EQ(*(pivot + 1), "PIVOT_LONGER");
    EXPECT_EQ(*(pivot + 2), "PIVOT_WIDER");
    const std::vector<std::string>& trino_words = trino.Words();
    ASSERT_EQ(trino_words.size(), 82u);
    EXPECT_EQ(std::vector<std::string>(trino_words.begin(), trino_words.begin() + 3),
              (std::vector<std::string>{"ALTER", "AND", "AS"}));
    // Compares addresses: a second call must return the same vector, not an equal copy.
    EXPECT_EQ(&duckdb.Words(), &duckdb_words);
    EXPECT_TRUE(std::is_sorted(trino_words.begin(), trino_words.end(), CaseInsensitiveLess()));
}

}  // namespace
}  // namespace lumara::query::syntax
