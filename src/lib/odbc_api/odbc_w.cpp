// The wide exports: SQLWCHAR is a 16-bit UTF-16 unit here and becomes char16_t at this boundary.

#include "src/lib/core/string_converter.h"
#include "src/lib/odbc_api/driver_dispatch.h"
#include "src/lib/odbc_api/export_entry.h"
#include "src/lib/odbc_api/odbc_api.h"

#include <sqlucode.h>

extern "C" {

// Both strings go through AsUtf16, the output buffer too, because the char16_t overload takes the
// two pointers with the same character type.
SQLRETURN SQL_API SQLBrowseConnectW(SQLHDBC hdbc, SQLWCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                                    SQLWCHAR* szConnStrOut, SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut) {
    ODBC_ENTRY();
    // The log gets the handle and the two lengths but not the connection string itself, which can
    // carry a password. Keep the text out when this line is extended.
    LOG_NOTHROW(Logger::TRACE, __func__, "SQLBrowseConnectW called with handle: ", hdbc,
                ", connection_len: ", cbConnStrIn, ", connection_out_len: ", cbConnStrOutMax);
    return lumara::odbc_api::DriverBrowseConnect(hdbc, AsUtf16(szConnStrIn), cbConnStrIn, AsUtf16(szConnStrOut),
                                                 cbConnStrOutMax, pcbConnStrOut);
}

// pCharAttr stays an untyped pointer because iField decides whether it is used for text at all;
// numeric fields are reported through pNumAttr.
SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT hstmt, SQLUSMALLINT iCol, SQLUSMALLINT iField, SQLPOINTER pCharAttr,
                                   SQLSMALLINT cbCharAttrMax, SQLSMALLINT* pcbCharAttr, SQLLEN* pNumAttr) {
    ODBC_ENTRY("SQLColAttributeW called with handle: ", hstmt);
    // The closing `true` is the `wide` argument: with an untyped buffer it is the only sign that
    // text has to be written as UTF-16.
    return lumara::odbc_api::DriverColAttribute(hstmt, iCol, iField, pCharAttr, cbCharAttrMax, pcbCharAttr, pNumAttr,
                                                true);
}

// The name lengths are counts of SQLWCHAR units, or SQL_NTS for terminated text, and pass through
// unchanged. For the table name SALES the application gives 5 and not 10, the size in bytes.
SQLRETURN SQL_API SQLColumnPrivilegesW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                       SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                                       SQLSMALLINT cbTableName, SQLWCHAR* szColumnName, SQLSMALLINT cbColumnName) {
    ODBC_ENTRY_DEBUG_HANDLE(hstmt);
    // The template argument is spelled out, so a pointer that missed its AsUtf16 conversion fails
    // to compile and cannot select another instantiation.
    return lumara::odbc_api::DriverColumnPrivileges<char16_t>(hstmt, AsUtf16(szCatalogName), cbCatalogName,
                                                              AsUtf16(szSchemaName), cbSchemaName, AsUtf16(szTableName),
                                                              cbTableName, AsUtf16(szColumnName), cbColumnName);
}

// Each name is followed by its own length, and the four pairs have the same types. A pair put in
// the wrong place still compiles and filters on the wrong part of the name.
SQLRETURN SQL_API SQLColumnsW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                              SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                              SQLSMALLINT cbTableName, SQLWCHAR* szColumnName, SQLSMALLINT cbColumnName) {
    ODBC_ENTRY_DEBUG_HANDLE(hstmt);
    return lumara::odbc_api::DriverColumns<char16_t>(hstmt, AsUtf16(szCatalogName), cbCatalogName,
                                                     AsUtf16(szSchemaName), cbSchemaName, AsUtf16(szTableName),
                                                     cbTableName, AsUtf16(szColumnName), cbColumnName);
}

// The third pair is the authentication string, normally the password, so neither it nor its length
// should be added to the log here.
SQLRETURN SQL_API SQLConnectW(SQLHDBC hdbc, SQLWCHAR* szDSN, SQLSMALLINT cbDSN, SQLWCHAR* szUID, SQLSMALLINT cbUID,
                              SQLWCHAR* szAuthStr, SQLSMALLINT cbAuthStr) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverConnect(hdbc, AsUtf16(szDSN), cbDSN, AsUtf16(szUID), cbUID, AsUtf16(szAuthStr),
                                           cbAuthStr);
}

// Goes straight to the Statement object and not through a function of odbc_api.h. In ODBC,
// cbColNameMax is a number of characters.
SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLWCHAR* szColName, SQLSMALLINT cbColNameMax,
                                  SQLSMALLINT* pcbColName, SQLSMALLINT* pfSqlType, SQLULEN* pcbColDef,
                                  SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable) {
    ODBC_ENTRY_DEBUG_HANDLE(hstmt);
    // The lambda captures the arguments by reference. That works because its result is the return
    // value of this function, so it has run before the parameters go out of scope.
    return Driver::call(
        hstmt,
        [&](Statement& statement) {
            // DescribeColumn gets no flag for the encoding; the char16_t pointer type of the name
            // buffer is what marks this as the wide call.
            return statement.DescribeColumn(icol, AsUtf16(szColName), cbColNameMax, pcbColName, pfSqlType, pcbColDef,
                                            pibScale, pfNullable);
        },
        true);
}

// The input length and the output capacity are both counts of characters in ODBC, and
// pcchConnStrOut reports in the same unit.
SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC hdbc, SQLHWND hwnd, SQLWCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                                    SQLWCHAR* szConnStrOut, SQLSMALLINT cchConnStrOutMax, SQLSMALLINT* pcchConnStrOut,
                                    SQLUSMALLINT fDriverCompletion) {
    // A fixed message with nothing from the request in it: the incoming string may hold
    // credentials.
    LOG_NOTHROW(Logger::DEBUG, __func__, "Processing database connection request");
    // hwnd and fDriverCompletion are handed on untouched; whether to prompt is not decided in this
    // function.
    return lumara::odbc_api::DriverDriverConnect(hdbc, hwnd, AsUtf16(szConnStrIn), cbConnStrIn, AsUtf16(szConnStrOut),
                                                 cchConnStrOutMax, pcchConnStrOut, fDriverCompletion);
}

// cbSqlStr counts UTF-16 units. For SELECT 1 the application passes 8, or SQL_NTS to have the text
// read up to its terminator; both lead to the same query.
SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT hstmt, SQLWCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
    ODBC_ENTRY_DEBUG_HANDLE(hstmt);
    return lumara::odbc_api::DriverExecDirect(hstmt, AsUtf16(szSqlStr), cbSqlStr);
}

// The referenced table's three names come first, then the three of the table that holds the
// foreign key. In ODBC either group may be left out, but its arguments still have to be passed.
SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT hstmt, SQLWCHAR* szPkCatalogName, SQLSMALLINT cbPkCatalogName,
                                  SQLWCHAR* szPkSchemaName, SQLSMALLINT cbPkSchemaName, SQLWCHAR* szPkTableName,
                                  SQLSMALLINT cbPkTableName, SQLWCHAR* szFkCatalogName, SQLSMALLINT cbFkCatalogName,
                                  SQLWCHAR* szFkSchemaName, SQLSMALLINT cbFkSchemaName, SQLWCHAR* szFkTableName,
                                  SQLSMALLINT cbFkTableName) {
    ODBC_ENTRY_DEBUG_HANDLE(hstmt);
    // Six pairs of identical types follow, so the compiler cannot notice if the Pk and Fk groups
    // are exchanged; the answer would then describe the opposite direction.
    return lumara::odbc_api::DriverForeignKeys<char16_t>(
        hstmt, AsUtf16(szPkCatalogName), cbPkCatalogName, AsUtf16(szPkSchemaName), cbPkSchemaName,
        AsUtf16(szPkTableName), cbPkTableName, AsUtf16(szFkCatalogName), cbFkCatalogName, AsUtf16(szFkSchemaName),
        cbFkSchemaName, AsUtf16(szFkTableName), cbFkTableName);
}

// fAttribute decides whether rgbValue receives text or an integer. For text, ODBC counts
// cbValueMax in bytes, even in this wide form.
SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValueMax,
                                     SQLINTEGER* pcbValue) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverGetConnectAttr(hdbc, fAttribute, rgbValue, cbValueMax, pcbValue, true);
}

SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT hstmt, SQLWCHAR* szCursor, SQLSMALLINT cbCursorMax,
                                    SQLSMALLINT* pcbCursor) {
    ODBC_ENTRY_DEBUG_HANDLE(hstmt);
    // szCursor needs no AsUtf16 because the parameter is a plain SQLPOINTER. The character type is
    // lost in that conversion, so `true` has to carry it.
    return lumara::odbc_api::DriverGetCursorName(hstmt, szCursor, cbCursorMax, pcbCursor, true);
}

// The field identifier decides how rgbValue is filled, and for text the ODBC buffer length is in
// bytes. SQLGetDescRecW below counts its name buffer in characters.
SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC hdesc, SQLSMALLINT iRecord, SQLSMALLINT iField, SQLPOINTER rgbValue,
                                   SQLINTEGER cbValueMax, SQLINTEGER* pcbValue) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverGetDescField(hdesc, iRecord, iField, rgbValue, cbValueMax, pcbValue, true);
}

SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC hdesc, SQLSMALLINT iRecord, SQLWCHAR* szName, SQLSMALLINT cbNameMax,
                                 SQLSMALLINT* pcbName, SQLSMALLINT* pfType, SQLSMALLINT* pfSubType, SQLLEN* pLength,
                                 SQLSMALLINT* pPrecision, SQLSMALLINT* pScale, SQLSMALLINT* pNullable) {
    ODBC_ENTRY();
    // szName turns into an untyped pointer here, hence the closing `true`. The numeric outputs are
    // the same for narrow and wide callers.
    return lumara::odbc_api::DriverGetDescRec(hdesc, iRecord, szName, cbNameMax, pcbName, pfType, pfSubType, pLength,
                                              pPrecision, pScale, pNullable, true);
}

// The handle type has to travel with the handle, since an SQLHANDLE alone does not say what it
// refers to. fDiagField then decides between a text and a numeric answer.
SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT fHandleType, SQLHANDLE handle, SQLSMALLINT iRecord,
                                   SQLSMALLINT fDiagField, SQLPOINTER rgbDiagInfo, SQLSMALLINT cbDiagInfoMax,
                                   SQLSMALLINT* pcbDiagInfo) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverGetDiagField(fHandleType, handle, iRecord, fDiagField, rgbDiagInfo, cbDiagInfoMax,
                                                pcbDiagInfo, true);
}

// No length comes with szSqlState: ODBC fixes it at five characters and a terminator, so the
// application must provide six SQLWCHAR units, 12 bytes. cbErrorMsgMax applies to the message
// alone and counts characters.
SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT fHandleType, SQLHANDLE handle, SQLSMALLINT iRecord, SQLWCHAR* szSqlState,
                                 SQLINTEGER* pfNativeError, SQLWCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax,
                                 SQLSMALLINT* pcbErrorMsg) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverGetDiagRec(fHandleType, handle, iRecord, szSqlState, pfNativeError, szErrorMsg,
                                              cbErrorMsgMax, pcbErrorMsg, true);
}

// For text answers ODBC gives cbInfoValueMax in bytes, so the value is forwarded as it is and not
// as a number of UTF-16 units.
SQLRETURN SQL_API SQLGetInfoW(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue, SQLSMALLINT cbInfoValueMax,
                              SQLSMALLINT* pcbInfoValue) {
    return lumara::odbc_api::DriverGetInfo(hdbc, fInfoType, rgbInfoValue, cbInfoValueMax, pcbInfoValue, true);
}

SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValueMax,
                                  SQLINTEGER* pcbValue) {
    // This call has no `wide` argument, in contrast to SQLGetConnectAttrW, because
    // DriverGetStmtAttr does not distinguish the encodings.
    return lumara::odbc_api::DriverGetStmtAttr(hstmt, fAttribute, rgbValue, cbValueMax, pcbValue);
}

// The request carries only a type code, so nothing is converted and no `wide` flag is needed.
SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT StatementHandle, SQLSMALLINT DataType) {
    ODBC_ENTRY_DEBUG_HANDLE(StatementHandle);
    return lumara::odbc_api::DriverGetTypeInfo(StatementHandle, DataType);
}

SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC hdbc, SQLWCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn, SQLWCHAR* szSqlStr,
                                SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr) {
    ODBC_ENTRY();
    // Both texts need AsUtf16: the shared template behind this overload uses one character type
    // for input and output. cbSqlStrIn and cbSqlStrMax are passed on in the application's units.
    return lumara::odbc_api::DriverNativeSql(hdbc, AsUtf16(szSqlStrIn), cbSqlStrIn, AsUtf16(szSqlStr), cbSqlStrMax,
                                             pcbSqlStr);
}

// The same text rules apply as for SQLExecDirectW, but the query is only prepared; SQLExecute runs
// it later.
SQLRETURN SQL_API SQLPrepareW(SQLHSTMT hstmt, SQLWCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
    ODBC_ENTRY_DEBUG_HANDLE(hstmt);
    return lumara::odbc_api::DriverPrepare(hstmt, AsUtf16(szSqlStr), cbSqlStr);
}

// ODBC takes these names as plain arguments and not as search patterns, so a % in the table name
// is meant literally.
SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                  SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                                  SQLSMALLINT cbTableName) {
    ODBC_ENTRY_DEBUG_HANDLE(hstmt);
    return lumara::odbc_api::DriverPrimaryKeys<char16_t>(hstmt, AsUtf16(szCatalogName), cbCatalogName,
                                                         AsUtf16(szSchemaName), cbSchemaName, AsUtf16(szTableName),
                                                         cbTableName);
}

// The procedure and column pairs are in the order of the ODBC signature, and their lengths are
// counts of characters or SQL_NTS.
SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                       SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szProcName,
                                       SQLSMALLINT cbProcName, SQLWCHAR* szColumnName, SQLSMALLINT cbColumnName) {
    ODBC_ENTRY();
    return lumara::odbc_api::DriverProcedureColumns<char16_t>(hstmt, AsUtf16(szCatalogName), cbCatalogName,
                                                              AsUtf16(szSchemaName), cbSchemaName, AsUtf16(szProcName),
                                                              cbProcName, AsUtf16(szColumnName), cbColumnName);
}

// In ODBC the schema and procedure names may be search patterns, so the text is handed on with its
// wildcards as the application wrote them.
SQLRETURN SQL_API SQLProceduresW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                 SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szProcName,
                                 SQLSMALLINT cbProcName) {
    return lumara::odbc_api::DriverProcedures<char16_t>(hstmt, AsUtf16(szCatalogName), cbCatalogName,
                                                        AsUtf16(szSchemaName), cbSchemaName, AsUtf16(szProcName),
                                                        cbProcName);
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValue) {
    ODBC_ENTRY("Setting connection attribute");
    // The `true` inside the lambda is an argument of SetAttribute, the outer one of Driver::call.
    // Calls with narrow text pass that outer value too, so it does not mark the encoding.
    return Driver::call(
        hdbc, [&](Connection& connection) { return connection.SetAttribute(fAttribute, rgbValue, cbValue, true); },
        true);
}

SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT hstmt, SQLWCHAR* szCursor, SQLSMALLINT cbCursor) {
    ODBC_ENTRY_DEBUG_HANDLE(hstmt);
    // The length is an SQLSMALLINT here, where statement text has an SQLINTEGER; the argument
    // check behind both is a template on the length type.
    return lumara::odbc_api::DriverSetCursorName(hstmt, AsUtf16(szCursor), cbCursor);
}

SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT FieldIdentifier,
                                   SQLPOINTER Value, SQLINTEGER BufferLength) {
    ODBC_ENTRY();
    // Value may be an integer held in the pointer, so it is forwarded without a cast to a text
    // type; `true` matters only for fields that hold text.
    return lumara::odbc_api::DriverSetDescField(DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength,
                                                true);
}

// rgbValue can be an integer or an address depending on fAttribute, and it reaches SetAttributes
// without being read here.
SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValueMax) {
    return Driver::call(
        hstmt, [&](Statement& statement) { return statement.SetAttributes(fAttribute, rgbValue, cbValueMax); }, true);
}

SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT hstmt, SQLUSMALLINT fColType, SQLWCHAR* szCatalogName,
                                     SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName,
                                     SQLWCHAR* szTableName, SQLSMALLINT cbTableName, SQLUSMALLINT fScope,
                                     SQLUSMALLINT fNullable) {
    // fColType goes ahead of the names, while fScope and fNullable follow them, as in the ODBC
    // signature. All three are SQLUSMALLINT, so their order has to be kept by hand.
    return lumara::odbc_api::DriverSpecialColumns<char16_t>(hstmt, fColType, AsUtf16(szCatalogName), cbCatalogName,
                                                            AsUtf16(szSchemaName), cbSchemaName, AsUtf16(szTableName),
                                                            cbTableName, fScope, fNullable);
}

SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                 SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                                 SQLSMALLINT cbTableName, SQLUSMALLINT fUnique, SQLUSMALLINT fAccuracy) {
    ODBC_ENTRY_DEBUG_HANDLE(hstmt);
    // fAccuracy arrives in the parameter that odbc_api.h calls `reserved`.
    return lumara::odbc_api::DriverStatistics<char16_t>(hstmt, AsUtf16(szCatalogName), cbCatalogName,
                                                        AsUtf16(szSchemaName), cbSchemaName, AsUtf16(szTableName),
                                                        cbTableName, fUnique, fAccuracy);
}

// Only three name pairs are needed: privileges are reported for a table as a whole, and
// SQLColumnPrivilegesW is the one that also takes a column.
SQLRETURN SQL_API SQLTablePrivilegesW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                      SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                                      SQLSMALLINT cbTableName) {
    return lumara::odbc_api::DriverTablePrivileges<char16_t>(hstmt, AsUtf16(szCatalogName), cbCatalogName,
                                                             AsUtf16(szSchemaName), cbSchemaName, AsUtf16(szTableName),
                                                             cbTableName);
}

// szTableType is a list in a single string, such as TABLE,VIEW, so cbTableType covers the whole
// list. ODBC also gives special meaning to some empty names, so an empty string should not be
// replaced on the way.
SQLRETURN SQL_API SQLTablesW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName,
                             SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName, SQLSMALLINT cbTableName,
                             SQLWCHAR* szTableType, SQLSMALLINT cbTableType) {
    ODBC_ENTRY_DEBUG_HANDLE(hstmt);
    return lumara::odbc_api::DriverTables<char16_t>(hstmt, AsUtf16(szCatalogName), cbCatalogName, AsUtf16(szSchemaName),
                                                    cbSchemaName, AsUtf16(szTableName), cbTableName,
                                                    AsUtf16(szTableType), cbTableType);
}

}  // extern "C"
