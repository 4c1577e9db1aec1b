"""Cancels and stalled transfers through a relay on loopback that holds the connections between the driver and
the local service still (stalling_proxy.py), through pyodbc and unixODBC: SQLCancel ends a CSV result object's
read at once with HY008, a result object that stops sending fails within RequestTimeout with a lost link, and
cancels that meet a call past the point where it could stop leave its result to be read."""

import pytest

from test_query_execution import connection_string

THIS_FILE = __file__
OBJECT_TRANSPORT = "Workgroup=duckdb-bucket;ResultFetcher=Strova"
# About 3 MB of CSV: one block, still arriving when the relay holds it.
OBJECT_QUERY = "SELECT id, repeat('abcdefghij', 100) AS pad FROM range(3000) t(id) ORDER BY id"
# Past the TLS handshakes and the length request, inside the block's body.
HOLD_AFTER_BYTES = 200000
PROXY = "PROXY-URL"


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def _execute_through_proxy(connection_string, service_port, sql, hold_after, cancel_after):
    """Runs `sql` with PROXY-URL in the connection string replaced by a relay to the service that holds every
    transfer once `hold_after` bytes went towards the driver; cancels from another thread `cancel_after`
    seconds in (None: never). [SQLSTATE of the failure or None, its message, seconds from the cancel (or the
    execution's start) to the answer]."""
    import threading
    import time
    import pyodbc
    from stalling_proxy import StallingProxy
    with StallingProxy(service_port) as proxy:
        with pyodbc.connect(connection_string.replace(PROXY, proxy.url), autocommit=True) as connection:
            cursor = connection.cursor()
            outcome = {}

            def execute():
                try:
                    cursor.execute(sql)
                    while cursor.fetchone() is not None:
                        pass
                    outcome["failure"] = [None, None]
                except pyodbc.Error as error:
                    outcome["failure"] = [error.args[0], error.args[1]]
                outcome["answered"] = time.monotonic()

            proxy.hold_after(hold_after)
            started = time.monotonic()
            runner = threading.Thread(target=execute)
            runner.start()
            if cancel_after is not None:
                time.sleep(cancel_after)
                started = time.monotonic()
                cursor.cancel()
            runner.join(100)
            proxy.release()
            return [*outcome.get("failure", ["(no answer)", None]), outcome.get("answered", float("inf")) - started]


def cancel_a_stalled_object_read(connection_string, service_port, sql, hold_after):
    return _execute_through_proxy(connection_string, service_port, sql, hold_after, 1.0)


def read_a_stalled_object(connection_string, service_port, sql, hold_after):
    return _execute_through_proxy(connection_string, service_port, sql, hold_after, None)


def cancel_a_catalog_fetch(connection_string, service_port, cancels):
    """SQLTables, then its rows fetched on one thread while the relay holds the catalog service's answers, so that
    the fetch that needs the next listing waits; `cancels` SQLCancel from another thread meanwhile; then the relay
    lets the answers through. [the failure's message or None (or why the fetch never waited), rows fetched]."""
    import threading
    import time
    import pyodbc
    from stalling_proxy import StallingProxy
    with StallingProxy(service_port) as proxy:
        with pyodbc.connect(connection_string.replace(PROXY, proxy.url), autocommit=True) as connection:
            cursor = connection.cursor().tables()
            outcome = {}

            def fetch_all():
                rows = 0
                try:
                    while cursor.fetchone() is not None:
                        rows += 1
                    outcome["failure"] = None
                except pyodbc.Error as error:
                    outcome["failure"] = error.args[1]
                outcome["rows"] = rows

            proxy.hold()
            runner = threading.Thread(target=fetch_all)
            runner.start()
            time.sleep(0.5)
            waited = runner.is_alive()
            for _ in range(cancels):
                cursor.cancel()
            time.sleep(0.3)
            proxy.release()
            runner.join(60)
            if not waited:
                return ["no fetch waited for the service", outcome.get("rows")]
            return [outcome.get("failure", "(no answer)"), outcome.get("rows")]


def fetch_through_a_restart(connection_string, service_port, sql, hold_after, refuse_seconds):
    """Runs `sql` and fetches every row, the relay holding the transfer once `hold_after` bytes of results went
    through; half a second in, it cuts every connection and refuses new ones for `refuse_seconds`, as a
    restarting service does. [SQLSTATE of the failure or None, its message, rows fetched]."""
    import threading
    import time
    import pyodbc
    from stalling_proxy import StallingProxy
    with StallingProxy(service_port) as proxy:
        with pyodbc.connect(connection_string.replace(PROXY, proxy.url), autocommit=True) as connection:
            cursor = connection.cursor()
            proxy.hold_after(hold_after)

            def restart():
                time.sleep(0.5)
                proxy.refuse_for(refuse_seconds)

            restarter = threading.Thread(target=restart)
            restarter.start()
            rows = 0
            try:
                cursor.execute(sql)
                while cursor.fetchone() is not None:
                    rows += 1
                failure = [None, None]
            except pyodbc.Error as error:
                failure = [error.args[0], error.args[1]]
            restarter.join(30)
            return [*failure, rows]


# ---- tests ----------------------------------------------------------------------------------------------------

def object_settings(extra=""):
    return f"{OBJECT_TRANSPORT};StrovaEndpointOverride={PROXY};{extra}"


def test_a_cancel_ends_a_result_object_read_that_waits_for_bytes(odbc_sandbox, service):
    # A RequestTimeout far longer than the cancel's wait: only the cancel can end the read so soon.
    state, message, seconds = odbc_sandbox.call(
        THIS_FILE, "cancel_a_stalled_object_read",
        connection_string(service, object_settings("RequestTimeout=3000")), service.port, OBJECT_QUERY,
        HOLD_AFTER_BYTES)
    assert state == "HY008", message
    assert "]: Operation canceled (" in message
    assert seconds < 0.5


def test_a_result_object_that_stops_sending_fails_within_request_timeout(odbc_sandbox, service):
    state, message, seconds = odbc_sandbox.call(
        THIS_FILE, "read_a_stalled_object", connection_string(service, object_settings("RequestTimeout=1000")),
        service.port, OBJECT_QUERY, HOLD_AFTER_BYTES)
    assert state == "08S01", message
    assert "sent nothing for 1000 ms (RequestTimeout), retries included" in message
    # One RequestTimeout and the query's own run, not one per attempt.
    assert seconds < 4


# A catalog fetch does not stop for a cancel: it answers once the service does, and however many cancels met it,
# its result is left to read (a second one closed the cursor behind the fetch's success, so the next read
# answered HY010). None, one and two cancels read the same rows.
def test_cancels_that_meet_a_call_past_stopping_leave_its_result(odbc_sandbox, service):
    settings = f"EndpointOverride={PROXY};LedraEndpointOverride={PROXY}"
    outcomes = [odbc_sandbox.call(THIS_FILE, "cancel_a_catalog_fetch", connection_string(service, settings),
                                  service.port, cancels)
                for cancels in (0, 1, 2)]
    for failure, _ in outcomes:
        assert failure is None, failure
    assert outcomes[0][1] > 1
    assert outcomes[1] == outcomes[0] and outcomes[2] == outcomes[0]


ROWS_QUERY = "SELECT id, id * 2 AS twice, 'row ' || id AS label FROM million_rows WHERE id < 3000 ORDER BY id"


# The paged results and the Arrow stream ride out a refusal within their reconnection schedule (at least 7.5 s
# of pauses over five requests); each refusal is shorter.
# The results are held after their first bytes (a page, the Arrow stream's first batches), so that the cut
# breaks the transfer under way and what it lacked is asked for again.
@pytest.mark.parametrize("settings, hold_after, refuse_seconds", [
    pytest.param("Workgroup=trino;ResultFetcher=GetQueryResults;RowsToFetchPerBlock=700", 20000, 1.0, id="paged"),
    pytest.param("Workgroup=duckdb;ResultFetcher=GetQueryResultStream", 30000, 3.0, id="arrow"),
])
def test_a_refused_connection_is_ridden_out(odbc_sandbox, service, settings, hold_after, refuse_seconds):
    service.control("POST", "arrow-stream/options", {"batchRows": 500})
    state, message, rows = odbc_sandbox.call(
        THIS_FILE, "fetch_through_a_restart", connection_string(service, f"{settings};EndpointOverride={PROXY}"),
        service.port, ROWS_QUERY, hold_after, refuse_seconds)
    assert state is None, message
    assert rows == 3000
