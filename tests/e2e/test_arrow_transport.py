"""The Arrow result stream as the driver's transport, through pyodbc against the local service: the rows of
every column type equal those of the paged results, whatever way the service writes the stream (dictionary
strings, ZSTD bodies, many small batches); a stream cut anywhere is read again with no row lost or repeated; a
corrupt stream ends in a clear diagnostic."""

import pytest

from test_query_execution import COLUMN_VALUES, THIS_FILE as QUERY_FILE, connection_string
from odbc_ctypes import (SQL_ATTR_ROW_ARRAY_SIZE, SQL_ATTR_ROW_BIND_TYPE, SQL_ATTR_ROWS_FETCHED_PTR, SQL_C_CHAR, SQL_C_WCHAR,
                         SQL_NULL_DATA)

ARROW = "Workgroup=duckdb;ResultFetcher=GetQueryResultStream"
PAGED = "Workgroup=duckdb;ResultFetcher=GetQueryResults"
ALL_TYPES = f"SELECT id, {', '.join(name for name, _, _ in COLUMN_VALUES)} FROM all_types ORDER BY id"
ROWS_QUERY = "SELECT id, id * 2 AS twice, 'row ' || id AS label FROM million_rows WHERE id < 3000 ORDER BY id"


def stream_requests(service):
    return [r for r in service.requests() if r["method"] == "GET" and r["url"].endswith("/result-stream")]


@pytest.mark.parametrize("options", [{}, {"dictionary": True}, {"zstd": True}, {"batchRows": 1},
                                     {"dictionary": True, "zstd": True, "batchRows": 2}],
                         ids=["plain", "dictionary", "zstd", "batch-per-row", "all"])
def test_every_type_reads_as_the_paged_results_do(odbc_sandbox, service, options):
    service.control("POST", "arrow-stream/options", options)
    paged = odbc_sandbox.call(QUERY_FILE, "fetch", connection_string(service, PAGED), ALL_TYPES)
    # The service compresses each buffer through a zstd process of its own before the first byte goes out,
    # which on a busy machine takes longer than the default wait for an answer.
    arrow = odbc_sandbox.call(QUERY_FILE, "fetch", connection_string(service, ARROW + ";RequestTimeout=100000"),
                              ALL_TYPES)
    assert arrow["columns"] == paged["columns"]
    for paged_row, arrow_row in zip(paged["rows"], arrow["rows"], strict=True):
        for name, paged_value, arrow_value in zip(paged["columns"], paged_row, arrow_row, strict=True):
            assert arrow_value == paged_value, name
    assert len(stream_requests(service)) == 1


def test_the_default_transport_of_duckdb_is_the_arrow_stream(odbc_sandbox, service):
    result = odbc_sandbox.call(QUERY_FILE, "fetch", connection_string(service, "Workgroup=duckdb"), ROWS_QUERY)
    assert [row[0][1] for row in result["rows"]] == list(range(3000))
    assert len(stream_requests(service)) == 1


# Cuts inside the first message's prefix, inside the schema, at and around batch boundaries and deep inside
# the body.
@pytest.mark.parametrize("cut_after", [3, 8, 150, 1024, 4099, 20000, 60000])
def test_a_cut_stream_is_read_again_without_a_row_lost_or_repeated(odbc_sandbox, service, cut_after):
    service.control("POST", "arrow-stream/options", {"batchRows": 500})
    service.add_faults({"module": "arrow-stream", "cutAfterBytes": cut_after})
    result = odbc_sandbox.call(QUERY_FILE, "fetch", connection_string(service, ARROW), ROWS_QUERY)
    assert [[cell[1] for cell in row] for row in result["rows"]] == [[i, 2 * i, f"row {i}"] for i in range(3000)]
    # The first answer was cut: the rest was asked for from the byte reached, not the whole stream again.
    first, resumed = stream_requests(service)
    assert "range" not in first["headers"]
    assert resumed["headers"]["range"] == f"bytes={cut_after}-"


@pytest.mark.parametrize("corrupt_at", [0, 5, 40])
def test_a_corrupt_stream_is_a_clear_error(odbc_sandbox, service, corrupt_at):
    service.control("POST", "arrow-stream/options", {"corruptAt": corrupt_at})
    state, message = odbc_sandbox.call(QUERY_FILE, "failure", connection_string(service, ARROW), ROWS_QUERY)
    assert state in ("08S01", "HY000"), message
    assert "[Query ID: " in message


# ---- work run inside the sandboxed child --------------------------------------------------------------------

THIS_FILE = __file__


def text_cells(connection_string, sql, wide, bound):
    """Every cell of the result read into a character buffer (SQL_C_WCHAR when `wide`, else SQL_C_CHAR): cell by
    cell with SQLGetData, or bound column-wise in rowsets of two rows. Per row, each cell's text or None for NULL,
    and the return code of each read ([code per cell] for SQLGetData, [code per fetch] when bound)."""
    import ctypes
    from ctypes import byref, c_int16, c_int64, c_uint64, c_void_p
    from odbc_ctypes import Odbc, SQL_HANDLE_DBC, SQL_HANDLE_STMT, SQL_NO_DATA, SQL_NTS

    odbc = Odbc()
    lib = odbc.lib
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    assert odbc.driver_connect(dbc, connection_string) in (0, 1), odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
    assert lib.SQLExecDirect(stmt, sql.encode(), SQL_NTS) in (0, 1), odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
    count = c_int16(0)
    lib.SQLNumResultCols(stmt, byref(count))
    c_type = SQL_C_WCHAR if wide else SQL_C_CHAR
    width = 512
    decode = (lambda raw, n: raw[:n].decode("utf-16-le")) if wide else (lambda raw, n: raw[:n].decode())

    rows, codes = [], []
    if not bound:
        buffer = ctypes.create_string_buffer(width)
        length = c_int64(0)
        while lib.SQLFetch(stmt) != SQL_NO_DATA:
            row = []
            for column in range(1, count.value + 1):
                codes.append(lib.SQLGetData(stmt, column, c_type, buffer, width, byref(length)))
                row.append(None if length.value == SQL_NULL_DATA else decode(buffer.raw, length.value))
            rows.append(row)
    else:
        rowset = 2
        buffers = [ctypes.create_string_buffer(width * rowset) for _ in range(count.value)]
        lengths = [(c_int64 * rowset)() for _ in range(count.value)]
        fetched = c_uint64(0)
        lib.SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, c_void_p(rowset), 0)
        lib.SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, ctypes.cast(byref(fetched), c_void_p), 0)
        for column in range(count.value):
            lib.SQLBindCol(stmt, column + 1, c_type, buffers[column], width, lengths[column])
        while (code := lib.SQLFetch(stmt)) != SQL_NO_DATA:
            codes.append(code)
            for k in range(fetched.value):
                row = []
                for column in range(count.value):
                    n = lengths[column][k]
                    raw = buffers[column].raw[k * width:(k + 1) * width]
                    row.append(None if n == SQL_NULL_DATA else decode(raw, n))
                rows.append(row)
    odbc.lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
    odbc.lib.SQLDisconnect(dbc)
    return {"rows": rows, "codes": codes}


def cancel_while_waiting_for_bytes(connection_string, sql):
    """Fetches all rows on one thread while the stream stalls, and cancels from another once the fetch waits:
    [SQLSTATE of the fetch's failure, seconds from the cancel to the fetch's answer, rows fetched before]."""
    import threading
    import time
    import pyodbc
    with pyodbc.connect(connection_string, autocommit=True) as connection:
        cursor = connection.cursor()
        cursor.execute(sql)
        outcome = {}

        def fetch_all():
            rows = 0
            try:
                while cursor.fetchone() is not None:
                    rows += 1
                outcome["state"] = None
            except pyodbc.Error as error:
                outcome["state"] = error.args[0]
            outcome["answered"] = time.monotonic()
            outcome["rows"] = rows

        fetcher = threading.Thread(target=fetch_all)
        fetcher.start()
        # The stream holds still for seconds: by now the fetch waits for its next bytes.
        time.sleep(1.0)
        cancelled = time.monotonic()
        cursor.cancel()
        fetcher.join(30)
        closing = time.monotonic()
        cursor.close()
        closed = time.monotonic() - closing
        return [outcome.get("state"), outcome.get("answered", float("inf")) - cancelled, outcome.get("rows"), closed]


def stalled_stream(connection_string, sql, action):
    """Executes `sql` and reads its first row while the rest of the stream comes in the background, until the
    stream stalls with its connection open. Then `action`:
      "timeout": fetches on, with a query time-out of 1 s set before the execution;
      "SQLFreeStmt" / "SQLCloseCursor" / "SQLFreeHandle": closes the statement that way without fetching on.
    Returns [SQLSTATE of the fetch that failed or None, seconds the failing fetch or the close took, return code
    of the close or of the failing fetch]."""
    import ctypes
    import time
    from ctypes import c_int16, c_void_p
    from odbc_ctypes import Odbc, SQL_HANDLE_DBC, SQL_HANDLE_STMT, SQL_NO_DATA, SQL_NTS, SQL_SUCCESS

    SQL_ATTR_QUERY_TIMEOUT = 0
    SQL_CLOSE = 0
    odbc = Odbc()
    lib = odbc.lib
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    assert odbc.driver_connect(dbc, connection_string) in (0, 1), odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
    if action == "timeout":
        assert lib.SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, c_void_p(1), 0) == SQL_SUCCESS
    assert lib.SQLExecDirect(stmt, sql.encode(), SQL_NTS) in (0, 1), odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
    assert lib.SQLFetch(stmt) == SQL_SUCCESS, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
    # The stream's first answer holds still after its first batches: by now the transfer waits there.
    time.sleep(1.0)
    state, seconds, code = None, 0.0, None
    if action == "timeout":
        while True:
            started = time.monotonic()
            code = lib.SQLFetch(stmt)
            seconds = time.monotonic() - started
            if code not in (0, 1):
                break
        if code != SQL_NO_DATA:
            state = odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1]
        lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
    else:
        started = time.monotonic()
        if action == "SQLFreeStmt":
            code = lib.SQLFreeStmt(stmt, SQL_CLOSE)
        elif action == "SQLCloseCursor":
            code = lib.SQLCloseCursor(stmt)
        else:
            code = lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
        seconds = time.monotonic() - started
        if action != "SQLFreeHandle":
            lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
    lib.SQLDisconnect(dbc)
    lib.SQLFreeHandle(SQL_HANDLE_DBC, dbc)
    lib.SQLFreeHandle(1, env)
    return [state, seconds, code]


# ---- tests ----------------------------------------------------------------------------------------------------

# Every type read as text, cell by cell and bound, in both character widths: the same texts and answers as the
# paged results give.
@pytest.mark.parametrize("wide", [False, True], ids=["char", "wchar"])
@pytest.mark.parametrize("bound", [False, True], ids=["getdata", "bound"])
def test_every_type_reads_as_text_as_the_paged_results_do(odbc_sandbox, service, wide, bound):
    paged = odbc_sandbox.call(THIS_FILE, "text_cells", connection_string(service, PAGED), ALL_TYPES, wide, bound)
    arrow = odbc_sandbox.call(THIS_FILE, "text_cells", connection_string(service, ARROW + ";RequestTimeout=100000"),
                              ALL_TYPES, wide, bound)
    names = ["id"] + [name for name, _, _ in COLUMN_VALUES]
    assert len(arrow["rows"]) == len(paged["rows"]) == 3
    for paged_row, arrow_row in zip(paged["rows"], arrow["rows"], strict=True):
        for name, paged_text, arrow_text in zip(names, paged_row, arrow_row, strict=True):
            assert arrow_text == paged_text, name
    assert arrow["codes"] == paged["codes"]


# The stream's first answer holds still after its first batches for 20 s, its connection open, so that only the
# driver can end the wait; the bounds below stay well under the stall and well over a loaded machine's delays.
STALL = {"batchRows": 500, "stallAfterBytes": 30000, "stallMs": 20000}


def test_a_cancel_ends_a_fetch_waiting_for_stream_bytes(odbc_sandbox, service):
    service.control("POST", "arrow-stream/options", STALL)
    state, seconds, rows, closed = odbc_sandbox.call(THIS_FILE, "cancel_while_waiting_for_bytes",
                                                     connection_string(service, ARROW), ROWS_QUERY)
    assert state == "HY008"
    assert seconds < 5.0
    assert 0 < rows < 3000
    # The stalled transfer under the cancelled cursor is ended, not waited for.
    assert closed < 5.0


def test_the_query_time_out_ends_a_fetch_waiting_for_stream_bytes(odbc_sandbox, service):
    service.control("POST", "arrow-stream/options", STALL)
    state, seconds, code = odbc_sandbox.call(THIS_FILE, "stalled_stream", connection_string(service, ARROW),
                                             ROWS_QUERY, "timeout")
    assert (state, code) == ("HYT00", -1)
    # The time-out counts from the start of the waiting fetch.
    assert 0.9 < seconds < 8.0


@pytest.mark.parametrize("close", ["SQLFreeStmt", "SQLCloseCursor", "SQLFreeHandle"])
def test_closing_a_statement_whose_stream_stalled_returns_at_once(odbc_sandbox, service, close):
    service.control("POST", "arrow-stream/options", STALL)
    _, seconds, code = odbc_sandbox.call(THIS_FILE, "stalled_stream", connection_string(service, ARROW),
                                         ROWS_QUERY, close)
    assert code == 0
    assert seconds < 5.0
