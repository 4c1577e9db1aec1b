"""Text read piece by piece with SQLGetData into small buffers, through unixODBC against the local service on
every transport: the pieces joined give the value, and no piece ends inside a UTF-16 surrogate pair (nor, on
the Arrow transport, inside a UTF-8 sequence)."""

import pytest

from test_query_execution import TRANSPORTS, connection_string
from odbc_ctypes import SQL_C_CHAR, SQL_C_WCHAR

THIS_FILE = __file__
# Two-, three- and four-byte UTF-8 characters (the last a surrogate pair in UTF-16) between one-byte ones.
VALUE = "aé😀b€😀😀c" + "😀x" * 20
SQL = f"SELECT '{VALUE}' AS text"


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def pieces(connection_string, sql, c_type, buffer_bytes):
    """The pieces SQLGetData gives for the first column of the first row, each as the hex of its bytes (without
    the terminator), until SQL_NO_DATA; fails on any other answer."""
    import ctypes
    from ctypes import byref, c_int16, c_int64, c_void_p
    from odbc_ctypes import Odbc, SQL_HANDLE_DBC, SQL_HANDLE_STMT, SQL_NO_DATA, SQL_NTS

    odbc = Odbc()
    lib = odbc.lib
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    assert odbc.driver_connect(dbc, connection_string) in (0, 1), odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
    assert lib.SQLExecDirect(stmt, sql.encode(), SQL_NTS) in (0, 1), odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
    assert lib.SQLFetch(stmt) == 0
    unit = 2 if c_type == SQL_C_WCHAR else 1
    buffer = ctypes.create_string_buffer(buffer_bytes)
    length = c_int64(0)
    out = []
    for _ in range(1000):
        ctypes.memset(buffer, 0xFF, buffer_bytes)
        rc = lib.SQLGetData(stmt, 1, c_type, buffer, buffer_bytes, byref(length))
        if rc == SQL_NO_DATA:
            break
        assert rc in (0, 1), odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
        raw = buffer.raw
        # The piece ends at the terminator the driver wrote (the value holds no NUL character).
        end = next(i for i in range(0, buffer_bytes, unit) if raw[i:i + unit] == b"\0" * unit)
        out.append(raw[:end].hex())
    lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
    lib.SQLDisconnect(dbc)
    return out


# ---- tests ----------------------------------------------------------------------------------------------------

@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


# UTF-16 pieces never split a surrogate pair on any transport. UTF-8 pieces of the Arrow transport never end
# inside a sequence either; the JSON transports cut UTF-8 text at the byte, which joins back to the value.
@pytest.mark.parametrize("transport", ["trino/GetQueryResults", "trino/GetQueryResultsStream",
                                       "duckdb/GetQueryResultStream"])
@pytest.mark.parametrize("c_type, buffer_bytes, encoding", [
    (SQL_C_CHAR, 6, "utf-8"), (SQL_C_WCHAR, 6, "utf-16-le"), (SQL_C_WCHAR, 10, "utf-16-le"),
], ids=["char-6", "wchar-6", "wchar-10"])
def test_pieces_join_to_the_value_and_keep_characters_whole(odbc_sandbox, service, transport, c_type, buffer_bytes,
                                                            encoding):
    got = [bytes.fromhex(piece) for piece in odbc_sandbox.call(
        THIS_FILE, "pieces", connection_string(service, TRANSPORTS[transport]), SQL, c_type, buffer_bytes)]
    assert len(got) > 1
    assert b"".join(got).decode(encoding) == VALUE
    if c_type == SQL_C_WCHAR or transport.endswith("GetQueryResultStream"):
        for piece in got:
            piece.decode(encoding)  # a piece cut inside a character does not decode on its own
