"""The shared library exports the ODBC functions and the data-source setup entry points, and nothing else."""

import subprocess

from conftest import driver_library

ANSI_ONLY = """SQLAllocConnect SQLAllocEnv SQLAllocHandle SQLAllocStmt SQLBindCol SQLBindParameter SQLCancel
SQLCancelHandle SQLCloseCursor SQLCopyDesc SQLDescribeParam SQLDisconnect SQLEndTran SQLExecute SQLExtendedFetch
SQLFetch SQLFetchScroll SQLFreeConnect SQLFreeEnv SQLFreeHandle SQLFreeStmt SQLGetData SQLGetEnvAttr
SQLGetFunctions SQLMoreResults SQLNumParams SQLNumResultCols SQLParamData SQLPutData SQLRowCount SQLSetDescRec
SQLSetEnvAttr SQLSetPos""".split()

BOTH_FORMS = """SQLBrowseConnect SQLColAttribute SQLColumnPrivileges SQLColumns SQLConnect SQLDescribeCol
SQLDriverConnect SQLExecDirect SQLForeignKeys SQLGetConnectAttr SQLGetCursorName SQLGetDescField SQLGetDescRec
SQLGetDiagField SQLGetDiagRec SQLGetInfo SQLGetStmtAttr SQLGetTypeInfo SQLNativeSql SQLPrepare SQLPrimaryKeys
SQLProcedureColumns SQLProcedures SQLSetConnectAttr SQLSetCursorName SQLSetDescField SQLSetStmtAttr
SQLSpecialColumns SQLStatistics SQLTablePrivileges SQLTables""".split()


def test_exactly_the_odbc_functions_and_config_dsn_are_exported():
    output = subprocess.run(["nm", "-D", "--defined-only", str(driver_library())], capture_output=True, text=True,
                            check=True).stdout
    exported = {line.split()[-1] for line in output.splitlines() if line.strip()}
    expected = set(ANSI_ONLY) | set(BOTH_FORMS) | {name + "W" for name in BOTH_FORMS} | {"ConfigDSN", "ConfigDSNW"}
    assert len(ANSI_ONLY) == 33 and len(BOTH_FORMS) == 31
    assert exported == expected
