#include "src/lib/query/statement_kind.h"

#include "src/lib/core/sql_exception.h"
#include "src/lib/query/syntax/duckdb_dialect.h"
#include "src/lib/query/syntax/trino_dialect.h"

#include <gtest/gtest.h>

namespace {

using lumara::query::syntax::kDuckDbDialect;
using lumara::query::syntax::kTrinoDialect;

TEST(StatementKind, LeadingKeywordDecidesWhetherRowsCome) {
    struct Case {
        const char* text;
        const char* kind;
        bool returns_rows;
        bool select_like;
    };
    const Case cases[] = {
        {"select 1", "SELECT", true, true},
        {"  /* c */ WITH x AS (SELECT 1) SELECT * FROM x", "SELECT", true, true},
        {"(SELECT 1) UNION (SELECT 2)", "SELECT", true, true},
        {"VALUES (1)", "VALUES", true, true},
        {"show tables", "SHOW", true, false},
        {"EXPLAIN SELECT 1", "EXPLAIN", true, false},
        {"DESC t", "DESC", true, false},
        {"INSERT INTO t VALUES (1)", "INSERT", false, false},
        {"CREATE TABLE t (n int)", "CREATE TABLE", false, false},
        {"", "", false, false},
    };
    for (const Case& test : cases) {
        const std::string kind = ScanStatementKind(test.text, kTrinoDialect);
        EXPECT_EQ(test.kind, kind) << test.text;
        EXPECT_EQ(test.returns_rows, IsQueryReturnResultSet(kind)) << test.text;
        EXPECT_EQ(test.select_like, IsSelectTypeQuery(kind)) << test.text;
    }
    EXPECT_TRUE(IsQueryReturnResultSet("pivot_longer"));
    EXPECT_TRUE(IsSelectTypeQuery("Unpivot"));
}

TEST(StatementKind, WrappingDropsTrailingBlanksThenSemicolons) {
    EXPECT_EQ("SELECT * FROM (SELECT 1 \n) LIMIT 0;", WrapQueryWithLimitClause("SELECT 1 ;;  \n"));
    EXPECT_EQ("SELECT * FROM (SELECT 1 -- note\n) LIMIT 0;", WrapQueryWithLimitClause("SELECT 1 -- note"));
}

TEST(StatementKind, OnlyOneBalancedStatementIsASingleStatement) {
    EXPECT_TRUE(IsSingleStatementText("SELECT ';', \"a;b\" FROM t /* ; */ ;  ", kTrinoDialect));
    EXPECT_TRUE(IsSingleStatementText("SELECT (1) -- ; )", kTrinoDialect));
    EXPECT_FALSE(IsSingleStatementText("SELECT 1; DELETE FROM t", kTrinoDialect));
    EXPECT_FALSE(IsSingleStatementText("SELECT 1) x; SELECT (1", kTrinoDialect));
    EXPECT_FALSE(IsSingleStatementText("SELECT (1", kTrinoDialect));
    EXPECT_FALSE(IsSingleStatementText("SELECT 'open", kTrinoDialect));
    EXPECT_FALSE(IsSingleStatementText("SELECT $$;$$; DROP TABLE t", kDuckDbDialect));
    EXPECT_TRUE(IsSingleStatementText("SELECT $$;$$", kDuckDbDialect));
}

TEST(StatementKind, ASemicolonBeforeTheEndMakesABatch) {
    EXPECT_TRUE(HoldsMoreThanOneStatement("INSERT INTO t VALUES (1); SELECT count(*) FROM t", kDuckDbDialect));
    EXPECT_TRUE(HoldsMoreThanOneStatement("SELECT 1;;SELECT 2;", kTrinoDialect));
    EXPECT_FALSE(HoldsMoreThanOneStatement("SELECT ';', \"a;b\" FROM t /* ; */ -- ;\n ;; \n", kTrinoDialect));
    EXPECT_FALSE(HoldsMoreThanOneStatement("SELECT $$;$$", kDuckDbDialect));
    EXPECT_FALSE(HoldsMoreThanOneStatement("SELECT 'open; DROP TABLE t", kDuckDbDialect));
}

TEST(StatementKind, DescribingAnExplainNeverAnalyzes) {
    EXPECT_EQ("EXPLAIN INSERT INTO t VALUES (1)",
              DescribeSafeReportText("EXPLAIN ANALYZE INSERT INTO t VALUES (1)", kTrinoDialect));
    EXPECT_EQ("Explain /* x */ DELETE FROM t",
              DescribeSafeReportText("Explain /* x */ analyse VERBOSE DELETE FROM t", kDuckDbDialect));
    EXPECT_EQ("EXPLAIN (FORMAT JSON) SELECT 1",
              DescribeSafeReportText("EXPLAIN (FORMAT JSON) SELECT 1", kTrinoDialect));
    EXPECT_EQ("EXPLAIN (FORMAT JSON) DELETE FROM t",
              DescribeSafeReportText("EXPLAIN (FORMAT JSON) ANALYZE DELETE FROM t", kDuckDbDialect));
    EXPECT_EQ("SHOW TABLES", DescribeSafeReportText("SHOW TABLES", kTrinoDialect));
    EXPECT_EQ("DESCRIBE analyze_me", DescribeSafeReportText("DESCRIBE analyze_me", kTrinoDialect));
    EXPECT_THROW(DescribeSafeReportText("EXPLAIN (ANALYZE, FORMAT JSON) DELETE FROM t", kDuckDbDialect), SqlException);
}

}  // namespace
