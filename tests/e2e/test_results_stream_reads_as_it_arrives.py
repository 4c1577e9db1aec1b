"""The results stream (GetQueryResultsStream) is read while it arrives, through pyodbc against the local service:
the first rows of a response reach the application while the service still holds the response open."""

from test_query_execution import connection_string

THIS_FILE = __file__
STREAMED = "Workgroup=trino;ResultFetcher=GetQueryResultsStream"
ROWS_QUERY = "SELECT id FROM million_rows WHERE id < 5000 ORDER BY id"


def first_rows(connection_string, sql, count):
    """Executes `sql` and fetches `count` rows one by one: their first cells. The statement is then closed
    with the response still open."""
    import pyodbc
    with pyodbc.connect(connection_string, autocommit=True) as connection:
        cursor = connection.cursor()
        cursor.execute(sql)
        return [cursor.fetchone()[0] for _ in range(count)]


def test_the_first_rows_arrive_while_the_response_is_still_open(odbc_sandbox, service):
    # The metadata line, the header row and some rows; then the service sends nothing more and keeps the
    # response open until the driver goes away.
    service.add_faults({"module": "results-stream", "holdAfterBytes": 2000, "times": 1})
    rows = odbc_sandbox.call(THIS_FILE, "first_rows", connection_string(service, STREAMED + ";RequestTimeout=60000"),
                             ROWS_QUERY, 10)
    assert rows == list(range(10))
    streamed = [entry for entry in service.requests() if entry["module"] == "results-stream"]
    assert len(streamed) == 1, "the response was asked for again instead of read as it came"
