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


def exported_names():
    output = subprocess.run(["nm", "-D", "--defined-only", str(driver_library())], capture_output=True, text=True,
                            check=True).stdout
    return {line.split()[-1] for line in output.splitlines() if line.strip()}


def test_exactly_the_odbc_functions_and_config_dsn_are_exported():
    exported = exported_names()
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


def header_function_ids():
    """Every function id the ODBC headers name, with its names (SQLColAttribute and SQLColAttributes share 6)."""
    import re

    ids = {}
    for header in ("/usr/include/sql.h", "/usr/include/sqlext.h"):
        with open(header, encoding="latin-1") as text:
            for name, value in re.findall(r"#define\s+SQL_API_(SQL\w+)\s+(\d+)\b", text.read()):
                ids.setdefault(int(value), set()).add(name)
    return ids


def direct_answers(library):
    """SQLGetFunctions called on the driver itself, with no driver manager to correct it."""
    import ctypes

    from odbc_ctypes import SQL_HANDLE_DBC, Odbc

    odbc = Odbc(library)
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    bitmap = (ctypes.c_uint16 * 250)()
    array = (ctypes.c_uint16 * 100)()
    assert odbc.lib.SQLGetFunctions(dbc, 999, bitmap) == 0
    assert odbc.lib.SQLGetFunctions(dbc, 0, array) == 0
    singles = {}
    for function_id in header_function_ids():
        answer = ctypes.c_uint16(0xAB)
        assert odbc.lib.SQLGetFunctions(dbc, function_id, ctypes.byref(answer)) == 0
        singles[str(function_id)] = answer.value
    odbc.lib.SQLFreeHandle(1, env)
    return {"bitmap": list(bitmap), "array": list(array), "single": singles}


# A function is reported exactly when the library exports it, and the single-id answer, the ODBC 2 array and
# the ODBC 3 bitmap say the same. SQLDescribeParam answers every call with HYC00, so it is left unreported.
UNREPORTED_EXPORTS = {"SQLDESCRIBEPARAM"}


def test_supported_functions_are_the_exported_ones_in_every_form_of_the_answer(odbc_sandbox):
    exported = {name.upper() for name in exported_names()}
    answers = odbc_sandbox.call(__file__, "direct_answers", str(driver_library()))
    disagreements = []
    for function_id, names in sorted(header_function_ids().items()):
        if function_id in (0, 999):
            continue
        expected = 1 if names & exported and not names & UNREPORTED_EXPORTS else 0
        forms = {"single": answers["single"][str(function_id)],
                 "bitmap": (answers["bitmap"][function_id >> 4] >> (function_id & 15)) & 1}
        if function_id < 100:
            forms["array"] = answers["array"][function_id]
        if set(forms.values()) != {expected}:
            disagreements.append((sorted(names), expected, forms))
    assert disagreements == []
