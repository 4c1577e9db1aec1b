/*
 * Holds the table of exported ODBC functions and derives the SQLGetFunctions answers from it. The
 * array for ODBC 2 and the bitmap for ODBC 3 are each built from the table on first use and then
 * shared, unchanged, by later callers. IsSupported reads the bitmap and not the table, so an
 * answer for a single id can't differ from the bitmap. A function is added or withdrawn by editing
 * its row, and a compile-time check keeps the ids within the bitmap.
 */
#include "src/lib/odbc_api/supported_functions.h"

#include <algorithm>

namespace lumara::supported_functions {
namespace {

// Names for the wide_form column, so that a row doesn't show two bare booleans side by side.
constexpr bool kAnsiOnly = false;
constexpr bool kBothForms = true;

// The ODBC 2 names the driver manager maps onto ODBC 3 functions (SQLError, SQLTransact, SQLSetParam, the
// option functions, SQLColAttributes, SQLParamOptions, SQLBindParam, SQLAllocHandleStd) and the driver
// manager's own SQLDataSources and SQLDrivers are neither exported nor reported: the manager answers them.
//
// SQLDescribeParam is exported but not reported: the service describes no parameters, so it always
// answers HYC00, and applications that see it listed call it for every parameter they bind.
//
// SQLCancelHandle is 1022 in this platform's headers (1550 elsewhere): the driver manager asks with its
// own number, so the header's constant is the one used.
constexpr OdbcFunction kFunctions[] = {
    {SQL_API_SQLALLOCCONNECT, "SQLAllocConnect", kAnsiOnly, true},
    {SQL_API_SQLALLOCENV, "SQLAllocEnv", kAnsiOnly, true},
    {SQL_API_SQLALLOCSTMT, "SQLAllocStmt", kAnsiOnly, true},
    {SQL_API_SQLBINDCOL, "SQLBindCol", kAnsiOnly, true},
    {SQL_API_SQLCANCEL, "SQLCancel", kAnsiOnly, true},
    {SQL_API_SQLCOLATTRIBUTE, "SQLColAttribute", kBothForms, true},
    {SQL_API_SQLCONNECT, "SQLConnect", kBothForms, true},
    {SQL_API_SQLDESCRIBECOL, "SQLDescribeCol", kBothForms, true},
    {SQL_API_SQLDISCONNECT, "SQLDisconnect", kAnsiOnly, true},
    {SQL_API_SQLEXECDIRECT, "SQLExecDirect", kBothForms, true},
    {SQL_API_SQLEXECUTE, "SQLExecute", kAnsiOnly, true},
    {SQL_API_SQLFETCH, "SQLFetch", kAnsiOnly, true},
    {SQL_API_SQLFREECONNECT, "SQLFreeConnect", kAnsiOnly, true},
    {SQL_API_SQLFREEENV, "SQLFreeEnv", kAnsiOnly, true},
    {SQL_API_SQLFREESTMT, "SQLFreeStmt", kAnsiOnly, true},
    {SQL_API_SQLGETCURSORNAME, "SQLGetCursorName", kBothForms, true},
    {SQL_API_SQLNUMRESULTCOLS, "SQLNumResultCols", kAnsiOnly, true},
    {SQL_API_SQLPREPARE, "SQLPrepare", kBothForms, true},
    {SQL_API_SQLROWCOUNT, "SQLRowCount", kAnsiOnly, true},
    {SQL_API_SQLSETCURSORNAME, "SQLSetCursorName", kBothForms, true},
    {SQL_API_SQLCOLUMNS, "SQLColumns", kBothForms, true},
    {SQL_API_SQLDRIVERCONNECT, "SQLDriverConnect", kBothForms, true},
    {SQL_API_SQLGETDATA, "SQLGetData", kAnsiOnly, true},
    {SQL_API_SQLGETFUNCTIONS, "SQLGetFunctions", kAnsiOnly, true},
    {SQL_API_SQLGETINFO, "SQLGetInfo", kBothForms, true},
    {SQL_API_SQLGETTYPEINFO, "SQLGetTypeInfo", kBothForms, true},
    {SQL_API_SQLPARAMDATA, "SQLParamData", kAnsiOnly, true},
    {SQL_API_SQLPUTDATA, "SQLPutData", kAnsiOnly, true},
    {SQL_API_SQLSPECIALCOLUMNS, "SQLSpecialColumns", kBothForms, true},
    {SQL_API_SQLSTATISTICS, "SQLStatistics", kBothForms, true},
    {SQL_API_SQLTABLES, "SQLTables", kBothForms, true},
    {SQL_API_SQLBROWSECONNECT, "SQLBrowseConnect", kBothForms, true},
    {SQL_API_SQLCOLUMNPRIVILEGES, "SQLColumnPrivileges", kBothForms, true},
    {SQL_API_SQLDESCRIBEPARAM, "SQLDescribeParam", kAnsiOnly, false},
    {SQL_API_SQLEXTENDEDFETCH, "SQLExtendedFetch", kAnsiOnly, true},
    {SQL_API_SQLFOREIGNKEYS, "SQLForeignKeys", kBothForms, true},
    {SQL_API_SQLMORERESULTS, "SQLMoreResults", kAnsiOnly, true},
    {SQL_API_SQLNATIVESQL, "SQLNativeSql", kBothForms, true},
    {SQL_API_SQLNUMPARAMS, "SQLNumParams", kAnsiOnly, true},
    {SQL_API_SQLPRIMARYKEYS, "SQLPrimaryKeys", kBothForms, true},
    {SQL_API_SQLPROCEDURECOLUMNS, "SQLProcedureColumns", kBothForms, true},
    {SQL_API_SQLPROCEDURES, "SQLProcedures", kBothForms, true},
    {SQL_API_SQLSETPOS, "SQLSetPos", kAnsiOnly, true},
    {SQL_API_SQLTABLEPRIVILEGES, "SQLTablePrivileges", kBothForms, true},
    {SQL_API_SQLBINDPARAMETER, "SQLBindParameter", kAnsiOnly, true},
    {SQL_API_SQLALLOCHANDLE, "SQLAllocHandle", kAnsiOnly, true},
    {SQL_API_SQLCLOSECURSOR, "SQLCloseCursor", kAnsiOnly, true},
    {SQL_API_SQLCOPYDESC, "SQLCopyDesc", kAnsiOnly, true},
    {SQL_API_SQLENDTRAN, "SQLEndTran", kAnsiOnly, true},
    {SQL_API_SQLFREEHANDLE, "SQLFreeHandle", kAnsiOnly, true},
    {SQL_API_SQLGETCONNECTATTR, "SQLGetConnectAttr", kBothForms, true},
    {SQL_API_SQLGETDESCFIELD, "SQLGetDescField", kBothForms, true},
    {SQL_API_SQLGETDESCREC, "SQLGetDescRec", kBothForms, true},
    {SQL_API_SQLGETDIAGFIELD, "SQLGetDiagField", kBothForms, true},
    {SQL_API_SQLGETDIAGREC, "SQLGetDiagRec", kBothForms, true},
    {SQL_API_SQLGETENVATTR, "SQLGetEnvAttr", kAnsiOnly, true},
    {SQL_API_SQLGETSTMTATTR, "SQLGetStmtAttr", kBothForms, true},
    {SQL_API_SQLSETCONNECTATTR, "SQLSetConnectAttr", kBothForms, true},
    {SQL_API_SQLSETDESCFIELD, "SQLSetDescField", kBothForms, true},
    {SQL_API_SQLSETDESCREC, "SQLSetDescRec", kAnsiOnly, true},
    {SQL_API_SQLSETENVATTR, "SQLSetEnvAttr", kAnsiOnly, true},
    {SQL_API_SQLSETSTMTATTR, "SQLSetStmtAttr", kBothForms, true},
    {SQL_API_SQLFETCHSCROLL, "SQLFetchScroll", kAnsiOnly, true},
    {SQL_API_SQLCANCELHANDLE, "SQLCancelHandle", kAnsiOnly, true},
};

// Stops the build on a row that the answers can't represent. The two excluded ids are selectors
// that ask SQLGetFunctions for a whole array, so neither can stand for a function. The upper bound
// is the number of bits in the bitmap, 16 to a word; BuildOdbc3Bitmap relies on it and indexes
// without a check of its own.
static_assert(std::ranges::all_of(kFunctions, [](const OdbcFunction& function) {
    return function.id != SQL_API_ALL_FUNCTIONS && function.id != SQL_API_ODBC3_ALL_FUNCTIONS &&
           function.id < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16;
}));

std::array<SQLUSMALLINT, 100> BuildOdbc2Array() {
    // The braces zero the array, so an id without a reported row stays SQL_FALSE.
    std::array<SQLUSMALLINT, 100> answer{};
    for (const OdbcFunction& function : kFunctions) {
        // Ids of 100 and above, such as 1001 for SQLAllocHandle, have no place in this array and
        // are skipped; the size test has to come before the index. SQLDescribeParam has an id
        // below 100 but stays SQL_FALSE, because its row is not reported.
        if (function.reported && function.id < answer.size()) answer[function.id] = SQL_TRUE;
    }
    return answer;
}

std::array<SQLUSMALLINT, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE> BuildOdbc3Bitmap() {
    std::array<SQLUSMALLINT, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE> bitmap{};
    for (const OdbcFunction& function : kFunctions) {
        // The id is split into a word and a bit: 1001 >> 4 is word 62 and 1001 & 0xF is bit 9,
        // since 62 * 16 + 9 = 1001. The shift works on an unsigned int; its highest bit is 15, so
        // the cast back to 16 bits loses nothing.
        if (function.reported) bitmap[function.id >> 4] |= static_cast<SQLUSMALLINT>(1u << (function.id & 0xF));
    }
    return bitmap;
}

}  // namespace

// A view of the constant table, valid for the whole run. It includes rows that are exported but
// not reported, so a caller interested in the latter has to look at `reported`.
std::span<const OdbcFunction> ExportedFunctions() noexcept {
    return kFunctions;
}

bool IsSupported(SQLUSMALLINT function_id) noexcept {
    // The id comes from the caller and may be any 16-bit value: 65535 would select word 4095, far
    // beyond the bitmap. Such ids are answered as unsupported.
    if (function_id >= SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16) return false;
    // The selectors for all functions come out false as well, as no row may carry their ids.
    return (Odbc3Bitmap()[function_id >> 4] & (1u << (function_id & 0xF))) != 0;
}

const std::array<SQLUSMALLINT, 100>& Odbc2Array() noexcept {
    // Built by the first call and kept until the process ends. C++ makes this initialisation run
    // once even when threads arrive together, so readers need no lock.
    static const std::array<SQLUSMALLINT, 100> answer = BuildOdbc2Array();
    return answer;
}

const std::array<SQLUSMALLINT, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE>& Odbc3Bitmap() noexcept {
    // Initialised in the same way as the ODBC 2 array; IsSupported comes through here, so its
    // first call may be the one that builds the bitmap.
    static const std::array<SQLUSMALLINT, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE> bitmap = BuildOdbc3Bitmap();
    return bitmap;
}

}  // namespace lumara::supported_functions
