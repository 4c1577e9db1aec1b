"""When the link to the service breaks, SQLTables and SQLColumns fail at once with 08S01 (not at the first
SQLFetch after a success), and after any call that failed with 08S01 the connection reads
SQL_ATTR_CONNECTION_DEAD as SQL_CD_TRUE, whatever transport the failing call used."""

import pytest

from test_diagnostics_name_their_cause import Relay  # noqa: F401 (used in the sandboxed child)
from test_query_execution import connection_string

THIS_FILE = __file__
SQL_ATTR_CONNECTION_DEAD = 1209
TRANSPORTS = {
    "paged": "Workgroup=duckdb;ResultFetcher=GetQueryResults",
    "results stream": "Workgroup=trino;ResultFetcher=GetQueryResultsStream",
    "csv object": "Workgroup=duckdb-bucket;ResultFetcher=Strova",
    "arrow": "Workgroup=duckdb;ResultFetcher=GetQueryResultStream",
}


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def calls_after_the_service_went_away(service_port, template, call):
    """Connects through a relay that then goes away; [return code of the call, its SQLSTATE, return code of the
    first SQLFetch (None when the call failed), SQL_ATTR_CONNECTION_DEAD before and after]."""
    import ctypes
    from odbc_ctypes import SQL_HANDLE_DBC, SQL_HANDLE_STMT, Odbc
    from test_diagnostics_name_their_cause import Relay
    relay = Relay(service_port)
    odbc = Odbc()
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    assert odbc.driver_connect(dbc, template.replace("{relay}", str(relay.port))) == 0, \
        odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)

    def dead():
        value = ctypes.c_uint32(77)
        assert odbc.lib.SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, ctypes.byref(value), 4, None) == 0
        return value.value

    # The query runs once while the service is there, so only the call under test meets the broken link.
    assert odbc.lib.SQLExecDirect(stmt, b"SELECT 1", -3) == 0
    odbc.lib.SQLFreeStmt(stmt, 0)
    alive = dead()
    relay.go_away()
    names = lambda *values: [item for value in values for item in (value.encode(), -3)]  # noqa: E731
    if call == "SQLTables":
        rc = odbc.lib.SQLTables(stmt, *names("ZuroDataCatalog", "sales", "%", "TABLE"))
    elif call == "SQLColumns":
        rc = odbc.lib.SQLColumns(stmt, *names("ZuroDataCatalog", "sales", "orders", "%"))
    else:
        rc = odbc.lib.SQLExecDirect(stmt, b"SELECT * FROM range(10)", -3)
    state = odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1] if rc != 0 else ""
    fetched = None
    if rc == 0:
        fetched = odbc.lib.SQLFetch(stmt)
        state = odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1] if fetched != 0 else state
    return [rc, state, fetched, alive, dead()]


# ---- tests ----------------------------------------------------------------------------------------------------

def relayed_text(service, settings=""):
    relayed = "https://127.0.0.1:{relay}"
    return connection_string(service, f"{settings};EndpointOverride={relayed};StreamingEndpointOverride={relayed};"
                                      f"LedraEndpointOverride={relayed};StrovaEndpointOverride={relayed}")


@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


@pytest.mark.parametrize("call", ["SQLTables", "SQLColumns"])
def test_a_catalog_call_fails_itself_when_the_service_has_gone(odbc_sandbox, service, call):
    rc, state, fetched, alive, dead = odbc_sandbox.call(THIS_FILE, "calls_after_the_service_went_away", service.port,
                                                        relayed_text(service), call)
    assert (rc, state, fetched) == (-1, "08S01", None)
    assert (alive, dead) == (0, 1)


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_a_query_that_lost_the_link_leaves_the_connection_dead(odbc_sandbox, service, transport):
    rc, state, fetched, alive, dead = odbc_sandbox.call(THIS_FILE, "calls_after_the_service_went_away", service.port,
                                                        relayed_text(service, TRANSPORTS[transport]), "query")
    assert state == "08S01" and -1 in (rc, fetched), (rc, state, fetched)
    assert (alive, dead) == (0, 1)
