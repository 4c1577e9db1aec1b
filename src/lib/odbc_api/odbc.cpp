// The ANSI exports: each writes its entry line and hands its arguments on, unconverted.

#include "src/lib/odbc_api/driver_dispatch.h"
#include "src/lib/odbc_api/export_entry.h"
#include "src/lib/odbc_api/odbc_api.h"

#include <sqlext.h>

extern "C" {

// Older form of SQLAllocHandle with the kind fixed to a connection. The environment is the parent,
// so the parent checks and the treatment of the output are those of the shared allocator.
SQLRETURN SQL_API SQLAllocConnect(SQLHENV EnvironmentHandle, SQLHDBC* ConnectionHandle) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverAllocHandle(SQL_HANDLE_DBC, EnvironmentHandle, ConnectionHandle);
}

// An environment has no parent, so SQL_NULL_HANDLE fills that place. Four exports meet in
// DriverAllocHandle, and a change there reaches all of them.
SQLRETURN SQL_API SQLAllocEnv(SQLHENV* EnvironmentHandle) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, EnvironmentHandle);
}

// Nothing is validated here; the kind and both pointers go on as received. handles_test.cpp fixes
// the outcomes: a null output or an unknown kind such as 5 gives SQL_ERROR, a parent of the wrong
// kind gives SQL_INVALID_HANDLE with the output untouched, and a failed allocation under a proper
// parent sets the output to SQL_NULL_HANDLE. A descriptor requested on an unconnected connection
// takes the last path and leaves 08003 on that connection.
SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle, SQLHANDLE* OutputHandle) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverAllocHandle(HandleType, InputHandle, OutputHandle);
}

SQLRETURN SQL_API SQLAllocStmt(SQLHDBC ConnectionHandle, SQLHSTMT* StatementHandle) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverAllocHandle(SQL_HANDLE_STMT, ConnectionHandle, StatementHandle);
}

// The two pointers are deferred: ODBC fills them on later fetches, not during this call. The
// application has to keep both buffers alive until the column is unbound or bound again.
SQLRETURN SQL_API SQLBindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType,
                             SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN* StrLen_or_Ind) {
    // Logs the function name with the handle, as in "SQLExecDirect: odbc handle", at a level that
    // a DEBUG capture does not see. It runs before the handle is looked up, so the logged value
    // may be stale or of another kind.
    ODBC_ENTRY_HANDLE(StatementHandle);
    // Handle types are interchangeable to the compiler, so the lambda's parameter type is what
    // says which kind of object is wanted: Statement here, Environment or Connection further down.
    // The lambda captures the parameters by reference, which holds only while it runs before this
    // function returns; a call put off until later would read dead parameters.
    return Driver::call(
        StatementHandle,
        [&](Statement& statement) {
            return statement.BindColumn(ColumnNumber, TargetType, TargetValue, BufferLength, StrLen_or_Ind);
        },
        true);
}

// As with columns, rgbValue and pcbValue are addresses that are read when the statement executes.
// A length marking the value as supplied at execution leads on to SQLParamData and SQLPutData.
SQLRETURN SQL_API SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType, SQLSMALLINT fCType,
                                   SQLSMALLINT fSqlType, SQLULEN cbColDef, SQLSMALLINT ibScale, SQLPOINTER rgbValue,
                                   SQLLEN cbValueMax, SQLLEN* pcbValue) {
    ODBC_ENTRY_HANDLE(hstmt);
    return Driver::call(
        hstmt,
        [&](Statement& statement) {
            // The three type arguments share SQLSMALLINT, so swapping two of them would still
            // compile and bind the parameter with the wrong direction or type.
            return statement.BindParameter(ipar, fParamType, fCType, fSqlType, cbColDef, ibScale, rgbValue, cbValueMax,
                                           pcbValue);
        },
        true);
}

// No state is kept here between calls, so whatever a browse in several steps has to remember must
// live behind DriverBrowseConnect.
SQLRETURN SQL_API SQLBrowseConnect(SQLHDBC hdbc, SQLCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn, SQLCHAR* szConnStrOut,
                                   SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverBrowseConnect(hdbc, szConnStrIn, cbConnStrIn, szConnStrOut, cbConnStrOutMax,
                                                 pcbConnStrOut);
}

// The last argument is false, where the other Driver::call uses in these exports pass true. The
// cancellation test relies on it: a record posted by an earlier failure must still be readable
// after the cancel, so keep this value when copying the pattern.
SQLRETURN SQL_API SQLCancel(SQLHSTMT StatementHandle) {
    ODBC_ENTRY_HANDLE(StatementHandle);
    return Driver::call(
        StatementHandle, [](Statement& statement) { return statement.CancelProcessing(); }, false);
}

// The kind decides the effect on diagnostics: cancelling a statement keeps its records, as
// SQLCancel does, while cancelling a connection empties them. An environment (kind 1) is refused
// with SQL_ERROR and a log line.
SQLRETURN SQL_API SQLCancelHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverCancelHandle(HandleType, InputHandle);
}

// Shares its path with SQLFreeStmt(SQL_CLOSE), so the two cannot drift apart. The tests expect
// success on a statement that has run nothing, and SQL_ERROR for a null handle.
SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT StatementHandle) {
    ODBC_ENTRY_HANDLE(StatementHandle);
    return lumara::odbc_api::DriverCloseCursor(StatementHandle);
}

// FieldIdentifier decides whether the answer is text for CharacterAttribute or a number for
// NumericAttribute. Both outputs are passed so that the dispatcher can choose; the closing false
// is the one argument the application does not supply.
SQLRETURN SQL_API SQLColAttribute(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLUSMALLINT FieldIdentifier,
                                  SQLPOINTER CharacterAttribute, SQLSMALLINT BufferLength, SQLSMALLINT* StringLength,
                                  SQLLEN* NumericAttribute) {
    ODBC_ENTRY_HANDLE(StatementHandle);
    return lumara::odbc_api::DriverColAttribute(StatementHandle, ColumnNumber, FieldIdentifier, CharacterAttribute,
                                                BufferLength, StringLength, NumericAttribute, false);
}

// The template argument fixes the character type of the names to SQLCHAR. Null names and special
// lengths such as SQL_NTS are not normalised here, so the dispatcher receives them exactly as the
// application gave them.
SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                      SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR* szTableName,
                                      SQLSMALLINT cbTableName, SQLCHAR* szColumnName, SQLSMALLINT cbColumnName) {
    ODBC_ENTRY_HANDLE(hstmt);
    return lumara::odbc_api::DriverColumnPrivileges<SQLCHAR>(hstmt, szCatalogName, cbCatalogName, szSchemaName,
                                                             cbSchemaName, szTableName, cbTableName, szColumnName,
                                                             cbColumnName);
}

// Four name and length pairs of identical types follow one another: catalog, schema, table,
// column. Exchanging two pairs compiles without complaint and searches for the wrong thing.
SQLRETURN SQL_API SQLColumns(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1,
                             SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3,
                             SQLCHAR* ColumnName, SQLSMALLINT NameLength4) {
    ODBC_ENTRY_HANDLE(StatementHandle);
    return lumara::odbc_api::DriverColumns<SQLCHAR>(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2,
                                                    TableName, NameLength3, ColumnName, NameLength4);
}

// The entry line gets no arguments. Authentication carries the password, so anything added to that
// line would have to leave it out.
SQLRETURN SQL_API SQLConnect(SQLHDBC ConnectionHandle, SQLCHAR* ServerName, SQLSMALLINT NameLength1, SQLCHAR* UserName,
                             SQLSMALLINT NameLength2, SQLCHAR* Authentication, SQLSMALLINT NameLength3) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverConnect(ConnectionHandle, ServerName, NameLength1, UserName, NameLength2,
                                           Authentication, NameLength3);
}

// Source comes first and target second, and both have the same type. Reversing them would
// overwrite the descriptor that was meant to be read.
SQLRETURN SQL_API SQLCopyDesc(SQLHDESC SourceDescHandle, SQLHDESC TargetDescHandle) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverCopyDesc(SourceDescHandle, TargetDescHandle);
}

// All the outputs are filled by DescribeColumn. None is tested for null here, so a caller that
// leaves some out depends on that method to cope.
SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLCHAR* ColumnName,
                                 SQLSMALLINT BufferLength, SQLSMALLINT* NameLength, SQLSMALLINT* DataType,
                                 SQLULEN* ColumnSize, SQLSMALLINT* DecimalDigits, SQLSMALLINT* Nullable) {
    ODBC_ENTRY_HANDLE(StatementHandle);
    return Driver::call(
        StatementHandle,
        [&](Statement& statement) {
            return statement.DescribeColumn(ColumnNumber, ColumnName, BufferLength, NameLength, DataType, ColumnSize,
                                            DecimalDigits, Nullable);
        },
        true);
}

SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT* pfSqlType, SQLULEN* pcbParamDef,
                                   SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable) {
    ODBC_ENTRY();
    return Driver::call(
        hstmt, [&](Statement& statement) { return statement.DescribeParameter(ipar); }, true);
}

// Ends the session but not the handle, which is released separately through SQLFreeConnect or
// SQLFreeHandle.
SQLRETURN SQL_API SQLDisconnect(SQLHDBC ConnectionHandle) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverDisconnect(ConnectionHandle);
}

// hwnd and fDriverCompletion govern whether the user may be prompted. Both go on untouched, which
// leaves that decision to the dispatcher. The connection string can hold credentials, so it too
// has no place in the entry line.
SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                                   SQLCHAR* szConnStrOut, SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut,
                                   SQLUSMALLINT fDriverCompletion) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverDriverConnect(hdbc, hwnd, szConnStrIn, cbConnStrIn, szConnStrOut, cbConnStrOutMax,
                                                 pcbConnStrOut, fDriverCompletion);
}

// Handle may be of any kind at this point; HandleType is what tells the dispatcher how to read it.
// Commit and rollback succeed on an environment or a connection. A completion value such as 7
// posts HY012 on the connection, and a statement handle gives SQL_INVALID_HANDLE.
SQLRETURN SQL_API SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT CompletionType) {
    ODBC_ENTRY_HANDLE(Handle);
    return lumara::odbc_api::DriverEndTran(HandleType, Handle, CompletionType);
}

// A freed statement and a live connection passed as StatementHandle both end in
// SQL_INVALID_HANDLE. In the second case the records already on the connection stay in place.
SQLRETURN SQL_API SQLExecDirect(SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength) {
    ODBC_ENTRY_HANDLE(StatementHandle);
    return lumara::odbc_api::DriverExecDirect(StatementHandle, StatementText, TextLength);
}

// Takes no text because it runs what SQLPrepare left on the same statement. The prepare has to
// come first, and bound parameter buffers must hold their values by now.
SQLRETURN SQL_API SQLExecute(SQLHSTMT StatementHandle) {
    ODBC_ENTRY_HANDLE(StatementHandle);
    return lumara::odbc_api::DriverExecute(StatementHandle);
}

// The row count and status array arrive with the call, whereas SQLFetch and SQLFetchScroll have no
// such arguments. That is why it has its own Statement method instead of going through Fetch.
SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT fFetchType, SQLLEN irow, SQLULEN* pcrow,
                                   SQLUSMALLINT* rgfRowStatus) {
    ODBC_ENTRY_HANDLE(hstmt);
    return Driver::call(
        hstmt, [&](Statement& statement) { return statement.ExtendedFetch(fFetchType, irow, pcrow, rgfRowStatus); },
        true);
}

// Writes no entry line, since an application calls this once per row or rowset and the log would
// drown in it. The tests hold it to that silence even at TRACE.
SQLRETURN SQL_API SQLFetch(SQLHSTMT StatementHandle) {
    // Same Statement::Fetch as SQLFetchScroll, with the orientation fixed. An offset has no
    // meaning for SQL_FETCH_NEXT, so 0 merely fills the place.
    return Driver::call(
        StatementHandle, [](Statement& statement) { return statement.Fetch(SQL_FETCH_NEXT, 0); }, true);
}

// The orientation is not checked here. SQL_FETCH_NEXT with offset 0 makes the very same call as
// SQLFetch and differs just in writing an entry line.
SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT StatementHandle, SQLSMALLINT FetchOrientation, SQLLEN FetchOffset) {
    ODBC_ENTRY_HANDLE(StatementHandle);
    return Driver::call(
        StatementHandle, [&](Statement& statement) { return statement.Fetch(FetchOrientation, FetchOffset); }, true);
}

// The primary-key table's three names come before those of the foreign-key table. The halves have
// matching types, so exchanging them compiles but asks for the relationship in the opposite
// direction.
SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT hstmt, SQLCHAR* szPkCatalogName, SQLSMALLINT cbPkCatalogName,
                                 SQLCHAR* szPkSchemaName, SQLSMALLINT cbPkSchemaName, SQLCHAR* szPkTableName,
                                 SQLSMALLINT cbPkTableName, SQLCHAR* szFkCatalogName, SQLSMALLINT cbFkCatalogName,
                                 SQLCHAR* szFkSchemaName, SQLSMALLINT cbFkSchemaName, SQLCHAR* szFkTableName,
                                 SQLSMALLINT cbFkTableName) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverForeignKeys<SQLCHAR>(
        hstmt, szPkCatalogName, cbPkCatalogName, szPkSchemaName, cbPkSchemaName, szPkTableName, cbPkTableName,
        szFkCatalogName, cbFkCatalogName, szFkSchemaName, cbFkSchemaName, szFkTableName, cbFkTableName);
}

// Fixes the kind to a connection, so a statement or environment passed by mistake is treated as a
// mismatch instead of being freed as what it really is.
SQLRETURN SQL_API SQLFreeConnect(SQLHDBC ConnectionHandle) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverFreeHandle(SQL_HANDLE_DBC, ConnectionHandle);
}

SQLRETURN SQL_API SQLFreeEnv(SQLHENV EnvironmentHandle) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverFreeHandle(SQL_HANDLE_ENV, EnvironmentHandle);
}

// A null handle or an unknown kind such as 7 gives SQL_ERROR. A live handle of another kind gives
// SQL_INVALID_HANDLE and stays registered, and so does a second free of the same handle. A
// descriptor that belongs to a statement is refused with SQL_ERROR and survives. The handle is
// passed by value, so the application's variable keeps the old value after success.
SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverFreeHandle(HandleType, Handle);
}

// Despite the name, one option alone releases the handle; the others reset parts of a statement
// that remains usable. Each case hands over to the path of a sibling export or to the statement
// itself.
SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option) {
    ODBC_ENTRY();
    switch (Option) {
        case SQL_CLOSE: return lumara::odbc_api::DriverCloseCursor(StatementHandle);
        // After this the handle is dead, exactly as after SQLFreeHandle, and a later lookup of it
        // finds nothing.
        case SQL_DROP: return lumara::odbc_api::DriverFreeHandle(SQL_HANDLE_STMT, StatementHandle);
        // Two options share one method, and Option goes along so that the statement can tell
        // column bindings from parameter bindings.
        case SQL_UNBIND:
        case SQL_RESET_PARAMS:
            return Driver::call(
                StatementHandle, [&](Statement& statement) { return statement.UnbindParameters(Option); }, true);
        // Answers without looking up the handle, so no diagnostic record is posted and existing
        // ones stay. With option 4 the test still finds the single record left by an earlier
        // failure; the log line is the trace of what went wrong.
        default: ODBC_ENTRY("Option is not supported:", Option); return SQL_ERROR;
    }
}

// Value has no type of its own: Attribute decides whether it receives a number or text, and
// BufferLength matters for text. An unknown attribute such as 424242 returns SQL_ERROR and leaves
// one record on the connection.
SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                    SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverGetConnectAttr(ConnectionHandle, Attribute, Value, BufferLength, StringLength,
                                                  false);
}

SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT StatementHandle, SQLCHAR* CursorName, SQLSMALLINT BufferLength,
                                   SQLSMALLINT* NameLength) {
    ODBC_ENTRY_HANDLE(StatementHandle);
    return lumara::odbc_api::DriverGetCursorName(StatementHandle, CursorName, BufferLength, NameLength, false);
}

// Silent like SQLFetch, because it may run once per column of every row. The target comes with the
// call instead of from SQLBindCol, and a long value can be collected over several calls, so any
// read position has to live in the statement.
SQLRETURN SQL_API SQLGetData(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType,
                             SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN* StrLen_or_Ind) {
    return Driver::call(
        StatementHandle,
        [&](Statement& statement) {
            return statement.GetColumnData(ColumnNumber, TargetType, TargetValue, BufferLength, StrLen_or_Ind);
        },
        true);
}

SQLRETURN SQL_API SQLGetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT FieldIdentifier,
                                  SQLPOINTER Value, SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverGetDescField(DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength,
                                                StringLength, false);
}

// Returns the common fields of one descriptor record in a single call. SQLSetDescRec is its
// counterpart but takes no name, which is why no character flag appears there.
SQLRETURN SQL_API SQLGetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLCHAR* Name,
                                SQLSMALLINT BufferLength, SQLSMALLINT* StringLength, SQLSMALLINT* Type,
                                SQLSMALLINT* SubType, SQLLEN* Length, SQLSMALLINT* Precision, SQLSMALLINT* Scale,
                                SQLSMALLINT* Nullable) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverGetDescRec(DescriptorHandle, RecNumber, Name, BufferLength, StringLength, Type,
                                              SubType, Length, Precision, Scale, Nullable, false);
}

// Reads the record list that belongs to Handle. This path must not clear that list on entry as an
// ordinary call may, or the records being asked for would be gone.
SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                  SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo, SQLSMALLINT BufferLength,
                                  SQLSMALLINT* StringLength) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverGetDiagField(HandleType, Handle, RecNumber, DiagIdentifier, DiagInfo, BufferLength,
                                                StringLength, false);
}

// Sqlstate has no length argument, so the caller must provide room for five characters and the
// terminator: "08003" takes 6 bytes. BufferLength describes MessageText alone.
SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber, SQLCHAR* Sqlstate,
                                SQLINTEGER* NativeError, SQLCHAR* MessageText, SQLSMALLINT BufferLength,
                                SQLSMALLINT* TextLength) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverGetDiagRec(HandleType, Handle, RecNumber, Sqlstate, NativeError, MessageText,
                                              BufferLength, TextLength, false);
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
    ODBC_ENTRY();
    // The Environment parameter of the lambda is what makes a connection or statement handle
    // unsuitable here.
    return Driver::call(
        EnvironmentHandle,
        [&](Environment& environment) {
            return environment.GetEnvAttributes(Attribute, Value, BufferLength, StringLength);
        },
        true);
}

// Supported is a single value for one function id, but an array when FunctionId asks for all
// functions at once. Its required size therefore depends on the request, and no length argument
// exists to check it. The tests expect no entry line.
SQLRETURN SQL_API SQLGetFunctions(SQLHDBC ConnectionHandle, SQLUSMALLINT FunctionId, SQLUSMALLINT* Supported) {
    return lumara::odbc_api::DriverGetFunctions(ConnectionHandle, FunctionId, Supported);
}

// InfoType decides how many bytes are written through InfoValue. For numeric answers BufferLength
// does not limit the write, so the caller's variable must have the right width.
SQLRETURN SQL_API SQLGetInfo(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType, SQLPOINTER InfoValue,
                             SQLSMALLINT BufferLength, SQLSMALLINT* StringLength) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverGetInfo(ConnectionHandle, InfoType, InfoValue, BufferLength, StringLength, false);
}

// Also the way to reach a statement's implicit descriptors: SQL_ATTR_IMP_ROW_DESC writes a handle
// through Value, with a BufferLength of 0 in the tests. That handle stays the statement's property
// and cannot be freed by the application.
SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                 SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverGetStmtAttr(StatementHandle, Attribute, Value, BufferLength, StringLength);
}

// The answer is a result set on this statement, to be read with the fetch exports, so it takes the
// place a query's result would occupy.
SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT StatementHandle, SQLSMALLINT DataType) {
    ODBC_ENTRY_HANDLE(StatementHandle);
    return lumara::odbc_api::DriverGetTypeInfo(StatementHandle, DataType);
}

// Moves the statement itself forward; rows not yet fetched from the current result are given up.
SQLRETURN SQL_API SQLMoreResults(SQLHSTMT hstmt) {
    ODBC_ENTRY();
    return Driver::call(
        hstmt, [](Statement& statement) { return statement.MoveToNextResult(); }, true);
}

// Returns the translated text without running it. Both lengths are SQLINTEGER, so the text may
// exceed the 32767 limit of the SQLSMALLINT lengths used for names.
SQLRETURN SQL_API SQLNativeSql(SQLHDBC hdbc, SQLCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn, SQLCHAR* szSqlStr,
                               SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverNativeSql(hdbc, szSqlStrIn, cbSqlStrIn, szSqlStr, cbSqlStrMax, pcbSqlStr);
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT* pcpar) {
    ODBC_ENTRY();
    return Driver::call(
        hstmt, [&](Statement& statement) { return statement.GetParamsCount(pcpar); }, true);
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT* ColumnCount) {
    ODBC_ENTRY_HANDLE(StatementHandle);
    return Driver::call(
        StatementHandle, [&](Statement& statement) { return statement.GetColumnsCount(ColumnCount); }, true);
}

// One half of supplying values at execution. After an execute that reports SQL_NEED_DATA, this
// call names the next parameter through Value, SQLPutData sends its data, and the pair repeats
// until no parameter is left.
SQLRETURN SQL_API SQLParamData(SQLHSTMT StatementHandle, SQLPOINTER* Value) {
    ODBC_ENTRY_HANDLE(StatementHandle);
    return Driver::call(
        StatementHandle, [&](Statement& statement) { return statement.GetExecutionParamData(Value); }, true);
}

// Leaves the statement text ready for SQLExecute on the same handle, which can then run it
// repeatedly with new values in the bound buffers.
SQLRETURN SQL_API SQLPrepare(SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength) {
    ODBC_ENTRY_HANDLE(StatementHandle);
    return lumara::odbc_api::DriverPrepare(StatementHandle, StatementText, TextLength);
}

// Has no entry line, unlike most of the catalog exports here, and the entry-line test counts on
// that.
SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                 SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR* szTableName,
                                 SQLSMALLINT cbTableName) {
    return lumara::odbc_api::DriverPrimaryKeys<SQLCHAR>(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName,
                                                        szTableName, cbTableName);
}

SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                      SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR* szProcName,
                                      SQLSMALLINT cbProcName, SQLCHAR* szColumnName, SQLSMALLINT cbColumnName) {
    ODBC_ENTRY_HANDLE(hstmt);
    return lumara::odbc_api::DriverProcedureColumns<SQLCHAR>(hstmt, szCatalogName, cbCatalogName, szSchemaName,
                                                             cbSchemaName, szProcName, cbProcName, szColumnName,
                                                             cbColumnName);
}

// This export writes an entry line although the tests expect none from SQLProceduresW, so the two
// variants cannot be assumed to log alike.
SQLRETURN SQL_API SQLProcedures(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR* szProcName,
                                SQLSMALLINT cbProcName) {
    ODBC_ENTRY_HANDLE(hstmt);
    return lumara::odbc_api::DriverProcedures<SQLCHAR>(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName,
                                                       szProcName, cbProcName);
}

// May be called several times for one parameter to send a long value in pieces. The pieces belong
// to the parameter last named by SQLParamData, a position that is kept by the statement.
SQLRETURN SQL_API SQLPutData(SQLHSTMT StatementHandle, SQLPOINTER Data, SQLLEN StrLen_or_Ind) {
    ODBC_ENTRY_HANDLE(StatementHandle);
    return Driver::call(
        StatementHandle, [&](Statement& statement) { return statement.PutExecutionParamData(Data, StrLen_or_Ind); },
        true);
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT StatementHandle, SQLLEN* RowCount) {
    ODBC_ENTRY_HANDLE(StatementHandle);
    return lumara::odbc_api::DriverGetRowCount(StatementHandle, RowCount);
}

// Depending on Attribute, Value is either a number stored in the pointer itself or the address of
// text. It must not be dereferenced before the attribute is known, so it goes on as it is.
SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                    SQLINTEGER StringLength) {
    ODBC_ENTRY();
    return Driver::call(
        ConnectionHandle,
        [&](Connection& connection) { return connection.SetAttribute(Attribute, Value, StringLength, false); }, true);
}

SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT StatementHandle, SQLCHAR* CursorName, SQLSMALLINT NameLength) {
    ODBC_ENTRY_HANDLE(StatementHandle);
    return lumara::odbc_api::DriverSetCursorName(StatementHandle, CursorName, NameLength);
}

SQLRETURN SQL_API SQLSetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT FieldIdentifier,
                                  SQLPOINTER Value, SQLINTEGER BufferLength) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverSetDescField(DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength,
                                                false);
}

// Data, StringLength and Indicator are deferred addresses, as in SQLBindCol, and must outlive this
// call.
SQLRETURN SQL_API SQLSetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT Type, SQLSMALLINT SubType,
                                SQLLEN Length, SQLSMALLINT Precision, SQLSMALLINT Scale, SQLPOINTER Data,
                                SQLLEN* StringLength, SQLLEN* Indicator) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverSetDescRec(DescriptorHandle, RecNumber, Type, SubType, Length, Precision, Scale,
                                              Data, StringLength, Indicator);
}

// Integer attributes travel inside the pointer value. ODBC expects the version attribute to be set
// before a connection is allocated on the environment.
SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                SQLINTEGER StringLength) {
    ODBC_ENTRY();
    return Driver::call(
        EnvironmentHandle,
        [&](Environment& environment) { return environment.SetEnvAttributes(Attribute, Value, StringLength); }, true);
}

// irow counts from 1 within the current rowset, and 0 addresses all of its rows; with a rowset of
// 10, row 3 is the third fetched row, not the third of the whole result.
SQLRETURN SQL_API SQLSetPos(SQLHSTMT hstmt, SQLSETPOSIROW irow, SQLUSMALLINT fOption, SQLUSMALLINT fLock) {
    ODBC_ENTRY_HANDLE(hstmt);
    return Driver::call(
        hstmt, [&](Statement& statement) { return statement.SetPosition(irow, fOption, fLock); }, true);
}

// Goes directly to the statement, while SQLGetStmtAttr passes through a dispatcher. A change to
// how attributes are handled has to consider both routes.
SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                 SQLINTEGER StringLength) {
    ODBC_ENTRY();
    return Driver::call(
        StatementHandle, [&](Statement& statement) { return statement.SetAttributes(Attribute, Value, StringLength); },
        true);
}

// IdentifierType, Scope and Nullable are all SQLUSMALLINT, the first before the names and the
// others after them, so mixing them up would not be caught by the compiler.
SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType, SQLCHAR* CatalogName,
                                    SQLSMALLINT NameLength1, SQLCHAR* SchemaName, SQLSMALLINT NameLength2,
                                    SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLUSMALLINT Scope,
                                    SQLUSMALLINT Nullable) {
    ODBC_ENTRY_HANDLE(StatementHandle);
    return lumara::odbc_api::DriverSpecialColumns<SQLCHAR>(StatementHandle, IdentifierType, CatalogName, NameLength1,
                                                           SchemaName, NameLength2, TableName, NameLength3, Scope,
                                                           Nullable);
}

SQLRETURN SQL_API SQLStatistics(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1,
                                SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName,
                                SQLSMALLINT NameLength3, SQLUSMALLINT Unique, SQLUSMALLINT Reserved) {
    ODBC_ENTRY_HANDLE(StatementHandle);
    return lumara::odbc_api::DriverStatistics<SQLCHAR>(StatementHandle, CatalogName, NameLength1, SchemaName,
                                                       NameLength2, TableName, NameLength3, Unique, Reserved);
}

SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                     SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR* szTableName,
                                     SQLSMALLINT cbTableName) {
    ODBC_ENTRY_HANDLE(hstmt);
    return lumara::odbc_api::DriverTablePrivileges<SQLCHAR>(hstmt, szCatalogName, cbCatalogName, szSchemaName,
                                                            cbSchemaName, szTableName, cbTableName);
}

// The fourth name is a list of table types, not a column pattern as in SQLColumns, although the
// signatures are identical. Calling the wrong dispatcher would therefore compile.
SQLRETURN SQL_API SQLTables(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1,
                            SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3,
                            SQLCHAR* TableType, SQLSMALLINT NameLength4) {
    ODBC_ENTRY_HANDLE(StatementHandle);
    return lumara::odbc_api::DriverTables<SQLCHAR>(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2,
                                                   TableName, NameLength3, TableType, NameLength4);
}

}  // extern "C"
