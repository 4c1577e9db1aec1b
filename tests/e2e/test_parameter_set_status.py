"""An execution with parameters reports its one parameter set through the pointers the application set:
SQL_ATTR_PARAMS_PROCESSED_PTR reads 1 and SQL_ATTR_PARAM_STATUS_PTR says how the set ended."""

import pytest

from test_query_execution import connection_string

THIS_FILE = __file__
SQL_ATTR_PARAM_STATUS_PTR = 20
SQL_ATTR_PARAMS_PROCESSED_PTR = 21
SQL_PARAM_SUCCESS = 0
SQL_PARAM_ERROR = 5
SQL_PARAM_INPUT = 1
SQL_INTEGER = 4


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def execute_with_status_pointers(text, queries):
    """[return code, rows processed, parameter status] of each query, run with one bound integer parameter."""
    import ctypes
    from odbc_ctypes import SQL_C_SLONG, SQL_HANDLE_DBC, SQL_HANDLE_STMT, SQL_NTS, Odbc

    odbc = Odbc()
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    assert odbc.driver_connect(dbc, text) == 0, odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
    processed = ctypes.c_uint64(77)
    status = ctypes.c_uint16(77)
    assert odbc.lib.SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, ctypes.byref(processed), 0) == 0
    assert odbc.lib.SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, ctypes.byref(status), 0) == 0
    value = ctypes.c_int32(42)
    assert odbc.lib.SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ctypes.byref(value),
                                     0, None) == 0
    answers = []
    for query in queries:
        processed.value, status.value = 77, 77
        rc = odbc.lib.SQLExecDirect(stmt, query.encode(), SQL_NTS)
        answers.append([rc, processed.value, status.value])
        odbc.lib.SQLFreeStmt(stmt, 0)  # SQL_CLOSE
    odbc.lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
    odbc.lib.SQLDisconnect(dbc)
    odbc.lib.SQLFreeHandle(1, env)
    return answers


# ---- tests ----------------------------------------------------------------------------------------------------

@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


def test_a_single_set_execution_writes_its_count_and_status(odbc_sandbox, service):
    answers = odbc_sandbox.call(THIS_FILE, "execute_with_status_pointers", connection_string(service),
                                ["SELECT ? AS answer", "SELECT ? FROM no_such_table_anywhere"])
    assert answers == [[0, 1, SQL_PARAM_SUCCESS], [-1, 1, SQL_PARAM_ERROR]]
