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
SQL_ATTR_AUTOCOMMIT = 102
SQL_C_GUID = -11
SQL_GUID = -11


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


def attribute_answers(text):
    """[return code, SQLSTATE, value read back] of each attribute set to a value the driver does not honour."""
    odbc, ctypes = _odbc()
    from odbc_ctypes import SQL_HANDLE_DBC, SQL_HANDLE_STMT
    dbc, stmt = _statement(odbc, text)
    answers = {}
    for name, attribute, value in (("retrieve data off", 11, 0), ("max length", 3, 10),
                                   ("row array size 2^40", 27, 1 << 40)):
        rc = odbc.lib.SQLSetStmtAttr(stmt, attribute, ctypes.c_void_p(value), 0)
        state = odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1] if rc != 0 else ""
        read = ctypes.c_uint64(77)
        assert odbc.lib.SQLGetStmtAttr(stmt, attribute, ctypes.byref(read), 8, None) == 0
        answers[name] = [rc, state, read.value]
    rc = odbc.lib.SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, ctypes.c_void_p(0), 0)
    state = odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)[1] if rc != 0 else ""
    read = ctypes.c_uint32(77)
    assert odbc.lib.SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, ctypes.byref(read), 4, None) == 0
    answers["autocommit off"] = [rc, state, read.value]
    return answers


def bind_column_answers(text):
    """[return code, SQLSTATE] of SQLBindCol on the bookmark column and with a negative buffer length."""
    odbc, ctypes = _odbc()
    from odbc_ctypes import SQL_HANDLE_STMT
    _, stmt = _statement(odbc, text)
    value = ctypes.create_string_buffer(16)
    length = ctypes.c_int64(0)
    answers = {}
    for name, column, buffer_length in (("bookmark column", 0, 16), ("negative length", 1, -1)):
        rc = odbc.lib.SQLBindCol(stmt, column, SQL_C_CHAR, value, buffer_length, ctypes.byref(length))
        answers[name] = [rc, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1] if rc != 0 else ""]
    return answers


def read_a_number_twice(text):
    """The return codes of two SQLGetData calls for the same integer cell, and the value the first read."""
    odbc, ctypes = _odbc()
    from odbc_ctypes import SQL_C_SLONG, SQL_HANDLE_STMT
    _, stmt = _statement(odbc, text)
    assert odbc.lib.SQLExecDirect(stmt, b"SELECT 42", SQL_NTS) == 0, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
    assert odbc.lib.SQLFetch(stmt) == 0
    value = ctypes.c_int32(0)
    length = ctypes.c_int64(0)
    first = odbc.lib.SQLGetData(stmt, 1, SQL_C_SLONG, ctypes.byref(value), 4, ctypes.byref(length))
    read = value.value
    second = odbc.lib.SQLGetData(stmt, 1, SQL_C_SLONG, ctypes.byref(value), 4, ctypes.byref(length))
    return [first, read, second]


def select_a_guid_parameter(text):
    """The text a SQL_C_GUID parameter bound as SQL_GUID reads back as, or [return code, SQLSTATE]."""
    odbc, ctypes = _odbc()
    from odbc_ctypes import SQL_HANDLE_STMT

    class Guid(ctypes.Structure):
        _fields_ = [("data1", ctypes.c_uint32), ("data2", ctypes.c_uint16), ("data3", ctypes.c_uint16),
                    ("data4", ctypes.c_uint8 * 8)]

    _, stmt = _statement(odbc, text)
    guid = Guid(0x01234567, 0x89AB, 0xCDEF, (ctypes.c_uint8 * 8)(0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF))
    length = ctypes.c_int64(16)
    assert odbc.lib.SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_GUID, SQL_GUID, 36, 0, ctypes.byref(guid), 16,
                                     ctypes.byref(length)) == 0, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
    rc = odbc.lib.SQLExecDirect(stmt, b"SELECT CAST(? AS VARCHAR)", SQL_NTS)
    if rc != 0:
        return [rc, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1]]
    assert odbc.lib.SQLFetch(stmt) == 0
    value = ctypes.create_string_buffer(64)
    assert odbc.lib.SQLGetData(stmt, 1, SQL_C_CHAR, value, 64, ctypes.byref(length)) == 0
    return value.value.decode()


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


def test_values_the_driver_does_not_honour_are_answered_with_the_value_in_use(odbc_sandbox, service):
    assert odbc_sandbox.call(THIS_FILE, "attribute_answers", connection_string(service)) == {
        "retrieve data off": [1, "01S02", 1],
        "max length": [1, "01S02", 0],
        "row array size 2^40": [1, "01S02", 65536],
        "autocommit off": [1, "01S02", 1],
    }


def test_a_binding_the_driver_cannot_fill_is_refused_at_the_bind(odbc_sandbox, service):
    assert odbc_sandbox.call(THIS_FILE, "bind_column_answers", connection_string(service)) == {
        "bookmark column": [-1, "07009"],
        "negative length": [-1, "HY090"],
    }


def test_a_fixed_size_cell_is_read_once(odbc_sandbox, service):
    assert odbc_sandbox.call(THIS_FILE, "read_a_number_twice", connection_string(service)) == [0, 42, 100]


@pytest.mark.parametrize("workgroup", ["duckdb", "trino"])
def test_a_guid_parameter_reaches_the_engine_as_a_uuid(odbc_sandbox, service, workgroup):
    text = connection_string(service, f"Workgroup={workgroup}")
    assert odbc_sandbox.call(THIS_FILE, "select_a_guid_parameter", text) == "01234567-89ab-cdef-0123-456789abcdef"
