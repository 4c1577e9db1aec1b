"""RequestTimeout bounds the driver's wait for the service's next bytes, never the application's own pause: an
application that stops fetching for longer than RequestTimeout, with the rest of its result still on its way,
then reads every row, on every way of reading results, and no part of the result is asked for again (an Arrow
stream would otherwise be resumed, a result object's block read again). Through pyodbc against the local
service."""

import pytest

from test_query_execution import connection_string

THIS_FILE = __file__
REQUEST_TIMEOUT_MS = 1000
PAUSE_S = 1.5
ROWS = 6000
PAUSE_AFTER_ROWS = 500
# Some 2.4 MB: more than the first fetch takes, so the service has sent more than the driver read when it
# stops.
QUERY = f"SELECT id, rpad('z', 400, 'z') AS pad FROM million_rows WHERE id < {ROWS} ORDER BY id"


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def read_with_a_pause(connection_string, sql, pause_after, pause):
    """Fetches the rows of `sql` one by one, waiting `pause` seconds after the first `pause_after`: [SQLSTATE and
    message of the failure or None, the ids fetched]."""
    import time
    import pyodbc
    with pyodbc.connect(connection_string, autocommit=True) as connection:
        cursor = connection.cursor()
        ids = []
        try:
            cursor.execute(sql)
            while (row := cursor.fetchone()) is not None:
                ids.append(row[0])
                if len(ids) == pause_after:
                    time.sleep(pause)
            failure = None
        except pyodbc.Error as error:
            failure = list(error.args)
        return [failure, ids]


# ---- tests ----------------------------------------------------------------------------------------------------

TRANSPORTS = {
    "paged results": "Workgroup=trino;ResultFetcher=GetQueryResults",
    "results stream": "Workgroup=trino;ResultFetcher=GetQueryResultsStream",
    "Arrow stream": "Workgroup=duckdb;ResultFetcher=GetQueryResultStream",
    "result object": "Workgroup=duckdb-bucket;ResultFetcher=Strova;StrovaEndpointOverride={url}",
}


def asked_again(requests):
    """The requests that ask for what an earlier one asked for, or for the rest of an Arrow stream. The polls of
    the execution's state ask the same each time by design: a query that runs long is polled more than once."""
    seen = set()
    again = []
    for entry in requests:
        if entry["headers"].get("x-vlr-target") == "VelarinLumara.GetQueryExecution":
            continue
        asked = (entry["module"], entry["method"], entry["url"], entry["headers"].get("range"), entry["body"])
        if asked in seen or (entry["url"].endswith("/result-stream") and asked[3] is not None):
            again.append(asked[:4])
        seen.add(asked)
    return again


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_an_application_pausing_longer_than_the_request_timeout_reads_every_row(odbc_sandbox, service, transport):
    settings = TRANSPORTS[transport].format(url=service.url) + f";RequestTimeout={REQUEST_TIMEOUT_MS}"
    failure, ids = odbc_sandbox.call(THIS_FILE, "read_with_a_pause", connection_string(service, settings), QUERY,
                                     PAUSE_AFTER_ROWS, PAUSE_S)
    assert failure is None, f"{failure} after {len(ids)} rows"
    assert ids == list(range(ROWS))
    assert asked_again(service.requests()) == []
