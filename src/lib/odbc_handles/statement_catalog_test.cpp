/*
 * Drives the metadata calls through the public ODBC entry points and checks column descriptions,
 * rows, SQLSTATEs and how often the catalog service was asked. The fixture allocates a real
 * environment and connection but builds its own Statement around scripted services, so a test sets
 * the listings first and reads the counters afterwards. Helpers take the columns from the
 * implementation row descriptor and the rows from the fetcher. A table of expected layouts covers
 * the functions that return no rows, in both ODBC versions; the other tests cover enumerations,
 * patterns, identifier mode, open cursors, failures and type information.
 */
#include "src/lib/odbc_handles/statement.h"

#include "src/lib/core/sql_exception.h"
#include "src/lib/engine/engine_profile.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/odbc_handles/handle_registry.h"
#include "src/lib/query/syntax/type_vocabulary.h"
#include "src/lib/testing/odbc_test_support.h"
#include "src/lib/testing/scripted_catalog_service.h"
#include "src/lib/testing/scripted_query_service.h"
#include "src/lib/transports/result_set_fetcher_base.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using lumara::query::syntax::kTrinoTypeVocabulary;
using testing_support::ReadDiagnostics;
using testing_support::ScriptedCatalogService;
using testing_support::ScriptedExecution;
using testing_support::ScriptedQueryService;

// The narrow ODBC functions take non-const text, so const is cast away. Use this for input
// arguments only, since writing to a string literal is undefined behaviour.
SQLCHAR* Text(const char* text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text));
}

// A statement of a fresh connection whose catalog, query and result services are scripted.
class CatalogStatement : public ::testing::Test {
protected:
    // Tests start in ODBC 3 form; those that need ODBC 2 call Reopen.
    void SetUp() override { Open(SQL_OV_ODBC3); }
    void TearDown() override { Close(); }

    // Builds the handles in the order ODBC requires: environment, version, connection, then the
    // statement. A failed ASSERT leaves only this function, so the members may be set in part,
    // which Close allows for.
    void Open(SQLULEN odbc_version) {
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_));
        // ODBC wants the version set before a connection is allocated. The number itself travels
        // in the pointer argument.
        ASSERT_EQ(SQL_SUCCESS,
                  SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(odbc_version), 0));
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, environment_, &connection_handle_));
        connection = *HandleRegistry::Instance().GetConnection(connection_handle_);
        // The test never connects to a server, so the engine that GetEngine and the type
        // vocabulary depend on is set by hand.
        connection->GetSettings().SetResolvedEngine(EngineKind::kTrino);
        // The scripted service is told the version separately, so it has to be kept in step with
        // the environment.
        query_service.SetOdbcVersion(odbc_version == SQL_OV_ODBC2 ? 2 : 3);
        // One scripted object fills both the query and the result role.
        statement = std::make_unique<Statement>(*connection, &catalog_service, &query_service, &query_service);
        // With the handle and the object both at hand, a test can mix ODBC calls with direct looks
        // at the fetcher and query context.
        handle = statement->GetHandle();
    }
    // Frees in reverse order: the statement was built on the connection, and ODBC does not free an
    // environment that still has connections. The null checks let this run after an Open that
    // stopped halfway.
    void Close() {
        statement.reset();
        if (connection_handle_ != SQL_NULL_HANDLE) {
            EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, connection_handle_));
        }
        if (environment_ != SQL_NULL_HANDLE) {
            EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, environment_));
        }
        // If Open then fails early during a Reopen, TearDown finds null handles and does not free
        // the old ones twice.
        connection_handle_ = SQL_NULL_HANDLE;
        environment_ = SQL_NULL_HANDLE;
    }
    // Connection settings and statement attributes start afresh, as both objects are new, whereas
    // the scripted services keep their scripts and counters.
    void Reopen(SQLULEN odbc_version) {
        Close();
        Open(odbc_version);
    }
    ConnectionSettings& Settings() { return connection->GetSettings(); }

    // Gives an empty string when there is no diagnostic record, so a missing error shows up as a
    // failed comparison.
    std::string FirstState() const {
        const auto records = ReadDiagnostics(SQL_HANDLE_STMT, handle);
        return records.empty() ? std::string() : records.front().sql_state;
    }

    // A result column as the implementation row descriptor describes it to the application.
    struct Described {
        std::string name;
        SQLSMALLINT type = 0;
        SQLULEN length = 0;
        SQLSMALLINT nullable = 0;
    };
    // The count is a header field of the descriptor, read with record number 0. Starting at -1
    // keeps a failed read from passing for an empty result.
    SQLSMALLINT ColumnCount() const {
        SQLHDESC ird = SQL_NULL_HANDLE;
        EXPECT_EQ(SQL_SUCCESS, SQLGetStmtAttr(handle, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr));
        SQLSMALLINT count = -1;
        EXPECT_EQ(SQL_SUCCESS, SQLGetDescField(ird, 0, SQL_DESC_COUNT, &count, 0, nullptr));
        return count;
    }
    // The column is 1-based, like ODBC descriptor records, unlike the 0-based indexes that Rows
    // takes.
    Described Describe(SQLSMALLINT column) const {
        SQLHDESC ird = SQL_NULL_HANDLE;
        EXPECT_EQ(SQL_SUCCESS, SQLGetStmtAttr(handle, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr));
        Described described;
        char name[128] = {};
        EXPECT_EQ(SQL_SUCCESS, SQLGetDescField(ird, column, SQL_DESC_NAME, name, sizeof name, nullptr));
        described.name = name;
        EXPECT_EQ(SQL_SUCCESS, SQLGetDescField(ird, column, SQL_DESC_CONCISE_TYPE, &described.type, 0, nullptr));
        EXPECT_EQ(SQL_SUCCESS, SQLGetDescField(ird, column, SQL_DESC_LENGTH, &described.length, 0, nullptr));
        EXPECT_EQ(SQL_SUCCESS, SQLGetDescField(ird, column, SQL_DESC_NULLABLE, &described.nullable, 0, nullptr));
        return described;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (SQLSMALLINT column = 1; column <= ColumnCount(); ++column) names.push_back(Describe(column).name);
        return names;
    }

    // The rows of the current result, the listed 0-based columns joined with "|" ("<null>" for NULL).
    std::vector<std::string> Rows(std::vector<std::size_t> columns) {
        // Goes straight to the fetcher and not through SQLFetch. Reading uses the result up, so a
        // second call on the same result does not start over.
        ResultSetFetcherBase* fetcher = statement->GetFetcher();
        EXPECT_NE(nullptr, fetcher);
        std::vector<std::string> rows;
        // The null test is repeated because EXPECT_NE does not leave the function. Any status
        // other than SQL_SUCCESS ends the loop, so a fetch error shows up as missing rows.
        while (fetcher != nullptr && fetcher->FetchNextRow() == SQL_SUCCESS) {
            std::string row;
            for (std::size_t column : columns) {
                char buffer[256] = {};
                SQLLEN indicator = 0;
                ConversionTarget target;
                target.c_type = SQL_C_CHAR;
                target.data = buffer;
                target.buffer_length = sizeof buffer;
                target.length_indicator = &indicator;
                // Has to come before GetData, which receives the same target.
                fetcher->GetConversionOptions(target, column);
                fetcher->GetData(column, target);
                // The separator depends on the text gathered so far, not on the column index:
                // cells "a" and "b" give "a|b", while an empty first cell followed by "b" gives
                // just "b". A NULL is spelled out, so it keeps its place.
                row += (row.empty() ? "" : "|") + (indicator == SQL_NULL_DATA ? std::string("<null>") : buffer);
            }
            rows.push_back(row);
        }
        return rows;
    }

    // Leaves a query result of one column and one row with its cursor open, the state that
    // ThrowIfCursorOpen refuses and the empty answers replace.
    void OpenQueryResult() {
        ScriptedExecution execution;
        execution.columns = {DescribeColumnFromTypeText(kTrinoTypeVocabulary, "n", "integer", 10)};
        execution.rows = {{"1"}};
        // Scripted ahead, because the execution below is answered from it.
        query_service.Script(execution);
        ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(handle, Text("SELECT 1"), SQL_NTS));
        ASSERT_TRUE(statement->GetFetcher()->HasOpenCursor());
    }

    // The statement is given the addresses of these services. They are declared before it, so they
    // are destroyed after it.
    ScriptedCatalogService catalog_service;
    ScriptedQueryService query_service;
    // Borrowed from the handle registry and set by Open; it must not be used between Close and the
    // next Open.
    Connection* connection = nullptr;
    std::unique_ptr<Statement> statement;
    SQLHSTMT handle = SQL_NULL_HANDLE;

private:
    SQLHENV environment_ = SQL_NULL_HANDLE;
    SQLHDBC connection_handle_ = SQL_NULL_HANDLE;
};

// The catalog functions that always answer with no rows, each called through its ODBC entry point.
struct EmptyAnswer {
    const char* function;
    // Carries all its arguments with it, so the test supplies nothing but the statement handle.
    std::function<SQLRETURN(SQLHSTMT)> call;
    // The full width of the result, which is usually more than the number of columns listed in
    // checked.
    SQLSMALLINT columns;
    // (position, ODBC 3 name, ODBC 2 name, narrow type, length, nullable) of the columns worth a look.
    struct Column {
        SQLSMALLINT position;
        const char* odbc3_name;
        const char* odbc2_name;
        SQLSMALLINT type;
        SQLULEN length;
        SQLSMALLINT nullable;
    };
    std::vector<Column> checked;
};

// The types are the narrow ones, so they hold while UseWCharForStringTypes is off. For numbers the
// length is the count of decimal digits: 5 for SQL_SMALLINT and 10 for SQL_INTEGER.
std::vector<EmptyAnswer> EmptyAnswers() {
    const SQLSMALLINT nts = SQL_NTS;
    return {
        {"SQLPrimaryKeys",
         [=](SQLHSTMT h) { return SQLPrimaryKeys(h, Text("c"), nts, Text("s"), nts, Text("t"), nts); },
         6,
         {{1, "TABLE_CAT", "TABLE_QUALIFIER", SQL_VARCHAR, 1024, SQL_NULLABLE},
          {2, "TABLE_SCHEM", "TABLE_OWNER", SQL_VARCHAR, 256, SQL_NULLABLE},
          {5, "KEY_SEQ", "KEY_SEQ", SQL_SMALLINT, 5, SQL_NO_NULLS}}},
        {"SQLForeignKeys",
         [=](SQLHSTMT h) {
             // On the foreign side only the table is named; its catalog and schema are null.
             return SQLForeignKeys(h, Text("c"), nts, Text("s"), nts, Text("t"), nts, nullptr, 0, nullptr, 0, Text("f"),
                                   nts);
         },
         14,
         {{2, "PKTABLE_SCHEM", "PKTABLE_OWNER", SQL_VARCHAR, 1024, SQL_NULLABLE},
          {6, "FKTABLE_SCHEM", "FKTABLE_OWNER", SQL_VARCHAR, 1024, SQL_NULLABLE},
          {14, "DEFERRABILITY", "DEFERRABILITY", SQL_SMALLINT, 5, SQL_NULLABLE}}},
        {"SQLStatistics",
         [=](SQLHSTMT h) {
             return SQLStatistics(h, Text("c"), nts, Text("s"), nts, Text("t"), nts, SQL_INDEX_ALL, SQL_QUICK);
         },
         13,
         {{8, "ORDINAL_POSITION", "SEQ_IN_INDEX", SQL_SMALLINT, 5, SQL_NO_NULLS},
          {10, "ASC_OR_DESC", "COLLATION", SQL_CHAR, 1, SQL_NULLABLE}}},
        {"SQLSpecialColumns",
         [=](SQLHSTMT h) {
             // A null catalog and schema are accepted because identifier mode is off by default.
             return SQLSpecialColumns(h, SQL_ROWVER, nullptr, 0, nullptr, 0, Text("t"), nts, SQL_SCOPE_SESSION,
                                      SQL_NO_NULLS);
         },
         8,
         {{1, "SCOPE", "SCOPE", SQL_SMALLINT, 5, SQL_NULLABLE},
          {5, "COLUMN_SIZE", "PRECISION", SQL_INTEGER, 10, SQL_NULLABLE}}},
        {"SQLProcedures",
         [=](SQLHSTMT h) { return SQLProcedures(h, nullptr, 0, nullptr, 0, Text("%"), nts); },
         8,
         {{1, "PROCEDURE_CAT", "PROCEDURE_QUALIFIER", SQL_VARCHAR, 1024, SQL_NULLABLE},
          {7, "REMARKS", "REMARKS", SQL_VARCHAR, 254, SQL_NULLABLE}}},
        {"SQLProcedureColumns",
         [=](SQLHSTMT h) { return SQLProcedureColumns(h, nullptr, 0, nullptr, 0, Text("p"), nts, Text("%"), nts); },
         19,
         {{7, "TYPE_NAME", "TYPE_NAME", SQL_VARCHAR, 128, SQL_NO_NULLS},
          {8, "COLUMN_SIZE", "PRECISION", SQL_INTEGER, 10, SQL_NULLABLE},
          {11, "NUM_PREC_RADIX", "RADIX", SQL_SMALLINT, 5, SQL_NULLABLE},
          {14, "COLUMN_DEF", "COLUMN_DEF", SQL_VARCHAR, 4000, SQL_NULLABLE}}},
        {"SQLTablePrivileges",
         [=](SQLHSTMT h) { return SQLTablePrivileges(h, Text("c"), nts, Text("s"), nts, Text("t"), nts); },
         7,
         {{2, "TABLE_SCHEM", "TABLE_OWNER", SQL_VARCHAR, 256, SQL_NULLABLE},
          {5, "GRANTEE", "GRANTEE", SQL_VARCHAR, 1024, SQL_NO_NULLS}}},
        {"SQLColumnPrivileges",
         [=](SQLHSTMT h) {
             return SQLColumnPrivileges(h, Text("c"), nts, Text("s"), nts, Text("t"), nts, Text("x"), nts);
         },
         8,
         {{1, "TABLE_CAT", "TABLE_QUALIFIER", SQL_VARCHAR, 1024, SQL_NULLABLE},
          {8, "IS_GRANTABLE", "IS_GRANTABLE", SQL_VARCHAR, 1024, SQL_NULLABLE}}},
    };
}

// The version belongs to the environment, so switching between the two forms takes a complete
// Reopen.
TEST_F(CatalogStatement, EmptyAnswersHaveTheStandardColumnsInBothOdbcFormsAndNoRows) {
    for (const SQLULEN version : {SQL_OV_ODBC3, SQL_OV_ODBC2}) {
        Reopen(version);
        for (const EmptyAnswer& answer : EmptyAnswers()) {
            SCOPED_TRACE(std::string(answer.function) + (version == SQL_OV_ODBC2 ? " ODBC 2" : " ODBC 3"));
            // Each answer replaces the one before without SQLCloseCursor, which works because
            // these calls do not check for an open cursor.
            ASSERT_EQ(SQL_SUCCESS, answer.call(handle));
            ASSERT_EQ(answer.columns, ColumnCount());
            for (const EmptyAnswer::Column& column : answer.checked) {
                const Described described = Describe(column.position);
                EXPECT_EQ(version == SQL_OV_ODBC2 ? column.odbc2_name : column.odbc3_name, described.name);
                EXPECT_EQ(column.type, described.type);
                EXPECT_EQ(column.length, described.length);
                EXPECT_EQ(column.nullable, described.nullable);
            }
            EXPECT_TRUE(Rows({0}).empty());
        }
    }
    // The scripted service outlives Reopen, so this zero covers both versions.
    EXPECT_EQ(0, catalog_service.catalog_calls);
}

TEST_F(CatalogStatement, EmptyAnswersUseWideTypesUnderTheWideSetting) {
    // Has to be set before the call, since the adapter is given the setting when the result is
    // built.
    Settings().Set("UseWCharForStringTypes", "1");
    ASSERT_EQ(SQL_SUCCESS, SQLStatistics(handle, nullptr, 0, nullptr, 0, Text("t"), SQL_NTS, SQL_INDEX_ALL, 0));
    EXPECT_EQ(SQL_WVARCHAR, Describe(1).type);
    EXPECT_EQ(SQL_WCHAR, Describe(10).type);
    // Numeric columns keep their type; the setting changes character columns only.
    EXPECT_EQ(SQL_SMALLINT, Describe(4).type);
}

TEST_F(CatalogStatement, EmptyAnswerReplacesAnOpenResultAndDropsTheParameters) {
    ASSERT_EQ(SQL_SUCCESS, SQLPrepare(handle, Text("SELECT ?, ?"), SQL_NTS));
    SQLSMALLINT parameters = -1;
    OpenQueryResult();
    // No SQLCloseCursor comes first: unlike SQLTables, a privileges call may replace a result that
    // is still open.
    ASSERT_EQ(SQL_SUCCESS, SQLTablePrivileges(handle, nullptr, 0, nullptr, 0, Text("t"), SQL_NTS));
    EXPECT_EQ(7, ColumnCount());
    EXPECT_EQ(0u, statement->GetQueryContext().parameters);
    SQLHDESC ipd = SQL_NULL_HANDLE;
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(handle, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLGetDescField(ipd, 0, SQL_DESC_COUNT, &parameters, 0, nullptr));
    EXPECT_EQ(0, parameters);
    // A catalog result counts as prepared although its call carried no SQL text.
    EXPECT_TRUE(statement->GetQueryContext().prepared);
}

TEST_F(CatalogStatement, TablesRefusesToReplaceAnOpenCursor) {
    OpenQueryResult();
    EXPECT_EQ(SQL_ERROR, SQLTables(handle, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0));
    EXPECT_EQ("24000", FirstState());
    EXPECT_EQ(SQL_ERROR, SQLColumns(handle, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0));
    EXPECT_EQ("24000", FirstState());
    // The one column still described is "n" of the query, which shows that the refused calls left
    // the open result and its descriptor alone.
    EXPECT_EQ(1, ColumnCount());

    ASSERT_EQ(SQL_SUCCESS, SQLCloseCursor(handle));
    // Three empty names with type "%" ask for the table types, so nothing has to be scripted in
    // the catalog service for this to succeed.
    EXPECT_EQ(SQL_SUCCESS, SQLTables(handle, Text(""), 0, Text(""), 0, Text(""), 0, Text("%"), SQL_NTS));
}

TEST_F(CatalogStatement, TableTypeEnumerationGivesTableAndView) {
    for (const SQLULEN version : {SQL_OV_ODBC3, SQL_OV_ODBC2}) {
        Reopen(version);
        ASSERT_EQ(SQL_SUCCESS, SQLTables(handle, Text(""), 0, Text(""), 0, Text(""), 0, Text("%"), SQL_NTS));
        // TABLE_TYPE, index 3, is the one column that carries a value in this enumeration; the
        // others are NULL.
        EXPECT_EQ((std::vector<std::string>{"<null>|<null>|<null>|TABLE|<null>", "<null>|<null>|<null>|VIEW|<null>"}),
                  Rows({0, 1, 2, 3, 4}));
        const std::vector<std::string> names = Names();
        ASSERT_EQ(5u, names.size());
        EXPECT_EQ(version == SQL_OV_ODBC2 ? "TABLE_QUALIFIER" : "TABLE_CAT", names[0]);
        EXPECT_EQ(version == SQL_OV_ODBC2 ? "TABLE_OWNER" : "TABLE_SCHEM", names[1]);
    }
    EXPECT_EQ(0, catalog_service.catalog_calls);
}

// Takes three steps on one statement: catalogs from the service, the single configured catalog,
// and the schemas of the current catalog.
TEST_F(CatalogStatement, CatalogAndSchemaEnumerations) {
    catalog_service.catalog_pages = {{"", {{{"lumara", "LUMARA"}, {"other", "LUMARA"}}, ""}}};
    ASSERT_EQ(SQL_SUCCESS, SQLTables(handle, Text("%"), SQL_NTS, Text(""), 0, Text(""), 0, nullptr, 0));
    // The call reads the first page itself, so a service that cannot answer fails the call.
    EXPECT_EQ(1, catalog_service.catalog_calls);
    EXPECT_EQ((std::vector<std::string>{"lumara", "other"}), Rows({0}));

    // In ODBC, reading past the last row does not close the cursor, and SQLTables refuses an open
    // one.
    ASSERT_EQ(SQL_SUCCESS, SQLCloseCursor(handle));
    Settings().Set("UseSingleCatalogAndSchema", "1");
    Settings().Set("Catalog", "Chosen");
    const int calls = catalog_service.catalog_calls;
    ASSERT_EQ(SQL_SUCCESS, SQLTables(handle, Text("%"), SQL_NTS, Text(""), 0, Text(""), 0, nullptr, 0));
    // Under the single setting the configured catalog is the whole answer. The service is not
    // asked, which is why its counter stays where it was.
    EXPECT_EQ((std::vector<std::string>{"Chosen"}), Rows({0}));
    EXPECT_EQ(calls, catalog_service.catalog_calls);

    ASSERT_EQ(SQL_SUCCESS, SQLCloseCursor(handle));
    Settings().Set("UseSingleCatalogAndSchema", "0");
    // "Chosen" is still the Catalog setting from the step before. Only that catalog's schemas are
    // listed, so "elsewhere" of the catalog "other" must not appear.
    catalog_service.schemas["Chosen"] = {"default", "sales"};
    catalog_service.schemas["other"] = {"elsewhere"};
    ASSERT_EQ(SQL_SUCCESS, SQLTables(handle, Text(""), 0, Text("%"), SQL_NTS, Text(""), 0, nullptr, 0));
    EXPECT_EQ((std::vector<std::string>{"default", "sales"}), Rows({1}));
}

TEST_F(CatalogStatement, TableListingFollowsPatternsAndTypes) {
    catalog_service.schemas["lumara"] = {"sales", "hr"};
    // The same three tables are reported for each schema, so the two schemas give 2 x 3 = 6 rows
    // in the unfiltered listing at the end.
    catalog_service.listed_tables = {
        {"orders", "EXTERNAL_TABLE", {}}, {"order_view", "VIRTUAL_VIEW", {}}, {"people", "MANAGED_TABLE", {}}};
    // "order%" matches orders and order_view but not people, and the null type leaves both kinds
    // in. The service's EXTERNAL_TABLE comes out as TABLE and VIRTUAL_VIEW as VIEW.
    ASSERT_EQ(SQL_SUCCESS,
              SQLTables(handle, Text("lumara"), SQL_NTS, Text("sales"), SQL_NTS, Text("order%"), SQL_NTS, nullptr, 0));
    EXPECT_EQ((std::vector<std::string>{"lumara|sales|orders|TABLE", "lumara|sales|order_view|VIEW"}),
              Rows({0, 1, 2, 3}));
    // A listing of tables must not make the service fetch their columns as well.
    EXPECT_FALSE(catalog_service.last_listing_with_columns);

    ASSERT_EQ(SQL_SUCCESS, SQLCloseCursor(handle));
    // ODBC allows the values of a type list to be given with or without single quotes; the quoted
    // form is used here.
    ASSERT_EQ(SQL_SUCCESS, SQLTables(handle, Text("lumara"), SQL_NTS, Text("%"), SQL_NTS, Text("%"), SQL_NTS,
                                     Text("'VIEW'"), SQL_NTS));
    EXPECT_EQ((std::vector<std::string>{"sales|order_view", "hr|order_view"}), Rows({1, 2}));

    // Four null arguments are an ordinary listing of everything.
    ASSERT_EQ(SQL_SUCCESS, SQLCloseCursor(handle));
    ASSERT_EQ(SQL_SUCCESS, SQLTables(handle, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0));
    EXPECT_EQ(6u, Rows({2}).size());
}

TEST_F(CatalogStatement, ListingFailureFailsTheCallItself) {
    catalog_service.fail_catalogs = true;
    // The error comes from the call and not from a first SQLFetch, because the read-ahead asks for
    // a row before the call returns.
    EXPECT_EQ(SQL_ERROR, SQLTables(handle, Text("%"), SQL_NTS, Text(""), 0, Text(""), 0, nullptr, 0));
    EXPECT_EQ("HY000", FirstState());
    // No close is needed in between. The failed call installed no result, so this one gets as far
    // as the service and reports HY000, not 24000.
    EXPECT_EQ(SQL_ERROR, SQLColumns(handle, Text("c"), SQL_NTS, Text("s"), SQL_NTS, Text("t"), SQL_NTS, nullptr, 0));
    EXPECT_EQ("HY000", FirstState());
}

TEST_F(CatalogStatement, NullNamesAreRefusedInIdentifierMode) {
    // In identifier mode a null name no longer stands for every name, so it becomes an error.
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(handle, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0));
    // The calls leave out a different name each: the table here, then the catalog, then the
    // schema. Even SQLPrimaryKeys, which would return no rows anyway, refuses.
    EXPECT_EQ(SQL_ERROR, SQLColumns(handle, Text("c"), SQL_NTS, Text("s"), SQL_NTS, nullptr, 0, Text("x"), SQL_NTS));
    EXPECT_EQ("HY009", FirstState());
    EXPECT_EQ(SQL_ERROR, SQLTables(handle, nullptr, 0, Text("s"), SQL_NTS, Text("t"), SQL_NTS, nullptr, 0));
    EXPECT_EQ("HY009", FirstState());
    EXPECT_EQ(SQL_ERROR, SQLPrimaryKeys(handle, Text("c"), SQL_NTS, nullptr, 0, Text("t"), SQL_NTS));
    EXPECT_EQ("HY009", FirstState());
}

TEST_F(CatalogStatement, ColumnsOfOneNamedTableAreLookedUpDirectly) {
    catalog_service.schemas["lumara"] = {"sales"};
    catalog_service.tables["lumara.sales.my_orders"] = {
        "my_orders", "EXTERNAL_TABLE", {{"id", "bigint"}, {"note", "varchar(20)"}}};
    // The C++ literal stands for my\_orders. The escaped underscore is a plain character and not
    // the one-character wildcard, so the pattern names exactly one table, and the service is asked
    // for it without the backslash.
    ASSERT_EQ(SQL_SUCCESS, SQLColumns(handle, Text("lumara"), SQL_NTS, Text("sales"), SQL_NTS, Text("my\\_orders"),
                                      SQL_NTS, Text("%"), SQL_NTS));
    EXPECT_EQ(18, ColumnCount());
    // The code -5 is SQL_BIGINT and 12 is SQL_VARCHAR. The type name loses its length, so
    // "varchar(20)" is reported as "varchar".
    EXPECT_EQ((std::vector<std::string>{"my_orders|id|-5|bigint", "my_orders|note|12|varchar"}), Rows({2, 3, 4, 5}));
    EXPECT_EQ(1, catalog_service.table_lookups);
    EXPECT_EQ("my_orders", catalog_service.last_looked_up_table);
    // Shows that the schema was not listed in addition to the lookup.
    EXPECT_EQ(0, catalog_service.table_listings);
}

TEST_F(CatalogStatement, IdentifierModeListsTablesWithColumnsInsteadOfLookingUp) {
    catalog_service.schemas["lumara"] = {"sales"};
    catalog_service.tables["lumara.sales.orders"] = {"orders", "EXTERNAL_TABLE", {{"id", "int"}}};
    // The listed version of orders has a column "Total" that the version kept for lookups lacks,
    // so the expected row can come from the listing alone.
    catalog_service.listed_tables = {{"orders", "EXTERNAL_TABLE", {{"id", "int"}, {"Total", "double"}}},
                                     {"other", "EXTERNAL_TABLE", {{"id", "int"}}}};
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(handle, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0));
    // Identifiers match regardless of case: "ORDERS" finds orders and "total" finds Total. The row
    // keeps the service's spelling.
    ASSERT_EQ(SQL_SUCCESS, SQLColumns(handle, Text("LUMARA"), SQL_NTS, Text("sales"), SQL_NTS, Text("ORDERS"), SQL_NTS,
                                      Text("total"), SQL_NTS));
    EXPECT_EQ((std::vector<std::string>{"orders|Total"}), Rows({2, 3}));
    EXPECT_EQ(0, catalog_service.table_lookups);
    EXPECT_TRUE(catalog_service.last_listing_with_columns);
}

TEST_F(CatalogStatement, ColumnsInTheOdbc2Form) {
    Reopen(SQL_OV_ODBC2);
    // No tables are scripted, yet the columns are described, because the layout does not depend on
    // rows.
    ASSERT_EQ(SQL_SUCCESS, SQLColumns(handle, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0));
    const std::vector<std::string> names = Names();
    // The ODBC 2 form has 12 columns where the ODBC 3 form has 18.
    ASSERT_EQ(12u, names.size());
    EXPECT_EQ("TABLE_QUALIFIER", names[0]);
    EXPECT_EQ("PRECISION", names[6]);
    EXPECT_EQ("RADIX", names[9]);
}

TEST_F(CatalogStatement, TypeInfoReplacesAnOpenResultAndRefusesAnUnknownType) {
    OpenQueryResult();
    ASSERT_EQ(SQL_SUCCESS, SQLGetTypeInfo(handle, SQL_INTEGER));
    EXPECT_EQ(19, ColumnCount());
    EXPECT_EQ("TYPE_NAME", Describe(1).name);
    const std::vector<std::string> rows = Rows({0, 1});
    ASSERT_FALSE(rows.empty());
    // Keeps the text after the separator, which is DATA_TYPE: a row "integer|4" gives "4", the
    // code of SQL_INTEGER. Several type names may share that code.
    for (const std::string& row : rows) EXPECT_EQ("4", row.substr(row.find('|') + 1)) << row;

    ASSERT_EQ(SQL_SUCCESS, SQLGetTypeInfo(handle, SQL_ALL_TYPES));
    EXPECT_GT(Rows({0}).size(), rows.size());

    // The rows of this result are left unread, so they are still there to prove that the refused
    // call below did not replace it.
    ASSERT_EQ(SQL_SUCCESS, SQLGetTypeInfo(handle, SQL_VARCHAR));
    EXPECT_EQ(SQL_ERROR, SQLGetTypeInfo(handle, 1234));
    EXPECT_EQ("HY004", FirstState());
    // The previous result stays current.
    EXPECT_FALSE(Rows({0}).empty());
}

// A catalog result replacing an open one starts before its first row, as any new result does.
TEST_F(CatalogStatement, ACatalogResultOverAnOpenCursorStartsAtItsFirstRow) {
    const auto row_number = [this] {
        // Starts at a value that neither check expects, so an attribute that was never written
        // cannot pass.
        SQLULEN number = 99;
        EXPECT_EQ(SQL_SUCCESS, SQLGetStmtAttr(handle, SQL_ATTR_ROW_NUMBER, &number, 0, nullptr));
        return number;
    };
    // Five is fewer than the full type list holds, so the sixth fetch ends at the limit and not at
    // the end of the rows.
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(handle, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(5), 0));
    ASSERT_EQ(SQL_SUCCESS, SQLGetTypeInfo(handle, SQL_ALL_TYPES));
    for (int row = 1; row <= 5; ++row) ASSERT_EQ(SQL_SUCCESS, SQLFetch(handle)) << row;
    EXPECT_EQ(5u, row_number());
    EXPECT_EQ(SQL_NO_DATA, SQLFetch(handle));

    // The cursor is left open here, so the position and row count must go with the replaced
    // result. Were the count carried over, 5 of 5 rows would be used up and the next fetch would
    // give SQL_NO_DATA.
    ASSERT_EQ(SQL_SUCCESS, SQLGetTypeInfo(handle, SQL_ALL_TYPES));
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(handle)) << "the row limit counts the rows of this result only";
    EXPECT_EQ(1u, row_number());
}

// Checks an empty answer the way an application meets it, through the describe and fetch functions
// instead of descriptor fields.
TEST_F(CatalogStatement, EmptyAnswerThroughDescribeAndFetch) {
    ASSERT_EQ(SQL_SUCCESS, SQLPrimaryKeys(handle, Text("c"), SQL_NTS, Text("s"), SQL_NTS, Text("t"), SQL_NTS));
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLNumResultCols(handle, &count));
    EXPECT_EQ(6, count);
    SQLCHAR name[64] = {};
    SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQL_SUCCESS,
              SQLDescribeCol(handle, 1, name, sizeof name, &name_length, &type, &size, &digits, &nullable));
    EXPECT_EQ("TABLE_CAT", std::string(reinterpret_cast<char*>(name)));
    EXPECT_EQ(SQL_VARCHAR, type);
    EXPECT_EQ(1024u, size);
    EXPECT_EQ(SQL_NULLABLE, nullable);
    EXPECT_EQ(SQL_NO_DATA, SQLFetch(handle));
    char cell[8] = {};
    SQLLEN indicator = 0;
    // The fetch found no row to stand on, so reading a cell is a cursor state error and not a NULL
    // value.
    EXPECT_EQ(SQL_ERROR, SQLGetData(handle, 1, SQL_C_CHAR, cell, sizeof cell, &indicator));
    EXPECT_EQ("24000", FirstState());
}

}  // namespace
