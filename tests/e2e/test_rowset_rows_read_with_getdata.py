"""After a block fetch the current row is the rowset's first, and SQLSetPos(SQL_POSITION) moves it: SQLGetData
and SQL_ATTR_ROW_NUMBER follow, through unixODBC, on the paged and the Arrow transports."""

import pytest

from test_query_execution import connection_string

THIS_FILE = __file__
PAGED = "Workgroup=duckdb;ResultFetcher=GetQueryResults"
ARROW = "Workgroup=duckdb;ResultFetcher=GetQueryResultStream"
NAMES = "SELECT name FROM (VALUES (1, 'Ada'), (2, 'Grace'), (3, 'Linus')) AS t(n, name) ORDER BY n"
SQL_ATTR_ROW_NUMBER = 14
SQL_POSITION = 0
SQL_LOCK_NO_CHANGE = 0


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def read_rowset_rows(text, query):
    """What SQLGetData and SQL_ATTR_ROW_NUMBER say after the fetch and after each SQLSetPos."""
    import ctypes
    from odbc_ctypes import (SQL_ATTR_ROW_ARRAY_SIZE, SQL_C_CHAR, SQL_HANDLE_DBC, SQL_HANDLE_STMT, SQL_NTS, Odbc)

    odbc = Odbc()
    odbc.lib.SQLSetPos.restype = ctypes.c_int16
    odbc.lib.SQLSetPos.argtypes = [ctypes.c_void_p, ctypes.c_uint64, ctypes.c_uint16, ctypes.c_uint16]
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    assert odbc.driver_connect(dbc, text) == 0, odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
    assert odbc.lib.SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, ctypes.c_void_p(3), 0) == 0
    assert odbc.lib.SQLExecDirect(stmt, query.encode(), SQL_NTS) == 0, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)

    def current():
        name = ctypes.create_string_buffer(32)
        length = ctypes.c_int64(0)
        row = ctypes.c_uint64(0)
        rc = odbc.lib.SQLGetData(stmt, 1, SQL_C_CHAR, name, 32, ctypes.byref(length))
        assert rc == 0, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
        assert odbc.lib.SQLGetStmtAttr(stmt, SQL_ATTR_ROW_NUMBER, ctypes.byref(row), 8, None) == 0
        return [name.value.decode(), row.value]

    assert odbc.lib.SQLFetch(stmt) == 0, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
    seen = [current()]
    for row in (3, 2, 1):
        rc = odbc.lib.SQLSetPos(stmt, row, SQL_POSITION, SQL_LOCK_NO_CHANGE)
        assert rc == 0, (rc, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1))
        seen.append(current())
    beyond = odbc.lib.SQLSetPos(stmt, 4, SQL_POSITION, SQL_LOCK_NO_CHANGE)
    seen.append([beyond, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1]])
    odbc.lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
    odbc.lib.SQLDisconnect(dbc)
    odbc.lib.SQLFreeHandle(1, env)
    return seen


# ---- tests ----------------------------------------------------------------------------------------------------

@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


@pytest.mark.parametrize("transport", [PAGED, ARROW], ids=["paged", "arrow"])
def test_getdata_reads_the_row_setpos_chose(odbc_sandbox, service, transport):
    seen = odbc_sandbox.call(THIS_FILE, "read_rowset_rows", connection_string(service, transport), NAMES)
    assert seen == [["Ada", 1], ["Linus", 3], ["Grace", 2], ["Ada", 1], [-1, "HY107"]]
