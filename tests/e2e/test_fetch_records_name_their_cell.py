"""A warning about one cell of a block fetch names the cell: SQL_DIAG_ROW_NUMBER is its row in the rowset and
SQL_DIAG_COLUMN_NUMBER its column, read through unixODBC, on the paged and the Arrow transports."""

import pytest

from test_query_execution import connection_string

THIS_FILE = __file__
PAGED = "Workgroup=duckdb;ResultFetcher=GetQueryResults"
ARROW = "Workgroup=duckdb;ResultFetcher=GetQueryResultStream"
# Bound into four bytes, "Ada" fits and the next two names are cut.
NAMES = "SELECT n, name FROM (VALUES (1, 'Ada'), (2, 'Grace'), (3, 'Linus')) AS t(n, name) ORDER BY n"
SQL_DIAG_ROW_NUMBER = -1248
SQL_DIAG_COLUMN_NUMBER = -1247


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def cell_records(text, query):
    """[SQLSTATE, row number, column number] of each record of a three-row block fetch."""
    import ctypes
    from odbc_ctypes import (SQL_ATTR_ROW_ARRAY_SIZE, SQL_C_CHAR, SQL_C_SLONG, SQL_DIAG_NUMBER, SQL_HANDLE_DBC,
                             SQL_HANDLE_STMT, SQL_NTS, Odbc)

    odbc = Odbc()
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    assert odbc.driver_connect(dbc, text) == 0, odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
    assert odbc.lib.SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, ctypes.c_void_p(3), 0) == 0
    numbers = (ctypes.c_int32 * 3)()
    number_lengths = (ctypes.c_int64 * 3)()
    names = ctypes.create_string_buffer(4 * 3)
    name_lengths = (ctypes.c_int64 * 3)()
    assert odbc.lib.SQLExecDirect(stmt, query.encode(), SQL_NTS) == 0, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
    assert odbc.lib.SQLBindCol(stmt, 1, SQL_C_SLONG, numbers, 4, number_lengths) == 0
    assert odbc.lib.SQLBindCol(stmt, 2, SQL_C_CHAR, names, 4, name_lengths) == 0
    rc = odbc.lib.SQLFetch(stmt)
    count = odbc.diag_field_int(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER)[1]
    records = []
    for number in range(1, count + 1):
        state = odbc.diag_rec(SQL_HANDLE_STMT, stmt, number)[1]
        row = odbc.diag_field_int(SQL_HANDLE_STMT, stmt, number, SQL_DIAG_ROW_NUMBER, ctypes.c_int64)
        column = odbc.diag_field_int(SQL_HANDLE_STMT, stmt, number, SQL_DIAG_COLUMN_NUMBER, ctypes.c_int32)
        records.append([state, row, column])
    odbc.lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
    odbc.lib.SQLDisconnect(dbc)
    odbc.lib.SQLFreeHandle(1, env)
    return {"fetch": rc, "records": records}


# ---- tests ----------------------------------------------------------------------------------------------------

@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


@pytest.mark.parametrize("transport", [PAGED, ARROW], ids=["paged", "arrow"])
def test_truncation_warnings_name_their_row_and_column(odbc_sandbox, service, transport):
    result = odbc_sandbox.call(THIS_FILE, "cell_records", connection_string(service, transport), NAMES)
    assert result == {"fetch": 1, "records": [["01004", [0, 2], [0, 2]], ["01004", [0, 3], [0, 2]]]}
