"""SQLGetData, SQLFetch and SQLNumResultCols through unixODBC with the scripted driver, whose query service
answers every query with a result of no columns and no rows: a cell is never read without a current row."""

from conftest import SCRIPTED_DRIVER_NAME
from odbc_ctypes import SQL_C_CHAR, SQL_OV_ODBC3

THIS_FILE = __file__
CONNECTION_STRING = ("DRIVER={" + SCRIPTED_DRIVER_NAME + "};ZuroRegion=us-east-1;UID=key;PWD=secret;"
                     "Workgroup=primary;")


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def read_without_a_row(connection_string):
    import ctypes
    from ctypes import c_int16, c_void_p
    from odbc_ctypes import SQL_ATTR_ODBC_VERSION, SQL_HANDLE_DBC, SQL_HANDLE_ENV, SQL_HANDLE_STMT, Odbc

    odbc = Odbc()
    env = odbc.alloc(SQL_HANDLE_ENV)
    assert odbc.lib.SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, c_void_p(SQL_OV_ODBC3), 0) == 0
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    assert odbc.driver_connect(dbc, connection_string) == 0
    stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)

    def get_data():
        buffer = ctypes.create_string_buffer(16)
        indicator = ctypes.c_int64(0)
        rc = odbc.lib.SQLGetData(stmt, 1, SQL_C_CHAR, buffer, len(buffer), ctypes.byref(indicator))
        return [rc, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1] if rc == -1 else ""]

    result = {"execute": odbc.lib.SQLExecDirect(stmt, b"SELECT 1", -3)}
    count = ctypes.c_int16(-1)
    result["columns"] = [odbc.lib.SQLNumResultCols(stmt, ctypes.byref(count)), count.value]
    result["before_fetch"] = get_data()
    result["fetch"] = odbc.lib.SQLFetch(stmt)
    result["after_no_data"] = get_data()
    odbc.lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
    odbc.lib.SQLDisconnect(dbc)
    return result


# ---- tests ----------------------------------------------------------------------------------------------------

def test_get_data_without_a_current_row_is_an_invalid_cursor_state(odbc_sandbox):
    result = odbc_sandbox.call(THIS_FILE, "read_without_a_row", CONNECTION_STRING)
    assert result["execute"] == 0
    assert result["columns"] == [0, 0]
    assert result["before_fetch"] == [-1, "24000"]
    assert result["fetch"] == 100
    assert result["after_no_data"] == [-1, "24000"]
