/*
 * Checks ODBC calls at the C interface: cursor names, statement text, catalog arguments,
 * attributes, descriptors, column attributes and row counts. Each test opens its own OdbcHandles,
 * makes calls on them and compares the return codes, then the diagnostics or the output buffers.
 * Diagnostics have to be read straight after the call they belong to, because the next ODBC call
 * on the same handle replaces them. OnlyState does that where a single record is expected; tests
 * that need the message, or expect no record, use ReadDiagnostics directly.
 */
#include "src/lib/testing/odbc_test_support.h"

#include <sqlucode.h>

#include <functional>

#include <gtest/gtest.h>

namespace {

using testing_support::OdbcHandles;
using testing_support::ReadDiagnostics;

// Folds the record count and the SQLSTATE into one string, so that a single EXPECT_EQ checks both.
// With no record it gives "records: 0", which can't equal a five-character SQLSTATE and shows the
// count in the failure output.
std::string OnlyState(SQLSMALLINT type, SQLHANDLE handle) {
    const auto records = ReadDiagnostics(type, handle);
    return records.size() == 1 ? records[0].sql_state : "records: " + std::to_string(records.size());
}

TEST(CursorName, DefaultSetAndTruncatedRead) {
    OdbcHandles handles;
    SQLCHAR name[16];
    SQLSMALLINT length = 0;
    // The reported length leaves out the terminator: "LCURSOR" is 7 characters and takes 8 bytes
    // of the 16.
    ASSERT_EQ(SQL_SUCCESS, SQLGetCursorName(handles.statement, name, sizeof name, &length));
    EXPECT_STREQ("LCURSOR", reinterpret_cast<char*>(name));
    EXPECT_EQ(7, length);

    SQLCHAR new_name[] = "ten_chars_";
    ASSERT_EQ(SQL_SUCCESS, SQLSetCursorName(handles.statement, new_name, SQL_NTS));
    // Room for three units and the terminator, so the ten-character name has to be cut.
    SQLWCHAR wide[4];
    // The 4 is a count of characters, not bytes, as ODBC defines it for this function; SQLGetInfoW
    // further down takes bytes.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetCursorNameW(handles.statement, wide, 4, &length));
    EXPECT_EQ(u"ten", std::u16string(reinterpret_cast<char16_t*>(wide)));
    // On truncation the length is that of the whole name, 10, and not the 3 units that were
    // written, so an application can size a second read from it.
    EXPECT_EQ(10, length);
    EXPECT_EQ("01004", OnlyState(SQL_HANDLE_STMT, handles.statement));
}

TEST(StatementText, NullTextAndNegativeLengthsAreRefusedBeforeAnythingRuns) {
    OdbcHandles handles;
    SQLCHAR text[] = "c";
    const struct {
        const char* call;
        // One signature for three functions. SQLSetCursorName takes a 16-bit length, hence the
        // cast in its lambda; the lengths used here, SQL_NTS and -5, fit in it.
        std::function<SQLRETURN(SQLHSTMT, SQLCHAR*, SQLINTEGER)> invoke;
    } calls[] = {
        {"SQLExecDirect", [](SQLHSTMT s, SQLCHAR* t, SQLINTEGER n) { return SQLExecDirect(s, t, n); }},
        {"SQLPrepare", [](SQLHSTMT s, SQLCHAR* t, SQLINTEGER n) { return SQLPrepare(s, t, n); }},
        {"SQLSetCursorName",
         [](SQLHSTMT s, SQLCHAR* t, SQLINTEGER n) { return SQLSetCursorName(s, t, static_cast<SQLSMALLINT>(n)); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.call);
        EXPECT_EQ(SQL_ERROR, call.invoke(handles.statement, nullptr, SQL_NTS));
        EXPECT_EQ("HY009", OnlyState(SQL_HANDLE_STMT, handles.statement));
        // SQL_NTS is itself negative (-3), so the check can't simply refuse what is below zero; -5
        // stands for a negative length that is not that marker.
        EXPECT_EQ(SQL_ERROR, call.invoke(handles.statement, text, -5));
        // The statement is reused from the refusal before. Seeing exactly one record also shows
        // that the HY009 record was cleared and not added to.
        EXPECT_EQ("HY090", OnlyState(SQL_HANDLE_STMT, handles.statement));
    }
}

TEST(StatementText, BlankTextIsRefusedBeforeAnythingRuns) {
    OdbcHandles handles;
    SQLCHAR empty[] = "";
    SQLCHAR blank[] = " \t\r\n ";
    SQLCHAR text[] = "c";
    const struct {
        SQLCHAR* text;
        // The last entry pairs a text that isn't blank with length 0: the length given decides,
        // not the characters in the buffer. The first two entries are measured up to their
        // terminator instead.
        SQLINTEGER length;
    } texts[] = {{empty, SQL_NTS}, {blank, SQL_NTS}, {text, 0}};
    for (const auto& [statement_text, length] : texts) {
        SCOPED_TRACE(reinterpret_cast<const char*>(statement_text));
        EXPECT_EQ(SQL_ERROR, SQLExecDirect(handles.statement, statement_text, length));
        EXPECT_EQ("HY090", OnlyState(SQL_HANDLE_STMT, handles.statement));
        // The same handle goes through both calls for each text, so a refused SQLExecDirect must
        // leave the statement usable for SQLPrepare.
        EXPECT_EQ(SQL_ERROR, SQLPrepare(handles.statement, statement_text, length));
        EXPECT_EQ("HY090", OnlyState(SQL_HANDLE_STMT, handles.statement));
    }
}

// A wide text with a surrogate that stands alone is no text: refused with the SQLSTATE of a narrow text that
// is not UTF-8, naming the unit, by every call that takes a statement text and by SQLSetCursorNameW.
TEST(StatementText, AWideTextThatIsNotUtf16IsRefusedAsANarrowTextThatIsNotUtf8Is) {
    OdbcHandles handles;
    // The high surrogate is followed by a quote and not by a low surrogate. Eight units come
    // before it ("SELECT", a space and a quote), so counting from 1 it is unit 9, the position the
    // expected message names.
    SQLWCHAR lone_high[] = {u'S', u'E', u'L', u'E', u'C', u'T', u' ', u'\'', 0xD83D, u'\'', 0};
    // A low surrogate with nothing before it, at unit 1.
    SQLWCHAR lone_low[] = {0xDE00, 0};
    SQLWCHAR out[32];
    SQLINTEGER out_length = 0;
    // The handle travels with each call because SQLNativeSqlW works on the connection: its record
    // has to be looked for there, not on the statement.
    const struct {
        const char* call;
        std::function<SQLRETURN(SQLWCHAR*)> invoke;
        SQLSMALLINT handle_type;
        SQLHANDLE handle;
        const char* subject;
    } calls[] = {
        {"SQLExecDirectW", [&](SQLWCHAR* t) { return SQLExecDirectW(handles.statement, t, SQL_NTS); }, SQL_HANDLE_STMT,
         handles.statement, "The statement text"},
        {"SQLPrepareW", [&](SQLWCHAR* t) { return SQLPrepareW(handles.statement, t, SQL_NTS); }, SQL_HANDLE_STMT,
         handles.statement, "The statement text"},
        {"SQLNativeSqlW",
         [&](SQLWCHAR* t) { return SQLNativeSqlW(handles.connection, t, SQL_NTS, out, 32, &out_length); },
         SQL_HANDLE_DBC, handles.connection, "The statement text"},
        {"SQLSetCursorNameW", [&](SQLWCHAR* t) { return SQLSetCursorNameW(handles.statement, t, SQL_NTS); },
         SQL_HANDLE_STMT, handles.statement, "The cursor name"},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.call);
        for (const auto& [text, reason] :
             {std::pair<SQLWCHAR*, std::string>{lone_high, "Lone high surrogate in UTF-16 input at unit 9"},
              std::pair<SQLWCHAR*, std::string>{lone_low, "Lone low surrogate in UTF-16 input at unit 1"}}) {
            EXPECT_EQ(SQL_ERROR, call.invoke(text));
            const auto records = ReadDiagnostics(call.handle_type, call.handle);
            // An ASSERT and not an EXPECT, since the lines below index records[0].
            ASSERT_EQ(1u, records.size());
            EXPECT_EQ("22021", records[0].sql_state);
            // Searches within the message, so text around the expected part doesn't matter. For
            // the cursor name and lone_low that part reads "The cursor name is not UTF-16 (Lone
            // low surrogate in UTF-16 input at unit 1)".
            EXPECT_NE(std::string::npos,
                      records[0].message.find(std::string(call.subject) + " is not UTF-16 (" + reason + ")"))
                << records[0].message;
        }
    }
}

TEST(Catalog, MetadataIdRefusesNullNamesBeforeTheStatementRuns) {
    OdbcHandles handles;
    // Without METADATA_ID a null name is a pattern: the statement itself answers.
    EXPECT_EQ(SQL_SUCCESS, SQLTables(handles.statement, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0));
    // The successful SQLTables left a cursor open; a further catalog call on the statement would
    // otherwise fail for that reason and not for the null name.
    ASSERT_EQ(SQL_SUCCESS, SQLCloseCursor(handles.statement));

    // The attribute is an integer, so its value travels in the pointer argument itself.
    ASSERT_EQ(SQL_SUCCESS,
              SQLSetStmtAttr(handles.statement, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0));
    EXPECT_EQ(SQL_ERROR, SQLTables(handles.statement, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0));
    EXPECT_EQ("HY009", OnlyState(SQL_HANDLE_STMT, handles.statement));

    SQLCHAR name[] = "x";
    // Catalog, schema and table are given and only the column name is null: one missing name is
    // enough for the refusal.
    EXPECT_EQ(SQL_ERROR, SQLColumns(handles.statement, name, SQL_NTS, name, SQL_NTS, name, SQL_NTS, nullptr, 0));
    EXPECT_EQ("HY009", OnlyState(SQL_HANDLE_STMT, handles.statement));
    // Here the null sits in the middle, as the catalog of the foreign-key table, with names on
    // both sides of it.
    EXPECT_EQ(SQL_ERROR, SQLForeignKeys(handles.statement, name, SQL_NTS, name, SQL_NTS, name, SQL_NTS, nullptr, 0,
                                        name, SQL_NTS, name, SQL_NTS));
    EXPECT_EQ("HY009", OnlyState(SQL_HANDLE_STMT, handles.statement));
    // The table-type list may always be absent.
    EXPECT_EQ(SQL_SUCCESS, SQLTables(handles.statement, name, SQL_NTS, name, SQL_NTS, name, SQL_NTS, nullptr, 0));
}

TEST(Attributes, NumbersAreWrittenAtTheirWidth) {
    OdbcHandles handles;
    // The outputs start at 99, a value the calls are not expected to return, so a call that writes
    // nothing is noticed.
    SQLULEN max_rows = 99;
    SQLINTEGER length = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(handles.statement, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(5), 0));
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(handles.statement, SQL_ATTR_MAX_ROWS, &max_rows, 0, &length));
    EXPECT_EQ(5u, max_rows);
    // SQL_ATTR_MAX_ROWS is a SQLULEN and is written as 8 bytes. The connection attribute below is
    // a 4-byte SQLUINTEGER, where an 8-byte write would run past the variable.
    EXPECT_EQ(8, length);

    SQLUINTEGER dead = 99;
    ASSERT_EQ(SQL_SUCCESS, SQLGetConnectAttr(handles.connection, SQL_ATTR_CONNECTION_DEAD, &dead, 0, &length));
    EXPECT_EQ(static_cast<SQLUINTEGER>(SQL_CD_FALSE), dead);
    EXPECT_EQ(4, length);
    // An identifier that names no attribute gives HY092, and the record lands on the connection
    // that was asked.
    EXPECT_EQ(SQL_ERROR, SQLGetConnectAttr(handles.connection, 424242, &dead, 0, &length));
    EXPECT_EQ("HY092", OnlyState(SQL_HANDLE_DBC, handles.connection));

    SQLUINTEGER version = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetEnvAttr(handles.environment, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr));
    EXPECT_EQ(static_cast<SQLUINTEGER>(SQL_OV_ODBC3), version);
}

TEST(Attributes, InfoTextIsTruncatedInBytes) {
    OdbcHandles handles;
    SQLCHAR text[4];
    SQLSMALLINT length = 0;
    // Four bytes hold "Vel" and the terminator, while the length still gives the full 14 bytes of
    // the name.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetInfo(handles.connection, SQL_DBMS_NAME, text, sizeof text, &length));
    EXPECT_STREQ("Vel", reinterpret_cast<char*>(text));
    EXPECT_EQ(14, length);
    SQLWCHAR wide[8];
    // The size is in bytes: 16 here, of which "03.80" needs 12 with its terminator. The length of
    // 10 is five units of two bytes, terminator left out.
    EXPECT_EQ(SQL_SUCCESS, SQLGetInfoW(handles.connection, SQL_DRIVER_ODBC_VER, wide, sizeof wide, &length));
    EXPECT_EQ(u"03.80", std::u16string(reinterpret_cast<char16_t*>(wide)));
    EXPECT_EQ(10, length);
}

TEST(Descriptors, CopyFromAnUnregisteredSourceIsAnInvalidHandleOnTheTarget) {
    OdbcHandles handles;
    SQLHDESC row_descriptor = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(handles.statement, SQL_ATTR_APP_ROW_DESC, &row_descriptor, 0, nullptr));
    // The source is a live handle of the wrong kind, a statement, while the target is a real
    // descriptor. The target can therefore carry the outcome.
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLCopyDesc(handles.statement, row_descriptor));
    SQLSMALLINT code = 0;
    // Record 0 is the diagnostic header. It keeps the return code of the last call, which is how
    // the test sees the failure on the target without a status record.
    ASSERT_EQ(SQL_SUCCESS, SQLGetDiagField(SQL_HANDLE_DESC, row_descriptor, 0, SQL_DIAG_RETURNCODE, &code, 0, nullptr));
    EXPECT_EQ(SQL_INVALID_HANDLE, code);

    SQLSMALLINT count = -1;
    SQLINTEGER length = 0;
    // Nothing is bound yet, so the row descriptor counts 0 records. The count is a SQLSMALLINT,
    // hence the length of 2.
    ASSERT_EQ(SQL_SUCCESS, SQLGetDescField(row_descriptor, 0, SQL_DESC_COUNT, &count, 0, &length));
    EXPECT_EQ(0, count);
    EXPECT_EQ(2, length);
    EXPECT_EQ(SQL_ERROR, SQLSetDescField(row_descriptor, 1, SQL_DESC_TYPE_NAME, nullptr, 0));
    EXPECT_EQ("HY091", OnlyState(SQL_HANDLE_DESC, row_descriptor));
}

TEST(ColumnAttributes, AColumnBeyondTheResultIsAnInvalidIndex) {
    OdbcHandles handles;
    SQLLEN number = 0;
    // Nothing was prepared or executed, so there are no columns and even number 1 lies beyond the
    // result.
    EXPECT_EQ(SQL_ERROR, SQLColAttribute(handles.statement, 1, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &number));
    EXPECT_EQ("07009", OnlyState(SQL_HANDLE_STMT, handles.statement));
}

TEST(RowCount, NeitherExecutedNorPreparedFailsWithoutARecord) {
    OdbcHandles handles;
    SQLLEN rows = 0;
    EXPECT_EQ(SQL_ERROR, SQLRowCount(handles.statement, &rows));
    // OnlyState would give "records: 0" here; asking for the list itself states the expectation
    // directly.
    EXPECT_TRUE(ReadDiagnostics(SQL_HANDLE_STMT, handles.statement).empty());
}

}  // namespace
