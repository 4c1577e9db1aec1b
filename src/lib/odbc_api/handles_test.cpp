/*
 * These tests pin down how the ODBC exports treat good, null, stale and mismatched handles, and
 * what each outcome leaves behind. They call the exports as an application would, then look in
 * three places: the return code, the diagnostic records on a handle, and the captured log. Where a
 * record should survive or vanish, a deliberately failing attribute call first plants exactly one,
 * so a later count shows whether the call under test added to the list or cleared it.
 * Driver::Instance() serves to ask whether a handle is still registered.
 */
#include "src/lib/odbc_api/driver.h"
#include "src/lib/testing/odbc_test_support.h"

#include <gtest/gtest.h>

namespace {

using testing_support::CapturedLog;
using testing_support::OdbcHandles;
using testing_support::ReadDiagnostics;

// A non-null value that is compared but not dereferenced. It lets a test tell an output left
// untouched (still 0x1234) from one that was overwritten with null.
SQLHANDLE Marker() {
    return reinterpret_cast<SQLHANDLE>(0x1234);
}

TEST(HandleAllocation, ArgumentChecksComeBeforeAnyLookup) {
    CapturedLog log(Logger::ERROR);
    EXPECT_EQ(SQL_ERROR, SQLAllocHandle(SQL_HANDLE_ENV, nullptr, nullptr));
    EXPECT_EQ(1, log.CountLines("Invalid use of null pointer."));

    SQLHANDLE output = Marker();
    // Handle kinds run from 1 (environment) to 4 (descriptor), so 5 is the first value past the
    // range. The null parent is not what gets reported, which shows that the kind is checked
    // first.
    EXPECT_EQ(SQL_ERROR, SQLAllocHandle(5, nullptr, &output));
    EXPECT_EQ(Marker(), output);
    EXPECT_EQ(1, log.CountLines("Invalid attribute/option identifier: 5"));
}

// A statement needs a connection as its parent and a connection needs an environment. Each call
// passes a live handle of the other kind, so the kind is the reason for the refusal, not a dead
// handle.
TEST(HandleAllocation, ParentOfTheWrongKindLeavesTheOutputAlone) {
    OdbcHandles handles;
    SQLHANDLE output = Marker();
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLAllocHandle(SQL_HANDLE_STMT, handles.environment, &output));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLAllocHandle(SQL_HANDLE_DBC, handles.connection, &output));
    EXPECT_EQ(Marker(), output);
}

// Here the parent is of the right kind and the allocation itself fails. That is the case where the
// output becomes null and the parent carries the reason; with a wrong parent the output keeps its
// old value.
TEST(HandleAllocation, FailedAllocationPostsOnTheParentAndNullsTheOutput) {
    OdbcHandles handles(OdbcHandles::kNotConnected);
    SQLHANDLE output = Marker();
    EXPECT_EQ(SQL_ERROR, SQLAllocHandle(SQL_HANDLE_DESC, handles.connection, &output));
    EXPECT_EQ(SQL_NULL_HANDLE, output);
    const auto records = ReadDiagnostics(SQL_HANDLE_DBC, handles.connection);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("08003", records[0].sql_state);
    EXPECT_EQ("Connection not open", records[0].message);
}

TEST(HandleRelease, NullDoubleAndMismatchedFrees) {
    OdbcHandles handles;
    EXPECT_EQ(SQL_ERROR, SQLFreeHandle(SQL_HANDLE_STMT, nullptr));
    EXPECT_EQ(SQL_ERROR, SQLFreeHandle(7, handles.statement));
    // The refused free must not release anything, hence the lookup on the next line. Without it, a
    // free that went through but returned the wrong code would go unnoticed.
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLFreeHandle(SQL_HANDLE_DBC, handles.statement));
    EXPECT_TRUE(Driver::Instance().GetStatement(handles.statement).has_value());

    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, handles.statement));
    // The variable still holds the old value after the free, so both this call and the next one
    // exercise a stale handle.
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLFreeHandle(SQL_HANDLE_STMT, handles.statement));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLExecDirect(handles.statement, nullptr, 0));
}

TEST(HandleRelease, ImplicitDescriptorsCannotBeFreed) {
    OdbcHandles handles;
    SQLHDESC row_descriptor = nullptr;
    // The statement owns this descriptor and merely lends out its handle, so the free below has to
    // fail and leave it registered.
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(handles.statement, SQL_ATTR_IMP_ROW_DESC, &row_descriptor, 0, nullptr));
    EXPECT_EQ(SQL_ERROR, SQLFreeHandle(SQL_HANDLE_DESC, row_descriptor));
    EXPECT_TRUE(Driver::Instance().GetDescriptor(row_descriptor).has_value());
}

TEST(FreeStmt, UnknownOptionFailsWithoutARecord) {
    OdbcHandles handles;
    SQLULEN value = 0;
    EXPECT_EQ(SQL_ERROR, SQLGetStmtAttr(handles.statement, 424242, &value, sizeof value, nullptr));
    // Option values end at 3 (SQL_RESET_PARAMS), so 4 is unknown. The count stays at the one
    // planted record: nothing was added and nothing was cleared.
    EXPECT_EQ(SQL_ERROR, SQLFreeStmt(handles.statement, 4));
    EXPECT_EQ(1u, ReadDiagnostics(SQL_HANDLE_STMT, handles.statement).size());
    EXPECT_EQ(SQL_SUCCESS, SQLFreeStmt(handles.statement, SQL_UNBIND));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeStmt(handles.statement, SQL_RESET_PARAMS));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeStmt(handles.statement, SQL_CLOSE));
    EXPECT_EQ(SQL_SUCCESS, SQLCloseCursor(handles.statement));
    EXPECT_EQ(SQL_ERROR, SQLCloseCursor(nullptr));
    // The drop comes last because it invalidates the handle the earlier calls depend on.
    EXPECT_EQ(SQL_SUCCESS, SQLFreeStmt(handles.statement, SQL_DROP));
    EXPECT_FALSE(Driver::Instance().GetStatement(handles.statement).has_value());
}

TEST(Cancellation, StatementCancelKeepsRecordsConnectionCancelClearsThem) {
    OdbcHandles handles;
    SQLULEN value = 0;
    EXPECT_EQ(SQL_ERROR, SQLGetStmtAttr(handles.statement, 424242, &value, sizeof value, nullptr));
    EXPECT_EQ(SQL_SUCCESS, SQLCancel(handles.statement));
    EXPECT_EQ(SQL_SUCCESS, SQLCancelHandle(SQL_HANDLE_STMT, handles.statement));
    EXPECT_EQ(1u, ReadDiagnostics(SQL_HANDLE_STMT, handles.statement).size());

    SQLUINTEGER connection_value = 0;
    EXPECT_EQ(SQL_ERROR, SQLGetConnectAttr(handles.connection, 424242, &connection_value, 0, nullptr));
    EXPECT_EQ(1u, ReadDiagnostics(SQL_HANDLE_DBC, handles.connection).size());
    // The connection path differs from the statement path above: the planted record is gone
    // afterwards.
    EXPECT_EQ(SQL_SUCCESS, SQLCancelHandle(SQL_HANDLE_DBC, handles.connection));
    EXPECT_TRUE(ReadDiagnostics(SQL_HANDLE_DBC, handles.connection).empty());

    CapturedLog log(Logger::ERROR);
    EXPECT_EQ(SQL_ERROR, SQLCancelHandle(SQL_HANDLE_ENV, handles.environment));
    EXPECT_EQ(1, log.CountLines("Invalid handle type: 1"));
}

// No transaction is ever open: a commit and a rollback both succeed with nothing to do, on either handle.
TEST(Exports, EndTranCommitsAndRollsBackWithNothingToDo) {
    OdbcHandles handles;
    for (const SQLSMALLINT completion : {SQL_COMMIT, SQL_ROLLBACK}) {
        SCOPED_TRACE(completion);
        EXPECT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_DBC, handles.connection, completion));
        EXPECT_TRUE(ReadDiagnostics(SQL_HANDLE_DBC, handles.connection).empty());
        EXPECT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_ENV, handles.environment, completion));
        EXPECT_TRUE(ReadDiagnostics(SQL_HANDLE_ENV, handles.environment).empty());
    }
    EXPECT_EQ(SQL_ERROR, SQLEndTran(SQL_HANDLE_DBC, handles.connection, 7));
    EXPECT_EQ("HY012", ReadDiagnostics(SQL_HANDLE_DBC, handles.connection).at(0).sql_state);
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLEndTran(SQL_HANDLE_STMT, handles.statement, SQL_COMMIT));
}

TEST(Exports, MismatchedHandleKeepsTheDiagnosticsOfTheHandleItNames) {
    OdbcHandles handles;
    SQLUINTEGER value = 0;
    EXPECT_EQ(SQL_ERROR, SQLGetConnectAttr(handles.connection, 424242, &value, 0, nullptr));
    CapturedLog log(Logger::ERROR);
    // A live connection is passed where a statement is expected. The mismatch shows up in the log,
    // while the connection's own single record stays as it was.
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLExecDirect(handles.connection, nullptr, 0));
    EXPECT_EQ(1, log.CountLines("Handle type does not match."));
    EXPECT_EQ(1u, ReadDiagnostics(SQL_HANDLE_DBC, handles.connection).size());
}

TEST(Exports, EntryLinesFollowTheirLevels) {
    OdbcHandles handles;
    {
        // TRACE lets the most detailed lines through, so a count of zero means the export wrote no
        // entry line at all, not that a level filtered it out.
        CapturedLog log(Logger::TRACE);
        SQLFetch(handles.statement);
        SQLGetData(handles.statement, 1, SQL_C_CHAR, nullptr, 0, nullptr);
        SQLUSMALLINT supported = 0;
        SQLGetFunctions(handles.connection, SQL_API_SQLFETCH, &supported);
        SQLPrimaryKeys(handles.statement, nullptr, 0, nullptr, 0, nullptr, 0);
        SQLProceduresW(handles.statement, nullptr, 0, nullptr, 0, nullptr, 0);
        for (const char* silent :
             {"SQLFetch:", "SQLGetData:", "SQLGetFunctions:", "SQLPrimaryKeys:", "SQLProceduresW:"}) {
            EXPECT_EQ(0, log.CountLines(silent)) << silent;
        }
        SQLExecDirect(handles.statement, nullptr, 0);
        EXPECT_EQ(1, log.CountLines("SQLExecDirect: odbc handle"));
    }
    {
        CapturedLog log(Logger::DEBUG);
        SQLTables(handles.statement, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
        SQLTablesW(handles.statement, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
        // The colon in the search text keeps the line of SQLTablesW from being counted for
        // SQLTables. At DEBUG the ANSI export stays unseen and the wide one appears.
        EXPECT_EQ(0, log.CountLines("SQLTables: odbc handle"));
        EXPECT_EQ(1, log.CountLines("SQLTablesW: odbc handle"));
    }
}

}  // namespace
