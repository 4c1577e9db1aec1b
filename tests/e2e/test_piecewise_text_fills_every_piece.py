"""Text read piece by piece with SQLGetData, through unixODBC against the local service on every transport: a
piece that answers 01004 holds exactly the buffer less its terminator, so a character may be split between two
pieces (a UTF-8 sequence between two narrow pieces, a surrogate pair between two wide ones); every piece reports
the length still to come, and the pieces joined are the value byte for byte. pyodbc reads long text on exactly
that rule, and so does a bound column that is cut in one call."""

import pytest

from test_query_execution import connection_string
from odbc_ctypes import SQL_C_CHAR, SQL_C_WCHAR

THIS_FILE = __file__
SQL_C_BINARY = -2

TRANSPORTS = {
    "arrow": "Workgroup=duckdb;ResultFetcher=GetQueryResultStream",
    "paged": "Workgroup=duckdb;ResultFetcher=GetQueryResults",
    # The Trino-like engine keeps a wide text between pieces in the statement rather than in the cell.
    "paged-trino": "Workgroup=trino;ResultFetcher=GetQueryResults",
    "json-lines": "Workgroup=trino;ResultFetcher=GetQueryResultsStream",
    "csv-objects": "Workgroup=duckdb-bucket;ResultFetcher=Strova",
}

# Two-, three- and four-byte UTF-8 characters (the last a surrogate pair in UTF-16) between one-byte ones.
SHORT = "aé😀b€😀😀c" + "😀x" * 20
LONG_SQL = "SELECT repeat('é€🚀', 3000) AS text"
LONG = "é€🚀" * 3000
BLOB_SQL = "SELECT '\\xAB\\xCD\\xEF\\x01'::BLOB AS bytes"
ENCODINGS = {SQL_C_CHAR: "utf-8", SQL_C_WCHAR: "utf-16-le", SQL_C_BINARY: "utf-8"}

# (C type, buffer length in bytes, statement, value). Four bytes hold one UTF-16 unit and its terminator, so
# every surrogate pair of the value is split; odd lengths leave a byte a wide piece cannot use.
PIECE_CASES = [
    (SQL_C_CHAR, 4, f"SELECT '{SHORT}' AS text", SHORT),
    (SQL_C_CHAR, 7, f"SELECT '{SHORT}' AS text", SHORT),
    (SQL_C_WCHAR, 4, f"SELECT '{SHORT}' AS text", SHORT),
    (SQL_C_WCHAR, 7, f"SELECT '{SHORT}' AS text", SHORT),
    (SQL_C_BINARY, 5, f"SELECT '{SHORT}' AS text", SHORT),
    (SQL_C_CHAR, 4096, LONG_SQL, LONG),
    (SQL_C_WCHAR, 4096, LONG_SQL, LONG),
    # A binary value shows as hexadecimal text, whose pieces may end between the two digits of a byte.
    (SQL_C_CHAR, 4, BLOB_SQL, "ABCDEF01"),
    (SQL_C_WCHAR, 6, BLOB_SQL, "ABCDEF01"),
]


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def read_in_pieces(connection_string, cases):
    """For each case, every SQLGetData answer on the first column of the first row until SQL_NO_DATA:
    [return code, SQLSTATE of its first record, length/indicator, hex of the whole buffer]."""
    import ctypes
    from ctypes import byref, c_int64
    from odbc_ctypes import Odbc, SQL_HANDLE_DBC, SQL_HANDLE_STMT, SQL_NO_DATA, SQL_NTS

    odbc = Odbc()
    lib = odbc.lib
    dbc = odbc.alloc(SQL_HANDLE_DBC, odbc.environment())
    assert odbc.driver_connect(dbc, connection_string) in (0, 1), odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    results = []
    for c_type, buffer_bytes, sql in cases:
        stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
        assert lib.SQLExecDirect(stmt, sql.encode(), SQL_NTS) in (0, 1), odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
        assert lib.SQLFetch(stmt) == 0, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
        buffer = ctypes.create_string_buffer(buffer_bytes)
        length = c_int64(0)
        answers = []
        # Far more calls than the longest case needs: a read that stops advancing ends the loop.
        for _ in range(20000):
            ctypes.memset(buffer, 0xEE, buffer_bytes)
            rc = lib.SQLGetData(stmt, 1, c_type, buffer, buffer_bytes, byref(length))
            state = odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1] if rc in (1, -1) else ""
            answers.append([rc, state, length.value, buffer.raw.hex()])
            if rc not in (0, 1):
                break
        results.append(answers)
        lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
    lib.SQLDisconnect(dbc)
    return results


def read_bound(connection_string, sql, c_type, buffer_bytes, rowset):
    """The first rowset of a result whose first column is bound: [fetch return code, SQLSTATE of its first
    record, [length/indicator, hex of the element] for each row]."""
    import ctypes
    from ctypes import c_int64, c_void_p
    from odbc_ctypes import Odbc, SQL_ATTR_ROW_ARRAY_SIZE, SQL_HANDLE_DBC, SQL_HANDLE_STMT, SQL_NTS

    odbc = Odbc()
    lib = odbc.lib
    dbc = odbc.alloc(SQL_HANDLE_DBC, odbc.environment())
    assert odbc.driver_connect(dbc, connection_string) in (0, 1), odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
    assert lib.SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, c_void_p(rowset), 0) == 0
    buffer = ctypes.create_string_buffer(buffer_bytes * rowset)
    lengths = (c_int64 * rowset)()
    assert lib.SQLBindCol(stmt, 1, c_type, buffer, buffer_bytes, lengths) == 0
    assert lib.SQLExecDirect(stmt, sql.encode(), SQL_NTS) in (0, 1), odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
    rc = lib.SQLFetch(stmt)
    state = odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1] if rc in (1, -1) else ""
    raw = buffer.raw
    rows = [[lengths[i], raw[i * buffer_bytes:(i + 1) * buffer_bytes].hex()] for i in range(rowset)]
    lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
    lib.SQLDisconnect(dbc)
    return [rc, state, rows]


def read_with_pyodbc(connection_string, sql, ctype):
    """The first cell as pyodbc reads it, with text columns read as SQL_C_CHAR (UTF-8) or SQL_C_WCHAR."""
    import pyodbc
    with pyodbc.connect(connection_string, autocommit=True) as connection:
        for sql_type in (pyodbc.SQL_CHAR, pyodbc.SQL_WCHAR):
            if ctype == "wchar":
                connection.setdecoding(sql_type, encoding="utf-16-le", ctype=pyodbc.SQL_WCHAR)
            else:
                connection.setdecoding(sql_type, encoding="utf-8", ctype=pyodbc.SQL_CHAR)
        try:
            return ["value", connection.cursor().execute(sql).fetchone()[0]]
        except pyodbc.Error as error:
            return ["error", error.args[0], error.args[1]]


# ---- tests ----------------------------------------------------------------------------------------------------

@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


def transport_settings(service, transport):
    settings = TRANSPORTS[transport]
    if transport == "csv-objects":
        settings += f";StrovaEndpointOverride={service.url}"
    return connection_string(service, settings)


def capacity_and_terminator(c_type, buffer_bytes):
    """Bytes of the value a full piece holds, and the terminator written after them."""
    if c_type == SQL_C_BINARY:
        return buffer_bytes, b""
    if c_type == SQL_C_WCHAR:
        return buffer_bytes // 2 * 2 - 2, b"\0\0"
    return buffer_bytes - 1, b"\0"


def first_difference(got, expected):
    at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b), min(len(got), len(expected)))
    return f"{len(got)} against {len(expected)} characters, first difference at {at}: {got[at:at + 8]!r}"


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_every_cut_piece_is_full_and_the_pieces_join_to_the_value(odbc_sandbox, service, transport):
    results = odbc_sandbox.call(THIS_FILE, "read_in_pieces", transport_settings(service, transport),
                                [case[:3] for case in PIECE_CASES])
    for (c_type, buffer_bytes, _, value), answers in zip(PIECE_CASES, results):
        case = f"C type {c_type}, buffer {buffer_bytes}"
        expected = value.encode(ENCODINGS[c_type])
        capacity, terminator = capacity_and_terminator(c_type, buffer_bytes)
        assert answers[-1][0] == 100, f"{case}: the read ended with {answers[-1][:3]}"
        taken = b""
        for rc, state, length, raw_hex in answers[:-1]:
            raw = bytes.fromhex(raw_hex)
            remaining = len(expected) - len(taken)
            assert length == remaining, f"{case}: after {len(taken)} bytes the length is {length}"
            if remaining > capacity:
                assert [rc, state] == [1, "01004"], f"{case}: after {len(taken)} bytes"
                piece = raw[:capacity]
            else:
                assert [rc, state] == [0, ""], f"{case}: the last piece"
                piece = raw[:remaining]
            assert raw[len(piece):len(piece) + len(terminator)] == terminator, f"{case}: after {len(taken)} bytes"
            taken += piece
        assert taken == expected, case


# A bound column cut in one fetch: the element holds as much of the value as it can take with its terminator,
# the fetch warns 01004, and the indicator is the whole length (a rowset of two takes the Arrow block fetch).
@pytest.mark.parametrize("transport", TRANSPORTS)
@pytest.mark.parametrize("c_type, buffer_bytes", [(SQL_C_CHAR, 4096), (SQL_C_WCHAR, 4096), (SQL_C_WCHAR, 6)])
@pytest.mark.parametrize("rowset", [1, 2])
def test_a_bound_column_is_cut_full_with_the_whole_length(odbc_sandbox, service, transport, c_type, buffer_bytes,
                                                          rowset):
    sql = f"{LONG_SQL} UNION ALL {LONG_SQL}"
    rc, state, rows = odbc_sandbox.call(THIS_FILE, "read_bound", transport_settings(service, transport), sql, c_type,
                                        buffer_bytes, rowset)
    expected = LONG.encode(ENCODINGS[c_type])
    capacity, terminator = capacity_and_terminator(c_type, buffer_bytes)
    assert [rc, state] == [1, "01004"]
    for length, raw_hex in rows:
        raw = bytes.fromhex(raw_hex)
        assert length == len(expected)
        assert raw[:capacity] == expected[:capacity]
        assert raw[capacity:capacity + len(terminator)] == terminator


@pytest.mark.parametrize("transport", TRANSPORTS)
@pytest.mark.parametrize("ctype", ["char", "wchar"])
@pytest.mark.parametrize("sql, expected", [
    ("SELECT repeat('é€🚀', 111111) || 'é' AS text", "é€🚀" * 111111 + "é"),
    ("SELECT repeat('🚀', 3000) AS text", "🚀" * 3000),
], ids=["333334-characters", "rockets"])
def test_pyodbc_reads_long_non_ascii_text_whole(odbc_sandbox, service, transport, ctype, sql, expected):
    got = odbc_sandbox.call(THIS_FILE, "read_with_pyodbc", transport_settings(service, transport), sql, ctype)
    assert got[0] == "value", got
    assert got[1] == expected, first_difference(got[1], expected)
