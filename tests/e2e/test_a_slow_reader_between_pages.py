"""The query time-out bounds each call of the application, not the time between its calls: a reader of the paged
results or of the JSON-lines results stream that waits longer than the time-out between two fetches, each page's
answer itself slow, still gets every row in order; while one fetch whose own waits for the stream's blocks add up
past the time-out answers HYT00 near it. Through pyodbc and ctypes against the local service."""

import pytest

from test_query_execution import connection_string
from test_stops_while_waiting_for_the_service import THIS_FILE as STOPS_FILE

THIS_FILE = __file__
TIME_OUT_S = 2
PAGE_ROWS = 500
SLOW_READER_QUERY = "SELECT id FROM million_rows WHERE id < 1500 ORDER BY id"
# Three thousand rows in blocks of 700: one fetch of a 3000-row rowset asks for the four blocks after the first.
ROWSET_QUERY = "SELECT id, id * 2 AS twice, 'row ' || id AS label FROM million_rows WHERE id < 3000 ORDER BY id"


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def read_slowly(connection_string, sql, seconds, pause, page_rows):
    """Runs `sql` under a query time-out of `seconds` and fetches its rows one by one, waiting `pause` seconds
    before the first fetch of each page after the first: [SQLSTATE of the first failure or None, the ids
    fetched, the longest fetch in seconds]."""
    import time
    import pyodbc
    with pyodbc.connect(connection_string, autocommit=True) as connection:
        connection.timeout = seconds
        cursor = connection.cursor()
        ids = []
        longest = 0.0
        try:
            cursor.execute(sql)
            while True:
                if ids and len(ids) % page_rows == 0:
                    time.sleep(pause)
                started = time.monotonic()
                row = cursor.fetchone()
                longest = max(longest, time.monotonic() - started)
                if row is None:
                    break
                ids.append(row[0])
            state = None
        except pyodbc.Error as error:
            state = error.args[0]
        return [state, ids, longest]


# ---- tests ----------------------------------------------------------------------------------------------------

def held(fraction, times, **match):
    """A switch that holds the next `times` matching answers (every one for 0) each `fraction` of the time-out."""
    return {**match, "delayMs": int(fraction * TIME_OUT_S * 1000), "times": times}


# Per transport: its settings, and where its pages come from.
TRANSPORTS = {
    "paged": ("Workgroup=trino;ResultFetcher=GetQueryResults", {"target": "VelarinLumara.GetQueryResults"}),
    "results-stream": ("Workgroup=trino;ResultFetcher=GetQueryResultsStream", {"module": "results-stream"}),
}


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_a_reader_slower_than_the_time_out_between_pages_gets_every_row(odbc_sandbox, service, transport):
    settings, pages = TRANSPORTS[transport]
    # Every page's answer takes 0.4 of the time-out; the reader waits longer than the time-out before each
    # page after the first. From the execute, the last page comes some 7 s later.
    service.add_faults(held(0.4, 0, **pages))
    state, ids, longest = odbc_sandbox.call(
        THIS_FILE, "read_slowly", connection_string(service, f"{settings};RowsToFetchPerBlock={PAGE_ROWS}"),
        SLOW_READER_QUERY, TIME_OUT_S, TIME_OUT_S * 1.1, PAGE_ROWS)
    assert state is None, f"{state} after {len(ids)} rows"
    assert ids == list(range(1500))
    # The fetches that met a page did wait for it.
    assert longest >= 0.4 * TIME_OUT_S * 0.95, longest


# (The paged transport's rowset over several slow pages is test_stops_while_waiting_for_the_service's.)
def test_one_fetch_whose_waits_for_stream_blocks_outlast_the_time_out_answers_hyt00(odbc_sandbox, service):
    settings, blocks = TRANSPORTS["results-stream"]
    # The first block (the execute's) answers at once; the fetch's blocks each take 0.7 of the time-out.
    service.add_faults({**blocks, "times": 1}, held(0.7, 0, **blocks))
    state, seconds = odbc_sandbox.call(STOPS_FILE, "one_call_with_timeout",
                                       connection_string(service, f"{settings};RowsToFetchPerBlock=700"),
                                       ROWSET_QUERY, TIME_OUT_S, "fetch a rowset")
    assert state == "HYT00", f"answered {state} after {seconds:.2f} s"
    # Near the time-out: not before it, and well before the waits' sum.
    assert TIME_OUT_S * 0.95 <= seconds < TIME_OUT_S + 0.8, seconds
