"""A text cut by a character buffer too small for it answers the same warning on every transport of both
engines, read with SQLGetData or into a bound column: 01004 with one message, whichever way the rows came."""

import pytest

from conftest import DRIVER_MESSAGE_PREFIX
from value_cases import TRANSPORTS, transport_string

THIS_FILE = __file__


@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def cut_reads(connection_string):
    """[return code, SQLSTATE, message, text] of a 7-character text read into 4 bytes, by SQLGetData and by a
    bound column."""
    import ctypes
    from odbc_ctypes import SQL_C_CHAR, SQL_HANDLE_STMT, SQL_NTS, Odbc

    odbc = Odbc()
    lib = odbc.lib

    def read(dbc, bound):
        stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
        buffer = ctypes.create_string_buffer(4)
        indicator = ctypes.c_int64(0)
        try:
            assert lib.SQLExecDirect(stmt, b"SELECT 'abcdefg' AS a", SQL_NTS) == 0, odbc.diag_rec(3, stmt, 1)
            if bound:
                assert lib.SQLBindCol(stmt, 1, SQL_C_CHAR, buffer, 4, ctypes.byref(indicator)) == 0
                rc = lib.SQLFetch(stmt)
            else:
                assert lib.SQLFetch(stmt) == 0
                rc = lib.SQLGetData(stmt, 1, SQL_C_CHAR, buffer, 4, ctypes.byref(indicator))
            _, state, _, message, _ = odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
            return [rc, state, message, buffer.value.decode(), indicator.value]
        finally:
            lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)

    with odbc.connected(connection_string) as dbc:
        return {"SQLGetData": read(dbc, False), "bound column": read(dbc, True)}


# ---- tests ----------------------------------------------------------------------------------------------------

@pytest.mark.parametrize("transport", TRANSPORTS)
def test_a_cut_text_warns_alike_on_every_transport(odbc_sandbox, service, transport):
    warning = [1, "01004", DRIVER_MESSAGE_PREFIX + "Output string data right truncation.", "abc", 7]
    assert odbc_sandbox.call(THIS_FILE, "cut_reads", transport_string(service, transport)) == {
        "SQLGetData": warning, "bound column": warning}
