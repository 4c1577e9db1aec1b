/*
 * Checks name lookup, the error for an unrecognized name and the warning for a query that ran on
 * another engine. The message texts are compared in full, so rewording them in the router means
 * changing them here.
 */
#include "src/lib/engine/engine_router.h"

#include "src/lib/core/sql_exception.h"

#include <gtest/gtest.h>

namespace {

TEST(EngineRouter, EngineNamesCompareExactly) {
    EXPECT_EQ(FindEngineKindByName("DuckDB"), EngineKind::kDuckDb);
    EXPECT_EQ(FindEngineKindByName("Lumara engine version 3"), EngineKind::kTrino);
    EXPECT_EQ(FindEngineKindByName("duckdb"), std::nullopt);
    EXPECT_EQ(FindEngineKindByName(""), std::nullopt);
    try {
        // The source text is placed in the message unchanged, after the quoted name, which here is
        // empty.
        ParseEngineKind("", "reported by workgroup 'primary'");
        FAIL();
    } catch (const SqlException& error) {
        EXPECT_EQ(error.GetSqlState(), "HY000");
        EXPECT_STREQ(error.what(),
                     "Unrecognized engine version '' reported by workgroup 'primary'. Accepted values are 'Lumara "
                     "engine version 3' and 'DuckDB'.");
    }
}

TEST(EngineRouter, MismatchIsDescribedOnlyForAnotherOrUnknownEngine) {
    EXPECT_EQ(DescribeEngineMismatch("", EngineKind::kDuckDb), std::nullopt);
    EXPECT_EQ(DescribeEngineMismatch("DuckDB", EngineKind::kDuckDb), std::nullopt);
    EXPECT_EQ(DescribeEngineMismatch("Lumara engine version 3", EngineKind::kDuckDb),
              "Query ran on 'Lumara engine version 3' but the connection resolved engine 'DuckDB'. Results are "
              "interpreted with the resolved engine's dialect.");
    // Version 4 matches no profile, so the warning appears even though the connection's engine is
    // the closest one by name.
    EXPECT_NE(DescribeEngineMismatch("Lumara engine version 4", EngineKind::kTrino), std::nullopt);
}

}  // namespace
