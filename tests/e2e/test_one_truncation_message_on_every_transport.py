"""A text cut by a character buffer too small for it answers 01004 on every transport of both engines, read with
SQLGetData or into a bound column: the Arrow stream words it "String data, right truncated" (a binary value's
hexadecimal text too), every other transport "Output string data right truncation.". A buffer without room for
the terminator cuts every text, the empty one too."""

import pytest

from conftest import DRIVER_MESSAGE_PREFIX
from value_cases import TRANSPORTS, transport_string

THIS_FILE = __file__

SQL_C_CHAR = 1
SQL_C_WCHAR = -8


@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def cut_reads(connection_string, sql, c_type, buffer_length):
    """[return code, SQLSTATE, message, text before the terminator, length/indicator] of the first cell of `sql`
    read into a buffer of `buffer_length` bytes, by SQLGetData and by a bound column."""
    import ctypes
    from odbc_ctypes import SQL_HANDLE_STMT, SQL_NTS, Odbc

    odbc = Odbc()
    lib = odbc.lib
    unit = 2 if c_type == SQL_C_WCHAR else 1

    def read(dbc, bound):
        stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
        buffer = ctypes.create_string_buffer(b"\xee" * (buffer_length + 2))
        indicator = ctypes.c_int64(0)
        try:
            assert lib.SQLExecDirect(stmt, sql.encode(), SQL_NTS) == 0, odbc.diag_rec(3, stmt, 1)
            if bound:
                assert lib.SQLBindCol(stmt, 1, c_type, buffer, buffer_length, ctypes.byref(indicator)) == 0
                rc = lib.SQLFetch(stmt)
            else:
                assert lib.SQLFetch(stmt) == 0
                rc = lib.SQLGetData(stmt, 1, c_type, buffer, buffer_length, ctypes.byref(indicator))
            _, state, _, message, _ = odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
            written = buffer.raw[:buffer_length - buffer_length % unit]
            units = [written[at:at + unit] for at in range(0, len(written), unit)]
            text = None
            if b"\0" * unit in units:
                text = b"".join(units[:units.index(b"\0" * unit)]).decode("utf-16-le" if unit == 2 else "utf-8")
            return [rc, state, message, text, indicator.value]
        finally:
            lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)

    with odbc.connected(connection_string) as dbc:
        return {"SQLGetData": read(dbc, False), "bound column": read(dbc, True)}


# ---- tests ----------------------------------------------------------------------------------------------------

# The Arrow stream copies values straight from its arrays, and words a cut its own way.
CUT = {transport: DRIVER_MESSAGE_PREFIX + ("String data, right truncated" if transport == "duckdb/arrow"
                                          else "Output string data right truncation.") for transport in TRANSPORTS}
# (case, statement, C type, buffer length, the text the buffer holds (None: nothing written), the length)
CUTS = [
    pytest.param("SELECT 'abcdefg' AS a", SQL_C_CHAR, 4, "abc", 7, id="narrow-text-cut"),
    pytest.param("SELECT 'abcdefg' AS a", SQL_C_WCHAR, 8, "abc", 14, id="wide-text-cut"),
    pytest.param("SELECT '' AS a", SQL_C_CHAR, 0, None, 0, id="empty-text-into-no-narrow-room"),
    pytest.param("SELECT '' AS a", SQL_C_WCHAR, 1, None, 0, id="empty-text-into-no-wide-room"),
    # A binary value read as character data is its hexadecimal text, cut as any other text.
    pytest.param("SELECT from_hex('61626364') AS a", SQL_C_CHAR, 4, "616", 8, id="binary-hex-text-cut"),
    pytest.param("SELECT from_hex('61626364') AS a", SQL_C_WCHAR, 8, "616", 16, id="binary-wide-hex-text-cut"),
]


@pytest.mark.parametrize("sql, c_type, buffer_length, text, length", CUTS)
@pytest.mark.parametrize("transport", TRANSPORTS)
def test_a_cut_text_warns_on_every_transport_in_its_words(odbc_sandbox, service, transport, sql, c_type,
                                                          buffer_length, text, length):
    warning = [1, "01004", CUT[transport], text, length]
    assert odbc_sandbox.call(THIS_FILE, "cut_reads", transport_string(service, transport), sql, c_type,
                             buffer_length) == {"SQLGetData": warning, "bound column": warning}
