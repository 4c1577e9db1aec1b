/*
 * Checks how a statement's text becomes a type name, which statements answer only a row count, and
 * when a result begins with a header record. Three of the tests loop over a list of cases, so a
 * new rule is covered by adding a row. The classifier's answers are also looked up in the real
 * name table, which ties the two together, while the row-count and header tests fill a
 * QueryContext by hand.
 */
#include "src/lib/query/query_type.h"

#include "src/lib/engine/engine_profile.h"
#include "src/lib/query/engine_capabilities.h"
#include "src/lib/query/query_context.h"
#include "src/lib/query/syntax/trino_dialect.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using lumara::query::syntax::kTrinoDialect;

// The names expected here are coarser than the table, since only leading keywords count: CREATE
// TABLE t AS SELECT 1 stays CREATE_TABLE, and OPTIMIZE t REWRITE DATA gives OPTIMIZE_COMPACT. A
// WITH clause and opening parentheses are passed over to reach the verb. Forms without a match,
// such as CREATE OR without REPLACE, SHOW TABLES or an empty text, fall back to SELECT.
TEST(ClassifyStatementTypeFromQuery, ReadsTheLeadingKeywords) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"WITH t AS (SELECT 1) INSERT INTO x SELECT * FROM t", "INSERT"},
        {"((SELECT 1))", "SELECT"},
        {"", "SELECT"},
        {"-- only a comment", "SELECT"},
        {"WITH t AS (", "SELECT"},
        {"create or replace view v as select 1", "CREATE_VIEW"},
        {"CREATE EXTERNAL TABLE t (a int)", "CREATE_TABLE"},
        {"CREATE TEMP TABLE t (a int)", "CREATE_TABLE"},
        {"CREATE TABLE t AS SELECT 1", "CREATE_TABLE"},
        {"CREATE OR TABLE t", "SELECT"},
        {"CREATE", "SELECT"},
        {"CREATE MATERIALIZED VIEW m AS SELECT 1", "CREATE_MATERIALIZED_VIEW"},
        {"ALTER MATERIALIZED VIEW m RENAME TO n", "SELECT"},
        {"DROP SCHEMA s", "DROP_DATABASE"},
        {"ALTER SCHEMA s SET x", "ALTER_DATABASE_PROPERTIES"},
        {"ALTER TABLE t ADD COLUMNS (c int)", "ALTER_TABLE_PROPERTIES"},
        {"ALTER VIEW v AS SELECT 2", "ALTER_VIEW_QUERY"},
        {"CREATE FUNCTION f", "SELECT"},
        {"REFRESH MATERIALIZED VIEW m", "REFRESH_MATERIALIZED_VIEW"},
        {"REFRESH TABLE t", "SELECT"},
        {"SHOW TABLES", "SELECT"},
        {"DESCRIBE t", "SELECT"},
        {"VALUES (1)", "SELECT"},
        {"MSCK REPAIR TABLE t", "MSCK_REPAIR"},
        {"vacuum t", "VACUUM_TABLE"},
        {"OPTIMIZE t REWRITE DATA", "OPTIMIZE_COMPACT"},
        {"EXPLAIN ANALYZE DELETE FROM t", "EXPLAIN"},
    };
    for (const auto& [text, expected] : cases) {
        const std::string type = ClassifyStatementTypeFromQuery(text, kTrinoDialect);
        EXPECT_EQ(type, expected) << text;
        // The fallback has to be in the table too, because ConvertStringToQueryType throws on a
        // name outside it.
        EXPECT_TRUE(IsKnownQueryType(type)) << type;
    }
}

TEST(QueryTypeTable, NamesCompareWithoutCaseAndCopyShareOneValue) {
    EXPECT_TRUE(IsKnownQueryType("create_table_as_select"));
    // Type names are spelled with underscores, so the spaced form that ScanStatementKind returns
    // is not one of them.
    EXPECT_FALSE(IsKnownQueryType("CREATE TABLE"));
    EXPECT_EQ(ConvertStringToQueryType("COPY_TO"), ConvertStringToQueryType("copy_from"));
    EXPECT_EQ(ConvertStringToQueryType("VACUUM_TABLE"), QueryType::kVacuumTable);
    // Enumerators count up from kSelect at 0 and this is the last, so adding or removing one
    // before it shifts the 49 and fails here.
    EXPECT_EQ(static_cast<int>(QueryType::kVacuumTable), 49);
    EXPECT_THROW(ConvertStringToQueryType("UPSERT"), std::runtime_error);
}

TEST(IsRowCountOnlyStatement, DdlOrAStatementTypeThatChangesRowsOrObjects) {
    struct Case {
        std::string type;
        ServiceStatementType code;
        bool row_count_only;
    };
    // Code and type work together: kDdl is enough even for SELECT, and a changing type counts
    // under kDml or kNotSet. Under kUtility even CREATE_DATABASE is expected to be false.
    const std::vector<Case> cases{
        {"SELECT", ServiceStatementType::kDdl, true},
        {"INSERT", ServiceStatementType::kDml, true},
        {"COPY_FROM", ServiceStatementType::kDml, true},
        {"COPY_TO", ServiceStatementType::kDml, true},
        {"CREATE_TABLE_AS_SELECT", ServiceStatementType::kDml, true},
        {"ALTER_TABLE_REPLACE_COLUMN", ServiceStatementType::kNotSet, true},
        {"CREATE_DATABASE", ServiceStatementType::kUtility, false},
        {"SELECT", ServiceStatementType::kDml, false},
        {"EXPLAIN", ServiceStatementType::kUtility, false},
        {"SHOW_TABLES", ServiceStatementType::kUtility, false},
    };
    for (const Case& c : cases) {
        QueryContext query;
        query.substatement_type = c.type;
        query.statement_type = c.code;
        EXPECT_EQ(IsRowCountOnlyStatement(query), c.row_count_only) << c.type;
    }
}

TEST(HasCsvHeaderRow, FollowsTheLocationThenTheStatementAndEngine) {
    const EngineCapabilities& trino = GetEngineCapabilities(SelectEngineProfile(EngineKind::kTrino));
    const EngineCapabilities& duckdb = GetEngineCapabilities(SelectEngineProfile(EngineKind::kDuckDb));
    struct Case {
        std::string location;
        ServiceStatementType code;
        std::string service_type;
        bool trino_header;
        bool duckdb_header;
    };
    // A location decides first, whatever the statement: .txt means no header, .csv means one. The
    // suffix is compared with case, so q.TXT is not taken for .txt. Without a location DuckDB
    // expects a header in each row, Trino only for the kDml SELECT.
    const std::vector<Case> cases{
        {"strova://b/q.txt", ServiceStatementType::kUtility, "", false, false},
        {"strova://b/q.TXT", ServiceStatementType::kUtility, "", true, true},
        {"strova://b/q.csv", ServiceStatementType::kDml, "", true, true},
        {"", ServiceStatementType::kUtility, "", false, true},
        {"", ServiceStatementType::kDml, "explain", false, true},
        {"", ServiceStatementType::kDml, "SELECT", true, true},
    };
    for (const Case& c : cases) {
        // A fresh context for each row keeps one case's fields out of the next.
        QueryContext query;
        query.output_location = c.location;
        query.statement_type = c.code;
        query.service_substatement_type = c.service_type;
        EXPECT_EQ(HasCsvHeaderRow(query, trino), c.trino_header) << c.location << " " << c.service_type;
        EXPECT_EQ(HasCsvHeaderRow(query, duckdb), c.duckdb_header) << c.location << " " << c.service_type;
    }
}

}  // namespace
