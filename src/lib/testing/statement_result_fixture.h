#pragma once

// A statement with an in-memory result installed, for the tests of fetching, column data and result
// description. The statement is reached through the exported functions like an application would.

#include "src/lib/testing/odbc_test_support.h"
#include "src/lib/transports/in_memory_result_fetcher.h"

#include <gtest/gtest.h>

#include <sql.h>

#include <string>
#include <vector>

class Statement;
class ConnectionSettings;
class InMemoryResultFetcher;

namespace testing_support {

class StatementResultTest : public ::testing::Test {
protected:
    void SetUp() override;

    ConnectionSettings& Settings();
    Statement& GetStatement();
    // Installs a result of the Trino-like engine's columns described from their type texts; the fetcher
    // stays reachable for failure injection until the statement drops it.
    InMemoryResultFetcher& Install(const std::vector<ColumnInfo>& columns,
                                   std::vector<InMemoryResultFetcher::Row> rows);
    // A result without rows or cursor.
    void InstallUpdateCount(int64_t affected_rows);

    // SQLSetDescField on the statement's current ARD or IRD.
    void SetArdField(SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value);
    void SetIrdField(SQLSMALLINT field, SQLPOINTER value);

    std::vector<DiagnosticText> Diagnostics();
    // The SQLSTATE of the only diagnostic record, "" when there is none and "<n records>" otherwise.
    std::string OnlyState();

    OdbcHandles handles;
    SQLHSTMT statement = SQL_NULL_HANDLE;
};

// A column of the Trino-like engine described from its type text.
ColumnInfo TrinoColumn(const std::string& name, const std::string& type_text, int32_t precision = 0, int32_t scale = 0);

}  // namespace testing_support
