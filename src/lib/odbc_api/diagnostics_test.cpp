/*
 * Checks SQLGetDiagRec and SQLGetDiagField through the exported ODBC functions, in their narrow
 * and wide forms. Each test builds its own handles, so no record carries over between tests. Where
 * a record is needed, FailOnce provokes one known failure on the statement, and the test then
 * reads it back with varying record numbers, buffer sizes and handle types. Two tests finish by
 * counting the records again, to prove that reading left them in place.
 */
#include "src/lib/testing/odbc_test_support.h"

#include <sqlucode.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using testing_support::OdbcHandles;
using testing_support::ReadDiagnostics;

// Leaves one HY092 record "Invalid attribute/option identifier" on the statement.
void FailOnce(SQLHSTMT statement) {
    SQLULEN value = 0;
    // The attribute number is one the driver rejects. A failed ASSERT here only leaves this
    // helper; the calling test carries on.
    ASSERT_EQ(SQL_ERROR, SQLGetStmtAttr(statement, 424242, &value, sizeof value, nullptr));
}

TEST(GetDiagRec, RecordNumbersOutOfRange) {
    OdbcHandles handles;
    SQLCHAR state[6];
    // Nothing has failed yet, so record 1 lies past the end, while record 0 is an error with or
    // without records.
    EXPECT_EQ(SQL_NO_DATA, SQLGetDiagRec(SQL_HANDLE_STMT, handles.statement, 1, state, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(SQL_ERROR, SQLGetDiagRec(SQL_HANDLE_STMT, handles.statement, 0, state, nullptr, nullptr, 0, nullptr));
    FailOnce(handles.statement);
    EXPECT_EQ(SQL_ERROR, SQLGetDiagRec(SQL_HANDLE_STMT, handles.statement, 0, state, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(SQL_NO_DATA, SQLGetDiagRec(SQL_HANDLE_STMT, handles.statement, 2, state, nullptr, nullptr, 0, nullptr));

    // The value 77 is a marker: it must survive, because the negative buffer length is refused
    // before the native error is written.
    SQLINTEGER native = 77;
    SQLCHAR message[8];
    EXPECT_EQ(SQL_ERROR, SQLGetDiagRec(SQL_HANDLE_STMT, handles.statement, 1, state, &native, message, -1, nullptr));
    EXPECT_EQ(77, native);
}

TEST(GetDiagRec, TruncatedMessageReportsItsFullLengthAndKeepsTheRecords) {
    OdbcHandles handles;
    FailOnce(handles.statement);
    const std::string full = std::string(testing_support::kDriverMessagePrefix) + "Invalid attribute/option identifier";

    SQLCHAR state[6];
    SQLCHAR message[10];
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              SQLGetDiagRec(SQL_HANDLE_STMT, handles.statement, 1, state, nullptr, message, sizeof message, &length));
    EXPECT_STREQ("HY092", reinterpret_cast<char*>(state));
    // Ten bytes hold nine characters and the terminator, yet the length reported is that of the
    // whole message, so an application can size a second attempt.
    EXPECT_EQ(full.substr(0, 9), reinterpret_cast<char*>(message));
    EXPECT_EQ(static_cast<SQLSMALLINT>(full.size()), length);

    SQLWCHAR wide_state[6];
    SQLWCHAR wide_message[5];
    // For SQLGetDiagRecW the buffer length counts characters, not bytes: 5 leaves room for four
    // and the terminator.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              SQLGetDiagRecW(SQL_HANDLE_STMT, handles.statement, 1, wide_state, nullptr, wide_message, 5, &length));
    EXPECT_EQ(static_cast<SQLSMALLINT>(full.size()), length);
    EXPECT_EQ(u"[Vel", std::u16string(reinterpret_cast<char16_t*>(wide_message)));
    EXPECT_EQ(u"HY092", std::u16string(reinterpret_cast<char16_t*>(wide_state)));

    // Neither truncated read may post a warning of its own or remove the record, so exactly one
    // remains.
    EXPECT_EQ(1u, ReadDiagnostics(SQL_HANDLE_STMT, handles.statement).size());
}

TEST(GetDiagField, HeaderFollowsTheLastCall) {
    OdbcHandles handles;
    SQLINTEGER number = -1;
    // A successful call comes first, so that the header has a completed call to describe; number
    // starts at -1 to show that the 0 is really written.
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(handles.statement, SQL_ATTR_MAX_ROWS, nullptr, 0));
    // Record number 0 addresses the header rather than a record.
    EXPECT_EQ(SQL_SUCCESS,
              SQLGetDiagField(SQL_HANDLE_STMT, handles.statement, 0, SQL_DIAG_NUMBER, &number, 0, nullptr));
    EXPECT_EQ(0, number);

    FailOnce(handles.statement);
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQL_SUCCESS,
              SQLGetDiagField(SQL_HANDLE_STMT, handles.statement, 0, SQL_DIAG_NUMBER, &number, 0, &length));
    EXPECT_EQ(1, number);
    // For numeric fields the length is the size of the value written: 4 for SQLINTEGER here, then
    // 2 for the SQLSMALLINT return code and 8 for the SQLLEN row count.
    EXPECT_EQ(4, length);
    SQLSMALLINT code = 0;
    EXPECT_EQ(SQL_SUCCESS,
              SQLGetDiagField(SQL_HANDLE_STMT, handles.statement, 0, SQL_DIAG_RETURNCODE, &code, 0, &length));
    EXPECT_EQ(SQL_ERROR, code);
    EXPECT_EQ(2, length);
    SQLLEN rows = -1;
    EXPECT_EQ(SQL_SUCCESS,
              SQLGetDiagField(SQL_HANDLE_STMT, handles.statement, 0, SQL_DIAG_ROW_COUNT, &rows, 0, &length));
    EXPECT_EQ(0, rows);
    EXPECT_EQ(8, length);
    // The row count is answered for a statement only; the same request on a connection is an
    // error.
    EXPECT_EQ(SQL_ERROR, SQLGetDiagField(SQL_HANDLE_DBC, handles.connection, 0, SQL_DIAG_ROW_COUNT, &rows, 0, nullptr));
}

TEST(GetDiagField, RecordTextsInBothFormsAndTruncation) {
    OdbcHandles handles;
    FailOnce(handles.statement);
    SQLCHAR text[64];
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLGetDiagField(SQL_HANDLE_STMT, handles.statement, 1, SQL_DIAG_SUBCLASS_ORIGIN, text,
                                           sizeof text, &length));
    EXPECT_STREQ("ISO 9075", reinterpret_cast<char*>(text));
    EXPECT_EQ(SQL_SUCCESS, SQLGetDiagField(SQL_HANDLE_STMT, handles.statement, 1, SQL_DIAG_CONNECTION_NAME, text,
                                           sizeof text, &length));
    EXPECT_STREQ("Velarin Lumara", reinterpret_cast<char*>(text));

    // Wide texts are measured in bytes.
    SQLWCHAR wide[4];
    // The buffer is 8 bytes, which hold three UTF-16 units and the terminator, hence "HY0". The
    // reported length is the full five characters at two bytes each, 10.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              SQLGetDiagFieldW(SQL_HANDLE_STMT, handles.statement, 1, SQL_DIAG_SQLSTATE, wide, sizeof wide, &length));
    EXPECT_EQ(10, length);
    EXPECT_EQ(u"HY0", std::u16string(reinterpret_cast<char16_t*>(wide)));
    EXPECT_EQ(SQL_ERROR, SQLGetDiagField(SQL_HANDLE_STMT, handles.statement, 1, SQL_DIAG_SQLSTATE, text, -1, &length));
    // With one record on the statement, record 2 is the first past the end.
    EXPECT_EQ(SQL_NO_DATA,
              SQLGetDiagField(SQL_HANDLE_STMT, handles.statement, 2, SQL_DIAG_SQLSTATE, text, sizeof text, &length));
    EXPECT_EQ(1u, ReadDiagnostics(SQL_HANDLE_STMT, handles.statement).size());
}

TEST(GetDiagRec, InvalidHandlesAnswerInvalidHandle) {
    OdbcHandles handles;
    SQLCHAR state[6];
    // Type 5 matches none of the four handle types, so the dispatch refuses it before looking the
    // handle up.
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLGetDiagRec(5, handles.statement, 1, state, nullptr, nullptr, 0, nullptr));
    // A live statement passed as an environment is refused too, since a handle is looked up only
    // under the kind the caller names.
    EXPECT_EQ(SQL_INVALID_HANDLE,
              SQLGetDiagRec(SQL_HANDLE_ENV, handles.statement, 1, state, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLGetDiagRec(SQL_HANDLE_STMT, nullptr, 1, state, nullptr, nullptr, 0, nullptr));
}

}  // namespace
