"""What ends a statement that waits for the service, through pyodbc against the local service: SQLCancel ends a
fetch whose next request is still waiting for its answer, on every transport; SQLCancel and the query time-out
end the start of a query, its status polls and the object-storage result's describing request while they wait
for an answer, and an Arrow result stream whose opening or resumption waits for an answer, or whose bytes stall;
and a service
that keeps refusing the rest of a cut Arrow stream ends the fetch with a lost connection after a bounded number
of requests, never with a short result reported as complete."""

import pytest

from test_query_execution import connection_string
from test_arrow_transport import THIS_FILE as ARROW_FILE

THIS_FILE = __file__
ARROW = "Workgroup=duckdb;ResultFetcher=GetQueryResultStream"
ROWS_QUERY = "SELECT id, id * 2 AS twice, 'row ' || id AS label FROM million_rows WHERE id < 3000 ORDER BY id"
# Longer than any wait the tests allow, so that a statement that honours no stop is plainly seen.
SERVICE_DELAY_MS = 6000
# The first Arrow answer is cut after its first batches, so that rows reach the application before the cut.
CUT_FIRST_ARROW_ANSWER = {"module": "arrow-stream", "cutAfterBytes": 20000, "times": 1}
ARROW_ANSWERS_WAIT = {"module": "arrow-stream", "delayMs": SERVICE_DELAY_MS, "times": 0}
# Held past the query-service client's own request time-out (10 s), whose cut and retry would otherwise end a
# hold as well.
QUERY_SERVICE_DELAY_MS = 20000
OBJECT_TRANSPORT = "Workgroup=duckdb-bucket;ResultFetcher=Strova"


@pytest.fixture
def service(local_service):
    local_service.reset()
    local_service.control("POST", "arrow-stream/options", {"batchRows": 500})
    yield local_service
    local_service.reset()


def ranged_requests(service):
    return [r for r in service.requests()
            if r["method"] == "GET" and r["url"].endswith("/result-stream") and "range" in r["headers"]]


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def fetch_with_timeout(connection_string, sql, seconds):
    """Runs `sql` with the query time-out pyodbc sets from the connection's timeout and fetches every row:
    [SQLSTATE of the first failure or None, seconds from the execute to that answer, rows fetched]."""
    import time
    import pyodbc
    with pyodbc.connect(connection_string, autocommit=True) as connection:
        connection.timeout = seconds
        cursor = connection.cursor()
        started = time.monotonic()
        rows = 0
        try:
            cursor.execute(sql)
            while cursor.fetchone() is not None:
                rows += 1
            state = None
        except pyodbc.Error as error:
            state = error.args[0]
        return [state, time.monotonic() - started, rows]


def one_call_with_timeout(connection_string, sql, seconds, call):
    """Runs `call` ("describe": SQLPrepare then SQLNumResultCols; "fetch a rowset": SQLExecDirect, then one
    SQLFetch of a 3000-row rowset) under a query time-out of `seconds`: [SQLSTATE of its failure or None,
    seconds the call took]."""
    import ctypes
    import time
    from odbc_ctypes import SQL_C_SLONG, SQL_HANDLE_STMT, SQL_NTS, SQL_ATTR_ROW_ARRAY_SIZE, Odbc
    SQL_ATTR_QUERY_TIMEOUT = 0
    rowset = 3000
    odbc = Odbc()
    lib = odbc.lib
    with odbc.connected(connection_string) as dbc:
        stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
        try:
            assert lib.SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, ctypes.c_void_p(seconds), 0) == 0
            if call == "describe":
                assert lib.SQLPrepare(stmt, sql.encode(), SQL_NTS) == 0, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
                columns = ctypes.c_int16(0)
                started = time.monotonic()
                rc = lib.SQLNumResultCols(stmt, ctypes.byref(columns))
            else:
                assert lib.SQLExecDirect(stmt, sql.encode(), SQL_NTS) == 0, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
                assert lib.SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, ctypes.c_void_p(rowset), 0) == 0
                cells = (ctypes.c_int32 * rowset)()
                indicators = (ctypes.c_int64 * rowset)()
                assert lib.SQLBindCol(stmt, 1, SQL_C_SLONG, cells, 4, indicators) == 0
                started = time.monotonic()
                rc = lib.SQLFetch(stmt)
            seconds_taken = time.monotonic() - started
            return [odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1] if rc not in (0, 1) else None, seconds_taken]
        finally:
            lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)


def cancel_during_execute(connection_string, sql):
    """Executes `sql` on one thread and cancels from another after a second: [SQLSTATE of the execute's
    failure, seconds from the cancel to the execute's answer]."""
    import threading
    import time
    import pyodbc
    with pyodbc.connect(connection_string, autocommit=True) as connection:
        cursor = connection.cursor()
        outcome = {}

        def execute():
            try:
                cursor.execute(sql)
                outcome["state"] = None
            except pyodbc.Error as error:
                outcome["state"] = error.args[0]
            outcome["answered"] = time.monotonic()

        runner = threading.Thread(target=execute)
        runner.start()
        time.sleep(1.0)
        cancelled = time.monotonic()
        cursor.cancel()
        runner.join(30)
        return [outcome.get("state"), outcome.get("answered", float("inf")) - cancelled]


def fetch_until_failure(connection_string, sql):
    """[SQLSTATE, message] of the fetch's failure (None, None when every row came) and the rows fetched."""
    import pyodbc
    with pyodbc.connect(connection_string, autocommit=True) as connection:
        cursor = connection.cursor().execute(sql)
        rows = 0
        try:
            while cursor.fetchone() is not None:
                rows += 1
        except pyodbc.Error as error:
            return [error.args[0], error.args[1], rows]
        return [None, None, rows]


# ---- tests ----------------------------------------------------------------------------------------------------

# Per transport: its settings and the fault switches that let the first answer through and hold every later
# one (the switch without an action passes its request on untouched).
WAITING_NEXT_ANSWER = [
    pytest.param("Workgroup=trino;ResultFetcher=GetQueryResults;RowsToFetchPerBlock=700",
                 [{"target": "VelarinLumara.GetQueryResults", "times": 1},
                  {"target": "VelarinLumara.GetQueryResults", "delayMs": SERVICE_DELAY_MS, "times": 0}],
                 id="paged"),
    pytest.param("Workgroup=trino;ResultFetcher=GetQueryResultsStream;RowsToFetchPerBlock=700",
                 [{"module": "results-stream", "times": 1},
                  {"module": "results-stream", "delayMs": SERVICE_DELAY_MS, "times": 0}],
                 id="results-stream"),
    pytest.param(ARROW, [CUT_FIRST_ARROW_ANSWER, ARROW_ANSWERS_WAIT], id="arrow-resumption"),
]


@pytest.mark.parametrize("settings, faults", WAITING_NEXT_ANSWER)
def test_a_cancel_ends_a_fetch_whose_next_request_waits_for_its_answer(odbc_sandbox, service, settings, faults):
    service.add_faults(*faults)
    state, seconds, rows, _ = odbc_sandbox.call(ARROW_FILE, "cancel_while_waiting_for_bytes",
                                                connection_string(service, settings), ROWS_QUERY)
    assert state == "HY008"
    assert seconds < 0.2
    assert 0 < rows < 3000


def test_a_cancel_ends_an_arrow_stream_opening_that_waits_for_its_answer(odbc_sandbox, service):
    service.add_faults(ARROW_ANSWERS_WAIT)
    state, seconds = odbc_sandbox.call(THIS_FILE, "cancel_during_execute", connection_string(service, ARROW),
                                       ROWS_QUERY)
    assert state == "HY008"
    assert seconds < 0.2


def held(operation, times):
    return {"target": "VelarinLumara." + operation, "delayMs": QUERY_SERVICE_DELAY_MS, "times": times}


# A query-service request of the execution held by the service: the start, the first status poll or every one,
# and the object-storage result's describing page. The cancel or the time-out ends the wait at once; never
# does the held request's late answer (or the client's own retries of it) decide the outcome. A held request
# that stops the execution at the service takes a second more: the longest it waits for its answer.
STOP_HELD = [held("GetQueryExecution", 0), held("StopQueryExecution", 0)]
HELD_EXECUTION_REQUESTS = [
    pytest.param("", [held("GetQueryExecution", 1)], "timeout", 0, id="first-poll-timeout"),
    pytest.param("", [held("GetQueryExecution", 0)], "timeout", 0, id="every-poll-timeout"),
    pytest.param("", [held("GetQueryExecution", 0)], "cancel", 0, id="every-poll-cancel"),
    pytest.param("", STOP_HELD, "timeout", 1, id="every-poll-and-stop-timeout"),
    pytest.param("", STOP_HELD, "cancel", 1, id="every-poll-and-stop-cancel"),
    pytest.param("", [held("StartQueryExecution", 0)], "timeout", 0, id="start-timeout"),
    pytest.param("", [held("StartQueryExecution", 0)], "cancel", 0, id="start-cancel"),
    pytest.param(OBJECT_TRANSPORT, [held("GetQueryResults", 1)], "cancel", 0, id="object-describing-page-cancel"),
]


@pytest.mark.parametrize("settings, faults, stop, stop_seconds", HELD_EXECUTION_REQUESTS)
def test_a_cancel_or_the_time_out_ends_a_held_query_service_request(odbc_sandbox, service, settings, faults, stop,
                                                                    stop_seconds):
    service.add_faults(*faults)
    if stop == "cancel":
        state, seconds = odbc_sandbox.call(THIS_FILE, "cancel_during_execute",
                                           connection_string(service, settings), "SELECT 1 AS one")
        assert (state, seconds < 1.0 + stop_seconds) == ("HY008", True), seconds
    else:
        state, seconds, _ = odbc_sandbox.call(THIS_FILE, "fetch_with_timeout",
                                              connection_string(service, settings), "SELECT 1 AS one", 3)
        # Three seconds and the query's own short run; the held request would answer after ten or more.
        assert (state, seconds < 6 + stop_seconds) == ("HYT00", True), seconds


# Where the Arrow stream waits: its opening, its resumption after a cut, or a body that stops sending.
ARROW_WAITS = [
    pytest.param([ARROW_ANSWERS_WAIT], {}, False, id="opening"),
    pytest.param([CUT_FIRST_ARROW_ANSWER, ARROW_ANSWERS_WAIT], {}, True, id="resumption"),
    pytest.param([], {"stallAfterBytes": 30000, "stallMs": SERVICE_DELAY_MS}, True, id="stalled-bytes"),
]


@pytest.mark.parametrize("faults, options, rows_before", ARROW_WAITS)
def test_the_query_time_out_ends_an_arrow_stream_that_waits(odbc_sandbox, service, faults, options, rows_before):
    service.control("POST", "arrow-stream/options", {"batchRows": 500, **options})
    if faults:
        service.add_faults(*faults)
    state, seconds, rows = odbc_sandbox.call(THIS_FILE, "fetch_with_timeout", connection_string(service, ARROW),
                                             ROWS_QUERY, 2)
    assert state == "HYT00"
    # Two seconds, plus the query's own short run: far from the service's delay.
    assert seconds < 4
    assert (0 < rows < 3000) if rows_before else rows == 0


def test_a_resumption_refused_every_time_is_a_lost_connection_after_a_bounded_number_of_requests(
        odbc_sandbox, service):
    service.add_faults(CUT_FIRST_ARROW_ANSWER,
                       {"module": "arrow-stream", "status": 503, "times": 0,
                        "body": {"__type": "InternalServerException", "message": "try again"}})
    state, message, rows = odbc_sandbox.call(THIS_FILE, "fetch_until_failure", connection_string(service, ARROW),
                                             ROWS_QUERY)
    assert state == "08S01", message
    assert "resumption budget exhausted" in message
    assert 0 < rows < 3000
    ranges = [r["headers"]["range"] for r in ranged_requests(service)]
    assert len(ranges) == 5, "one resumption makes at most five requests"
    assert len(set(ranges)) == 1, "every retry asks for the same first missing byte"


# The query time-out of the waits of one call together: an execute that waits for its run and then for the first
# piece of its results, each wait shorter than the time-out but all of them longer, answers HYT00 once the
# time-out has passed, on every transport; never SQL_SUCCESS a wait or two later.
CALL_TIME_OUT_S = 2
PAGED = "Workgroup=trino;ResultFetcher=GetQueryResults"
RESULTS_STREAM = "Workgroup=trino;ResultFetcher=GetQueryResultsStream"


def held_for(fraction, times=1, **match):
    """A switch that holds the next `times` matching requests each for `fraction` of the time-out."""
    return {**match, "delayMs": int(fraction * CALL_TIME_OUT_S * 1000), "times": times}


def first_poll(fraction):
    return held_for(fraction, target="VelarinLumara.GetQueryExecution")


def first_page(fraction):
    return held_for(fraction, target="VelarinLumara.GetQueryResults")


WAITS_OF_ONE_CALL = [
    pytest.param(PAGED, [first_poll(0.7), first_page(0.7)], id="paged-poll-and-page"),
    pytest.param(RESULTS_STREAM, [first_poll(0.7), held_for(0.7, module="results-stream")],
                 id="results-stream-poll-and-stream"),
    pytest.param(ARROW, [first_poll(0.7), held_for(0.7, module="arrow-stream")], id="arrow-poll-and-stream"),
    pytest.param(OBJECT_TRANSPORT, [first_poll(0.7), first_page(0.7)], id="objects-poll-and-describing-page"),
    pytest.param(OBJECT_TRANSPORT, [first_page(0.8), held_for(0.8, times=2, module="object-store")],
                 id="objects-describing-page-and-objects"),
    pytest.param(OBJECT_TRANSPORT,
                 [first_poll(0.9), first_page(0.8), held_for(0.8, times=2, module="object-store")],
                 id="objects-poll-page-and-objects"),
]


@pytest.mark.parametrize("settings, faults", WAITS_OF_ONE_CALL)
def test_the_waits_of_one_call_share_the_query_time_out(odbc_sandbox, service, settings, faults):
    service.add_faults(*faults)
    settings = f"{settings};StrovaEndpointOverride={service.url}"
    state, seconds, _ = odbc_sandbox.call(THIS_FILE, "fetch_with_timeout", connection_string(service, settings),
                                          "SELECT 1 AS one", CALL_TIME_OUT_S)
    assert state == "HYT00", f"answered {state} after {seconds:.2f} s"
    # Near the time-out: not before it, and well before the waits' sum.
    assert CALL_TIME_OUT_S * 0.95 <= seconds < CALL_TIME_OUT_S + 0.8, seconds


# The other calls whose waits share one time-out: a describe (the prepared statement's result described before
# it runs), which waits for its run and its first page, and one fetch of a rowset that spans several pages.
# Each wait is shorter than the time-out, all of them longer.
PAGED_BY_700 = f"{PAGED};RowsToFetchPerBlock=700"
WAITS_OF_OTHER_CALLS = [
    pytest.param(PAGED, "describe", [first_poll(0.7), first_page(0.7)], id="describe-paged-poll-and-page"),
    pytest.param(OBJECT_TRANSPORT, "describe", [first_poll(0.7), first_page(0.7)],
                 id="describe-objects-poll-and-describing-page"),
    pytest.param(PAGED_BY_700, "fetch a rowset",
                 [{"target": "VelarinLumara.GetQueryResults", "times": 1},
                  held_for(0.7, times=2, target="VelarinLumara.GetQueryResults")],
                 id="rowset-of-three-pages"),
]


@pytest.mark.parametrize("settings, call, faults", WAITS_OF_OTHER_CALLS)
def test_the_waits_of_a_describe_or_a_fetch_share_the_query_time_out(odbc_sandbox, service, settings, call,
                                                                      faults):
    service.add_faults(*faults)
    settings = f"{settings};StrovaEndpointOverride={service.url}"
    state, seconds = odbc_sandbox.call(THIS_FILE, "one_call_with_timeout", connection_string(service, settings),
                                       ROWS_QUERY, CALL_TIME_OUT_S, call)
    assert state == "HYT00", f"answered {state} after {seconds:.2f} s"
    assert CALL_TIME_OUT_S * 0.95 <= seconds < CALL_TIME_OUT_S + 0.8, seconds
