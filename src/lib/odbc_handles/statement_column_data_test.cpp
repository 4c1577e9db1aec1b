/*
 * Drives the column reading and describing calls through the public ODBC functions and checks
 * return codes, SQLSTATEs and output buffers. The fixture-based tests install an in-memory result
 * on a statement, fetch where a current row is needed, and then call SQLGetData or a describing
 * function. Order matters in the reading tests, since each SQLGetData call depends on the column,
 * C type and progress left by the one before. The last test builds its own handles and a scripted
 * query service, to count the queries that describing a prepared statement sends.
 */
#include "src/lib/engine/engine_profile.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/odbc_handles/handle_registry.h"
#include "src/lib/odbc_handles/statement.h"
#include "src/lib/query/syntax/type_vocabulary.h"
#include "src/lib/testing/scripted_query_service.h"
#include "src/lib/testing/statement_result_fixture.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing_support::StatementResultTest;
using testing_support::TrinoColumn;

// One hundred letters running through the alphabet again and again, so a piece that is lost,
// repeated or shifted by a few characters shows in the assembled text. It is longer than the read
// buffers below, which forces several reads.
const std::string kHundred = [] {
    std::string text;
    for (int i = 0; i < 100; ++i) text += static_cast<char>('a' + i % 26);
    return text;
}();

// Adds a three-column result and a short form of a narrow text read to the shared statement
// fixture.
class ColumnDataTest : public StatementResultTest {
protected:
    // Columns: an integer, a long text, a second text.
    void InstallRows(std::vector<InMemoryResultFetcher::Row> rows) {
        // Cells are given as text even for the integer column, and std::nullopt stands for NULL.
        Install({TrinoColumn("n", "integer", 10), TrinoColumn("long", "varchar", 2147483647),
                 TrinoColumn("other", "varchar", 2147483647)},
                std::move(rows));
    }
    SQLRETURN ReadChar(SQLUSMALLINT column, char* buffer, SQLLEN size, SQLLEN* indicator) {
        return SQLGetData(statement, column, SQL_C_CHAR, buffer, size, indicator);
    }
};

// Walks through the ways of having no current row. All fail, but a statement without any result
// reports HY010 while one with a result reports 24000.
TEST_F(ColumnDataTest, NoCurrentRowIsAnInvalidCursorState) {
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    EXPECT_EQ(SQL_ERROR, SQLGetData(statement, 1, SQL_C_SLONG, &value, 0, &indicator));
    EXPECT_EQ("HY010", OnlyState()) << "no result at all";

    // Installing the rows does not position the cursor; only the SQLFetch further down does.
    InstallRows({{"7", "x", "y"}});
    EXPECT_EQ(SQL_ERROR, SQLGetData(statement, 1, SQL_C_SLONG, &value, 0, &indicator));
    EXPECT_EQ("24000", OnlyState()) << "before the first fetch";
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    ASSERT_EQ(SQL_SUCCESS, SQLGetData(statement, 1, SQL_C_SLONG, &value, 0, &indicator));
    EXPECT_EQ(7, value);
    // The fetch that finds nothing also moves the cursor off the last row, so the value that was
    // readable a moment ago is refused.
    ASSERT_EQ(SQL_NO_DATA, SQLFetch(statement));
    EXPECT_EQ(SQL_ERROR, SQLGetData(statement, 1, SQL_C_SLONG, &value, 0, &indicator));
    EXPECT_EQ("24000", OnlyState()) << "after the fetch that found no more rows";

    // An update count is a result too, hence 24000 here and not the HY010 of the empty statement.
    InstallUpdateCount(1);
    EXPECT_EQ(SQL_ERROR, SQLGetData(statement, 1, SQL_C_SLONG, &value, 0, &indicator));
    EXPECT_EQ("24000", OnlyState()) << "a result without cursor";
}

TEST_F(ColumnDataTest, ColumnNumbersOutsideTheResultAreInvalidIndexes) {
    InstallRows({{"7", "x", "y"}});
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    char buffer[8];
    SQLLEN indicator = 0;
    // The two nearest misses for a result of three columns: below the first and just past the
    // last.
    for (SQLUSMALLINT column : {0, 4}) {
        EXPECT_EQ(SQL_ERROR, ReadChar(column, buffer, sizeof buffer, &indicator)) << column;
        EXPECT_EQ("07009", OnlyState()) << column;
    }
}

TEST_F(ColumnDataTest, LongTextIsReadInPiecesThenNoData) {
    InstallRows({{"1", kHundred, "y"}});
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    char buffer[40];
    SQLLEN indicator = 0;
    std::string assembled;
    // A 40-byte buffer holds 39 characters and the terminator, so the indicator goes 100, then 100
    // - 39 = 61, and the final read below sees 61 - 39 = 22.
    for (SQLLEN remaining : {100, 61}) {
        ASSERT_EQ(SQL_SUCCESS_WITH_INFO, ReadChar(2, buffer, sizeof buffer, &indicator));
        EXPECT_EQ("01004", OnlyState());
        EXPECT_EQ(remaining, indicator) << "the length still to come, this piece included";
        // Appending the buffer as a C string also checks that each piece is terminated.
        assembled += buffer;
    }
    // The last piece fits, so the call returns plain success without the truncation warning. Only
    // the call after it reports that nothing is left.
    ASSERT_EQ(SQL_SUCCESS, ReadChar(2, buffer, sizeof buffer, &indicator));
    EXPECT_EQ(22, indicator);
    assembled += buffer;
    EXPECT_EQ(kHundred, assembled);
    EXPECT_EQ(SQL_NO_DATA, ReadChar(2, buffer, sizeof buffer, &indicator));
}

// Same value as above with a wide target. The buffer length is passed in bytes, so sizeof is right
// although the buffer is counted in wide characters.
TEST_F(ColumnDataTest, WideTextIsReadInPiecesToo) {
    InstallRows({{"1", kHundred, "y"}});
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    SQLWCHAR buffer[30];
    SQLLEN indicator = 0;
    std::u16string assembled;
    SQLRETURN result = SQL_SUCCESS_WITH_INFO;
    int calls = 0;
    // Loops the way an application would, until SQL_NO_DATA, not knowing the length in advance.
    while ((result = SQLGetData(statement, 2, SQL_C_WCHAR, buffer, sizeof buffer, &indicator)) != SQL_NO_DATA) {
        ASSERT_NE(SQL_ERROR, result);
        assembled += reinterpret_cast<const char16_t*>(buffer);
        // Stops a read that makes no progress from looping forever.
        ASSERT_LT(++calls, 10);
    }
    // Thirty units leave room for 29 characters and a terminator: 29 + 29 + 29 + 13 = 100.
    EXPECT_EQ(4, calls) << "29 characters a piece";
    // Narrowing unit by unit loses nothing, as the text is plain ASCII letters.
    EXPECT_EQ(kHundred, std::string(assembled.begin(), assembled.end()));
}

// The refusal applies only while a value is partly read, which is why the first read must be
// truncated. The message is compared as well, since HY000 alone is too general to identify the
// cause.
TEST_F(ColumnDataTest, ChangingTheCTypeInTheMiddleOfAValueIsRefused) {
    InstallRows({{"1", kHundred, "y"}});
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    char buffer[40];
    SQLLEN indicator = 0;
    ASSERT_EQ(SQL_SUCCESS_WITH_INFO, ReadChar(2, buffer, sizeof buffer, &indicator));
    SQLWCHAR wide[40];
    EXPECT_EQ(SQL_ERROR, SQLGetData(statement, 2, SQL_C_WCHAR, wide, sizeof wide, &indicator));
    const auto records = Diagnostics();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("HY000", records[0].sql_state);
    EXPECT_EQ("Data type was changed.", records[0].message);
}

TEST_F(ColumnDataTest, AnotherColumnOrAnotherRowStartsAValueAgain) {
    // The second row's text is short enough for one read, so a leftover offset from the first row
    // would show at once.
    InstallRows({{"1", kHundred, "y"}, {"2", "second row", "z"}});
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    char buffer[40];
    SQLLEN indicator = 0;
    ASSERT_EQ(SQL_SUCCESS_WITH_INFO, ReadChar(2, buffer, sizeof buffer, &indicator));
    ASSERT_EQ(SQL_SUCCESS, ReadChar(3, buffer, sizeof buffer, &indicator));
    EXPECT_EQ("y", std::string(buffer));
    // Column 2 had 61 characters to come, but the read of column 3 discarded that progress.
    ASSERT_EQ(SQL_SUCCESS_WITH_INFO, ReadChar(2, buffer, sizeof buffer, &indicator));
    EXPECT_EQ(100, indicator) << "column 2 restarts at its beginning";
    EXPECT_EQ(kHundred.substr(0, 39), std::string(buffer));

    // Column 2 is both the last column read and the next one, and it is only partly read, so
    // nothing but the fetch can restart it here.
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    ASSERT_EQ(SQL_SUCCESS, ReadChar(2, buffer, sizeof buffer, &indicator)) << "a fetch ends the piecewise read";
    EXPECT_EQ("second row", std::string(buffer));
}

// Follows the rule that a value is handed out once per visit to its column, for fixed-size values,
// numbers read as text and NULLs alike.
TEST_F(ColumnDataTest, RepeatedReadsOfNumbersAndNulls) {
    InstallRows({{"42", std::nullopt, "y"}, {std::nullopt, "x", "y"}});
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetData(statement, 1, SQL_C_SLONG, &value, 0, &indicator));
    EXPECT_EQ(42, value);
    // Zeroed so that the check after the call proves SQL_NO_DATA leaves the target buffer
    // untouched.
    value = 0;
    EXPECT_EQ(SQL_NO_DATA, SQLGetData(statement, 1, SQL_C_SLONG, &value, 0, &indicator)) << "a fixed-size value";
    EXPECT_EQ(0, value);
    char buffer[16];
    // The number was already returned in full, so asking for it as text gives no data, not the
    // error about a changed type.
    EXPECT_EQ(SQL_NO_DATA, ReadChar(1, buffer, sizeof buffer, &indicator)) << "nor as another type";
    // Reading another column in between makes column 1 readable again, this time as text.
    ASSERT_EQ(SQL_SUCCESS, ReadChar(3, buffer, sizeof buffer, &indicator));
    ASSERT_EQ(SQL_SUCCESS, ReadChar(1, buffer, sizeof buffer, &indicator)) << "another column was read between";
    EXPECT_EQ("42", std::string(buffer));
    EXPECT_EQ(SQL_NO_DATA, ReadChar(1, buffer, sizeof buffer, &indicator)) << "a number's text comes in one piece";

    // A NULL counts as a value: the first read succeeds with SQL_NULL_DATA in the indicator, and
    // only the second has no data.
    ASSERT_EQ(SQL_SUCCESS, ReadChar(2, buffer, sizeof buffer, &indicator));
    EXPECT_EQ(SQL_NULL_DATA, indicator);
    EXPECT_EQ(SQL_NO_DATA, ReadChar(2, buffer, sizeof buffer, &indicator));

    // The new row holds NULL in column 1, so the same once-only rule is checked for a fixed-size
    // target.
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    ASSERT_EQ(SQL_SUCCESS, SQLGetData(statement, 1, SQL_C_SLONG, &value, 0, &indicator)) << "a new row";
    EXPECT_EQ(SQL_NULL_DATA, indicator);
    EXPECT_EQ(SQL_NO_DATA, SQLGetData(statement, 1, SQL_C_SLONG, &value, 0, &indicator));
}

// SQL_ARD_TYPE takes the C type from the application row descriptor, and looking up a column that
// was never bound makes that descriptor longer.
TEST_F(ColumnDataTest, ArdTypeReadsTheBindingAndExtendsTheArd) {
    Install({TrinoColumn("a", "integer", 10), TrinoColumn("b", "integer", 10), TrinoColumn("c", "integer", 10),
             TrinoColumn("d", "integer", 10)},
            {{"1", "2", "3", "4"}});
    SQLINTEGER bound = 0;
    // Binding column 2 alone gives the descriptor two records, so column 4 is beyond its end when
    // it is read.
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(statement, 2, SQL_C_SLONG, &bound, 0, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    Descriptor& ard = GetStatement().GetDescriptor(Descriptor::Kind::kApplicationRow);
    ASSERT_EQ(2, ard.GetRecordCount());
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetData(statement, 4, SQL_ARD_TYPE, &value, 0, &indicator));
    EXPECT_EQ(4, ard.GetRecordCount());
    EXPECT_EQ(4, value) << "an unbound record converts with the column's default C type";
    // The integer target ignores the buffer length of 0 passed above; the indicator still reports
    // the size of the value.
    EXPECT_EQ(static_cast<SQLLEN>(sizeof value), indicator);
}

// The column facts SQLGetData keeps between calls belong to one result: the next result on the statement
// brings its own column count, types and piecewise reading.
TEST_F(ColumnDataTest, ANewResultBringsItsOwnColumns) {
    // Reading from this one-column result first makes the statement keep its column facts, which
    // would be wrong for the result installed next.
    Install({TrinoColumn("n", "integer", 10)}, {{"7"}});
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    SQLINTEGER number = 0;
    SQLLEN indicator = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetData(statement, 1, SQL_C_DEFAULT, &number, 0, &indicator));
    EXPECT_EQ(7, number);
    // Column 2 does not exist yet; the same number is read successfully at the end, once the
    // second result is in place.
    EXPECT_EQ(SQL_ERROR, SQLGetData(statement, 2, SQL_C_DEFAULT, &number, 0, &indicator));
    EXPECT_EQ("07009", OnlyState());

    Install({TrinoColumn("s", "varchar", 2147483647), TrinoColumn("n", "integer", 10)}, {{"abcdef", "9"}});
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(statement));
    char bytes[4];
    // Binary data has no terminator, so all four bytes are filled. Six bytes are available at
    // first and two remain for the next call.
    ASSERT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetData(statement, 1, SQL_C_BINARY, bytes, sizeof bytes, &indicator));
    EXPECT_EQ("01004", OnlyState());
    EXPECT_EQ("abcd", std::string(bytes, sizeof bytes));
    EXPECT_EQ(6, indicator);
    ASSERT_EQ(SQL_SUCCESS, SQLGetData(statement, 1, SQL_C_BINARY, bytes, sizeof bytes, &indicator))
        << "a text column is read in pieces whatever the C type";
    EXPECT_EQ("ef", std::string(bytes, 2));
    EXPECT_EQ(2, indicator);
    EXPECT_EQ(SQL_NO_DATA, SQLGetData(statement, 1, SQL_C_BINARY, bytes, sizeof bytes, &indicator));
    // Still the first result's variable: column 2 is now an integer, and the default C type
    // follows the new column.
    ASSERT_EQ(SQL_SUCCESS, SQLGetData(statement, 2, SQL_C_DEFAULT, &number, 0, &indicator));
    EXPECT_EQ(9, number);
}

class DescribeTest : public StatementResultTest {};

TEST_F(DescribeTest, DescribeColReportsTheImplementationRowDescriptor) {
    // No rows and no fetch: describing needs only the columns. The decimal has distinct precision
    // and scale, 12 and 2, so swapped outputs would be noticed.
    Install({TrinoColumn("amount", "decimal(12,2)", 12, 2), TrinoColumn("label", "varchar(10)", 10)}, {});
    SQLCHAR name[16] = {};
    SQLSMALLINT name_length = 0;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    ASSERT_EQ(SQL_SUCCESS,
              SQLDescribeCol(statement, 1, name, sizeof name, &name_length, &type, &size, &digits, &nullable));
    EXPECT_EQ("amount", std::string(reinterpret_cast<char*>(name)));
    EXPECT_EQ(6, name_length);
    EXPECT_EQ(SQL_DECIMAL, type);
    EXPECT_EQ(12u, size);
    EXPECT_EQ(2, digits);
    EXPECT_EQ(SQL_NULLABLE_UNKNOWN, nullable);

    // Room for three characters and a terminator, which cuts "label" to "lab".
    SQLWCHAR wide[4] = {};
    ASSERT_EQ(SQL_SUCCESS_WITH_INFO,
              SQLDescribeColW(statement, 2, wide, 4, &name_length, &type, &size, nullptr, nullptr));
    EXPECT_EQ("01004", OnlyState());
    EXPECT_EQ(std::u16string(u"lab"), std::u16string(reinterpret_cast<const char16_t*>(wide)));
    EXPECT_EQ(5, name_length) << "in characters, the whole name";
    EXPECT_EQ(SQL_VARCHAR, type) << "the other outputs are written before the name is cut";
    EXPECT_EQ(10u, size);

    // Column 0 passes the range check and reads record 0, which holds defaults here. Column 3,
    // past the two described, gives SQL_NO_DATA further down.
    ASSERT_EQ(SQL_SUCCESS,
              SQLDescribeCol(statement, 0, name, sizeof name, &name_length, &type, &size, nullptr, nullptr));
    EXPECT_EQ(SQL_C_DEFAULT, type) << "column 0 reads the default record";
    EXPECT_EQ(0u, size);
    EXPECT_EQ(0, name_length);
    EXPECT_EQ(SQL_NO_DATA,
              SQLDescribeCol(statement, 3, name, sizeof name, &name_length, &type, &size, nullptr, nullptr));
}

TEST_F(DescribeTest, AResultWithoutColumnsIsNotDescribed) {
    // Starts at 5 so that the 0 written for an update count can be told from a variable left
    // alone.
    SQLSMALLINT count = 5;
    EXPECT_EQ(SQL_ERROR, SQLNumResultCols(statement, &count));
    EXPECT_TRUE(Diagnostics().empty()) << "nothing prepared";
    InstallUpdateCount(2);
    ASSERT_EQ(SQL_SUCCESS, SQLNumResultCols(statement, &count));
    EXPECT_EQ(0, count);
    SQLSMALLINT type = 0;
    // An update count has no columns to describe: the call fails, and the empty diagnostics show
    // that no record comes with the error.
    EXPECT_EQ(SQL_ERROR, SQLDescribeCol(statement, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr));
    EXPECT_TRUE(Diagnostics().empty());
}

// Reads one text attribute and two numeric ones, then asks for a column past the end under both
// ODBC versions.
TEST_F(DescribeTest, ColAttributeReadsIrdFieldsAndRefusesColumnsBeyondTheCount) {
    Install({TrinoColumn("n", "integer", 10), TrinoColumn("s", "varchar", 2147483647)}, {});
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLNumResultCols(statement, &count));
    EXPECT_EQ(2, count);

    char text[32] = {};
    SQLSMALLINT length = 0;
    SQLLEN number = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLColAttribute(statement, 2, SQL_DESC_TYPE_NAME, text, sizeof text, &length, nullptr));
    // The type name is the driver's own, not the "varchar" given for the column.
    EXPECT_EQ("string", std::string(text));
    ASSERT_EQ(SQL_SUCCESS, SQLColAttribute(statement, 1, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &number));
    // Ten digits and a sign.
    EXPECT_EQ(11, number);
    ASSERT_EQ(SQL_SUCCESS, SQLColAttribute(statement, 1, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &number));
    EXPECT_EQ(SQL_FALSE, number);

    EXPECT_EQ(SQL_ERROR, SQLColAttribute(statement, 3, SQL_DESC_TYPE, nullptr, 0, nullptr, &number));
    EXPECT_EQ("07009", OnlyState());
    // Only the version changes between the two refused calls, so it alone accounts for the
    // different SQLSTATE.
    Settings().SetOdbcVersion(SQL_OV_ODBC2);
    EXPECT_EQ(SQL_ERROR, SQLColAttribute(statement, 3, SQL_DESC_TYPE, nullptr, 0, nullptr, &number));
    EXPECT_EQ("S1002", OnlyState()) << "the ODBC 2 name of the state";
}

// Describing a prepared statement needs a query to the engine. Three different describing calls
// are made here, and they must share a single one.
TEST(DescribePrepared, DescribingCallsRunOneDescribingQueryBetweenPreparations) {
    SQLHENV environment = SQL_NULL_HANDLE;
    SQLHDBC connection_handle = SQL_NULL_HANDLE;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment));
    ASSERT_EQ(SQL_SUCCESS,
              SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection_handle));
    Connection& connection = **HandleRegistry::Instance().GetConnection(connection_handle);
    // The engine is set by hand, as this connection is allocated but never connected.
    connection.GetSettings().SetResolvedEngine(EngineKind::kTrino);
    testing_support::ScriptedQueryService service;
    testing_support::ScriptedExecution described;
    described.columns = {TrinoColumn("n", "integer", 10), TrinoColumn("s", "varchar", 2147483647)};
    // Only one execution is scripted, matching the single query the test expects.
    service.Script(described);
    auto statement = std::make_unique<Statement>(connection, nullptr, &service, &service);
    const SQLHSTMT handle = statement->GetHandle();

    SQLCHAR text[] = "SELECT n, s FROM t";
    ASSERT_EQ(SQL_SUCCESS, SQLPrepare(handle, text, SQL_NTS));
    SQLCHAR name[8] = {};
    SQLSMALLINT type = 0;
    // The first describing call after SQLPrepare, and so the one that sends the query; the
    // statement is never executed. The two calls that follow are answered from the columns already
    // described.
    ASSERT_EQ(SQL_SUCCESS, SQLDescribeCol(handle, 2, name, sizeof name, nullptr, &type, nullptr, nullptr, nullptr));
    EXPECT_EQ("s", std::string(reinterpret_cast<char*>(name)));
    EXPECT_EQ(SQL_VARCHAR, type);
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLNumResultCols(handle, &count));
    EXPECT_EQ(2, count);
    SQLLEN size = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLColAttribute(handle, 1, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &size));
    EXPECT_EQ(11, size);
    const auto received = service.Received();
    ASSERT_EQ(1u, received.size()) << "one describing query serves every describing call";
    // The query asked for the description alone, not for rows.
    EXPECT_TRUE(received[0].metadata_only);

    // The statement was built on the connection, so it has to go before that handle is freed, and
    // the connection in turn before its environment.
    statement.reset();
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, connection_handle));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, environment));
}

}  // namespace
