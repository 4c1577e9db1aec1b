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


def config_dsn_answers(library):
    import ctypes

    from odbc_ctypes import declare_installer

    driver = declare_installer(ctypes.CDLL(library))
    installer = declare_installer(ctypes.CDLL("libodbcinst.so.2"))
    answers = {}
    for name in ("ConfigDSN", "ConfigDSNW"):
        result = getattr(driver, name)(None, 1, None, None)  # ODBC_ADD_DSN
        code = ctypes.c_uint32(0)
        message = ctypes.create_string_buffer(512)
        length = ctypes.c_uint16(0)
        status = installer.SQLInstallerError(1, ctypes.byref(code), message, 512, ctypes.byref(length))
        answers[name] = [result, status, code.value, message.value.decode()]
    return answers


def test_data_source_setup_without_a_name_is_refused_with_an_installer_error(odbc_sandbox):
    answers = odbc_sandbox.call(__file__, "config_dsn_answers", str(driver_library()))
    for name, (result, status, code, message) in answers.items():
        assert result == 0, name
        assert status == 0, name  # SQL_SUCCESS: an error was posted
        assert code == 9, name  # ODBC_ERROR_INVALID_DSN
        assert message.startswith('Invalid data-source name: ""'), name
