/*
 * Pins how SQL text is sorted before it is run: the leading keyword decides whether rows are
 * expected, and a scan over quotes, comments and parentheses decides where a statement ends. The
 * scanning functions take a dialect because the two differ in what counts as quoted text.
 * StatementBody cuts the ending semicolon and what follows it, and its result can go on to
 * WrapQueryWithLimitClause, which turns a query into one that returns no rows.
 * DescribeSafeReportText rewrites EXPLAIN text so that describing a statement does not run it.
 */
#include "src/lib/query/statement_kind.h"

#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/testing/log_capture.h"
#include "src/lib/query/syntax/duckdb_dialect.h"
#include "src/lib/query/syntax/trino_dialect.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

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
    // The two flags differ on purpose: SHOW, EXPLAIN and DESC return rows but are not select-like.
    // A leading comment, a WITH list or an opening parenthesis is looked through to reach SELECT,
    // CREATE keeps its second word, and empty text gives an empty kind for which both flags are
    // false.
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
    // Both tests also take a keyword directly and ignore its case, so they do not depend on
    // ScanStatementKind having put it in upper case.
    EXPECT_TRUE(IsQueryReturnResultSet("pivot_longer"));
    EXPECT_TRUE(IsSelectTypeQuery("Unpivot"));
}

// At TRACE, each test of the leading keyword and the wrapping name their function and what they were given.
TEST(StatementKind, KeywordTestsAndWrappingAreTracedByTheirFunction) {
    // The capture must exist before the calls below, since their log lines are what the test
    // reads.
    const LogCapture log(Logger::TRACE);
    IsQueryReturnResultSet("SHOW");
    IsSelectTypeQuery("VALUES");
    WrapQueryWithLimitClause("SELECT 2;");
    // The last message stops at "SELECT 2" because the wrapped text goes on with a line break, and
    // the search below looks at one line at a time.
    const std::pair<const char*, const char*> lines[] = {
        {"IsQueryReturnResultSet", "Query type: SHOW"},
        {"IsSelectTypeQuery", "Query type: VALUES"},
        {"WrapQueryWithLimitClause", "Original Query: SELECT 2;"},
        {"WrapQueryWithLimitClause", "Wrapped Query: SELECT * FROM (SELECT 2"},
    };
    const std::string text = log.Text();
    for (const auto& [function, message] : lines) {
        bool found = false;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);) {
            // Function and message must stand on the same line; finding them on two separate lines
            // would not show which function wrote the message.
            found = found || (line.find(function) != std::string::npos && line.find(message) != std::string::npos);
        }
        EXPECT_TRUE(found) << function << ": " << message << "\n" << text;
    }
}

TEST(StatementKind, WrappingDropsTrailingBlanksThenSemicolons) {
    // Blanks at the end go first, then the semicolons they hid. The blank before ";;" stays, which
    // is why the result reads "SELECT 1 " before the line break.
    EXPECT_EQ("SELECT * FROM (SELECT 1 \n) LIMIT 0;", WrapQueryWithLimitClause("SELECT 1 ;;  \n"));
    // The line break before ")" ends a trailing "--" comment. Without it the comment would swallow
    // the closing parenthesis and the LIMIT.
    EXPECT_EQ("SELECT * FROM (SELECT 1 -- note\n) LIMIT 0;", WrapQueryWithLimitClause("SELECT 1 -- note"));
}

TEST(StatementKind, OnlyOneBalancedStatementIsASingleStatement) {
    EXPECT_TRUE(IsSingleStatementText("SELECT ';', \"a;b\" FROM t /* ; */ ;  ", kTrinoDialect));
    // Inside the line comment neither the semicolon nor the unmatched ")" counts.
    EXPECT_TRUE(IsSingleStatementText("SELECT (1) -- ; )", kTrinoDialect));
    EXPECT_FALSE(IsSingleStatementText("SELECT 1; DELETE FROM t", kTrinoDialect));
    // The parentheses match in number, one of each, but the ")" comes before its "(", so a plain
    // count at the end would not be enough to refuse this text.
    EXPECT_FALSE(IsSingleStatementText("SELECT 1) x; SELECT (1", kTrinoDialect));
    EXPECT_FALSE(IsSingleStatementText("SELECT (1", kTrinoDialect));
    EXPECT_FALSE(IsSingleStatementText("SELECT 'open", kTrinoDialect));
    // In DuckDB "$$" opens a quoted text, so the first semicolon is data and the second one
    // separates two statements.
    EXPECT_FALSE(IsSingleStatementText("SELECT $$;$$; DROP TABLE t", kDuckDbDialect));
    EXPECT_TRUE(IsSingleStatementText("SELECT $$;$$", kDuckDbDialect));
}

TEST(StatementKind, ASemicolonBeforeTheEndMakesABatch) {
    EXPECT_TRUE(HoldsMoreThanOneStatement("INSERT INTO t VALUES (1); SELECT count(*) FROM t", kDuckDbDialect));
    EXPECT_TRUE(HoldsMoreThanOneStatement("SELECT 1;;SELECT 2;", kTrinoDialect));
    EXPECT_FALSE(HoldsMoreThanOneStatement("SELECT ';', \"a;b\" FROM t /* ; */ -- ;\n ;; \n", kTrinoDialect));
    EXPECT_FALSE(HoldsMoreThanOneStatement("SELECT $$;$$", kDuckDbDialect));
    // An open quote runs to the end of the text, so its semicolon separates nothing.
    // IsSingleStatementText refuses such text too: the two functions are not opposites, and a
    // caller must not derive one from the other.
    EXPECT_FALSE(HoldsMoreThanOneStatement("SELECT 'open; DROP TABLE t", kDuckDbDialect));
}

// What follows the ";" that ends a statement may be blanks and comments of either kind (scripts and tools end
// statements so): still one statement, whose body ends before that ";". A second statement after it, in
// either dialect, is a batch; a ";" in a literal, a quoted name or a comment is text.
TEST(StatementKind, BlanksAndCommentsAfterTheLastSemicolonEndTheStatement) {
    struct Case {
        const char* text;
        // The body, or null for a batch.
        const char* body;
    };
    // The blank before the ending semicolon belongs to the body ("SELECT 1 "), while text whose
    // semicolons all lie in comments is returned whole, final line break included. A leading
    // semicolon already makes a batch, although nothing stands before it.
    const Case cases[] = {
        {"SELECT 1; -- done", "SELECT 1"},
        {"SELECT 1;\n-- end\n", "SELECT 1"},
        {"SELECT 1; /* end */ ", "SELECT 1"},
        {"SELECT 1 ;\t/* a */ -- b\n ; /* c */\r\n", "SELECT 1 "},
        {"SELECT 1;/* unterminated", "SELECT 1"},
        {"SELECT 1 -- no semicolon", "SELECT 1 -- no semicolon"},
        {"SELECT 1 /* ; */ -- ;\n", "SELECT 1 /* ; */ -- ;\n"},
        {"SELECT ';', \"a;b\" FROM t; -- ;", "SELECT ';', \"a;b\" FROM t"},
        {"SELECT 'x; -- y'", "SELECT 'x; -- y'"},
        {"SELECT 1; -- done\nSELECT 2", nullptr},
        {"SELECT 1; /* end */ DELETE FROM t; -- gone", nullptr},
        {"SELECT 1; SELECT 2 -- two", nullptr},
        {"; SELECT 1", nullptr},
    };
    const lumara::query::syntax::SqlDialect* dialects[] = {&kTrinoDialect, &kDuckDbDialect};
    for (const Case& test : cases) {
        for (const lumara::query::syntax::SqlDialect* dialect : dialects) {
            // For these cases, which have no open quote or parenthesis in the statement itself,
            // the two answers are exact opposites.
            EXPECT_EQ(test.body == nullptr, HoldsMoreThanOneStatement(test.text, *dialect)) << test.text;
            EXPECT_EQ(test.body != nullptr, IsSingleStatementText(test.text, *dialect)) << test.text;
            if (test.body != nullptr) {
                EXPECT_EQ(test.body, StatementBody(test.text, *dialect)) << test.text;
            }
        }
    }
    // The body has to be taken before wrapping: the wrapper strips blanks and semicolons at the
    // very end, so here the comment would shield the semicolon and leave it inside the
    // parentheses.
    EXPECT_EQ("SELECT * FROM (SELECT 1\n) LIMIT 0;",
              WrapQueryWithLimitClause(StatementBody("SELECT 1; -- done", kDuckDbDialect)));
}

// EXPLAIN ANALYZE runs the statement it explains, so a DELETE that is merely being described would
// delete rows. The rest of the text, comments and letter case included, is kept.
TEST(StatementKind, DescribingAnExplainNeverAnalyzes) {
    EXPECT_EQ("EXPLAIN INSERT INTO t VALUES (1)",
              DescribeSafeReportText("EXPLAIN ANALYZE INSERT INTO t VALUES (1)", kTrinoDialect));
    // The spelling "analyse" and the VERBOSE after it are dropped as well.
    EXPECT_EQ("Explain /* x */ DELETE FROM t",
              DescribeSafeReportText("Explain /* x */ analyse VERBOSE DELETE FROM t", kDuckDbDialect));
    EXPECT_EQ("EXPLAIN (FORMAT JSON) SELECT 1",
              DescribeSafeReportText("EXPLAIN (FORMAT JSON) SELECT 1", kTrinoDialect));
    EXPECT_EQ("EXPLAIN (FORMAT JSON) DELETE FROM t",
              DescribeSafeReportText("EXPLAIN (FORMAT JSON) ANALYZE DELETE FROM t", kDuckDbDialect));
    EXPECT_EQ("SHOW TABLES", DescribeSafeReportText("SHOW TABLES", kTrinoDialect));
    EXPECT_EQ("DESCRIBE analyze_me", DescribeSafeReportText("DESCRIBE analyze_me", kTrinoDialect));
    // ANALYZE within the option list is refused with an exception instead of being cut out of the
    // list.
    EXPECT_THROW(DescribeSafeReportText("EXPLAIN (ANALYZE, FORMAT JSON) DELETE FROM t", kDuckDbDialect), SqlException);
}

}  // namespace
