/*
 * Exercises parameter binding, execution and the data-at-execution exchange through the ODBC
 * functions, with a scripted service in place of a real engine. The fixture builds an environment,
 * a connection and a statement, and sets the engine directly in the connection's settings. A test
 * prepares a text, binds values, may script the outcome of the next execution, runs it, and then
 * compares the literals the service received or the first diagnostic record. The service belongs
 * to the fixture and keeps its record of executions when a test renews the statement.
 */
#include "src/lib/odbc_handles/statement.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>
#include <functional>
#include <memory>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "src/lib/core/sql_exception.h"
#include "src/lib/engine/engine_profile.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/odbc_handles/handle_registry.h"
#include "src/lib/testing/odbc_test_support.h"
#include "src/lib/testing/scripted_query_service.h"

namespace {

using testing_support::DiagnosticText;
using testing_support::ReadDiagnostics;
using testing_support::ScriptedExecution;
using testing_support::ScriptedQueryService;

ScriptedExecution Inserted(int64_t rows) {
    ScriptedExecution execution;
    execution.affected_rows = rows;
    return execution;
}

// A statement whose query service is scripted, reached through the ODBC functions by its handle.
class StatementParameters : public ::testing::Test {
protected:
    // The ODBC version has to be set before a connection can be allocated on the environment. The
    // registry then gives the Connection behind the handle; the pointer is borrowed, and the
    // object goes away with SQLFreeHandle in TearDown.
    void SetUp() override {
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_));
        ASSERT_EQ(SQL_SUCCESS,
                  SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, environment_, &connection_handle_));
        connection_ = *HandleRegistry::Instance().GetConnection(connection_handle_);
        UseEngine(EngineKind::kTrino);
        RenewStatement();
    }
    void TearDown() override {
        // The statement was built on the connection, so it has to be destroyed before the
        // connection's handle is freed, and the connection before its environment.
        statement_.reset();
        EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, connection_handle_));
        EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, environment_));
    }

    // Writes the engine straight into the settings, with no server asked. Literals are rendered in
    // the dialect of this engine, so a test that switches it also changes the form of what is
    // sent.
    void UseEngine(EngineKind kind) { connection_->GetSettings().SetResolvedEngine(kind); }

    // A new statement in place of the current one, with descriptors of its own: a case of a table starts
    // from nothing the cases before it wrote.
    void RenewStatement() {
        // The old statement is destroyed first; assigning alone would build the new one while the
        // old one still existed. The handle changes too, so descriptor handles fetched earlier
        // must be fetched again.
        statement_.reset();
        statement_ = std::make_unique<Statement>(*connection_, nullptr, &service, &service);
        handle = statement_->GetHandle();
    }

    SQLRETURN Prepare(const std::string& text) {
        // SQLPrepare takes a non-const pointer for historical C reasons of its interface, hence
        // the cast; SQL_NTS makes it measure the text up to its terminating zero.
        return SQLPrepare(handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS);
    }
    SQLRETURN ExecDirect(const std::string& text) {
        return SQLExecDirect(handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS);
    }
    // The buffer length is 0, so the length of the text comes from the indicator: SQL_NTS, a byte
    // count, SQL_NULL_DATA or a request for data at execution.
    SQLRETURN BindText(SQLUSMALLINT number, void* value, SQLLEN* indicator, SQLSMALLINT c_type = SQL_C_CHAR) {
        return SQLBindParameter(handle, number, SQL_PARAM_INPUT, c_type, SQL_VARCHAR, 100, 0, value, 0, indicator);
    }
    SQLRETURN BindInteger(SQLUSMALLINT number, int32_t* value, SQLLEN* indicator) {
        return SQLBindParameter(handle, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, value, 0, indicator);
    }

    std::vector<DiagnosticText> Diagnostics() const { return ReadDiagnostics(SQL_HANDLE_STMT, handle); }
    // Joins the first record's state and message, as in "HY010 Function sequence error", and gives
    // an empty string when there is no record. Further records are left out.
    std::string State() const {
        const auto records = Diagnostics();
        return records.empty() ? std::string() : records.front().sql_state + " " + records.front().message;
    }
    // The execution parameters of the last execution the service received.
    std::vector<std::string> LastSent() const {
        // An empty result can mean that nothing was executed or that the execution had no
        // parameters; ExecutionCount tells the two apart.
        const auto received = service.Received();
        return received.empty() ? std::vector<std::string>{} : received.back().execution_parameters;
    }
    std::size_t ExecutionCount() const { return service.Received().size(); }

    // T must have the width of the field, since the driver writes through a pointer to it. Record
    // 0 reaches header fields such as SQL_DESC_COUNT. A failed call is reported without stopping
    // the test, and the value then stays zero-initialised.
    template <typename T>
    T DescField(SQLINTEGER attribute, SQLSMALLINT record, SQLSMALLINT field) {
        SQLHDESC descriptor = SQL_NULL_HANDLE;
        EXPECT_EQ(SQL_SUCCESS, SQLGetStmtAttr(handle, attribute, &descriptor, 0, nullptr));
        T value{};
        EXPECT_EQ(SQL_SUCCESS, SQLGetDescField(descriptor, record, field, &value, sizeof value, nullptr));
        return value;
    }

    // Goes around SQLSetDescField, so a test can put a record into a state that field-by-field
    // calls may not produce.
    DescriptorRecord& ApplicationParameterRecord(SQLSMALLINT number) {
        return statement_->GetDescriptor(Descriptor::Kind::kApplicationParameter).GetRecord(number);
    }

    // Declared before statement_, which holds its address, so it is also destroyed after it.
    ScriptedQueryService service;
    SQLHSTMT handle = SQL_NULL_HANDLE;

private:
    SQLHENV environment_ = SQL_NULL_HANDLE;
    SQLHDBC connection_handle_ = SQL_NULL_HANDLE;
    Connection* connection_ = nullptr;
    std::unique_ptr<Statement> statement_;
};

TEST_F(StatementParameters, BindingWritesBothDescriptorsAndResolvesTheDefaultCType) {
    int32_t value = 0;
    EXPECT_EQ(SQL_ERROR, BindInteger(0, &value, nullptr));
    EXPECT_TRUE(Diagnostics().empty());

    // Parameter 2 is bound while 1 has no binding. The count becomes 2, because it is the highest
    // record number and not the number of bindings.
    ASSERT_EQ(SQL_SUCCESS,
              SQLBindParameter(handle, 2, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_INTEGER, 0, 0, &value, 0, nullptr));
    // SQL_C_DEFAULT is not stored: the APD holds the C type resolved from SQL_INTEGER, and the IPD
    // holds the SQL type itself.
    EXPECT_EQ(SQL_C_SLONG, DescField<SQLSMALLINT>(SQL_ATTR_APP_PARAM_DESC, 2, SQL_DESC_CONCISE_TYPE));
    EXPECT_EQ(SQL_INTEGER, DescField<SQLSMALLINT>(SQL_ATTR_IMP_PARAM_DESC, 2, SQL_DESC_CONCISE_TYPE));
    EXPECT_EQ(2, DescField<SQLSMALLINT>(SQL_ATTR_APP_PARAM_DESC, 0, SQL_DESC_COUNT));

    EXPECT_EQ(SQL_ERROR,
              SQLBindParameter(handle, 3, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_LONGVARBINARY, 0, 0, &value, 0, nullptr));
    EXPECT_EQ("HY000 Unknown sql data type!", State());
    // The default C type is looked up after both records have been fetched, so the failed binding
    // still leaves record 3 behind.
    EXPECT_EQ(3, DescField<SQLSMALLINT>(SQL_ATTR_IMP_PARAM_DESC, 0, SQL_DESC_COUNT));

    // Descriptor record numbers are 16 bits wide: a larger parameter number has no record to bind.
    EXPECT_EQ(SQL_ERROR, BindInteger(40000, &value, nullptr));
    EXPECT_EQ("07009 Invalid descriptor index", State());
    // The count is still 3: the number was refused before any record was fetched for it.
    EXPECT_EQ(3, DescField<SQLSMALLINT>(SQL_ATTR_APP_PARAM_DESC, 0, SQL_DESC_COUNT));
}

TEST_F(StatementParameters, CountAndDescriptionOfParameters) {
    SQLSMALLINT count = -1;
    EXPECT_EQ(SQL_ERROR, SQLNumParams(handle, &count));
    EXPECT_TRUE(Diagnostics().empty());
    EXPECT_EQ(SQL_ERROR, SQLDescribeParam(handle, 1, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ("HY010 Function sequence error", State());

    ASSERT_EQ(SQL_SUCCESS, Prepare("SELECT ? + ? + ?"));
    EXPECT_EQ(SQL_SUCCESS, SQLNumParams(handle, &count));
    EXPECT_EQ(3, count);
    EXPECT_EQ(SQL_SUCCESS, SQLNumParams(handle, nullptr));
    int32_t value = 0;
    // Binding past the three markers creates IPD records up to 5, and SQLNumParams counts those
    // records.
    ASSERT_EQ(SQL_SUCCESS, BindInteger(5, &value, nullptr));
    EXPECT_EQ(SQL_SUCCESS, SQLNumParams(handle, &count));
    EXPECT_EQ(5, count);

    SQLSMALLINT type = -1;
    EXPECT_EQ(SQL_ERROR, SQLDescribeParam(handle, 1, &type, nullptr, nullptr, nullptr));
    EXPECT_EQ("HYC00 Optional feature not implemented", State());
    // The refusal comes as an exception before anything is written, so the output argument keeps
    // its value.
    EXPECT_EQ(-1, type);
    EXPECT_EQ(SQL_ERROR, SQLDescribeParam(handle, 3, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ("HYC00 Optional feature not implemented", State());
    // 0 lies below the range and 4 above it. 5 has a bound record but no marker, which shows that
    // the range comes from the text and not from the descriptor.
    for (SQLUSMALLINT number : {0, 4, 5}) {
        EXPECT_EQ(SQL_ERROR, SQLDescribeParam(handle, number, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ("07009 Invalid descriptor index", State()) << number;
    }
}

TEST_F(StatementParameters, BoundValuesTravelAsLiteralsBesideTheText) {
    ASSERT_EQ(SQL_SUCCESS, Prepare("INSERT INTO t VALUES (?, ?, ?)"));
    char text[] = "it's";
    SQLLEN nts = SQL_NTS;
    int32_t number = 12;
    // With SQL_NULL_DATA the value pointer is not needed, so the third parameter can be bound to a
    // null pointer.
    SQLLEN null_data = SQL_NULL_DATA;
    ASSERT_EQ(SQL_SUCCESS, BindText(1, text, &nts));
    ASSERT_EQ(SQL_SUCCESS, BindInteger(2, &number, nullptr));
    ASSERT_EQ(SQL_SUCCESS, BindText(3, nullptr, &null_data));
    service.Script(Inserted(1));
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(handle));
    // The text keeps its markers; the literals travel in a separate list, with the apostrophe of
    // the first one doubled.
    EXPECT_EQ(service.Received().back().query, "INSERT INTO t VALUES (?, ?, ?)");
    EXPECT_EQ(LastSent(), (std::vector<std::string>{"'it''s'", "12", "NULL"}));

    // Changed with no new binding: the descriptors hold the variable's address, so the next
    // execution reads 13.
    number = 13;
    service.Script(Inserted(1));
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(handle));
    EXPECT_EQ(LastSent(), (std::vector<std::string>{"'it''s'", "13", "NULL"}));

    // A null pointer is refused here because the indicator promises a terminated string. Binding
    // succeeds, and the error appears only when the execution reads the value.
    ASSERT_EQ(SQL_SUCCESS, BindText(1, nullptr, &nts));
    EXPECT_EQ(SQL_ERROR, SQLExecute(handle));
    EXPECT_EQ("HY009 Invalid use of null pointer", State());
}

TEST_F(StatementParameters, ParameterBindOffsetMovesTheBoundPointers) {
    ASSERT_EQ(SQL_SUCCESS, Prepare("SELECT ?, ?"));
    // Values and indicators sit side by side in one row, so a single byte offset moves all the
    // bound pointers from one row to the next.
    struct Row {
        int32_t number;
        SQLLEN indicator;
        char text[8];
        SQLLEN text_length;
    };
    Row rows[2] = {{1, 0, "one", SQL_NTS}, {2, SQL_NULL_DATA, "two", SQL_NTS}};
    ASSERT_EQ(SQL_SUCCESS, BindInteger(1, &rows[0].number, &rows[0].indicator));
    ASSERT_EQ(SQL_SUCCESS, BindText(2, rows[0].text, &rows[0].text_length));
    // The offset is in bytes. Adding sizeof(Row) to the addresses bound in rows[0] lands on the
    // same fields of rows[1], whose indicator makes the number NULL.
    SQLLEN offset = sizeof(Row);
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(handle, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(handle));
    EXPECT_EQ(LastSent(), (std::vector<std::string>{"NULL", "'two'"}));
    // The attribute holds the address of the offset, which is read at each execution, so changing
    // the variable is enough to return to the first row.
    offset = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(handle));
    EXPECT_EQ(LastSent(), (std::vector<std::string>{"1", "'one'"}));
}

TEST_F(StatementParameters, MissingOrUnboundRecordsFailTheExecution) {
    ASSERT_EQ(SQL_SUCCESS, Prepare("SELECT ?, ?, ?"));
    int32_t value = 1;
    ASSERT_EQ(SQL_SUCCESS, BindInteger(1, &value, nullptr));
    // Only record 1 exists for three markers, so the execution stops at a record that is not
    // there.
    EXPECT_EQ(SQL_ERROR, SQLExecute(handle));
    EXPECT_EQ("07002 Expected descriptor record does not exist during query execution.", State());
    // Binding 3 also brings record 2 into being, but with nothing bound to it. The state is still
    // 07002, with the message for an unbound record.
    ASSERT_EQ(SQL_SUCCESS, BindInteger(3, &value, nullptr));
    EXPECT_EQ(SQL_ERROR, SQLExecute(handle));
    EXPECT_EQ("07002 COUNT field incorrect.", State());
    ASSERT_EQ(SQL_SUCCESS, BindInteger(2, &value, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(handle));
    EXPECT_EQ(LastSent(), (std::vector<std::string>{"1", "1", "1"}));

    // SQL_RESET_PARAMS drops the bindings; binding again runs with the new values.
    ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(handle, SQL_RESET_PARAMS));
    EXPECT_EQ(SQL_ERROR, SQLExecute(handle));
    EXPECT_EQ("07002 Expected descriptor record does not exist during query execution.", State());
    int32_t other = 2;
    for (SQLUSMALLINT number = 1; number <= 3; ++number) ASSERT_EQ(SQL_SUCCESS, BindInteger(number, &other, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(handle));
    EXPECT_EQ(LastSent(), (std::vector<std::string>{"2", "2", "2"}));
    // The three refused executions never reached the service; only the two complete ones count.
    EXPECT_EQ(2u, ExecutionCount());
}

TEST_F(StatementParameters, ConversionWarningsAndTheMarkerOrderOfTheTranslatedText) {
    ASSERT_EQ(SQL_SUCCESS, Prepare("SELECT ?"));
    // The last member is the fraction in nanoseconds, so this is 03:04:05 exactly.
    SQL_TIMESTAMP_STRUCT timestamp{2024, 1, 2, 3, 4, 5, 0};
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(handle, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE, 0, 0,
                                            &timestamp, 0, nullptr));
    // A date column cannot keep 03:04:05. The time is cut off with warning 01S07, and the
    // execution still goes ahead with the date.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLExecute(handle));
    EXPECT_EQ("01S07", State().substr(0, 5));
    EXPECT_EQ(LastSent(), std::vector<std::string>{"DATE '2024-01-02'"});

    // The translated text takes its markers in another order than the application wrote them.
    UseEngine(EngineKind::kDuckDb);
    ASSERT_EQ(SQL_SUCCESS, Prepare("SELECT {fn TIMESTAMPADD(SQL_TSI_DAY, ?, ?)}"));
    int32_t days = 3;
    ASSERT_EQ(SQL_SUCCESS, BindInteger(1, &days, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(handle, 2, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 0, 0,
                                            &timestamp, 0, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(handle));
    // The application's order is days, then timestamp, and the literals arrive as timestamp, then
    // days: the effect of a marker map of {1, 0}.
    const std::vector<std::string> sent = LastSent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("3", sent[1]);
    // Looks only for the date and time, so the test does not depend on how the dialect wraps them.
    EXPECT_NE(std::string::npos, sent[0].find("2024-01-02 03:04:05")) << sent[0];
}

TEST_F(StatementParameters, DataAtExecutionExchange) {
    ASSERT_EQ(SQL_SUCCESS, Prepare("INSERT INTO t VALUES (?, ?, ?)"));
    char first[8] = {};
    int32_t middle = 5;
    int32_t third = 0;
    // Both ways of asking for data at execution are used: SQL_LEN_DATA_AT_EXEC(0) gives -100 and
    // SQL_DATA_AT_EXEC is -2.
    SQLLEN first_length = SQL_LEN_DATA_AT_EXEC(0);
    SQLLEN third_length = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQL_SUCCESS, BindText(1, first, &first_length));
    ASSERT_EQ(SQL_SUCCESS, BindInteger(2, &middle, nullptr));
    ASSERT_EQ(SQL_SUCCESS, BindInteger(3, &third, &third_length));

    // No SQLParamData has named a parameter yet, so there is nothing to feed.
    EXPECT_EQ(SQL_ERROR, SQLPutData(handle, const_cast<char*>("x"), 1));
    EXPECT_EQ("HY010 Function sequence error", State());

    EXPECT_EQ(SQL_NEED_DATA, SQLExecute(handle));
    EXPECT_EQ(0u, ExecutionCount());
    SQLPOINTER token = nullptr;
    EXPECT_EQ(SQL_NEED_DATA, SQLParamData(handle, &token));
    // The token is the value pointer given at binding, by which the application recognises the
    // parameter.
    EXPECT_EQ(token, first);
    // No data came for the first parameter, so the search finds index 0 again, equal to the
    // current one. The refusal leaves the exchange in place, and the pieces below are accepted.
    EXPECT_EQ(SQL_ERROR, SQLParamData(handle, &token));
    EXPECT_EQ("HY010 Function sequence error", State());
    EXPECT_EQ(SQL_SUCCESS, SQLPutData(handle, const_cast<char*>("abc"), 3));
    EXPECT_EQ(SQL_SUCCESS, SQLPutData(handle, const_cast<char*>("def"), 3));
    // The second parameter has an ordinary value in memory, so the search goes from index 0
    // straight to index 2.
    EXPECT_EQ(SQL_NEED_DATA, SQLParamData(handle, &token));
    EXPECT_EQ(token, &third);
    int32_t value = 77;
    EXPECT_EQ(SQL_SUCCESS, SQLPutData(handle, &value, sizeof value));
    // An integer has to arrive whole in one piece. The second one is refused and the 77 already
    // received is kept.
    EXPECT_EQ(SQL_ERROR, SQLPutData(handle, &value, sizeof value));
    EXPECT_EQ("HY019 Non-character and non-binary data sent in pieces.", State());
    // Scripted only now, because the SQLParamData that finds no parameter left is the call that
    // runs the query.
    service.Script(Inserted(1));
    EXPECT_EQ(SQL_SUCCESS, SQLParamData(handle, &token));
    EXPECT_EQ(LastSent(), (std::vector<std::string>{"'abcdef'", "5", "77"}));

    // A second execution asks for the values again instead of sending the previous ones.
    EXPECT_EQ(SQL_NEED_DATA, SQLExecute(handle));
    EXPECT_EQ(1u, ExecutionCount());
    EXPECT_EQ(SQL_NEED_DATA, SQLParamData(handle, &token));
    // The length alone makes the value NULL. It is then complete, and a later piece cannot be
    // joined to it.
    EXPECT_EQ(SQL_SUCCESS, SQLPutData(handle, nullptr, SQL_NULL_DATA));
    EXPECT_EQ(SQL_ERROR, SQLPutData(handle, const_cast<char*>("z"), 1));
    EXPECT_EQ("HY020 Attempt to concatenate a null value.", State());
    EXPECT_EQ(SQL_NEED_DATA, SQLParamData(handle, &token));
    EXPECT_EQ(SQL_SUCCESS, SQLPutData(handle, nullptr, SQL_DEFAULT_PARAM));
    service.Script(Inserted(1));
    EXPECT_EQ(SQL_SUCCESS, SQLParamData(handle, nullptr));
    // Neither 'abcdef' nor 77 from the first execution is left; only the parameter bound in memory
    // repeats its value.
    EXPECT_EQ(LastSent(), (std::vector<std::string>{"NULL", "5", "0"}));
}

TEST_F(StatementParameters, DataAtExecutionWithExecDirectAndWidePieces) {
    char16_t buffer[4] = {};
    SQLLEN at_exec = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQL_SUCCESS,
              SQLBindParameter(handle, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 100, 0, buffer, 0, &at_exec));
    EXPECT_EQ(SQL_NEED_DATA, ExecDirect("SELECT ?"));
    SQLPOINTER token = nullptr;
    EXPECT_EQ(SQL_NEED_DATA, SQLParamData(handle, &token));
    EXPECT_EQ(token, buffer);
    // "a😀": the surrogate pair of U+1F600 is split across the pieces, in the middle of a unit.
    const std::u16string text = u"a\U0001F600";
    // SQLPutData counts bytes, not characters. The text is three UTF-16 units, so 6 bytes, sent as
    // 3, 2 and 1.
    char* bytes = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
    EXPECT_EQ(SQL_SUCCESS, SQLPutData(handle, bytes, 3));
    EXPECT_EQ(SQL_SUCCESS, SQLPutData(handle, bytes + 3, 2));
    // Five bytes have arrived and the last unit has only half of its two. The value is refused as
    // incomplete, but the parameter stays current, so the missing byte can still follow.
    EXPECT_EQ(SQL_ERROR, SQLParamData(handle, &token));
    EXPECT_EQ("HY090 Invalid string or buffer length", State());
    EXPECT_EQ(SQL_SUCCESS, SQLPutData(handle, bytes + 5, 1));
    EXPECT_EQ(SQL_SUCCESS, SQLParamData(handle, &token));
    // The two surrogates have been joined again into one character, four bytes long in UTF-8.
    EXPECT_EQ(LastSent(), std::vector<std::string>{"'a\xf0\x9f\x98\x80'"});
}

TEST_F(StatementParameters, ExchangeRefusals) {
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQL_SUCCESS, Prepare("SELECT 1"));
    // The text has no markers, so both calls of the exchange are out of sequence.
    EXPECT_EQ(SQL_ERROR, SQLParamData(handle, &token));
    EXPECT_EQ("HY010 Function sequence error", State());
    EXPECT_EQ(SQL_ERROR, SQLPutData(handle, const_cast<char*>("x"), 1));
    EXPECT_EQ("HY010 Function sequence error", State());

    // An incomplete datetime record fails the execution before any data is asked for.
    ASSERT_EQ(SQL_SUCCESS, Prepare("SELECT ?, ?"));
    char buffer[4] = {};
    SQLLEN at_exec = SQL_DATA_AT_EXEC;
    int32_t value = 0;
    ASSERT_EQ(SQL_SUCCESS, BindText(1, buffer, &at_exec));
    ASSERT_EQ(SQL_SUCCESS, BindInteger(2, &value, nullptr));
    // SQL_DATETIME is only the verbose type and needs a concise type to say which datetime it is.
    // Clearing that field directly leaves a record that names no convertible type.
    InternalAttributes& fields = ApplicationParameterRecord(1).fields;
    fields.Set(SQL_DESC_TYPE, SQLSMALLINT{SQL_DATETIME});
    fields.Set(SQL_DESC_CONCISE_TYPE, SQLSMALLINT{0});
    // The answer is SQL_ERROR and not SQL_NEED_DATA, although the first parameter asks for its
    // data at execution.
    EXPECT_EQ(SQL_ERROR, SQLExecute(handle));
    EXPECT_EQ("07006 Data conversion not supported.", State());

    // Pieces the driver cannot take are refused and the exchange goes on.
    ASSERT_EQ(SQL_SUCCESS, BindText(1, buffer, &at_exec));
    EXPECT_EQ(SQL_NEED_DATA, SQLExecute(handle));
    EXPECT_EQ(SQL_NEED_DATA, SQLParamData(handle, &token));
    // SQL_NO_TOTAL is a negative length that says nothing about the size of the piece, so it
    // cannot be used here.
    EXPECT_EQ(SQL_ERROR, SQLPutData(handle, buffer, SQL_NO_TOTAL));
    EXPECT_EQ("HY090 Invalid string or buffer length", State());
    EXPECT_EQ(SQL_ERROR, SQLPutData(handle, nullptr, 4));
    EXPECT_EQ("HY009 Invalid use of null pointer", State());
    // A null pointer is accepted with length 0. It counts as a piece, so the parameter becomes an
    // empty string and not NULL.
    EXPECT_EQ(SQL_SUCCESS, SQLPutData(handle, nullptr, 0));
    EXPECT_EQ(SQL_SUCCESS, SQLParamData(handle, &token));
    EXPECT_EQ(LastSent(), (std::vector<std::string>{"''", "0"}));

    // A new text ends the exchange: SQLPutData has no parameter to feed.
    EXPECT_EQ(SQL_NEED_DATA, SQLExecute(handle));
    EXPECT_EQ(SQL_NEED_DATA, SQLParamData(handle, &token));
    // Prepared in the middle of an exchange, after a parameter was named and before it got data.
    ASSERT_EQ(SQL_SUCCESS, Prepare("SELECT ?, ?"));
    EXPECT_EQ(SQL_ERROR, SQLPutData(handle, const_cast<char*>("x"), 1));
    EXPECT_EQ("HY010 Function sequence error", State());
}

// SQL_ATTR_PARAMS_PROCESSED_PTR and SQL_ATTR_PARAM_STATUS_PTR report the execution's one parameter set: how
// it ended, whether the execution failed in the parameters, at the service, or succeeded with a warning.
TEST_F(StatementParameters, AnExecutionReportsItsParameterSetThroughTheStatusPointers) {
    // 99 is neither a count nor a status expected below, so a value that was never written shows
    // up.
    SQLULEN processed = 99;
    SQLUSMALLINT status = 99;
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(handle, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(handle, SQL_ATTR_PARAM_STATUS_PTR, &status, 0));
    ASSERT_EQ(SQL_SUCCESS, Prepare("SELECT ?"));
    int32_t value = 7;
    SQLLEN at_exec = SQL_DATA_AT_EXEC;
    SQL_TIMESTAMP_STRUCT timestamp{2024, 1, 2, 3, 4, 5, 0};
    ScriptedExecution refused;
    // Holds an exception for the service to raise when the query reaches it, so this failure
    // happens after the parameters were accepted.
    refused.failure = std::make_exception_ptr(SqlException("Query failed", "HY000", SQL_ERROR, 0));

    // Each case binds the parameter again and runs it. The answer is the return code of the call
    // that ends the execution, and the status is what the parameter set must show afterwards.
    struct Case {
        const char* name;
        std::function<SQLRETURN()> run;
        SQLRETURN answer;
        SQLUSMALLINT status;
    };
    const Case cases[] = {
        {"success", [&] { return BindInteger(1, &value, nullptr) == SQL_SUCCESS ? SQLExecute(handle) : -9; },
         SQL_SUCCESS, SQL_PARAM_SUCCESS},
        {"conversion warning",
         [&] {
             SQLBindParameter(handle, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE, 0, 0, &timestamp, 0,
                              nullptr);
             return SQLExecute(handle);
         },
         SQL_SUCCESS_WITH_INFO, SQL_PARAM_SUCCESS_WITH_INFO},
        {"value refused", [&] { return BindText(1, nullptr, nullptr) == SQL_SUCCESS ? SQLExecute(handle) : -9; },
         SQL_ERROR, SQL_PARAM_ERROR},
        {"service failure",
         [&] {
             service.Script(refused);
             return BindInteger(1, &value, nullptr) == SQL_SUCCESS ? SQLExecute(handle) : -9;
         },
         SQL_ERROR, SQL_PARAM_ERROR},
        {"data at execution, after the last SQLParamData",
         [&] {
             BindInteger(1, &value, &at_exec);
             // While data is still being asked for, the set is not finished and the count must
             // remain 0.
             if (SQLExecute(handle) != SQL_NEED_DATA || processed != 0) return SQLRETURN{-9};
             SQLPOINTER token = nullptr;
             if (SQLParamData(handle, &token) != SQL_NEED_DATA) return SQLRETURN{-9};
             SQLPutData(handle, &value, sizeof value);
             // This call submits the query, so its answer, not that of SQLExecute, belongs to the
             // parameter set.
             return SQLParamData(handle, &token);
         },
         SQL_SUCCESS, SQL_PARAM_SUCCESS},
    };
    for (const Case& test : cases) {
        // Starts from 0 and not from 99 because the data-at-execution case checks that SQLExecute
        // has not touched the count.
        processed = 0;
        status = 99;
        EXPECT_EQ(test.answer, test.run()) << test.name << ": " << State();
        // A set that failed also counts as processed; only its status tells the outcomes apart.
        EXPECT_EQ(1u, processed) << test.name;
        EXPECT_EQ(test.status, status) << test.name;
        // Closes the cursor a successful case may have left open, which would stand in the way of
        // the next execution. The return code is ignored because a failed case has none to close.
        SQLCloseCursor(handle);
    }

    // The status array may be a field of a packed record, at any address.
    alignas(SQLUSMALLINT) unsigned char packed[1 + sizeof(SQLUSMALLINT)] = {};
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(handle, SQL_ATTR_PARAM_STATUS_PTR, packed + 1, 0));
    ASSERT_EQ(SQL_SUCCESS, BindInteger(1, &value, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(handle)) << State();
    SQLUSMALLINT packed_status = 99;
    // Copied out byte by byte, since reading through a misaligned SQLUSMALLINT pointer is
    // undefined.
    std::memcpy(&packed_status, packed + 1, sizeof packed_status);
    EXPECT_EQ(SQL_PARAM_SUCCESS, packed_status);
}

// A parameter reached by SQLBindParameter, by descriptor fields, by SQLSetDescRec or by SQLCopyDesc sends the
// same value: fixed-length C types whose APD records the descriptor functions typed (leaving their octet
// length at 0), and a value sent at execution.
TEST_F(StatementParameters, EveryWayOfTypingTheRecordsSendsTheSameValues) {
    // One row describes a parameter both ways: concise types and sizes for SQLBindParameter, and
    // the verbose type, subcode, precision and scale for the descriptor functions. A subcode of 0
    // marks a type that is not a datetime.
    struct Parameter {
        const char* name;
        SQLSMALLINT c_type;
        // SQL_DESC_TYPE and SQL_DESC_DATETIME_INTERVAL_CODE of the C type.
        SQLSMALLINT c_verbose_type;
        SQLSMALLINT c_subtype;
        SQLSMALLINT sql_type;
        SQLSMALLINT sql_verbose_type;
        SQLSMALLINT sql_subtype;
        SQLULEN column_size;
        SQLSMALLINT decimal_digits;
        // What SQLBindParameter writes into the IPD for these column size and digits.
        SQLSMALLINT ipd_precision;
        SQLSMALLINT ipd_scale;
    };
    // The order matters: values and indicator_of go by the same index, and the record number is
    // the index plus one. For the timestamp, column size 23 with 3 digits becomes precision 3, the
    // digits of the fraction; for the numeric, 10 and 2 become precision and scale.
    const Parameter parameters[] = {
        {"numeric", SQL_C_NUMERIC, SQL_C_NUMERIC, 0, SQL_DECIMAL, SQL_DECIMAL, 0, 10, 2, 10, 2},
        {"double", SQL_C_DOUBLE, SQL_C_DOUBLE, 0, SQL_DOUBLE, SQL_DOUBLE, 0, 15, 0, 15, 0},
        {"slong", SQL_C_SLONG, SQL_C_SLONG, 0, SQL_INTEGER, SQL_INTEGER, 0, 10, 0, 0, 0},
        {"timestamp", SQL_C_TYPE_TIMESTAMP, SQL_DATETIME, SQL_CODE_TIMESTAMP, SQL_TYPE_TIMESTAMP, SQL_DATETIME,
         SQL_CODE_TIMESTAMP, 23, 3, 3, 0},
        {"text at execution", SQL_C_CHAR, SQL_C_CHAR, 0, SQL_VARCHAR, SQL_VARCHAR, 0, 20, 0, 0, 0},
    };
    // Precision 10, scale 2, sign 1 for positive and the little-endian integer 0x7D, which is 125:
    // the value is 1.25.
    SQL_NUMERIC_STRUCT numeric{10, 2, 1, {0x7D}};
    SQLDOUBLE real = 2.5;
    SQLINTEGER integer = 7;
    // The fraction is counted in nanoseconds, so 123000000 is .123 of a second and fits the 3
    // digits declared above.
    SQL_TIMESTAMP_STRUCT stamp{2024, 1, 2, 10, 20, 30, 123000000};
    char text[] = "sent later";
    SQLPOINTER values[] = {&numeric, &real, &integer, &stamp, text};
    // Zero is not SQL_NULL_DATA, so the fixed-length values count as present, and their size
    // follows from the C type.
    SQLLEN fixed_length = 0;
    SQLLEN at_execution = SQL_DATA_AT_EXEC;
    // Index 4 is the text row, the one parameter whose data is sent at execution.
    const auto indicator_of = [&](std::size_t index) { return index == 4 ? &at_execution : &fixed_length; };

    enum class Typing { kBindParameter, kFieldsAlone, kSetDescRec, kCopyDesc };
    // SQLBindParameter must stay first: its literals are the reference that the later rounds are
    // compared with.
    const std::pair<Typing, const char*> typings[] = {
        {Typing::kBindParameter, "SQLBindParameter"},
        {Typing::kFieldsAlone, "descriptor fields alone"},
        {Typing::kSetDescRec, "SQLSetDescRec with length 0"},
        {Typing::kCopyDesc, "SQLCopyDesc of records typed by fields"},
    };
    // SQLSetDescField takes integer fields by value inside its pointer argument and pointer fields
    // as they are. Integers are widened to SQLLEN first, so that they fill the whole pointer
    // argument.
    const auto set = [](SQLHDESC descriptor, SQLSMALLINT record, SQLSMALLINT field, auto value) {
        SQLPOINTER pointer = nullptr;
        if constexpr (std::is_pointer_v<decltype(value)>) {
            pointer = value;
        } else {
            pointer = reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(value));
        }
        EXPECT_EQ(SQL_SUCCESS, SQLSetDescField(descriptor, record, field, pointer, 0)) << "field " << field;
    };
    const auto descriptor = [this](SQLINTEGER attribute) {
        SQLHDESC found = SQL_NULL_HANDLE;
        EXPECT_EQ(SQL_SUCCESS, SQLGetStmtAttr(handle, attribute, &found, 0, nullptr));
        return found;
    };
    // The type goes first, because setting it puts dependent fields back to their defaults, and
    // the data pointer goes last, because changing other fields of a record can unbind it. The
    // octet length is deliberately not set.
    const auto type_application_by_fields = [&](SQLHDESC apd, SQLSMALLINT record, std::size_t index) {
        const Parameter& parameter = parameters[index];
        set(apd, record, SQL_DESC_TYPE, parameter.c_verbose_type);
        if (parameter.c_subtype != 0) set(apd, record, SQL_DESC_DATETIME_INTERVAL_CODE, parameter.c_subtype);
        set(apd, record, SQL_DESC_INDICATOR_PTR, indicator_of(index));
        set(apd, record, SQL_DESC_OCTET_LENGTH_PTR, indicator_of(index));
        set(apd, record, SQL_DESC_DATA_PTR, values[index]);
    };

    std::vector<std::string> by_bind_parameter;
    for (const auto& [typing, what] : typings) {
        SCOPED_TRACE(what);
        // Each round needs empty descriptors, or records typed by the previous round could hide a
        // field this one fails to set. The descriptor handles are fetched afterwards, as they
        // belong to the new statement.
        RenewStatement();
        ASSERT_EQ(SQL_SUCCESS, Prepare("SELECT ?, ?, ?, ?, ?"));
        SQLHDESC apd = descriptor(SQL_ATTR_APP_PARAM_DESC);
        SQLHDESC ipd = descriptor(SQL_ATTR_IMP_PARAM_DESC);
        // The statement's own ARD is the copy's source: any application descriptor serves.
        SQLHDESC source = typing == Typing::kCopyDesc ? descriptor(SQL_ATTR_APP_ROW_DESC) : SQL_NULL_HANDLE;
        for (std::size_t index = 0; index < std::size(parameters); ++index) {
            const Parameter& parameter = parameters[index];
            SCOPED_TRACE(parameter.name);
            const auto record = static_cast<SQLSMALLINT>(index + 1);
            if (typing == Typing::kBindParameter) {
                ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(handle, static_cast<SQLUSMALLINT>(record), SQL_PARAM_INPUT,
                                                        parameter.c_type, parameter.sql_type, parameter.column_size,
                                                        parameter.decimal_digits, values[index], 0,
                                                        indicator_of(index)));
                // SQLBindParameter has filled both descriptors, so the field writes below are for
                // the other three ways only.
                continue;
            }
            set(ipd, record, SQL_DESC_TYPE, parameter.sql_verbose_type);
            if (parameter.sql_subtype != 0) set(ipd, record, SQL_DESC_DATETIME_INTERVAL_CODE, parameter.sql_subtype);
            set(ipd, record, SQL_DESC_LENGTH, parameter.column_size);
            set(ipd, record, SQL_DESC_PRECISION, parameter.ipd_precision);
            set(ipd, record, SQL_DESC_SCALE, parameter.ipd_scale);
            switch (typing) {
                case Typing::kFieldsAlone: type_application_by_fields(apd, record, index); break;
                case Typing::kSetDescRec:
                    // The zero after the subtype is the length: the driver has to find the size of
                    // a fixed-length value from its C type.
                    ASSERT_EQ(SQL_SUCCESS, SQLSetDescRec(apd, record, parameter.c_verbose_type, parameter.c_subtype, 0,
                                                         0, 0, values[index], indicator_of(index),
                                                         indicator_of(index)));
                    break;
                // Only the copy is left for this branch, as SQLBindParameter never reaches the
                // switch. The records are typed in the source and not yet in the APD.
                default: type_application_by_fields(source, record, index); break;
            }
        }
        // Copied once, after the loop, because SQLCopyDesc takes the whole descriptor with all its
        // records.
        if (source != SQL_NULL_HANDLE) {
            ASSERT_EQ(SQL_SUCCESS, SQLCopyDesc(source, apd));
        }
        service.Script(Inserted(1));
        SQLRETURN answer = SQLExecute(handle);
        SQLPOINTER token = nullptr;
        // The text parameter asks for its data in each round. Its token must be the bound pointer
        // however the record was typed, and the last SQLParamData gives the real answer.
        if (answer == SQL_NEED_DATA) {
            ASSERT_EQ(SQL_NEED_DATA, SQLParamData(handle, &token)) << State();
            EXPECT_EQ(static_cast<SQLPOINTER>(text), token) << "the value pointer names the parameter";
            ASSERT_EQ(SQL_SUCCESS, SQLPutData(handle, text, SQL_NTS));
            answer = SQLParamData(handle, &token);
        }
        ASSERT_EQ(SQL_SUCCESS, answer) << State();
        if (typing == Typing::kBindParameter) {
            by_bind_parameter = LastSent();
            // Checked before the elements are read by index, since a shorter list would make those
            // reads run past its end.
            ASSERT_EQ(std::size(parameters), by_bind_parameter.size());
            EXPECT_EQ("7", by_bind_parameter[2]);
            EXPECT_EQ("'sent later'", by_bind_parameter[4]);
        } else {
            // Whole lists are compared, so a difference in a single literal, such as a lost scale
            // or fraction, fails the round that caused it.
            EXPECT_EQ(by_bind_parameter, LastSent());
        }
    }
}

}  // namespace
