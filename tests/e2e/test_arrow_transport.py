"""The Arrow result stream as the driver's transport, through pyodbc against the local service: the rows of
every column type equal those of the paged results, whatever way the service writes the stream (dictionary
strings, ZSTD bodies, many small batches); a stream cut anywhere is read again with no row lost or repeated; a
corrupt stream ends in a clear diagnostic."""

import pytest

from test_query_execution import COLUMN_VALUES, THIS_FILE as QUERY_FILE, connection_string

ARROW = "Workgroup=duckdb;ResultFetcher=GetQueryResultStream"
PAGED = "Workgroup=duckdb;ResultFetcher=GetQueryResults"
ALL_TYPES = f"SELECT id, {', '.join(name for name, _, _ in COLUMN_VALUES)} FROM all_types ORDER BY id"
ROWS_QUERY = "SELECT id, id * 2 AS twice, 'row ' || id AS label FROM million_rows WHERE id < 3000 ORDER BY id"


@pytest.fixture
def service(local_service):
    local_service.reset()
    yield local_service
    local_service.reset()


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
