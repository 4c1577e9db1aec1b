"""What a generic ODBC client meets through unixODBC: calls with lengths, attributes and indicators a driver
must refuse, and what the driver says it supports."""

import pytest

from odbc_ctypes import SQL_C_CHAR, SQL_NTS
from test_query_execution import connection_string

THIS_FILE = __file__
SQL_API_SQLDESCRIBEPARAM = 58
SQL_ATTR_PARAMSET_SIZE = 22
SQL_PARAM_INPUT = 1
SQL_VARCHAR = 12


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def _odbc():
    import ctypes
    from odbc_ctypes import Odbc
    return Odbc(), ctypes


def _statement(odbc, text):
    from odbc_ctypes import SQL_HANDLE_DBC, SQL_HANDLE_STMT
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    assert odbc.driver_connect(dbc, text) == 0, odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    return dbc, odbc.alloc(SQL_HANDLE_STMT, dbc)


def exec_direct_empty(text):
    from odbc_ctypes import SQL_HANDLE_STMT
    odbc, _ = _odbc()
    _, stmt = _statement(odbc, text)
    rc = odbc.lib.SQLExecDirect(stmt, b"", SQL_NTS)
    return [rc, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1]]


def describe_param_support(text):
    from ctypes import byref, c_uint16
    odbc, _ = _odbc()
    dbc, _ = _statement(odbc, text)
    supported = c_uint16(7)
    assert odbc.lib.SQLGetFunctions(dbc, SQL_API_SQLDESCRIBEPARAM, byref(supported)) == 0
    return supported.value


def set_paramset_size(text, size):
    from ctypes import c_void_p
    from odbc_ctypes import SQL_HANDLE_STMT
    odbc, _ = _odbc()
    _, stmt = _statement(odbc, text)
    rc = odbc.lib.SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, c_void_p(size), 0)
    return [rc, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1]]


def execute_with_indicator(text, indicator):
    from odbc_ctypes import SQL_HANDLE_STMT
    odbc, ctypes = _odbc()
    _, stmt = _statement(odbc, text)
    value = ctypes.create_string_buffer(b"abc", 8)
    length = ctypes.c_int64(indicator)
    assert odbc.lib.SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, value, 8,
                                     ctypes.byref(length)) == 0
    rc = odbc.lib.SQLExecDirect(stmt, b"SELECT ?", SQL_NTS)
    return [rc, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1]]


def rollback_after_a_change(text):
    """None when a rollback after a change reported success, else [SQLSTATE, message]; the table goes again."""
    import pyodbc
    connection = pyodbc.connect(text, autocommit=False)
    try:
        connection.cursor().execute("CREATE TABLE e2e_rolled_back AS SELECT 1 AS a")
        connection.rollback()
        return None
    except pyodbc.Error as error:
        return list(error.args)
    finally:
        connection.autocommit = True
        connection.cursor().execute("DROP TABLE IF EXISTS e2e_rolled_back")
        connection.close()


# ---- tests ----------------------------------------------------------------------------------------------------

@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


def test_an_empty_statement_is_refused_before_anything_is_sent(odbc_sandbox, service):
    rc, state = odbc_sandbox.call(THIS_FILE, "exec_direct_empty", connection_string(service))
    assert rc == -1 and state in ("HY090", "42000"), state
    assert not [entry for entry in service.requests() if entry["target"] == "VelarinLumara.StartQueryExecution"]


def test_describe_param_is_reported_as_it_behaves(odbc_sandbox, service):
    assert odbc_sandbox.call(THIS_FILE, "describe_param_support", connection_string(service)) == 0


def test_a_parameter_array_is_refused_when_it_is_set(odbc_sandbox, service):
    assert odbc_sandbox.call(THIS_FILE, "set_paramset_size", connection_string(service), 1)[0] == 0
    rc, state = odbc_sandbox.call(THIS_FILE, "set_paramset_size", connection_string(service), 2)
    assert (rc, state) == (-1, "HYC00")


def test_a_parameter_indicator_that_means_nothing_is_refused(odbc_sandbox, service):
    rc, state = odbc_sandbox.call(THIS_FILE, "execute_with_indicator", connection_string(service), -77)
    assert rc == -1 and state in ("HY090", "HY009"), state


def test_a_rollback_does_not_report_work_it_did_not_undo(odbc_sandbox, service):
    # Turning autocommit off is accepted (the attribute keeps reading on): every statement commits as it runs.
    error = odbc_sandbox.call(THIS_FILE, "rollback_after_a_change", connection_string(service))
    assert error is not None, "the rollback reported success"
