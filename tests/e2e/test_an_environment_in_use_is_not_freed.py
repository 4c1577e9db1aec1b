"""An application that links the driver itself, with no driver manager to refuse it first, frees an environment
whose connection is still connected, or still allocated: the driver refuses with HY010 and frees nothing, so
the connection answers on and the application frees it, then the environment, in ODBC's order."""

from conftest import driver_library
from test_query_execution import connection_string

THIS_FILE = __file__


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def free_in_the_wrong_order(library, text):
    """Each step's return code (and the SQLSTATE of a refused environment free)."""
    import ctypes
    from odbc_ctypes import SQL_C_SLONG, SQL_HANDLE_DBC, SQL_HANDLE_ENV, SQL_HANDLE_STMT, SQL_NTS, Odbc

    odbc = Odbc(library)
    lib = odbc.lib
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    assert odbc.driver_connect(dbc, text) == 0, odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)

    def refused_free():
        rc = lib.SQLFreeHandle(SQL_HANDLE_ENV, env)
        return [rc, odbc.diag_rec(SQL_HANDLE_ENV, env, 1)[1] if rc != 0 else ""]

    def query():
        stmt = ctypes.c_void_p()
        rc = lib.SQLAllocHandle(SQL_HANDLE_STMT, dbc, ctypes.byref(stmt))
        if rc != 0:
            return ["alloc", rc]
        rc = lib.SQLExecDirect(stmt, b"SELECT 41 + 1", SQL_NTS)
        value = ctypes.c_int32(0)
        if rc == 0 and lib.SQLFetch(stmt) == 0:
            lib.SQLGetData(stmt, 1, SQL_C_SLONG, ctypes.byref(value), 4, None)
        lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
        return [rc, value.value]

    result = {"connected": refused_free(), "query": query()}
    result["disconnect"] = lib.SQLDisconnect(dbc)
    result["allocated"] = refused_free()
    result["free_connection"] = lib.SQLFreeHandle(SQL_HANDLE_DBC, dbc)
    result["free_environment"] = lib.SQLFreeHandle(SQL_HANDLE_ENV, env)
    return result


# ---- tests ----------------------------------------------------------------------------------------------------

def test_an_environment_with_a_connection_is_refused_and_keeps_it(odbc_sandbox, local_service):
    local_service.reset()
    result = odbc_sandbox.call(THIS_FILE, "free_in_the_wrong_order", str(driver_library()),
                               connection_string(local_service, "Workgroup=duckdb"))
    assert result == {
        "connected": [-1, "HY010"],
        "query": [0, 42],
        "disconnect": 0,
        "allocated": [-1, "HY010"],
        "free_connection": 0,
        "free_environment": 0,
    }
