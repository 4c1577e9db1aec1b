"""Query results read from the CSV result objects of a work group that keeps its results in object storage,
through pyodbc and unixODBC against the local service's object store: the same rows as the paged results on every
sample table, results of several blocks, and a block read as four parallel ranges."""

import pytest

import test_query_execution
from test_query_execution import connection_string

THIS_FILE = __file__
FETCH_FILE = test_query_execution.THIS_FILE

# The sample tables and views, each read whole in a fixed order.
SAMPLE_QUERIES = [
    "SELECT * FROM all_types ORDER BY 1",
    "SELECT * FROM people ORDER BY id",
    "SELECT * FROM people_born_before_1900 ORDER BY id",
    "SELECT * FROM empty_table",
    "SELECT * FROM sales.customers ORDER BY customer_id",
    "SELECT * FROM sales.orders ORDER BY order_id",
    "SELECT * FROM sales.order_totals ORDER BY 1",
    "SELECT * FROM analytics.\"default\".events ORDER BY event_id",
    "SELECT * FROM analytics.web.page_views ORDER BY url",
    "SELECT * FROM million_rows WHERE id < 3000 ORDER BY id",
]
OBJECT_TRANSPORT = "Workgroup=duckdb-bucket;ResultFetcher=Strova"
PAGED_TRANSPORT = "Workgroup=duckdb-bucket;ResultFetcher=GetQueryResults"
MIN_BLOCK = 10485760


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def count_rows(connection_string, sql):
    """[rows read, last first-column value]; every row's second column must be its padding."""
    import pyodbc
    count, last = 0, None
    with pyodbc.connect(connection_string, autocommit=True) as connection:
        cursor = connection.cursor().execute(sql)
        for row in cursor:
            assert row[1] == "abcdefghij" * 100, row
            count, last = count + 1, row[0]
    return [count, last]


# ---- tests ----------------------------------------------------------------------------------------------------

@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


def object_settings(service, extra=""):
    return f"{OBJECT_TRANSPORT};StrovaEndpointOverride={service.url};{extra}"


def object_reads(service):
    """(method, range) of every request the object store answered for a result object."""
    return [(entry["method"], entry["headers"].get("range"))
            for entry in service.requests()
            if entry.get("module") == "object-store" and entry["url"].startswith("/lumara-query-results/")]


@pytest.mark.parametrize("sql", SAMPLE_QUERIES)
def test_rows_equal_the_paged_results(odbc_sandbox, service, sql):
    from_object = odbc_sandbox.call(FETCH_FILE, "fetch", connection_string(service, object_settings(service)), sql)
    paged = odbc_sandbox.call(FETCH_FILE, "fetch", connection_string(service, PAGED_TRANSPORT), sql)
    assert from_object == paged
    methods = [method for method, _ in object_reads(service)]
    assert "HEAD" in methods and "GET" in methods


def test_a_result_of_several_blocks(odbc_sandbox, service):
    # About 25 MB of CSV: three blocks of the smallest block size.
    sql = "SELECT i, repeat('abcdefghij', 20) || i AS pad FROM range(110000) t(i) ORDER BY i"
    result = odbc_sandbox.call(FETCH_FILE, "fetch",
                               connection_string(service, object_settings(service, f"StrovaResultBlockSize={MIN_BLOCK}")),
                               sql)
    assert len(result["rows"]) == 110000
    assert all(row == [["int", i], ["str", "abcdefghij" * 20 + str(i)]] for i, row in enumerate(result["rows"]))
    ranges = [value for method, value in object_reads(service) if method == "GET"]
    assert len(ranges) >= 3
    assert ranges[0] == f"bytes=0-{MIN_BLOCK - 1}"


def test_a_large_block_is_read_as_four_parallel_ranges(odbc_sandbox, service):
    # About 105 MB of CSV in one block of 100,000,000 bytes or more, which the reader splits in four.
    sql = "SELECT i, repeat('abcdefghij', 100) AS pad FROM range(100000) t(i) ORDER BY i"
    settings = object_settings(service, "StrovaResultBlockSize=104857600;UseMultipleStrovaThreads=1")
    result = odbc_sandbox.call(THIS_FILE, "count_rows", connection_string(service, settings), sql)
    assert result == [100000, 99999]
    starts = sorted(int(value[len("bytes="):].split("-")[0])
                    for method, value in object_reads(service) if method == "GET")
    assert len([start for start in starts if start < 104857600]) == 4, starts
