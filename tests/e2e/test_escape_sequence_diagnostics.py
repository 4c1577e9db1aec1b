"""Statement texts the driver cannot translate, through unixODBC: an ODBC escape the driver does not know
({call}, {guid}) or one left open is reported as the syntax error it is (42000 to an ODBC 3 application,
37000 to an ODBC 2 one), before anything reaches the service."""

import pytest

from test_query_execution import connection_string

THIS_FILE = __file__
SQL_ATTR_ODBC_VERSION = 200

TEXTS = {
    "call": "{call refresh_totals(1)}",
    "return call": "{?= call refresh_totals}",
    "guid": "SELECT {guid '6f9619ff-8b86-d011-b42d-00c04fc964ff'}",
    "unclosed": "SELECT {d '2024-01-31' AS day",
    "unterminated string": "SELECT 'abc",
}


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def exec_direct_states(text, odbc_version, statements):
    """The SQLSTATE and message SQLExecDirect reports for each statement, for an application of the version."""
    from ctypes import c_void_p
    from odbc_ctypes import SQL_HANDLE_DBC, SQL_HANDLE_ENV, SQL_HANDLE_STMT, SQL_NTS, Odbc

    odbc = Odbc()
    env = odbc.alloc(SQL_HANDLE_ENV)
    assert odbc.lib.SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, c_void_p(odbc_version), 0) == 0
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    assert odbc.driver_connect(dbc, text) == 0, odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    answers = {}
    for name, sql in statements.items():
        stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
        rc = odbc.lib.SQLExecDirect(stmt, sql.encode(), SQL_NTS)
        record = odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
        answers[name] = [rc, record[1], record[3]] if rc == -1 else [rc]
        odbc.lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
    odbc.lib.SQLDisconnect(dbc)
    return answers


# ---- tests --------------------------------------------------------------------------------------------------


@pytest.mark.parametrize("workgroup", ["duckdb", "trino"])
@pytest.mark.parametrize("odbc_version, state", [(3, "42000"), (2, "37000")])
def test_an_untranslatable_escape_is_a_syntax_error(odbc_sandbox, service, workgroup, odbc_version, state):
    before = len(service.requests())
    answers = odbc_sandbox.call(THIS_FILE, "exec_direct_states", connection_string(service, f"Workgroup={workgroup}"),
                                odbc_version, TEXTS)
    assert {name: answer[:2] for name, answer in answers.items()} == {name: [-1, state] for name in TEXTS}
    assert "Unsupported escape sequence type \"call\" at position 1" in answers["call"][2]
    assert "Unsupported escape sequence type \"guid\" at position 8" in answers["guid"][2]
    assert "Expected end of escape sequence" in answers["unclosed"][2]
    started = [entry for entry in service.requests()[before:]
               if entry.get("target") == "VelarinLumara.StartQueryExecution"]
    assert started == []


@pytest.mark.parametrize("workgroup", ["duckdb", "trino"])
def test_an_escape_closed_against_the_next_word_keeps_them_apart(odbc_sandbox, service, workgroup):
    """The "}" of an escape ends the word before it: its replacement and the next word are two tokens."""
    from test_query_execution import THIS_FILE as QUERIES

    text = connection_string(service, f"Workgroup={workgroup}")
    dated = odbc_sandbox.call(QUERIES, "fetch", text, "SELECT {fn CURDATE}AS d")
    assert dated["columns"] == ["d"] and dated["rows"][0][0][0] == "date", dated
    joined = odbc_sandbox.call(QUERIES, "fetch", text, "SELECT count(*) AS n FROM {oj people p1 LEFT OUTER JOIN "
                               "people p2 ON p1.id = p2.id}WHERE p1.id = 1")
    assert joined["rows"] == [[["int", 1]]], joined
