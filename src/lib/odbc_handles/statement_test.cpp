/*
 * Drives a statement through the public ODBC functions and checks return codes, SQLSTATEs,
 * descriptor counts and the exact queries that reach a scripted service. A test builds a fixture,
 * queues one scripted execution for each query it expects to run, makes the ODBC calls, then reads
 * what the service recorded. The queue has to be filled before the call that uses it, since the
 * execution takes its outcome from there. One fixture holds one environment, connection and
 * statement, so execution numbers such as "execution-2" count from its start. Later tests add
 * threads, to check cancels and the statement's lock, and the choice of result transport.
 */
#include "src/lib/odbc_handles/statement.h"

#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/engine/engine_profile.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/odbc_handles/handle_registry.h"
#include "src/lib/query/syntax/type_vocabulary.h"
#include "src/lib/service_clients/strova_object_read_error.h"
#include "src/lib/testing/odbc_test_support.h"
#include "src/lib/testing/scripted_query_service.h"
#include "src/lib/transports/in_memory_result_fetcher.h"
#include "src/lib/transports/result_set_fetcher_base.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using lumara::query::syntax::kTrinoTypeVocabulary;
using testing_support::ReadDiagnostics;
using testing_support::ScriptedExecution;
using testing_support::ScriptedQueryService;

// Having columns is what gives the statement a cursor. No affected row count is set, and
// SQLRowCount then answers -1 for this result.
ScriptedExecution RowsOfTwoColumns() {
    ScriptedExecution execution;
    execution.columns = {DescribeColumnFromTypeText(kTrinoTypeVocabulary, "n", "integer", 10),
                         DescribeColumnFromTypeText(kTrinoTypeVocabulary, "s", "varchar", 2147483647)};
    execution.rows = {{"1", "one"}, {"2", "two"}};
    execution.statement_type = ServiceStatementType::kDml;
    return execution;
}

// No columns are set, so no cursor opens. The type decides what zero rows mean: a kDml count of 0
// makes the execution return SQL_NO_DATA, a kDdl count of 0 returns SQL_SUCCESS.
ScriptedExecution UpdateCount(int64_t rows, ServiceStatementType type = ServiceStatementType::kDml) {
    ScriptedExecution execution;
    execution.affected_rows = rows;
    execution.statement_type = type;
    return execution;
}

// The execution ends when it is stopped, so a test that queues it must also arrange a cancel or
// set a query timeout; otherwise the executing call would not return.
ScriptedExecution RunsUntilStopped() {
    ScriptedExecution execution;
    execution.runs_until_stopped = true;
    return execution;
}

// The ODBC prototype takes a non-const pointer, hence the cast. SQL_NTS means the length is
// measured up to the first NUL byte, so the text must not contain one.
SQLRETURN ExecDirect(SQLHSTMT statement, const std::string& text) {
    return SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS);
}

// Preparing sends nothing to the service; a query goes out on SQLExecute or when the IRD is first
// read.
SQLRETURN Prepare(SQLHSTMT statement, const std::string& text) {
    return SQLPrepare(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS);
}

// A statement of a fresh connection whose query and result services are scripted. It lives in the driver's
// registry, so the ODBC functions reach it through its handle.
class ScriptedStatement {
public:
    // Failures are reported with EXPECT because the ASSERT macros return from the enclosing
    // function with a value-less return, which a constructor does not allow.
    explicit ScriptedStatement(SQLULEN odbc_version = SQL_OV_ODBC3) {
        EXPECT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_));
        // ODBC requires the version to be set on the environment before a connection is allocated
        // from it, so this cannot move below the next allocation.
        EXPECT_EQ(SQL_SUCCESS,
                  SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(odbc_version), 0));
        EXPECT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, environment_, &connection_handle_));
        connection = *HandleRegistry::Instance().GetConnection(connection_handle_);
        // Trino is the starting engine. Tests for DuckDB overwrite this setting before their first
        // execution.
        connection->GetSettings().SetResolvedEngine(EngineKind::kTrino);
        service.SetOdbcVersion(odbc_version == SQL_OV_ODBC2 ? 2 : 3);
        // The statement is constructed directly instead of through SQLAllocHandle, so that the
        // scripted object can be passed in, once as the query service and once as the result
        // service.
        statement = std::make_unique<Statement>(*connection, nullptr, &service, &service);
    }
    // The statement is reset by hand because members are destroyed only after this body has run,
    // by which time the connection it refers to would be gone. The handles then go child first,
    // connection before environment.
    ~ScriptedStatement() {
        statement.reset();
        EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, connection_handle_));
        EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, environment_));
    }
    // A copy would hold the same environment and connection handles, and both destructors would
    // free them.
    ScriptedStatement(const ScriptedStatement&) = delete;
    ScriptedStatement& operator=(const ScriptedStatement&) = delete;

    // Dereferences the statement, so it cannot be called once a test has reset it; the destruction
    // test copies the handle beforehand.
    SQLHSTMT handle() const { return statement->GetHandle(); }
    // SQL_DESC_COUNT of the IRD read as an application reads it: describing a prepared statement on demand.
    SQLRETURN ReadIrdCount(SQLSMALLINT& count) const {
        SQLHDESC ird = SQL_NULL_HANDLE;
        EXPECT_EQ(SQL_SUCCESS, SQLGetStmtAttr(handle(), SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr));
        // The call is made on the descriptor, so when describing fails the diagnostic record is
        // found under SQL_HANDLE_DESC, not under the statement. The caller gets this return code
        // and must check it itself.
        return SQLGetDescField(ird, 0, SQL_DESC_COUNT, &count, 0, nullptr);
    }
    // The null check lets tests ask before the first execution, after a failed one and after
    // SQLMoreResults, when there is no fetcher.
    bool HasOpenCursor() const {
        return statement->GetFetcher() != nullptr && statement->GetFetcher()->HasOpenCursor();
    }
    // Without a record this gives an empty string, so a comparison with an expected SQLSTATE fails
    // with a readable message instead of reading the front of an empty vector.
    std::string FirstState() const {
        const auto records = ReadDiagnostics(SQL_HANDLE_STMT, handle());
        return records.empty() ? std::string() : records.front().sql_state;
    }

    // Declared before the statement, which keeps being given work through its address, so that it
    // also outlives the statement under the reverse order of member destruction.
    ScriptedQueryService service;
    // Looked up in the registry, not owned here. It is valid until the destructor frees the
    // connection handle.
    Connection* connection = nullptr;
    std::unique_ptr<Statement> statement;

private:
    SQLHENV environment_ = SQL_NULL_HANDLE;
    SQLHDBC connection_handle_ = SQL_NULL_HANDLE;
};

TEST(StatementObject, StartsWithItsOwnDescriptorsAndTheCommonCursorName) {
    ScriptedStatement first;
    // A second statement on the same connection shows what is shared and what is not: both carry
    // the same cursor name, while each has its own descriptor objects.
    const auto second = std::make_unique<Statement>(*first.connection, nullptr, &first.service, &first.service);
    EXPECT_EQ("LCURSOR", first.statement->GetCursorName());
    EXPECT_EQ("LCURSOR", second->GetCursorName());

    Statement& statement = *first.statement;
    EXPECT_EQ(Descriptor::Kind::kApplicationRow, statement.GetDescriptor(Descriptor::Kind::kApplicationRow).GetKind());
    EXPECT_EQ(Descriptor::Kind::kImplementationParameter,
              statement.GetDescriptor(Descriptor::Kind::kImplementationParameter).GetKind());
    EXPECT_NE(&statement.GetDescriptor(Descriptor::Kind::kImplementationRow),
              &second->GetDescriptor(Descriptor::Kind::kImplementationRow));
    // An explicit descriptor is allocated by the application on a connection, so a statement has
    // none of that kind to return and throws.
    EXPECT_THROW(statement.GetDescriptor(Descriptor::Kind::kExplicit), std::runtime_error);

    // The handle an application gets through the attribute must be that of the very descriptor
    // object the statement holds, or fields set through one would not be seen through the other.
    SQLHDESC ird = SQL_NULL_HANDLE;
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(first.handle(), SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr));
    EXPECT_EQ(statement.GetDescriptor(Descriptor::Kind::kImplementationRow).GetHandle(), ird);
}

TEST(StatementObject, DestructionForgetsTheStatementAndItsDescriptors) {
    ScriptedStatement fixture;
    // Both handles are copied first, since they can no longer be asked for after the reset. The
    // fixture's destructor resets the pointer once more, which does nothing when it is already
    // empty.
    const SQLHSTMT handle = fixture.handle();
    const SQLHDESC ird = fixture.statement->GetDescriptor(Descriptor::Kind::kImplementationRow).GetHandle();
    fixture.statement.reset();
    EXPECT_FALSE(HandleRegistry::Instance().GetStatement(handle).has_value());
    EXPECT_FALSE(HandleRegistry::Instance().GetDescriptor(ird).has_value());
    // A handle that has left the registry is answered with SQL_INVALID_HANDLE, so a late call by
    // an application does not reach the destroyed object.
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLCloseCursor(handle));
}

// A statement's four descriptors count among the connection's descriptors, each logged as it comes and goes;
// an explicit descriptor allocated meanwhile counts beside them.
TEST(StatementObject, ItsDescriptorsAreCountedAmongTheConnectionsAsTheyComeAndGo) {
    testing_support::OdbcHandles handles;
    // Created after the handles, so the allocation lines of their own statement are not captured
    // and the first count seen is 5. The lines are matched with the level at DEBUG.
    testing_support::CapturedLog log(Logger::DEBUG);
    SQLHSTMT statement = SQL_NULL_HANDLE;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, handles.connection, &statement));
    SQLHDESC explicit_descriptor = SQL_NULL_HANDLE;
    // The new statement brought the total from 4 to 8, so this descriptor is the ninth.
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DESC, handles.connection, &explicit_descriptor));
    // The handles' own statement holds four already.
    for (const char* count : {"5", "6", "7", "8", "9"}) {
        EXPECT_EQ(1, log.CountLines(std::string("Descriptor allocated successfully, Total active descriptors: ") + count))
            << log.Text();
    }
    // Only the statement's own four go: the total falls from 9 to 5, which is the four of the
    // other statement plus the explicit descriptor.
    ASSERT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, statement));
    EXPECT_EQ(4, log.CountLines("Descriptor handle deallocation completed successfully")) << log.Text();
    for (const char* count : {"8", "7", "6", "5"}) {
        EXPECT_EQ(1, log.CountLines(std::string("Descriptor successfully deallocated - Remaining active descriptors: ") +
                                    count))
            << log.Text();
    }
    ASSERT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DESC, explicit_descriptor));
    EXPECT_EQ(1, log.CountLines("Descriptor successfully deallocated - Remaining active descriptors: 4")) << log.Text();
}

TEST(StatementObject, ClosingWithoutACursorAndMoreResultsSucceed) {
    ScriptedStatement fixture;
    // Closing without an open cursor succeeds and can be repeated. Cancellation tests below depend
    // on this, as they close cursors that an ODBC 2 cancel has already closed.
    EXPECT_EQ(SQL_SUCCESS, SQLCloseCursor(fixture.handle()));
    EXPECT_EQ(SQL_SUCCESS, SQLCloseCursor(fixture.handle()));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeStmt(fixture.handle(), SQL_CLOSE));
    EXPECT_EQ(SQL_NO_DATA, SQLMoreResults(fixture.handle()));
}

TEST(StatementObject, RowCountBeforeAnyTextFailsWithoutARecord) {
    ScriptedStatement fixture;
    // The odd starting value shows that the failing call leaves the output argument untouched.
    SQLLEN count = 99;
    EXPECT_EQ(SQL_ERROR, SQLRowCount(fixture.handle(), &count));
    EXPECT_EQ(99, count);
    EXPECT_TRUE(ReadDiagnostics(SQL_HANDLE_STMT, fixture.handle()).empty());
}

TEST(StatementObject, CancelOfAnIdleStatementSucceedsInBothVersions) {
    // For ODBC 2 an idle cancel acts as a close; with no cursor open it has nothing to do, so both
    // versions give the same answers here.
    for (const SQLULEN version : {SQLULEN{SQL_OV_ODBC3}, SQLULEN{SQL_OV_ODBC2}}) {
        ScriptedStatement fixture(version);
        EXPECT_EQ(SQL_SUCCESS, SQLCancel(fixture.handle())) << version;
        // The cancel was finished at once: the next operation takes the lock without waiting.
        EXPECT_EQ(SQL_SUCCESS, SQLCloseCursor(fixture.handle())) << version;
    }
}

}  // namespace

namespace {

TEST(Execution, ExecDirectOpensTheResultAndRefusesASecondWhileTheCursorIsOpen) {
    ScriptedStatement fixture;
    // Two executions are queued for three calls, because the middle call is refused before it
    // reaches the service and takes nothing from the queue.
    fixture.service.Script(RowsOfTwoColumns());
    fixture.service.Script(RowsOfTwoColumns());
    ASSERT_EQ(SQL_SUCCESS, ExecDirect(fixture.handle(), "SELECT n, s FROM t"));
    EXPECT_TRUE(fixture.HasOpenCursor());
    SQLSMALLINT columns = 0;
    EXPECT_EQ(SQL_SUCCESS, fixture.ReadIrdCount(columns));
    EXPECT_EQ(2, columns);
    SQLLEN count = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLRowCount(fixture.handle(), &count));
    // A result with rows has no affected count, which ODBC reports as -1.
    EXPECT_EQ(-1, count);

    // SQLExecDirect does not close an open cursor by itself; the application must. The refusal
    // leaves the first result usable.
    EXPECT_EQ(SQL_ERROR, ExecDirect(fixture.handle(), "SELECT n, s FROM t"));
    EXPECT_EQ("24000", fixture.FirstState());
    EXPECT_TRUE(fixture.HasOpenCursor());

    EXPECT_EQ(SQL_SUCCESS, SQLCloseCursor(fixture.handle()));
    EXPECT_EQ(SQL_SUCCESS, ExecDirect(fixture.handle(), "SELECT n, s FROM t"));
    const auto received = fixture.service.Received();
    ASSERT_EQ(2u, received.size());
    EXPECT_EQ("SELECT n, s FROM t", received[1].query);
    EXPECT_FALSE(received[1].metadata_only);
    // The number counts executions the service received. The refused call got none, so the third
    // call is execution 2.
    EXPECT_EQ("execution-2", fixture.statement->GetQueryContext().query_execution_id);
}

TEST(Execution, MoreResultsClosesTheOnlyResult) {
    ScriptedStatement fixture;
    fixture.service.Script(RowsOfTwoColumns());
    ASSERT_EQ(SQL_SUCCESS, ExecDirect(fixture.handle(), "SELECT n, s FROM t"));
    // Scripted rows for Trino come back through the in-memory fetcher; the cast gives null if
    // another kind of fetcher was opened.
    const auto* result = dynamic_cast<const InMemoryResultFetcher*>(fixture.statement->GetFetcher());
    ASSERT_NE(nullptr, result);
    // There is no second result to move to, so the call drops the current one: the fetcher goes,
    // and the row descriptor loses its records.
    EXPECT_EQ(SQL_NO_DATA, SQLMoreResults(fixture.handle()));
    EXPECT_EQ(nullptr, fixture.statement->GetFetcher());
    EXPECT_EQ(0, fixture.statement->GetDescriptor(Descriptor::Kind::kImplementationRow).GetRecordCount());
    // The executed text stays prepared, and describing it again asks the service.
    fixture.service.Script(RowsOfTwoColumns());
    SQLSMALLINT columns = 0;
    EXPECT_EQ(SQL_SUCCESS, fixture.ReadIrdCount(columns));
    EXPECT_EQ(2, columns);
    EXPECT_TRUE(fixture.service.Received().back().metadata_only);
}

TEST(Execution, ResultsWithoutRowsAnswerByTheirCount) {
    struct Case {
        ScriptedExecution execution;
        SQLRETURN expected;
        SQLLEN row_count;
    };
    // The count alone does not decide: 0 changed rows is SQL_NO_DATA for kDml, 3 is success, and 0
    // for kDdl is success because such a statement has no rows to count.
    const Case cases[] = {
        {UpdateCount(0), SQL_NO_DATA, 0},
        {UpdateCount(3), SQL_SUCCESS, 3},
        {UpdateCount(0, ServiceStatementType::kDdl), SQL_SUCCESS, 0},
    };
    for (const Case& test : cases) {
        ScriptedStatement fixture;
        fixture.service.Script(test.execution);
        EXPECT_EQ(test.expected, ExecDirect(fixture.handle(), "UPDATE t SET n = 1"));
        EXPECT_FALSE(fixture.HasOpenCursor());
        // Starting from -7 tells a count of 0 that was really written from one that was never set.
        SQLLEN count = -7;
        EXPECT_EQ(SQL_SUCCESS, SQLRowCount(fixture.handle(), &count));
        EXPECT_EQ(test.row_count, count);
        // Without a cursor a further statement runs at once.
        fixture.service.Script(UpdateCount(1));
        EXPECT_EQ(SQL_SUCCESS, ExecDirect(fixture.handle(), "UPDATE t SET n = 2"));
    }
}

TEST(Execution, ParameterWarningStaysRecordedWhenNoRowChanged) {
    ScriptedStatement fixture;
    ASSERT_EQ(SQL_SUCCESS, Prepare(fixture.handle(), "UPDATE t SET d = ?"));
    SQL_TIMESTAMP_STRUCT timestamp{2024, 1, 2, 3, 4, 5, 0};
    // The value 2024-01-02 03:04:05 is bound to a date parameter, so converting it drops the time
    // of day. That loss is the 01S07 warning expected below.
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(fixture.handle(), 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE,
                                            0, 0, &timestamp, 0, nullptr));
    fixture.service.Script(UpdateCount(0));
    // SQL_NO_DATA takes the place of SQL_SUCCESS_WITH_INFO as the return code, so the warning can
    // be learnt only from the diagnostic record. With 2 changed rows the return code shows it too.
    EXPECT_EQ(SQL_NO_DATA, SQLExecute(fixture.handle()));
    EXPECT_EQ("01S07", fixture.FirstState());
    fixture.service.Script(UpdateCount(2));
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLExecute(fixture.handle()));
    EXPECT_EQ("01S07", fixture.FirstState());
}

TEST(Execution, PreparedTextRunsAgainAndReplacesItsResult) {
    ScriptedStatement fixture;
    ASSERT_EQ(SQL_SUCCESS, Prepare(fixture.handle(), "SELECT n, s FROM t"));
    // Preparing alone must not cost a round trip to the service.
    EXPECT_TRUE(fixture.service.Received().empty());
    fixture.service.Script(RowsOfTwoColumns());
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(fixture.handle()));
    const ResultSetFetcherBase* first = fixture.statement->GetFetcher();
    ASSERT_NE(nullptr, first);
    fixture.service.Script(RowsOfTwoColumns());
    // Unlike SQLExecDirect, which answers 24000, SQLExecute is accepted while the earlier cursor
    // is open and puts the new result in its place.
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(fixture.handle()));
    EXPECT_TRUE(fixture.HasOpenCursor());
    EXPECT_EQ(2u, fixture.service.Received().size());

    // A closed cursor leaves the text prepared.
    EXPECT_EQ(SQL_SUCCESS, SQLCloseCursor(fixture.handle()));
    // The scripted outcome does not depend on the text, so a count can answer a SELECT. What
    // matters is that the same text is sent a third time.
    fixture.service.Script(UpdateCount(5));
    EXPECT_EQ(SQL_SUCCESS, SQLExecute(fixture.handle()));
    EXPECT_EQ("SELECT n, s FROM t", fixture.service.Received().back().query);
}

TEST(Execution, FailedExecutionKeepsTheTextAndNeverDescribesAfterwards) {
    ScriptedStatement fixture;
    ScriptedExecution refused;
    // The exception stands for an error raised by the service. Its SQLSTATE is expected to reach
    // the application unchanged.
    refused.failure = std::make_exception_ptr(SqlException("line 1: syntax error", "42000", SQL_ERROR, 0));
    fixture.service.Script(refused);
    EXPECT_EQ(SQL_ERROR, ExecDirect(fixture.handle(), "SELEC 1"));
    EXPECT_EQ("42000", fixture.FirstState());
    EXPECT_EQ("SELEC 1", fixture.statement->GetQueryContext().query);
    EXPECT_EQ(nullptr, fixture.statement->GetFetcher());
    SQLSMALLINT columns = -1;
    // The return code is ignored on purpose of the check that follows: the number of received
    // queries stays at 1, so a text the service has refused is not sent again to describe it.
    fixture.ReadIrdCount(columns);
    EXPECT_EQ(1u, fixture.service.Received().size());
}

TEST(Execution, FailedTranslationLeavesTheEarlierResult) {
    ScriptedStatement fixture;
    fixture.service.Script(RowsOfTwoColumns());
    ASSERT_EQ(SQL_SUCCESS, ExecDirect(fixture.handle(), "SELECT n, s FROM t"));
    // The unknown scalar function makes translation of the escape fail. The new text is taken over
    // only after translation succeeds, so the open cursor and the earlier query both remain.
    EXPECT_EQ(SQL_ERROR, Prepare(fixture.handle(), "SELECT {fn no_such_function(1)}"));
    EXPECT_TRUE(fixture.HasOpenCursor());
    EXPECT_EQ("SELECT n, s FROM t", fixture.statement->GetQueryContext().query);
}

TEST(Execution, NoScanSendsTheEscapeAsWrittenAndStillCountsMarkers) {
    ScriptedStatement fixture;
    const std::string text = "SELECT {fn UCASE(s)} FROM t WHERE n = ?";
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(fixture.handle(), SQL_ATTR_NOSCAN,
                                          reinterpret_cast<SQLPOINTER>(SQLULEN{SQL_NOSCAN_ON}), 0));
    // With scanning off the escape stays in the text, but the "?" is still counted as one
    // parameter, since execution needs the number of values to send.
    ASSERT_EQ(SQL_SUCCESS, Prepare(fixture.handle(), text));
    EXPECT_EQ(text, fixture.statement->GetQueryContext().query);
    EXPECT_EQ(1u, fixture.statement->GetQueryContext().parameters);

    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(fixture.handle(), SQL_ATTR_NOSCAN,
                                          reinterpret_cast<SQLPOINTER>(SQLULEN{SQL_NOSCAN_OFF}), 0));
    // The text has to be prepared again for the changed attribute to show: this time the escape is
    // translated and no "{fn" is left.
    ASSERT_EQ(SQL_SUCCESS, Prepare(fixture.handle(), text));
    EXPECT_EQ(std::string::npos, fixture.statement->GetQueryContext().query.find("{fn"));
    EXPECT_EQ("SELECT", fixture.statement->GetQueryContext().statement_kind);
}

TEST(Execution, ParameterArraysAreRefusedOnlyForTextsWithMarkers) {
    ScriptedStatement fixture;
    // This header field of the application parameter descriptor is what SQL_ATTR_PARAMSET_SIZE
    // sets, which is why the error message names that attribute.
    ASSERT_EQ(SQL_SUCCESS,
              SQLSetDescField(fixture.statement->GetDescriptor(Descriptor::Kind::kApplicationParameter).GetHandle(), 0,
                              SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{2}), 0));
    EXPECT_EQ(SQL_ERROR, ExecDirect(fixture.handle(), "SELECT n FROM t WHERE n = ?"));
    const auto records = ReadDiagnostics(SQL_HANDLE_STMT, fixture.handle());
    ASSERT_FALSE(records.empty());
    EXPECT_EQ("HYC00", records[0].sql_state);
    EXPECT_EQ("Parameter arrays (SQL_ATTR_PARAMSET_SIZE greater than 1) are not supported", records[0].message);
    EXPECT_TRUE(fixture.service.Received().empty());

    fixture.service.Script(RowsOfTwoColumns());
    // The array size is still 2, but a text without markers has no parameters to repeat, so it
    // runs.
    EXPECT_EQ(SQL_SUCCESS, ExecDirect(fixture.handle(), "SELECT n FROM t"));
}

TEST(Describe, SelectIsDescribedOnceByAQueryThatReadsNoRow) {
    ScriptedStatement fixture;
    // The text ends in a marker, a space, a semicolon and more spaces, all of which the describing
    // query must handle.
    ASSERT_EQ(SQL_SUCCESS, Prepare(fixture.handle(), "SELECT n, s FROM t WHERE n = ? ;  "));
    fixture.service.Script(RowsOfTwoColumns());
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQL_SUCCESS, fixture.ReadIrdCount(columns));
    EXPECT_EQ(2, columns);
    // The second read is answered from the descriptor already filled; the count of received
    // queries stays at 1.
    ASSERT_EQ(SQL_SUCCESS, fixture.ReadIrdCount(columns));
    const auto received = fixture.service.Received();
    ASSERT_EQ(1u, received.size());
    // The body is wrapped in a subquery with LIMIT 0, so only column metadata comes back. Its
    // trailing " ;  " is cut, since a semicolon inside the parentheses would be invalid. The line
    // break before ")" keeps a closing "--" comment in the body from swallowing the parenthesis.
    EXPECT_EQ("SELECT * FROM (SELECT n, s FROM t WHERE n = ?\n) LIMIT 0;", received[0].query);
    // No value is bound yet, so each marker is filled with NULL just to let the query run.
    EXPECT_EQ(std::vector<std::string>{"NULL"}, received[0].execution_parameters);
    EXPECT_TRUE(received[0].metadata_only);
    // Describing leaves the statement's own record and result alone.
    EXPECT_EQ("SELECT n, s FROM t WHERE n = ? ;  ", fixture.statement->GetQueryContext().query);
    EXPECT_EQ(nullptr, fixture.statement->GetFetcher());
}

TEST(Describe, DuckDbDescribingQueryCarriesItsPrefix) {
    ScriptedStatement fixture;
    fixture.connection->GetSettings().SetResolvedEngine(EngineKind::kDuckDb);
    // Selects a different transport from the Arrow stream that DuckDB results otherwise take.
    fixture.connection->GetSettings().Set("ResultFetcher", "GetQueryResults");
    ASSERT_EQ(SQL_SUCCESS, Prepare(fixture.handle(), "SELECT 1"));
    fixture.service.Script(RowsOfTwoColumns());
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQL_SUCCESS, fixture.ReadIrdCount(columns));
    ASSERT_EQ(1u, fixture.service.Received().size());
    // The prefix is an SQL line comment, so the line break after it is needed; without it the
    // whole query would be part of the comment.
    EXPECT_EQ("-- Lumara ODBC driver prepared statement metadata\nSELECT * FROM (SELECT 1\n) LIMIT 0;",
              fixture.service.Received()[0].query);
}

TEST(Describe, NeverRunsAStatementThatChangesData) {
    // Each row gives a text, the query expected to describe it, whether the descriptor read fails,
    // and the column count left in the IRD.
    struct Case {
        const char* text;
        // The query run to describe it; null when describing runs nothing.
        const char* described_by;
        bool refused;
        SQLSMALLINT columns;
    };
    // EXPLAIN ANALYZE runs the statement it explains, so ANALYZE and VERBOSE are cut and plain
    // EXPLAIN is sent: "explain analyze verbose DELETE FROM t" becomes "explain DELETE FROM t",
    // with case kept. The parenthesised ANALYZE option is refused instead. The last text would
    // break out of the wrapping: "SELECT * FROM (SELECT 1) x DELETE FROM t SELECT (1) LIMIT 0"
    // closes the subquery early and exposes the DELETE, so it is refused as well.
    const Case cases[] = {
        {"INSERT INTO t VALUES (1)", nullptr, false, 0},
        {"EXPLAIN ANALYZE INSERT INTO t VALUES (1)", "EXPLAIN INSERT INTO t VALUES (1)", false, 2},
        {"explain analyze verbose DELETE FROM t", "explain DELETE FROM t", false, 2},
        {"(EXPLAIN ANALYZE INSERT INTO t VALUES (1))", "(EXPLAIN INSERT INTO t VALUES (1))", false, 2},
        {"EXPLAIN (TYPE DISTRIBUTED) SELECT 1", "EXPLAIN (TYPE DISTRIBUTED) SELECT 1", false, 2},
        {"EXPLAIN (ANALYZE) INSERT INTO t VALUES (1)", nullptr, true, 0},
        {"SELECT 1) x DELETE FROM t SELECT (1", nullptr, true, 0},
    };
    for (const Case& test : cases) {
        ScriptedStatement fixture;
        ASSERT_EQ(SQL_SUCCESS, Prepare(fixture.handle(), test.text)) << test.text;
        // A result is queued even where no query is expected, so an empty record below means that
        // nothing was sent, not that nothing was there to answer.
        fixture.service.Script(RowsOfTwoColumns());
        SQLSMALLINT columns = -1;
        // The INSERT is not an error: it succeeds with 0 columns, and only the refused texts
        // return SQL_ERROR.
        EXPECT_EQ(test.refused, fixture.ReadIrdCount(columns) == SQL_ERROR) << test.text;
        if (test.refused) {
            // The failure is recorded on the IRD because the read was made through its handle.
            EXPECT_EQ("HY000", ReadDiagnostics(
                                   SQL_HANDLE_DESC,
                                   fixture.statement->GetDescriptor(Descriptor::Kind::kImplementationRow).GetHandle())
                                   .at(0)
                                   .sql_state)
                << test.text;
        }
        EXPECT_EQ(test.columns, fixture.statement->GetDescriptor(Descriptor::Kind::kImplementationRow).GetRecordCount())
            << test.text;
        const auto received = fixture.service.Received();
        if (test.described_by == nullptr) {
            EXPECT_TRUE(received.empty()) << test.text;
        } else {
            ASSERT_EQ(1u, received.size()) << test.text;
            EXPECT_EQ(test.described_by, received[0].query) << test.text;
        }
    }
}

// A batch would answer one statement's rows on one transport and another's row count on the next: it is
// refused before anything is sent, prepared or run directly.
TEST(Prepare, ATextOfTwoStatementsIsRefused) {
    // What makes a batch is a further statement after the semicolon. The second text shows that a
    // leading INSERT is treated like a leading SHOW.
    for (const char* text : {"SHOW TABLES; DELETE FROM t", "INSERT INTO t VALUES (1); SELECT count(*) FROM t"}) {
        ScriptedStatement fixture;
        EXPECT_EQ(SQL_ERROR, Prepare(fixture.handle(), text)) << text;
        EXPECT_EQ("42000", ReadDiagnostics(SQL_HANDLE_STMT, fixture.handle()).at(0).sql_state) << text;
        EXPECT_TRUE(fixture.service.Received().empty()) << text;
    }
}

// A statement ended by ";" and a comment is one statement: it is sent as written, and described by its body.
TEST(Prepare, AStatementEndedByASemicolonAndCommentsIsSentAsWritten) {
    // After the semicolon come a line comment, a line comment with a line break, and a block
    // comment with a space; none of them counts as a second statement.
    for (const char* text :
         {"SELECT n, s FROM t; -- done", "SELECT n, s FROM t;\n-- end\n", "SELECT n, s FROM t; /* end */ "}) {
        ScriptedStatement prepared;
        ASSERT_EQ(SQL_SUCCESS, Prepare(prepared.handle(), text)) << text << ": " << prepared.FirstState();
        prepared.service.Script(RowsOfTwoColumns());
        SQLSMALLINT columns = 0;
        ASSERT_EQ(SQL_SUCCESS, prepared.ReadIrdCount(columns)) << text;
        EXPECT_EQ(2, columns) << text;
        ASSERT_EQ(1u, prepared.service.Received().size()) << text;
        // The semicolon and what follows it are left out of the subquery, so all three texts give
        // the same describing query.
        EXPECT_EQ("SELECT * FROM (SELECT n, s FROM t\n) LIMIT 0;", prepared.service.Received()[0].query) << text;

        // A fresh fixture, so that the single received query is the direct execution and not the
        // describing one.
        ScriptedStatement direct;
        direct.service.Script(RowsOfTwoColumns());
        ASSERT_EQ(SQL_SUCCESS, ExecDirect(direct.handle(), text)) << text << ": " << direct.FirstState();
        ASSERT_EQ(1u, direct.service.Received().size()) << text;
        // Outside the describing query nothing is trimmed: the semicolon and the comment are sent
        // too.
        EXPECT_EQ(text, direct.service.Received()[0].query);
    }
}

// The service reads statement texts as UTF-8: a narrow text that is not (Latin-1, a stray 0xFF) would run with
// other characters in it, so it is refused, prepared or run directly, before anything is sent.
TEST(Prepare, ANarrowTextThatIsNotUtf8IsRefusedBeforeAnythingIsSent) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Positions count bytes from 1: in the first text the eight bytes "SELECT '" come before 0xFF,
    // which is therefore byte 9. In the second, 0xE9 announces two more bytes but only the quote
    // follows, so the sequence is truncated at byte 12. In the third, two bytes do follow, but "t"
    // is no continuation byte. That one lies in an SQL comment, which is checked as well.
    const Case cases[] = {
        {"SELECT '\xFF'", "The statement text is not UTF-8 (Invalid UTF-8 lead byte at byte 9)"},
        {"SELECT 'caf\xE9'", "The statement text is not UTF-8 (Truncated UTF-8 sequence at byte 12)"},
        {"SELECT 1 -- \xE9t\xE9", "The statement text is not UTF-8 (Invalid UTF-8 continuation byte at byte 13)"},
    };
    for (const Case& test : cases) {
        for (const bool direct : {false, true}) {
            ScriptedStatement fixture;
            fixture.service.Script(RowsOfTwoColumns());
            EXPECT_EQ(SQL_ERROR,
                      direct ? ExecDirect(fixture.handle(), test.text) : Prepare(fixture.handle(), test.text))
                << test.text;
            const auto records = ReadDiagnostics(SQL_HANDLE_STMT, fixture.handle());
            ASSERT_EQ(1u, records.size()) << test.text;
            EXPECT_EQ("22021", records[0].sql_state) << test.text;
            // Only the start of the message is compared, so further text may follow it.
            EXPECT_EQ(0u, records[0].message.find(test.message)) << records[0].message;
            EXPECT_TRUE(fixture.service.Received().empty()) << test.text;
        }
    }
    // UTF-8 of every length is sent byte for byte.
    const char* text = "SELECT 'M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80'";
    ScriptedStatement fixture;
    fixture.service.Script(RowsOfTwoColumns());
    // The text mixes sequences of one, two, three and four bytes.
    ASSERT_EQ(SQL_SUCCESS, ExecDirect(fixture.handle(), text)) << fixture.FirstState();
    ASSERT_EQ(1u, fixture.service.Received().size());
    EXPECT_EQ(text, fixture.service.Received()[0].query);
}

TEST(Cancellation, CancelFromAnotherThreadEndsTheRunningExecution) {
    for (const SQLULEN version : {SQLULEN{SQL_OV_ODBC3}, SQLULEN{SQL_OV_ODBC2}}) {
        ScriptedStatement fixture(version);
        fixture.service.Script(RunsUntilStopped());
        // The call blocks until the execution is stopped, so it needs a thread of its own.
        auto execution = std::async(std::launch::async, [&] { return ExecDirect(fixture.handle(), "SELECT 1"); });
        // Without this wait the cancel could arrive while the statement is still idle, where it
        // does not end a later execution, and the test would hang.
        fixture.service.WaitUntilRunning();
        EXPECT_EQ(SQL_SUCCESS, SQLCancel(fixture.handle()));
        // Waiting for the result first makes sure the call has written its diagnostics before they
        // are read.
        EXPECT_EQ(SQL_ERROR, execution.get());
        const auto records = ReadDiagnostics(SQL_HANDLE_STMT, fixture.handle());
        ASSERT_FALSE(records.empty());
        // The same event has two SQLSTATEs: S1008 for an ODBC 2 application and HY008 for an ODBC
        // 3 one.
        EXPECT_EQ(version == SQL_OV_ODBC2 ? "S1008" : "HY008", records[0].sql_state);
        EXPECT_EQ("Operation canceled", records[0].message);
        // The cancel must reach the service as a stop of that execution, not merely end the wait
        // in the driver.
        EXPECT_EQ(std::vector<std::string>{"execution-1"}, fixture.service.Stopped());

        // The cancel was consumed by the execution it ended.
        fixture.service.Script(RowsOfTwoColumns());
        EXPECT_EQ(SQL_SUCCESS, ExecDirect(fixture.handle(), "SELECT 1")) << version;
        // Still one stop: the second execution ran to its end.
        EXPECT_EQ(1u, fixture.service.Stopped().size());
    }
}

TEST(Cancellation, IdleCancelChangesNothingForOdbc3AndClosesTheCursorForOdbc2) {
    for (const SQLULEN version : {SQLULEN{SQL_OV_ODBC3}, SQLULEN{SQL_OV_ODBC2}}) {
        ScriptedStatement fixture(version);
        fixture.service.Script(RowsOfTwoColumns());
        ASSERT_EQ(SQL_SUCCESS, ExecDirect(fixture.handle(), "SELECT n, s FROM t"));
        EXPECT_EQ(SQL_SUCCESS, SQLCancel(fixture.handle()));
        // An idle SQLCancel in ODBC 2 works like SQLFreeStmt with SQL_CLOSE; in ODBC 3 it has no
        // effect on the cursor.
        EXPECT_EQ(version == SQL_OV_ODBC3, fixture.HasOpenCursor()) << version;
        // For ODBC 2 the cursor is already closed at this point, and the call succeeds all the
        // same.
        EXPECT_EQ(SQL_SUCCESS, SQLCloseCursor(fixture.handle()));

        fixture.service.Script(RowsOfTwoColumns());
        EXPECT_EQ(SQL_SUCCESS, ExecDirect(fixture.handle(), "SELECT n, s FROM t")) << version;
        EXPECT_TRUE(fixture.HasOpenCursor());
    }
}

// The service ends the execution however many cancels arrive meanwhile: an ODBC 3 execution keeps its result
// (repeated cancels closed its cursor behind a successful return), an ODBC 2 one is cancelled.
TEST(Cancellation, CancelAfterTheServiceFinishedFailsOnlyForOdbc2) {
    struct Case {
        SQLULEN version;
        int cancels;
    };
    for (const Case& test : {Case{SQL_OV_ODBC3, 1}, Case{SQL_OV_ODBC3, 2}, Case{SQL_OV_ODBC3, 3}, Case{SQL_OV_ODBC2, 1},
                             Case{SQL_OV_ODBC2, 2}}) {
        const SQLULEN version = test.version;
        const int cancels = test.cancels;
        ScriptedStatement fixture(version);
        ScriptedExecution execution = RowsOfTwoColumns();
        // The cancels are made while SQLExecDirect is still under way, so SQLCancel must return
        // without waiting for the statement's lock. The lambda holds references to the fixture and
        // the count, which both live until the end of the loop body.
        execution.during_execution = [&] {
            for (int cancel = 0; cancel < cancels; ++cancel) EXPECT_EQ(SQL_SUCCESS, SQLCancel(fixture.handle()));
        };
        fixture.service.Script(execution);
        if (version == SQL_OV_ODBC2) {
            EXPECT_EQ(SQL_ERROR, ExecDirect(fixture.handle(), "SELECT n, s FROM t"));
            EXPECT_EQ("S1008", fixture.FirstState());
            // The pending cancel closed the cursor when the statement was released.
            EXPECT_FALSE(fixture.HasOpenCursor());
        } else {
            EXPECT_EQ(SQL_SUCCESS, ExecDirect(fixture.handle(), "SELECT n, s FROM t")) << cancels;
            EXPECT_TRUE(fixture.HasOpenCursor()) << cancels;
            EXPECT_EQ(SQL_SUCCESS, SQLFetch(fixture.handle())) << cancels;
        }
        // The scripted execution finished by itself, so no stop was sent for either version, not
        // even where the call reports a cancel.
        EXPECT_TRUE(fixture.service.Stopped().empty());
        EXPECT_EQ(SQL_SUCCESS, SQLCloseCursor(fixture.handle()));
        fixture.service.Script(RowsOfTwoColumns());
        EXPECT_EQ(SQL_SUCCESS, ExecDirect(fixture.handle(), "SELECT n, s FROM t")) << version;
    }
}

// Threads sharing one statement wait for each other's operations, whatever cancels arrive meanwhile, and no
// cancel outlives the operation it met: a later execution runs into its own time-out, not a stale cancel.
TEST(Cancellation, ThreadsSharingAStatementTakeTurnsAndNoCancelOutlivesItsOperation) {
    ScriptedStatement fixture(SQL_OV_ODBC3);
    fixture.service.Script(RowsOfTwoColumns());
    ASSERT_EQ(SQL_SUCCESS, ExecDirect(fixture.handle(), "SELECT n, s FROM t"));
    constexpr int kCallers = 4;
    constexpr int kCallsEach = 1000;
    std::atomic<int> completed{0};
    std::vector<std::thread> threads;
    for (int caller = 0; caller < kCallers; ++caller) {
        threads.emplace_back([&] {
            for (int call = 0; call < kCallsEach; ++call) {
                SQLLEN rows = 0;
                // The return code is not checked here; the test is after every call coming back,
                // which the counter shows.
                SQLRowCount(fixture.handle(), &rows);
                ++completed;
            }
        });
    }
    threads.emplace_back([&] {
        for (int call = 0; call < 300; ++call) EXPECT_EQ(SQL_SUCCESS, SQLCancel(fixture.handle()));
    });
    for (std::thread& thread : threads) thread.join();
    // Four callers with 1000 calls each must give 4000.
    EXPECT_EQ(kCallers * kCallsEach, completed.load());

    // None of the calls could be cancelled: however many cancels met them, the result is left as it was.
    EXPECT_TRUE(fixture.HasOpenCursor());
    ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(fixture.handle(), SQL_CLOSE));
    // The limit is the only thing left that can end the next execution. HYT00 below shows it was
    // the limit; a cancel left over from the loop would give HY008.
    ASSERT_EQ(SQL_SUCCESS,
              SQLSetStmtAttr(fixture.handle(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN{5}), 0));
    fixture.service.Script(RunsUntilStopped());
    EXPECT_EQ(SQL_ERROR, ExecDirect(fixture.handle(), "SELECT 1"));
    EXPECT_EQ("HYT00", fixture.FirstState());
}

// Short operations from several threads, interleaved with cancels: each thread waits its turn and is woken
// when it comes (a lost wake-up leaves a thread asleep with the lock free, and the watch below fails the
// test instead of hanging), no two threads are inside at once, and every cancel is answered by the
// operation it met or by itself, never left for a later operation.
TEST(StatementLock, ShortOperationsFromManyThreadsAreEachWokenAndNeverOverlap) {
    ScriptedStatement fixture(SQL_OV_ODBC3);
    Statement::StatementMutex& lock = fixture.statement->GetLock();
    constexpr int kThreads = 4;
    constexpr int kTurns = 20000;
    // These counters are plain integers guarded by nothing but the lock under test. If a second
    // thread got in, its increment would take inside to 2 and overlaps would rise.
    int inside = 0;
    int overlaps = 0;
    long turns = 0;
    // The threads are started and joined inside a task, so the main thread is free to watch the
    // clock.
    auto run = std::async(std::launch::async, [&] {
        std::vector<std::thread> threads;
        for (int thread = 0; thread < kThreads; ++thread) {
            threads.emplace_back([&] {
                for (int turn = 0; turn < kTurns; ++turn) {
                    std::lock_guard<Statement::StatementMutex> hold(lock);
                    if (++inside != 1) ++overlaps;
                    ++turns;
                    --inside;
                }
            });
        }
        threads.emplace_back([&] {
            // Cancels are issued without holding the lock, so they meet it in every state: free,
            // held and waited for.
            for (int cancel = 0; cancel < 2000; ++cancel) fixture.statement->CancelProcessing();
        });
        for (std::thread& thread : threads) thread.join();
    });
    if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "a thread still waits for a lock nobody holds";
        // Returning from the test would not help: the destructor of a future from std::async waits
        // for its task, which would hang on the sleeping thread.
        std::abort();
    }
    EXPECT_EQ(0, overlaps);
    // No turn may be lost: 4 threads with 20000 turns each give 80000. The braces make the product
    // a long.
    EXPECT_EQ(long{kThreads} * kTurns, turns);
    // A flag still set here would cancel the next operation, although its cancel was meant for an
    // earlier one.
    EXPECT_FALSE(fixture.statement->GetQueryContext().cancel_flag->load());
}

// A long series of operations from one thread, as a fetch loop makes them, before the operation under test.
void RunOperationsAlone(SQLHSTMT statement) {
    // The results are ignored. On a statement that has had no text yet each call fails, as tested
    // above, but it is still an operation on the statement.
    for (int call = 0; call < 200; ++call) {
        SQLLEN rows = 0;
        SQLRowCount(statement, &rows);
    }
}

// A thread that has long been the statement's only caller still sees a cancel from another thread, and its
// operation still holds off another thread's operation until it ends.
TEST(StatementLock, TheUsualCallersOperationIsCancelledAndWaitedForLikeAnyOther) {
    for (const SQLULEN version : {SQLULEN{SQL_OV_ODBC3}, SQLULEN{SQL_OV_ODBC2}}) {
        ScriptedStatement fixture(version);
        fixture.service.Script(RunsUntilStopped());
        auto execution = std::async(std::launch::async, [&] {
            // The series and the execution must run on the same thread, or the executing thread
            // would not be the statement's usual caller.
            RunOperationsAlone(fixture.handle());
            return ExecDirect(fixture.handle(), "SELECT 1");
        });
        fixture.service.WaitUntilRunning();
        auto other_caller = std::async(std::launch::async, [&] {
            SQLLEN rows = 0;
            return SQLRowCount(fixture.handle(), &rows);
        });
        // After 200 milliseconds the second caller has still not returned, because the execution
        // holds the statement. The cancel has to come after this check, as it lets that caller go
        // on.
        EXPECT_EQ(std::future_status::timeout, other_caller.wait_for(std::chrono::milliseconds(200))) << version;
        EXPECT_EQ(SQL_SUCCESS, SQLCancel(fixture.handle()));
        EXPECT_EQ(SQL_ERROR, execution.get()) << version;
        EXPECT_EQ(version == SQL_OV_ODBC2 ? "S1008" : "HY008", fixture.FirstState());
        // Waits for the second caller to finish with the statement before the next execution is
        // set up.
        other_caller.get();

        // The cancel was consumed by the execution it ended, also when the usual caller runs the next one.
        fixture.service.Script(RowsOfTwoColumns());
        // A new thread builds up its own series of calls before executing. The result is waited
        // for at once, so the fixture outlives the thread.
        std::async(std::launch::async, [&] {
            RunOperationsAlone(fixture.handle());
            EXPECT_EQ(SQL_SUCCESS, ExecDirect(fixture.handle(), "SELECT n, s FROM t")) << version;
        }).get();
        EXPECT_EQ(1u, fixture.service.Stopped().size());
    }
}

// One thread calls on and on, others step in now and then and cancels arrive: no two threads are ever
// inside at once, everyone is woken, and no cancel outlives the operation it met.
TEST(StatementLock, AUsualCallerAndOccasionalOthersNeverOverlap) {
    ScriptedStatement fixture(SQL_OV_ODBC3);
    Statement::StatementMutex& lock = fixture.statement->GetLock();
    constexpr int kUsualTurns = 200000;
    constexpr int kOthers = 2;
    constexpr int kOtherTurns = 300;
    int inside = 0;
    int overlaps = 0;
    long turns = 0;
    // All counting happens under the lock, and the lock is released on return, so the pauses below
    // are made without holding it.
    const auto take_turn = [&] {
        std::lock_guard<Statement::StatementMutex> hold(lock);
        if (++inside != 1) ++overlaps;
        ++turns;
        --inside;
    };
    auto run = std::async(std::launch::async, [&] {
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
            for (int turn = 0; turn < kUsualTurns; ++turn) take_turn();
        });
        for (int other = 0; other < kOthers; ++other) {
            threads.emplace_back([&] {
                for (int turn = 0; turn < kOtherTurns; ++turn) {
                    take_turn();
                    // The pause makes this thread an occasional caller, so its turns fall in
                    // between the unbroken run of the usual one.
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
        }
        threads.emplace_back([&] {
            for (int cancel = 0; cancel < 300; ++cancel) {
                fixture.statement->CancelProcessing();
                std::this_thread::sleep_for(std::chrono::microseconds(150));
            }
        });
        for (std::thread& thread : threads) thread.join();
    });
    // Reaching the limit means that a thread was not woken; the process is ended because the
    // pending task could not be joined.
    if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "a thread still waits for a lock nobody holds";
        std::abort();
    }
    EXPECT_EQ(0, overlaps);
    // 200000 turns of the usual caller and 2 times 300 of the others make 200600.
    EXPECT_EQ(long{kUsualTurns} + long{kOthers} * kOtherTurns, turns);
    EXPECT_FALSE(fixture.statement->GetQueryContext().cancel_flag->load());
}

TEST(Cancellation, QueryTimeoutTravelsWithTheQueryAndEndsIt) {
    for (const SQLULEN version : {SQLULEN{SQL_OV_ODBC3}, SQLULEN{SQL_OV_ODBC2}}) {
        ScriptedStatement fixture(version);
        ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(fixture.handle(), SQL_ATTR_QUERY_TIMEOUT,
                                              reinterpret_cast<SQLPOINTER>(SQLULEN{5}), 0));
        fixture.service.Script(RunsUntilStopped());
        EXPECT_EQ(SQL_ERROR, ExecDirect(fixture.handle(), "SELECT 1"));
        const auto records = ReadDiagnostics(SQL_HANDLE_STMT, fixture.handle());
        ASSERT_FALSE(records.empty());
        // Only the SQLSTATE depends on the version; the message is the same for both.
        EXPECT_EQ(version == SQL_OV_ODBC2 ? "S1T00" : "HYT00", records[0].sql_state);
        EXPECT_EQ("Timeout expired", records[0].message);
        // The service is told the limit along with the query, in the seconds given to the
        // attribute.
        EXPECT_EQ(5u, fixture.service.Received()[0].query_timeout);
    }
}

TEST(ResultTransport, CustomerBucketResultsFallBackWhereTheEngineAllows) {
    // The query itself succeeds and only opening its result through kStrova fails. The message and
    // the 403 are the same for each call, so a different outcome can come only from the error
    // type.
    const auto unreadable = [](int32_t error_type) {
        ScriptedExecution execution = RowsOfTwoColumns();
        execution.output_location = "strova://customer-bucket/results/";
        execution.open_fails_on = ResultTransportId::kStrova;
        execution.open_failure =
            std::make_exception_ptr(StrovaObjectReadError("HeadObject failed: 403 AccessDenied", error_type, 403));
        return execution;
    };
    {
        ScriptedStatement trino;
        // For Trino even a missing object leads to the next transport, and the application sees
        // plain success.
        trino.service.Script(unreadable(StrovaObjectReadError::kNoSuchKey));
        EXPECT_EQ(SQL_SUCCESS, ExecDirect(trino.handle(), "SELECT 1"));
        EXPECT_EQ((std::vector{ResultTransportId::kStrova, ResultTransportId::kGetQueryResultsStream}),
                  trino.service.OpenedTransports());
    }
    {
        ScriptedStatement duckdb;
        duckdb.connection->GetSettings().SetResolvedEngine(EngineKind::kDuckDb);
        // DuckDB falls back as well when access is denied, but to kGetQueryResults, not to the
        // stream Trino uses.
        duckdb.service.Script(unreadable(StrovaObjectReadError::kAccessDenied));
        EXPECT_EQ(SQL_SUCCESS, ExecDirect(duckdb.handle(), "SELECT 1"));
        EXPECT_EQ((std::vector{ResultTransportId::kStrova, ResultTransportId::kGetQueryResults}),
                  duckdb.service.OpenedTransports());

        // A missing object is no reason to fall back for DuckDB: the error goes to the
        // application, with the query ID added to the message. It is execution 2 because the
        // fixture has already run one.
        duckdb.service.Script(unreadable(StrovaObjectReadError::kNoSuchKey));
        EXPECT_EQ(SQL_SUCCESS, SQLCloseCursor(duckdb.handle()));
        EXPECT_EQ(SQL_ERROR, ExecDirect(duckdb.handle(), "SELECT 1"));
        const auto records = ReadDiagnostics(SQL_HANDLE_STMT, duckdb.handle());
        ASSERT_FALSE(records.empty());
        EXPECT_EQ("HY000", records[0].sql_state);
        EXPECT_EQ("HeadObject failed: 403 AccessDenied [Query ID: execution-2]", records[0].message);
    }
}

TEST(ResultTransport, EncryptedCustomerResultsNeverTouchTheObject) {
    ScriptedStatement fixture;
    ScriptedExecution execution = RowsOfTwoColumns();
    execution.output_location = "strova://customer-bucket/results/";
    // With this option the object transport is not even tried: the list below starts with the
    // stream, where the test above has kStrova first.
    execution.encryption_option = kCseKemraEncryption;
    fixture.service.Script(execution);
    EXPECT_EQ(SQL_SUCCESS, ExecDirect(fixture.handle(), "SELECT 1"));
    EXPECT_EQ(std::vector{ResultTransportId::kGetQueryResultsStream}, fixture.service.OpenedTransports());
}

TEST(ResultTransport, DuckDbManagedResultsTakeTheArrowStream) {
    ScriptedStatement fixture;
    fixture.connection->GetSettings().SetResolvedEngine(EngineKind::kDuckDb);
    // One statement runs all three values, so the cursor is closed after each run and the opened
    // transports add up to three entries. Note that kGetQueryResultStream is a different transport
    // from Trino's kGetQueryResultsStream, though the names differ by one letter.
    for (const char* option : {"", "auto", "getqueryresultstream"}) {
        fixture.connection->GetSettings().Set("ResultFetcher", option);
        fixture.service.Script(RowsOfTwoColumns());
        EXPECT_EQ(SQL_SUCCESS, ExecDirect(fixture.handle(), "SELECT 1")) << option;
        EXPECT_EQ(SQL_SUCCESS, SQLCloseCursor(fixture.handle()));
    }
    EXPECT_EQ(std::vector<ResultTransportId>(3, ResultTransportId::kGetQueryResultStream),
              fixture.service.OpenedTransports());
}

TEST(ResultTransport, OptionTheEngineCannotServeIsRefused) {
    ScriptedStatement fixture;
    // The refusal comes from executing, not from storing the setting, so a bad value is noticed
    // only at the first execution.
    fixture.connection->GetSettings().Set("ResultFetcher", "Parquet");
    fixture.service.Script(RowsOfTwoColumns());
    EXPECT_EQ(SQL_ERROR, ExecDirect(fixture.handle(), "SELECT 1"));
    const auto records = ReadDiagnostics(SQL_HANDLE_STMT, fixture.handle());
    ASSERT_FALSE(records.empty());
    EXPECT_EQ("HYC00", records[0].sql_state);
    EXPECT_EQ("Option 'ResultFetcher' value 'Parquet' is not supported.", records[0].message);
}

}  // namespace
