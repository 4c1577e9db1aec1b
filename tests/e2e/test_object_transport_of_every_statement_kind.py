"""Results of every kind of statement read from the result objects of both engines' object-storage work groups
(CSV objects with a header row for queries, tab-delimited text objects without one for utility statements),
through pyodbc against the local service: the same rows as the paged results of the same work group."""

import pytest

from test_query_execution import COLUMN_VALUES, THIS_FILE as QUERY_FILE, connection_string

STATEMENTS = [
    # Intervals left out: pyodbc reads no interval type.
    f"SELECT id, {', '.join(name for name, _, _ in COLUMN_VALUES)} FROM all_types ORDER BY id",
    "SELECT * FROM empty_table",
    "SHOW TABLES",
    "DESCRIBE people",
]


@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


@pytest.mark.parametrize("workgroup", ["duckdb-bucket", "trino-bucket"])
@pytest.mark.parametrize("sql", STATEMENTS)
def test_rows_from_the_result_object_equal_the_paged_rows(odbc_sandbox, service, workgroup, sql):
    object_settings = f"Workgroup={workgroup};ResultFetcher=Strova;StrovaEndpointOverride={service.url}"
    from_object = odbc_sandbox.call(QUERY_FILE, "fetch", connection_string(service, object_settings), sql)
    paged = odbc_sandbox.call(QUERY_FILE, "fetch",
                              connection_string(service, f"Workgroup={workgroup};ResultFetcher=GetQueryResults"), sql)
    assert from_object == paged
    assert paged["rows"] or sql.endswith("empty_table")
    objects = [r["url"] for r in service.requests()
               if r.get("module") == "object-store" and r["method"] == "GET" and "/lumara-query-results/" in r["url"]]
    assert objects, "the rows came from the result object"
