"""Describing a prepared statement through unixODBC against the local service never runs a statement that
changes data: the driver learns the columns of EXPLAIN ANALYZE from a plain EXPLAIN, and a data-changing
statement is not sent at all, on both engines."""

import json

import pytest

from test_query_execution import THIS_FILE as QUERY_FILE, connection_string

THIS_FILE = __file__
TABLE = "e2e_described_only"


@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def describe_each_prepared(connection_string, statements):
    """describe_prepared of each statement in turn, in one child interpreter rather than one each."""
    return [describe_prepared(connection_string, sql) for sql in statements]


def describe_prepared(connection_string, sql):
    """Prepares `sql` and asks for its column count without executing it: [return code, column count,
    SQLSTATE of a refusal or None]."""
    import ctypes
    from ctypes import byref, c_int16, c_void_p
    from odbc_ctypes import Odbc, SQL_HANDLE_DBC, SQL_HANDLE_STMT, SQL_NTS

    odbc = Odbc()
    lib = odbc.lib
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    assert odbc.driver_connect(dbc, connection_string) in (0, 1), odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
    assert lib.SQLPrepare(stmt, sql.encode(), SQL_NTS) in (0, 1), odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
    count = c_int16(-1)
    rc = lib.SQLNumResultCols(stmt, byref(count))
    state = odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1] if rc not in (0, 1) else None
    lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
    lib.SQLDisconnect(dbc)
    return [rc, count.value, state]


# ---- tests ----------------------------------------------------------------------------------------------------

# Each statement with the column count its description gives.
DESCRIBED = [
    (f"EXPLAIN ANALYZE DELETE FROM {TABLE}", 2),
    (f"explain analyze INSERT INTO {TABLE} SELECT n + 100 FROM {TABLE}", 2),
    (f"DELETE FROM {TABLE} WHERE n < 3", 0),
    (f"UPDATE {TABLE} SET n = n + 1", 0),
]


@pytest.mark.parametrize("workgroup", ["duckdb", "trino"])
def test_describing_a_prepared_statement_leaves_the_data_unchanged(odbc_sandbox, service, workgroup):
    settings = connection_string(service, "Workgroup=" + workgroup)
    odbc_sandbox.call(QUERY_FILE, "statements", settings, [
        f"CREATE TABLE {TABLE} AS SELECT range AS n FROM range(5)"])
    try:
        descriptions = odbc_sandbox.call(THIS_FILE, "describe_each_prepared", settings, [sql for sql, _ in DESCRIBED])
        for (sql, columns), (rc, count, state) in zip(DESCRIBED, descriptions):
            assert rc in (0, 1), (sql, state)
            assert count == columns, sql
        rows = odbc_sandbox.call(QUERY_FILE, "fetch", settings, f"SELECT n FROM {TABLE} ORDER BY n")["rows"]
        assert [row[0][1] for row in rows] == list(range(5))
        # What the descriptions sent, if anything, is a plain EXPLAIN: it plans and changes nothing.
        sent = [json.loads(r["body"]).get("QueryString", "") for r in service.requests()
                if (r.get("target") or "").endswith("StartQueryExecution")]
        assert any(text.startswith("CREATE TABLE") for text in sent), sent
        described = [text for text in sent if not text.startswith(("CREATE TABLE", "SELECT n FROM"))]
        assert all(text.upper().startswith("EXPLAIN ") and "ANALYZE" not in text.upper() for text in described), sent
    finally:
        odbc_sandbox.call(QUERY_FILE, "statements", settings, [f"DROP TABLE {TABLE}"])
