"""The local Lumara service itself, driven over HTTPS with requests signed here (hmac/hashlib): its
signature checks, the query lifecycle on DuckDB, paged results and the results stream, and its faults."""

import json
import time

import pytest

QUERY_HEADERS = {"content-type": "application/x-vlr-json-1.1", "x-vlr-api-version": "2017-05-18"}


def wait_for_end(service, execution_id, timeout=30.0):
    deadline = time.monotonic() + timeout
    while True:
        status, answer = service.call("GetQueryExecution", {"QueryExecutionId": execution_id})
        assert status == 200, answer
        state = answer["QueryExecution"]["Status"]["State"]
        if state in ("SUCCEEDED", "FAILED", "CANCELLED"):
            return answer["QueryExecution"]
        assert time.monotonic() < deadline, f"execution still {state}"
        time.sleep(0.02)


def run(service, sql, **extra):
    status, answer = service.call("StartQueryExecution", {"QueryString": sql, **extra})
    assert status == 200, answer
    return wait_for_end(service, answer["QueryExecutionId"])


def all_pages(service, execution_id, max_results):
    rows, token, pages = [], None, 0
    while True:
        request = {"QueryExecutionId": execution_id, "MaxResults": max_results}
        if token:
            request["NextToken"] = token
        status, page = service.call("GetQueryResults", request)
        assert status == 200, page
        pages += 1
        rows += [[cell.get("VarCharValue") for cell in row["Data"]] for row in page["ResultSet"]["Rows"]]
        token = page.get("NextToken")
        if not token:
            return rows, page, pages


@pytest.mark.parametrize("query", ["a=%2f", "x=a+b", "a&b", "b=2&a=3&a=1&c", "z=%7E&a=1/2"])
def test_query_strings_verify_as_sent(service, query):
    # Each query string is signed exactly as sent: no decoding, re-encoding or added "=" per piece.
    status, _, body = service.signed_request("POST", "/", query, b"{}", {"x-vlr-target": "Other.Echo"})
    assert status == 200, body
    verification = service.requests()[-1]["verification"]
    assert verification["ok"], verification


@pytest.mark.parametrize("case, change, expected", [
    ("wrong secret", {"secret_key": "not-the-secret"}, "InvalidSignatureException"),
    ("wrong service scope", {"service": "ledra"}, "InvalidSignatureException"),
])
def test_refused_signatures(service, case, change, expected):
    status, _, body = service.signed_request("POST", "/", "", b"{}", {**QUERY_HEADERS,
                                             "x-vlr-target": "VelarinLumara.GetWorkGroup"}, **change)
    assert status == 403, case
    assert json.loads(body)["__type"] == expected


def test_unknown_key_is_an_unrecognized_client(service):
    service.control("POST", "reset")
    status, answer = service.call("GetWorkGroup", {"WorkGroup": "primary"})
    assert status == 403
    assert answer["__type"] == "UnrecognizedClientException"


def test_query_lifecycle_and_paged_results(service):
    execution = run(service, "SELECT id, name, height_m FROM people ORDER BY id")
    assert execution["Status"]["State"] == "SUCCEEDED"
    assert (execution["StatementType"], execution["SubstatementType"]) == ("DML", "SELECT")
    assert execution["EngineVersion"]["EffectiveEngineVersion"] == "DuckDB"
    rows, last_page, pages = all_pages(service, execution["QueryExecutionId"], 2)
    # A header row of column names comes first; NULL cells carry no text.
    assert rows == [["id", "name", "height_m"], ["1", "Ada", "1.65"], ["2", "Grace", "1.70"], ["3", "Linus", None],
                    ["4", "Zoë", "1.58"]]
    assert pages == 3
    columns = last_page["ResultSet"]["ResultSetMetadata"]["ColumnInfo"]
    assert [(c["Name"], c["Type"], c["Precision"], c["Scale"]) for c in columns] == [
        ("id", "INTEGER", 10, 0), ("name", "VARCHAR", 2147483647, 0), ("height_m", "DECIMAL(4,2)", 4, 2)]


def test_trino_like_work_group_reports_its_engine_types_and_texts(service):
    execution = run(service, "SELECT blob_col, list_col, timestamp_col, timestamptz_col, interval_col "
                             "FROM all_types WHERE id = 2", WorkGroup="trino")
    rows, page, _ = all_pages(service, execution["QueryExecutionId"], 1000)
    assert execution["EngineVersion"]["EffectiveEngineVersion"] == "Lumara engine version 3"
    assert [c["Type"] for c in page["ResultSet"]["ResultSetMetadata"]["ColumnInfo"]] == [
        "varbinary", "array(integer)", "timestamp", "timestamp with time zone", "interval day to second"]
    assert rows[1] == ["62 79 74 65 73", "[1, NULL, 3]", "2024-02-29 12:34:56.789", "2024-02-29 12:34:56.789 UTC",
                       "1 02:03:04.000"]


@pytest.mark.parametrize("sql, statement_type, substatement, update_count", [
    ("CREATE TABLE scratch_numbers AS SELECT range AS n FROM range(5)", "DDL", "CREATE_TABLE_AS_SELECT", 5),
    ("INSERT INTO scratch_numbers VALUES (10), (11)", "DML", "INSERT", 2),
    ("DROP TABLE scratch_numbers", "DDL", "DROP_TABLE", 0),
])
def test_row_count_statements(service, sql, statement_type, substatement, update_count):
    execution = run(service, sql)
    assert execution["Status"]["State"] == "SUCCEEDED", execution["Status"]
    assert (execution["StatementType"], execution["SubstatementType"]) == (statement_type, substatement)
    status, page = service.call("GetQueryResults", {"QueryExecutionId": execution["QueryExecutionId"]})
    assert status == 200
    assert page["UpdateCount"] == update_count
    assert page["ResultSet"]["Rows"] == []


@pytest.mark.parametrize("sql, error_type", [
    ("SELEC 1", 1006),
    ("SELECT * FROM no_such_table", 1500),
    ("SELECT no_such_column FROM people", 1501),
    ("SELECT CAST('x' AS INTEGER)", 1000),
])
def test_failed_queries_report_the_engine_error(service, sql, error_type):
    status = run(service, sql)["Status"]
    assert status["State"] == "FAILED"
    assert status["LumaraError"]["ErrorType"] == error_type
    assert status["LumaraError"]["ErrorMessage"] == status["StateChangeReason"] != ""


def test_stop_interrupts_a_running_query(service):
    status, answer = service.call("StartQueryExecution", {
        "QueryString": "SELECT count(*) FROM range(1000000000) a, range(1000000000) b WHERE a.range + b.range = -1"})
    execution_id = answer["QueryExecutionId"]
    deadline = time.monotonic() + 10
    while service.call("GetQueryExecution", {"QueryExecutionId": execution_id})[1]["QueryExecution"]["Status"][
            "State"] != "RUNNING":
        assert time.monotonic() < deadline
        time.sleep(0.01)
    started = time.monotonic()
    assert service.call("StopQueryExecution", {"QueryExecutionId": execution_id})[0] == 200
    assert wait_for_end(service, execution_id, timeout=5)["Status"]["State"] == "CANCELLED"
    assert time.monotonic() - started < 5
    status, answer = service.call("GetQueryResults", {"QueryExecutionId": execution_id})
    assert (status, answer["__type"]) == (400, "InvalidRequestException")


def test_results_stream_pages_with_continuation_lines(service):
    execution = run(service, "SELECT id, name FROM people ORDER BY id")
    lines, token = [], None
    for _ in range(5):
        query = f"QueryExecutionId={execution['QueryExecutionId']}&MaxResults=3"
        if token:
            query += f"&NextToken={token}"
        status, headers, body = service.signed_request(
            "GET", "/", query, headers={"content-type": "application/json", "x-vlr-api-version": "2018-03-20"})
        assert status == 200, body
        assert headers["x-vlrn-lumara-update-count"] == "0"
        metadata, *rest = body.decode().split("\n")
        assert [c["name"] for c in json.loads(metadata)["columnInfo"]] == ["id", "name"]
        data = [json.loads(line)["data"] for line in rest if line.startswith("{")]
        lines += [[cell.get("varCharValue") for cell in row] for row in data]
        tail = [line for line in rest if line and not line.startswith("{")]
        token = tail[0] if tail else None
        if not token:
            break
    assert lines == [["id", "name"], ["1", "Ada"], ["2", "Grace"], ["3", "Linus"], ["4", "Zoë"]]


def test_execution_parameters_and_context(service):
    execution = run(service, "SELECT count(*) FROM orders WHERE customer_id = ? AND amount > ?",
                    ExecutionParameters=["1", "10.5"], QueryExecutionContext={"Database": "sales"})
    rows, _, _ = all_pages(service, execution["QueryExecutionId"], 10)
    assert rows[1] == ["2"]


@pytest.mark.parametrize("operation, payload, status, error", [
    ("GetWorkGroup", {"WorkGroup": "nope"}, 400, "InvalidRequestException"),
    ("StartQueryExecution", {"QueryString": "SELECT 1", "WorkGroup": "disabled"}, 400, "InvalidRequestException"),
    ("StartQueryExecution", {}, 400, "InvalidRequestException"),
    ("GetQueryExecution", {"QueryExecutionId": "missing"}, 400, "InvalidRequestException"),
    ("NoSuchOperation", {}, 400, "UnknownOperationException"),
])
def test_refused_requests(service, operation, payload, status, error):
    answer_status, answer = service.call(operation, payload)
    assert (answer_status, answer["__type"]) == (status, error)


def test_malformed_body_is_a_serialization_error(service):
    status, _, body = service.signed_request("POST", "/", "", b"{not json", {
        **QUERY_HEADERS, "x-vlr-target": "VelarinLumara.GetWorkGroup"})
    assert (status, json.loads(body)["__type"]) == (400, "SerializationException")


def test_work_groups_report_engine_and_result_storage(service):
    service.control("POST", "query/workgroups", {"name": "analysts", "engine": "Lumara engine version 3",
                                                 "outputLocation": "strova://bucket/prefix/"})
    status, answer = service.call("GetWorkGroup", {"WorkGroup": "analysts"})
    configuration = answer["WorkGroup"]["Configuration"]
    assert configuration["EngineVersion"]["EffectiveEngineVersion"] == "Lumara engine version 3"
    assert configuration["ResultConfiguration"]["OutputLocation"] == "strova://bucket/prefix/"
    assert "ManagedQueryResultsConfiguration" not in configuration
    status, answer = service.call("GetWorkGroup", {"WorkGroup": "primary"})
    assert answer["WorkGroup"]["Configuration"]["ManagedQueryResultsConfiguration"] == {"Enabled": True}


def test_catalog_operations_and_denial(service):
    status, answer = service.call("ListDataCatalogs", {})
    assert {c["CatalogName"] for c in answer["DataCatalogsSummary"]} >= {"ZuroDataCatalog", "analytics"}
    status, answer = service.call("ListDatabases", {"CatalogName": "ZuroDataCatalog"})
    assert [d["Name"] for d in answer["DatabaseList"]] == ["default", "sales"]
    status, answer = service.call("ListTableMetadata", {"CatalogName": "ZuroDataCatalog", "DatabaseName": "sales",
                                                        "Expression": "order.*"})
    assert [(t["Name"], t["TableType"], [c["Name"] for c in t["Columns"]]) for t in answer["TableMetadataList"]] == [
        ("order_totals", "VIRTUAL_VIEW", ["name", "total"]),
        ("orders", "EXTERNAL_TABLE", ["order_id", "customer_id", "amount", "ordered_at"])]
    status, answer = service.call("GetTableMetadata", {"CatalogName": "ZuroDataCatalog", "DatabaseName": "default",
                                                       "TableName": "all_types"})
    types = {c["Name"]: c["Type"] for c in answer["TableMetadata"]["Columns"]}
    assert (types["int_col"], types["list_col"], types["struct_col"], types["map_col"]) == (
        "int", "array<int>", "struct<name:string,score:double>", "map<string,int>")
    service.control("POST", "query/deny-catalog", {"catalog": "analytics"})
    status, answer = service.call("ListDatabases", {"CatalogName": "analytics"})
    assert (status, answer["__type"]) == (400, "AccessDeniedException")


@pytest.mark.parametrize("fault, check", [
    ({"throttle": True}, lambda status, body: status == 400 and json.loads(body)["__type"] == "ThrottlingException"),
    ({"status": 503, "body": {"__type": "ServiceUnavailableException"}}, lambda status, body: status == 503),
])
def test_fault_switches_answer_for_the_matching_target(service, fault, check):
    service.add_faults({"module": "query", "target": "VelarinLumara.GetWorkGroup", **fault})
    status, _, body = service.signed_request("POST", "/", "", b'{"WorkGroup":"primary"}', {
        **QUERY_HEADERS, "x-vlr-target": "VelarinLumara.GetWorkGroup"})
    assert check(status, body)
    # One use only: the next call is answered for real.
    assert service.call("GetWorkGroup", {"WorkGroup": "primary"})[0] == 200


def test_cut_connection_ends_the_body_early(service):
    import http.client

    service.add_faults({"target": "VelarinLumara.GetWorkGroup", "cutAfterBytes": 10})
    with pytest.raises(http.client.IncompleteRead):
        service.call("GetWorkGroup", {"WorkGroup": "primary"})


@pytest.mark.parametrize("work_group, sql, location_suffix, first_rows", [
    ("primary", "DESCRIBE people", None, [["column_name", "column_type", "null", "key", "default", "extra"]]),
    ("trino", "DESCRIBE people", None, [["id", "INTEGER", "NO", "PRI", None, None]]),
    # Text results kept as objects: no header row, and each row is one tab-separated cell.
    ("trino-bucket", "DESCRIBE people", ".txt", [["id\tINTEGER\tNO\tPRI\t\t"]]),
    ("duckdb-bucket", "SELECT name FROM people ORDER BY id", ".csv", [["name"], ["Ada"]]),
])
def test_header_rows_and_result_locations(service, work_group, sql, location_suffix, first_rows):
    execution = run(service, sql, WorkGroup=work_group)
    location = execution["ResultConfiguration"].get("OutputLocation")
    if location_suffix is None:
        assert location is None
    else:
        assert location.startswith("strova://lumara-query-results/") and location.endswith(location_suffix)
    rows, _, _ = all_pages(service, execution["QueryExecutionId"], 1000)
    assert rows[:len(first_rows)] == first_rows


def test_caller_output_location_applies_to_work_groups_without_managed_results(service):
    given = {"OutputLocation": "strova://caller-bucket/results"}
    bucket = run(service, "SELECT 1", WorkGroup="duckdb-bucket", ResultConfiguration=given)
    assert bucket["ResultConfiguration"]["OutputLocation"].startswith("strova://caller-bucket/results/")
    managed = run(service, "SELECT 1", ResultConfiguration=given)
    assert "OutputLocation" not in managed["ResultConfiguration"]


def test_result_reuse_and_repeated_request_tokens(service):
    reuse = {"ResultReuseByAgeConfiguration": {"Enabled": True, "MaxAgeInMinutes": 60}}
    first = run(service, "SELECT count(*) FROM people", ResultReuseConfiguration=reuse)
    second = run(service, "SELECT count(*) FROM people", ResultReuseConfiguration=reuse)
    assert not first["Statistics"]["ResultReuseInformation"]["ReusedPreviousResult"]
    assert second["Statistics"]["ResultReuseInformation"]["ReusedPreviousResult"]
    assert all_pages(service, second["QueryExecutionId"], 10)[0] == [["count_star()"], ["4"]]

    token = {"ClientRequestToken": "5F6A0C3E-1B2D-4C5E-8F90-A1B2C3D4E5F6"}
    ids = [service.call("StartQueryExecution", {"QueryString": "SELECT 1", **token})[1]["QueryExecutionId"]
           for _ in range(2)]
    assert ids[0] == ids[1]
    status, answer = service.call("StartQueryExecution", {"QueryString": "SELECT 2", **token})
    assert (status, answer["__type"]) == (400, "InvalidRequestException")


def test_catalog_listings_follow_statements_that_change_tables(service):
    def table_names():
        status, answer = service.call("ListTableMetadata", {"CatalogName": "ZuroDataCatalog", "DatabaseName": "sales"})
        assert status == 200, answer
        return {t["Name"] for t in answer["TableMetadataList"]}

    assert "returns" not in table_names()
    assert run(service, "CREATE TABLE sales.returns (order_id BIGINT)")["Status"]["State"] == "SUCCEEDED"
    assert "returns" in table_names()
    assert run(service, "DROP TABLE sales.returns")["Status"]["State"] == "SUCCEEDED"
    assert "returns" not in table_names()
