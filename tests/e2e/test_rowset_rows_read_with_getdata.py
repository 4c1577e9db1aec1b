"""After a block fetch the current row is the rowset's first, and SQLSetPos(SQL_POSITION) moves it: SQLGetData
and SQL_ATTR_ROW_NUMBER follow, through unixODBC, on every transport, in full and short rowsets, whether some
or every column is bound."""

import pytest

from test_query_execution import connection_string

THIS_FILE = __file__
PAGED = "Workgroup=duckdb;ResultFetcher=GetQueryResults"
ARROW = "Workgroup=duckdb;ResultFetcher=GetQueryResultStream"
NAMES = "SELECT name FROM (VALUES (1, 'Ada'), (2, 'Grace'), (3, 'Linus')) AS t(n, name) ORDER BY n"
TEN_ROWS = "SELECT id, label, amount FROM million_rows WHERE id < 10 ORDER BY id"
ONE_ROW = "SELECT id, label, amount FROM million_rows WHERE id = 7"
TRANSPORTS = {
    "paged": PAGED,
    "arrow": ARROW,
    "json lines": "Workgroup=trino;ResultFetcher=GetQueryResultsStream",
    "csv objects": "Workgroup=duckdb-bucket;ResultFetcher=Strova",
}
SQL_ATTR_ROW_NUMBER = 14
SQL_POSITION = 0
SQL_LOCK_NO_CHANGE = 0


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def connected_statement(text):
    """A statement on a new connection through the driver manager, with SQLSetPos declared: (odbc, env, dbc,
    stmt)."""
    import ctypes
    from odbc_ctypes import SQL_HANDLE_DBC, SQL_HANDLE_STMT, Odbc

    odbc = Odbc()
    odbc.lib.SQLSetPos.restype = ctypes.c_int16
    odbc.lib.SQLSetPos.argtypes = [ctypes.c_void_p, ctypes.c_uint64, ctypes.c_uint16, ctypes.c_uint16]
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    assert odbc.driver_connect(dbc, text) == 0, odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    return odbc, env, dbc, odbc.alloc(SQL_HANDLE_STMT, dbc)


def read_rowset_rows(text, query):
    """What SQLGetData and SQL_ATTR_ROW_NUMBER say after the fetch and after each SQLSetPos."""
    import ctypes
    from odbc_ctypes import SQL_ATTR_ROW_ARRAY_SIZE, SQL_C_CHAR, SQL_HANDLE_STMT, SQL_NTS

    odbc, env, dbc, stmt = connected_statement(text)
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


def read_every_rowset(text, query, bound_columns):
    """Per row of every rowset of 4: [bound id, SQL_ATTR_ROW_NUMBER, label, amount], the last three read with
    SQLGetData; the rowset's first row is read as the fetch left it, the others after SQLSetPos."""
    import ctypes
    from odbc_ctypes import (SQL_ATTR_ROW_ARRAY_SIZE, SQL_ATTR_ROWS_FETCHED_PTR, SQL_C_CHAR, SQL_HANDLE_STMT,
                             SQL_NTS, SQL_NULL_DATA)
    SQL_C_SBIGINT = -25
    odbc, env, dbc, stmt = connected_statement(text)
    fetched = ctypes.c_uint64(0)
    assert odbc.lib.SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, ctypes.c_void_p(4), 0) == 0
    assert odbc.lib.SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, ctypes.byref(fetched), 0) == 0
    ids = (ctypes.c_int64 * 4)()
    texts = {column: (ctypes.c_char * 128)() for column in (2, 3)}
    lengths = {column: (ctypes.c_int64 * 4)() for column in (1, 2, 3)}
    for column in bound_columns:
        if column == 1:
            rc = odbc.lib.SQLBindCol(stmt, 1, SQL_C_SBIGINT, ids, 8, lengths[1])
        else:
            rc = odbc.lib.SQLBindCol(stmt, column, SQL_C_CHAR, texts[column], 32, lengths[column])
        assert rc == 0, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
    assert odbc.lib.SQLExecDirect(stmt, query.encode(), SQL_NTS) == 0, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)

    def cell(column):
        value = ctypes.create_string_buffer(32)
        length = ctypes.c_int64(0)
        rc = odbc.lib.SQLGetData(stmt, column, SQL_C_CHAR, value, 32, ctypes.byref(length))
        if rc != 0:
            return odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1]
        return None if length.value == SQL_NULL_DATA else value.value.decode()

    seen = []
    while (rc := odbc.lib.SQLFetch(stmt)) == 0:
        for position in range(1, fetched.value + 1):
            if position > 1:
                rc = odbc.lib.SQLSetPos(stmt, position, SQL_POSITION, SQL_LOCK_NO_CHANGE)
                assert rc == 0, (rc, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1))
            row = ctypes.c_uint64(0)
            if odbc.lib.SQLGetStmtAttr(stmt, SQL_ATTR_ROW_NUMBER, ctypes.byref(row), 8, None) != 0:
                row = odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1]
            else:
                row = row.value
            seen.append([ids[position - 1], row, cell(2), cell(3)])
    assert rc == 100, (rc, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1))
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


def transport_settings(service, name):
    if name == "csv objects":
        return connection_string(service, f"{TRANSPORTS[name]};StrovaEndpointOverride={service.url}")
    return connection_string(service, TRANSPORTS[name])


def expected_rows(ids):
    return [[n, row, f"name-{n}", f"{n / 100:.2f}"] for row, n in enumerate(ids, start=1)]


# The last rowset of ten rows holds two; a one-row result fills a rowset of four with one row. Every row of each
# reads its own values and names its own row number, with the id bound or with every column bound.
@pytest.mark.parametrize("bound", [[1], [1, 2, 3]], ids=["id bound", "every column bound"])
@pytest.mark.parametrize("query, ids", [(TEN_ROWS, range(10)), (ONE_ROW, [7])], ids=["ten rows", "one row"])
@pytest.mark.parametrize("transport", TRANSPORTS)
def test_every_row_of_full_and_short_rowsets_reads_its_own_cells(odbc_sandbox, service, transport, query, ids,
                                                                 bound):
    seen = odbc_sandbox.call(THIS_FILE, "read_every_rowset", transport_settings(service, transport), query, bound)
    assert seen == expected_rows(ids)
