"""Statements of a connected connection executed through unixODBC with the scripted driver, whose query
service answers every query with a result of no columns and no rows: the open-cursor rule of SQLExecDirect,
closing a cursor, SQLMoreResults, SQLRowCount and SQLCancel in both ODBC versions."""

from conftest import SCRIPTED_DRIVER_NAME
from odbc_ctypes import SQL_OV_ODBC3

THIS_FILE = __file__
CONNECTION_STRING = ("DRIVER={" + SCRIPTED_DRIVER_NAME + "};ZuroRegion=us-east-1;UID=key;PWD=secret;"
                     "Workgroup=primary;")
SQL_OV_ODBC2 = 2
SQL_CLOSE = 0


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def statement_sequence(connection_string, odbc_version):
    import ctypes
    from ctypes import c_int16, c_void_p
    from odbc_ctypes import SQL_ATTR_ODBC_VERSION, SQL_HANDLE_DBC, SQL_HANDLE_ENV, SQL_HANDLE_STMT, Odbc

    odbc = Odbc()
    env = odbc.alloc(SQL_HANDLE_ENV)
    assert odbc.lib.SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, c_void_p(odbc_version), 0) == 0
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    assert odbc.driver_connect(dbc, connection_string) == 0
    stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)

    def execute():
        rc = odbc.lib.SQLExecDirect(stmt, b"SELECT 1", -3)
        return [rc, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1] if rc == -1 else ""]

    def row_count():
        count = ctypes.c_int64(99)
        return [odbc.lib.SQLRowCount(stmt, ctypes.byref(count)), count.value]

    result = {"row_count_fresh": row_count()[0]}
    result["first"] = execute()
    result["row_count"] = row_count()
    result["while_open"] = execute()
    result["close"] = odbc.lib.SQLCloseCursor(stmt)
    # The driver manager itself refuses SQLCloseCursor without a cursor; SQL_CLOSE reaches the driver.
    result["close_again"] = odbc.lib.SQLFreeStmt(stmt, SQL_CLOSE)
    result["after_close"] = execute()
    result["more_results"] = odbc.lib.SQLMoreResults(stmt)
    result["after_more_results"] = execute()
    result["cancel"] = odbc.lib.SQLCancel(stmt)
    result["after_cancel"] = execute()
    odbc.lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
    odbc.lib.SQLDisconnect(dbc)
    return result


# ---- tests ----------------------------------------------------------------------------------------------------

def test_open_cursor_close_and_more_results(odbc_sandbox):
    result = odbc_sandbox.call(THIS_FILE, "statement_sequence", CONNECTION_STRING, SQL_OV_ODBC3)
    assert result["row_count_fresh"] == -1
    assert result["first"] == [0, ""]
    assert result["row_count"] == [0, -1]
    assert result["while_open"] == [-1, "24000"]
    assert (result["close"], result["close_again"]) == (0, 0)
    assert result["after_close"] == [0, ""]
    assert result["more_results"] == 100
    assert result["after_more_results"] == [0, ""]
    # An ODBC 3 application's cancel of an idle statement changes nothing: the cursor stays open.
    assert result["cancel"] == 0
    assert result["after_cancel"] == [-1, "24000"]


def test_odbc2_cancel_of_an_idle_statement_closes_its_cursor(odbc_sandbox):
    result = odbc_sandbox.call(THIS_FILE, "statement_sequence", CONNECTION_STRING, SQL_OV_ODBC2)
    assert result["first"] == [0, ""]
    assert result["while_open"] == [-1, "24000"]
    assert result["cancel"] == 0
    assert result["after_cancel"] == [0, ""]
