"""A commit or a rollback in auto-commit mode, the only mode the driver has: it does nothing and succeeds, on
the connection and the environment handle, through SQLEndTran and the ODBC 2 SQLTransact, so bindings that
roll back before they disconnect close their connections."""

import pytest

from test_query_execution import connection_string

THIS_FILE = __file__
SQL_COMMIT = 0
SQL_ROLLBACK = 1

# A query read through each result transport before the transaction call.
TRANSPORTS = {
    "paged": "Workgroup=duckdb;ResultFetcher=GetQueryResults",
    "results stream": "Workgroup=trino;ResultFetcher=GetQueryResultsStream",
    "csv object": "Workgroup=duckdb-bucket;ResultFetcher=Strova;StrovaEndpointOverride={url}",
    "arrow": "Workgroup=duckdb;ResultFetcher=GetQueryResultStream",
}


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def pyodbc_rollback_then_close(text, cycles):
    """pyodbc with autocommit off (accepted, reads back on): query, roll back, commit, close, `cycles` times;
    the first failure as [SQLSTATE, message], else the rows read."""
    import pyodbc
    rows = []
    try:
        for cycle in range(cycles):
            connection = pyodbc.connect(text, autocommit=False)
            rows.append(connection.cursor().execute(f"SELECT {cycle}").fetchone()[0])
            connection.rollback()
            connection.commit()
            connection.close()
        # The context manager commits on leaving.
        with pyodbc.connect(text, autocommit=False) as connection:
            rows.append(connection.cursor().execute("SELECT 42").fetchone()[0])
    except pyodbc.Error as error:
        return list(error.args[:2])
    return rows


def transaction_calls(text):
    """[return code, SQLSTATE] of each transaction call through the driver manager, then of the disconnect."""
    from odbc_ctypes import SQL_HANDLE_DBC, SQL_HANDLE_ENV, Odbc
    odbc = Odbc()
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    assert odbc.driver_connect(dbc, text) == 0, odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)

    def answer(rc, handle_type, handle):
        return [rc, odbc.diag_rec(handle_type, handle, 1)[1] if rc != 0 else ""]

    answers = {}
    for name, completion in (("commit", SQL_COMMIT), ("rollback", SQL_ROLLBACK)):
        answers["SQLEndTran dbc " + name] = answer(odbc.lib.SQLEndTran(SQL_HANDLE_DBC, dbc, completion),
                                                   SQL_HANDLE_DBC, dbc)
        answers["SQLEndTran env " + name] = answer(odbc.lib.SQLEndTran(SQL_HANDLE_ENV, env, completion),
                                                   SQL_HANDLE_ENV, env)
        answers["SQLTransact dbc " + name] = answer(odbc.lib.SQLTransact(None, dbc, completion), SQL_HANDLE_DBC, dbc)
        answers["SQLTransact env " + name] = answer(odbc.lib.SQLTransact(env, None, completion), SQL_HANDLE_ENV, env)
    answers["SQLDisconnect"] = answer(odbc.lib.SQLDisconnect(dbc), SQL_HANDLE_DBC, dbc)
    return answers


# ---- tests ----------------------------------------------------------------------------------------------------

@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_a_binding_that_rolls_back_before_it_closes_closes_every_connection(odbc_sandbox, service, transport):
    text = connection_string(service, TRANSPORTS[transport].format(url=service.url))
    assert odbc_sandbox.call(THIS_FILE, "pyodbc_rollback_then_close", text, 5) == [0, 1, 2, 3, 4, 42]


def test_every_transaction_call_succeeds_with_nothing_to_do(odbc_sandbox, service):
    answers = odbc_sandbox.call(THIS_FILE, "transaction_calls", connection_string(service))
    assert answers == {name: [0, ""] for name in answers}, answers
    assert len(answers) == 9
