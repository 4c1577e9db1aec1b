"""The driver's own dispatch, called directly and through unixODBC: invalid and mismatched handles, and
the supported-function answers."""

from conftest import SCRIPTED_DRIVER_NAME, driver_library, scripted_driver_library

THIS_FILE = __file__
SCRIPTED = "DRIVER={" + SCRIPTED_DRIVER_NAME + "};ZuroRegion=us-east-1;UID=key;PWD=secret;Workgroup=primary;"


def direct_handle_checks(library):
    import ctypes
    from odbc_ctypes import SQL_HANDLE_DBC, SQL_HANDLE_ENV, SQL_HANDLE_STMT, Odbc

    odbc = Odbc(library)
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    # Statements are allocated only on a connected connection.
    assert odbc.driver_connect(dbc, "ZuroRegion=r;UID=u;PWD=p;Workgroup=w") == 0
    stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
    bogus = ctypes.c_void_p(0x1000)
    out = ctypes.c_void_p(0x4242)
    result = {
        "exec_on_connection": odbc.lib.SQLExecDirect(dbc, b"SELECT 1", -3),
        "exec_on_bogus": odbc.lib.SQLExecDirect(bogus, b"SELECT 1", -3),
        "exec_on_null": odbc.lib.SQLExecDirect(None, b"SELECT 1", -3),
        "alloc_stmt_on_env": odbc.lib.SQLAllocHandle(SQL_HANDLE_STMT, env, ctypes.byref(out)),
        "alloc_output_kept": out.value,
        "free_dbc_given_stmt": odbc.lib.SQLFreeHandle(SQL_HANDLE_DBC, stmt),
        "diag_type_5": odbc.diag_rec(5, stmt, 1)[0],
        "diag_env_given_stmt": odbc.diag_rec(SQL_HANDLE_ENV, stmt, 1)[0],
        "connection_records": odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)[0],
        "statement_records": odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[0],
        "failed_exec": odbc.lib.SQLGetStmtAttr(stmt, 424242, ctypes.byref(ctypes.c_uint64()), 8, None),
        "failed_exec_record": odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[:2],
        "failed_exec_number": odbc.diag_field_int(SQL_HANDLE_STMT, stmt, 0, 2),
        "failed_exec_returncode": odbc.diag_field_int(SQL_HANDLE_STMT, stmt, 0, 1, ctypes.c_int16),
        "free_stmt": odbc.lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt),
        "free_stmt_again": odbc.lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt),
        "free_null": odbc.lib.SQLFreeHandle(SQL_HANDLE_STMT, None),
    }
    odbc.lib.SQLFreeHandle(SQL_HANDLE_ENV, env)
    return result


def direct_supported_functions(library, single_ids):
    import ctypes
    from odbc_ctypes import SQL_HANDLE_DBC, Odbc

    odbc = Odbc(library)
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    bitmap = (ctypes.c_uint16 * 250)()
    array = (ctypes.c_uint16 * 100)()
    result = {
        "bitmap_rc": odbc.lib.SQLGetFunctions(dbc, 999, bitmap),
        "array_rc": odbc.lib.SQLGetFunctions(dbc, 0, array),
        "on_environment": odbc.lib.SQLGetFunctions(env, 999, bitmap),
    }
    result["bitmap"] = list(bitmap)
    result["array"] = list(array)
    singles = {}
    for function_id in single_ids:
        answer = ctypes.c_uint16(0xAB)
        odbc.lib.SQLGetFunctions(dbc, function_id, ctypes.byref(answer))
        singles[str(function_id)] = answer.value
    result["single"] = singles
    odbc.lib.SQLFreeHandle(1, env)
    return result


def through_the_manager(connection_string):
    import ctypes
    from ctypes import c_int16, c_int64, c_void_p
    from odbc_ctypes import SQL_HANDLE_DBC, SQL_HANDLE_STMT, Odbc

    odbc = Odbc()
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    assert odbc.driver_connect(dbc, connection_string) == 0
    stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
    buffer = ctypes.create_string_buffer(16)
    indicator = c_int64(0)

    def state():
        return odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1]

    result = {}
    result["bind_column_40000"] = [odbc.lib.SQLBindCol(stmt, 40000, 1, buffer, 16, ctypes.byref(indicator)), state()]
    result["unknown_attribute"] = [odbc.lib.SQLGetStmtAttr(stmt, 424242, ctypes.byref(ctypes.c_uint64()), 8, None),
                                   state()]
    result["bind_column_32767"] = odbc.lib.SQLBindCol(stmt, 32767, 1, buffer, 16, ctypes.byref(indicator))
    result["execute"] = odbc.lib.SQLExecDirect(stmt, b"SELECT 1", -3)
    result["fetch"] = odbc.lib.SQLFetch(stmt)
    odbc.lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
    odbc.lib.SQLDisconnect(dbc)
    odbc.lib.SQLFreeHandle(1, env)
    return result


def test_invalid_and_mismatched_handles_are_refused_without_records(odbc_sandbox):
    result = odbc_sandbox.call(THIS_FILE, "direct_handle_checks", str(scripted_driver_library()))
    for key in ("exec_on_connection", "exec_on_bogus", "exec_on_null", "alloc_stmt_on_env", "free_dbc_given_stmt",
                "diag_type_5", "diag_env_given_stmt", "free_stmt_again"):
        assert result[key] == -2, key
    assert result["alloc_output_kept"] == 0x4242
    assert result["connection_records"] == 100
    assert result["statement_records"] == 100
    assert result["failed_exec"] == -1
    assert result["failed_exec_record"] == [0, "HY092"]
    assert result["failed_exec_number"] == [0, 1]
    assert result["failed_exec_returncode"] == [0, -1]
    assert result["free_stmt"] == 0
    assert result["free_null"] == -1


# The driver's own answers as an application sees them through unixODBC, which checks none of these
# arguments itself: a column number beyond 16 signed bits, an unknown attribute, and a fetch with the
# highest column bound.
def test_the_drivers_refusals_reach_the_application_through_the_manager(odbc_sandbox):
    result = odbc_sandbox.call(THIS_FILE, "through_the_manager", SCRIPTED)
    assert result == {"bind_column_40000": [-1, "07009"], "unknown_attribute": [-1, "HY092"],
                      "bind_column_32767": 0, "execute": 0, "fetch": 100}


def test_supported_functions_answer_on_a_connection_only(odbc_sandbox):
    # What each answer holds is held to the exports by test_exports.py.
    single_ids = [13]
    result = odbc_sandbox.call(THIS_FILE, "direct_supported_functions", str(driver_library()), single_ids)
    assert (result["bitmap_rc"], result["array_rc"], result["on_environment"]) == (0, 0, -2)
    assert result["single"] == {"13": 1}
