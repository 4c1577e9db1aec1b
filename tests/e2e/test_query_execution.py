"""Queries run through pyodbc and unixODBC against the local Lumara service: column types and NULLs, empty and
multi-page results, parameters, row counts, failures, cancel and time-out, and the rows of every result transport
each engine offers."""

import pytest

from conftest import DRIVER_NAME

THIS_FILE = __file__
LONG_QUERY = "SELECT count(*) FROM range(1000000000) a, range(1000000000) b WHERE a.range + b.range = -1"

# Work group and ResultFetcher of each transport an engine offers for results the service keeps.
TRANSPORTS = {
    "trino/GetQueryResults": "Workgroup=trino;ResultFetcher=GetQueryResults",
    "trino/GetQueryResultsStream": "Workgroup=trino;ResultFetcher=GetQueryResultsStream",
    "trino/auto": "Workgroup=trino",
    "duckdb/GetQueryResults": "Workgroup=duckdb;ResultFetcher=GetQueryResults",
    "duckdb/GetQueryResultStream": "Workgroup=duckdb;ResultFetcher=GetQueryResultStream",
}


def connection_string(local_service, settings=""):
    """The connection string that reaches the local service, with `settings` ("Key=value;...") replacing the
    defaults they name: the driver keeps the first of repeated keys."""
    values = {"DRIVER": "{" + DRIVER_NAME + "}", "Workgroup": "primary", **local_service.connection_values(),
              "StreamingEndpointOverride": local_service.url}
    values.update(item.split("=", 1) for item in settings.split(";") if item)
    return ";".join(f"{key}={value}" for key, value in values.items())


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def plain(value):
    """A Python value as JSON can carry it, with its type name."""
    import datetime
    import decimal
    if value is None:
        return None
    if isinstance(value, (bytes, bytearray)):
        return ["bytes", value.hex()]
    if isinstance(value, (datetime.date, datetime.time, datetime.datetime, decimal.Decimal)):
        return [type(value).__name__, str(value)]
    return [type(value).__name__, value]


def fetch(connection_string, sql, *parameters):
    import pyodbc
    with pyodbc.connect(connection_string, autocommit=True) as connection:
        cursor = connection.cursor()
        cursor.execute(sql, *parameters)
        if cursor.description is None:
            return {"rowcount": cursor.rowcount, "rows": None}
        return {"columns": [column[0] for column in cursor.description],
                "rows": [[plain(value) for value in row] for row in cursor.fetchall()],
                "rowcount": cursor.rowcount}


def statements(connection_string, texts):
    import pyodbc
    counts = []
    with pyodbc.connect(connection_string, autocommit=True) as connection:
        cursor = connection.cursor()
        for text in texts:
            cursor.execute(text)
            counts.append(cursor.rowcount)
    return counts


def failure(connection_string, sql):
    """[SQLSTATE, message] of the first error on the way from connecting to the last row, or None."""
    import pyodbc
    try:
        with pyodbc.connect(connection_string, autocommit=True) as connection:
            connection.cursor().execute(sql).fetchall()
    except pyodbc.Error as error:
        return [error.args[0], error.args[1]]
    return None


def interval_as_binary(connection_string, sql):
    """The first column of each row read into a binary buffer (pyodbc reads a type that has an output converter
    as SQL_C_BINARY), or [SQLSTATE] of the refusal."""
    import pyodbc
    with pyodbc.connect(connection_string, autocommit=True) as connection:
        connection.add_output_converter(pyodbc.SQL_INTERVAL_DAY_TO_SECOND, lambda raw: raw)
        try:
            return [row[0].hex() for row in connection.cursor().execute(sql).fetchall()]
        except pyodbc.Error as error:
            return [error.args[0]]


def timed_execute(cursor, sql):
    """[SQLSTATE of the failure or None, seconds the execute took]."""
    import time
    import pyodbc
    started = time.monotonic()
    try:
        cursor.execute(sql)
        outcome = None
    except pyodbc.Error as error:
        outcome = error.args[0]
    return [outcome, time.monotonic() - started]


def cancelled_from_another_thread(connection_string, sql):
    import threading
    import pyodbc
    with pyodbc.connect(connection_string, autocommit=True) as connection:
        cursor = connection.cursor()
        timer = threading.Timer(0.5, cursor.cancel)
        timer.start()
        outcome, elapsed = timed_execute(cursor, sql)
        timer.join()
        # The statement serves the next query after the cancel.
        after = cursor.execute("SELECT 42").fetchone()[0]
    return [outcome, elapsed, after]


def timed_out(connection_string, sql, seconds):
    """The query time-out as pyodbc sets it: the connection's timeout becomes each statement's query time-out."""
    import pyodbc
    with pyodbc.connect(connection_string, autocommit=True) as connection:
        connection.timeout = seconds
        return timed_execute(connection.cursor(), sql)


# ---- tests ----------------------------------------------------------------------------------------------------

@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


# Each column of the sample table with the Python value of its first two rows (the third row is all NULL).
# Engine-specific answers are keyed by work group. Intervals are left out: pyodbc reads no interval type.
COLUMN_VALUES = [
    ("tiny_col", ["int", -128], ["int", 127]),
    ("small_col", ["int", -32768], ["int", 32767]),
    ("int_col", ["int", -2147483648], ["int", 2147483647]),
    ("big_col", ["int", -9223372036854775808], ["int", 9223372036854775807]),
    ("huge_col", ["Decimal", "-170141183460469231731687303715884105727"],
     ["Decimal", "170141183460469231731687303715884105727"]),
    ("utiny_col", ["int", 0], ["int", 255]),
    ("usmall_col", ["int", 0], ["int", 65535]),
    ("uint_col", ["int", 0], ["int", 4294967295]),
    ("ubig_col", ["Decimal", "0"], ["Decimal", "18446744073709551615"]),
    ("decimal_col", ["Decimal", "-12345678901234.5678"], ["Decimal", "12345678901234.5678"]),
    ("wide_decimal_col", ["Decimal", "-1234567890123456789012345678.0123456789"],
     ["Decimal", "1234567890123456789012345678.0123456789"]),
    ("double_col", ["float", -1.5e300], ["float", 2.718281828459045]),
    ("real_col", ["float", -3.25], ["float", 3.25]),
    ("varchar_col", ["str", "plain text"], ["str", "Müller says \"hi\" & 'bye'"]),
    ("bool_col", ["bool", False], ["bool", True]),
    ("date_col", ["date", "0001-01-01"], ["date", "2024-02-29"]),
    ("time_col", ["time", "00:00:00"],
     {"duckdb": ["time", "23:59:59.123456"], "trino": ["time", "23:59:59.123000"]}),
    ("timestamp_col", ["datetime", "1970-01-01 00:00:00"], ["datetime", "2024-02-29 12:34:56.789000"]),
    ("timestamptz_col", {"duckdb": ["datetime", "1970-01-01 00:00:00"], "trino": ["str", "1970-01-01 00:00:00.000 UTC"]},
     {"duckdb": ["datetime", "2024-02-29 12:34:56.789000"], "trino": ["str", "2024-02-29 12:34:56.789 UTC"]}),
    ("blob_col", ["bytes", "00ff"], ["bytes", "6279746573"]),
    ("uuid_col", ["str", "00000000-0000-0000-0000-000000000000"], ["str", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"]),
    ("list_col", ["str", "[]"], ["str", "[1, NULL, 3]"]),
    ("struct_col", ["str", "{'name': 'zero', 'score': 0}"], ["str", "{'name': 'two', 'score': 2.5}"]),
    ("map_col", ["str", "{}"], ["str", "{'a': 1, 'b': 2}"]),
]


@pytest.mark.parametrize("workgroup", ["duckdb", "trino"])
def test_every_column_type_reads_as_its_python_value(odbc_sandbox, service, workgroup):
    names = [name for name, _, _ in COLUMN_VALUES]
    result = odbc_sandbox.call(THIS_FILE, "fetch", connection_string(service, "Workgroup=" + workgroup),
                               f"SELECT id, {', '.join(names)} FROM all_types ORDER BY id")
    assert result["columns"] == ["id"] + names
    first, second, nulls = result["rows"]
    for index, (name, first_value, second_value) in enumerate(COLUMN_VALUES, start=1):
        expected = [value[workgroup] if isinstance(value, dict) else value for value in (first_value, second_value)]
        assert [first[index], second[index]] == expected, name
    assert nulls == [["int", 3]] + [None] * len(names)


def test_interval_read_as_binary_gives_its_structure_or_refuses_the_conversion(odbc_sandbox, service):
    import struct
    settings = connection_string(service, "Workgroup=trino")
    [raw] = odbc_sandbox.call(THIS_FILE, "interval_as_binary", settings,
                              "SELECT interval_col FROM all_types WHERE id = 2")
    # SQL_INTERVAL_STRUCT: type 10 (day to second), sign 0, then day, hour, minute, second and fraction.
    assert struct.unpack("<ih2x5I", bytes.fromhex(raw)) == (10, 0, 1, 2, 3, 4, 0)
    # A year-month text in a day-to-second column has no such structure: the conversion is not supported.
    assert odbc_sandbox.call(THIS_FILE, "interval_as_binary", settings,
                             "SELECT interval_col FROM all_types WHERE id = 1") == ["07006"]


def test_empty_result_has_columns_and_no_rows(odbc_sandbox, service):
    result = odbc_sandbox.call(THIS_FILE, "fetch", connection_string(service), "SELECT * FROM empty_table")
    assert result["columns"] == ["id", "label"]
    assert result["rows"] == []


@pytest.mark.parametrize("transport", ["trino/GetQueryResults", "trino/GetQueryResultsStream",
                                       "duckdb/GetQueryResults", "duckdb/GetQueryResultStream"])
def test_result_larger_than_one_page(odbc_sandbox, service, transport):
    settings = TRANSPORTS[transport] + ";RowsToFetchPerBlock=700"
    result = odbc_sandbox.call(THIS_FILE, "fetch", connection_string(service, settings),
                               "SELECT id FROM million_rows WHERE id < 2500 ORDER BY id")
    assert [row[0][1] for row in result["rows"]] == list(range(2500))


def test_every_transport_gives_identical_rows(odbc_sandbox, service):
    sql = ("SELECT p.id, p.name, p.birth_date, p.height_m, o.total FROM people p "
           "LEFT JOIN (SELECT 1 AS id, 115.0 AS total) o USING (id) ORDER BY p.id")
    rows = {transport: odbc_sandbox.call(THIS_FILE, "fetch", connection_string(service, settings), sql)["rows"]
            for transport, settings in TRANSPORTS.items()}
    reference = rows.pop("duckdb/GetQueryResults")
    assert reference[3][1] == ["str", "Zoë"]
    for transport, transport_rows in rows.items():
        assert transport_rows == reference, transport


@pytest.mark.parametrize("workgroup, stream_url", [("duckdb", "/result-stream"), ("trino", "QueryExecutionId=")])
@pytest.mark.parametrize("spelling", ["GetQueryResultsStream", "GetQueryResultStream"])
def test_either_spelling_of_the_result_stream_reads_the_work_groups_stream(odbc_sandbox, service, workgroup,
                                                                          stream_url, spelling):
    # One connection string serves every work group: the engine decides which of its streams that is.
    before = len(service.requests())
    result = odbc_sandbox.call(THIS_FILE, "fetch",
                               connection_string(service, f"Workgroup={workgroup};ResultFetcher={spelling}"),
                               "SELECT id FROM million_rows WHERE id < 3 ORDER BY id")
    assert [row[0][1] for row in result["rows"]] == [0, 1, 2]
    streamed = [entry for entry in service.requests()[before:]
                if entry["method"] == "GET" and stream_url in entry["url"]]
    assert streamed, f"{spelling} on {workgroup} did not read the stream"


@pytest.mark.parametrize("transport, fault", [
    ("trino/GetQueryResultsStream", {"module": "results-stream"}),
    ("trino/GetQueryResults", {"target": "VelarinLumara.GetQueryResults"}),
])
def test_an_answer_cut_short_is_a_lost_connection_not_fewer_rows(odbc_sandbox, service, transport, fault):
    # The first answer carrying rows ends part-way through, on a row or in the middle of one.
    service.add_faults({**fault, "cutAfterBytes": 5000, "times": 0})
    state, message = odbc_sandbox.call(THIS_FILE, "failure", connection_string(service, TRANSPORTS[transport]),
                                       "SELECT id, label FROM million_rows WHERE id < 3000 ORDER BY id")
    assert state == "08S01", message


# The results stream's answer ends at a row boundary, after its metadata line and 247 of its 3,000 rows: with its
# chunks cut off, or, framed by nothing but the connection's close, with that close made without the TLS closure
# alert. Either is a cut; only a close the peer announced ends such an answer whole.
@pytest.mark.parametrize("fault, whole", [
    pytest.param({"cutAfterLines": 248}, False, id="chunked-cut"),
    pytest.param({"untilClose": True, "cutAfterLines": 248}, False, id="until-close-cut"),
    pytest.param({"untilClose": True}, True, id="until-close-whole"),
])
def test_a_results_stream_ended_at_a_row_boundary_is_whole_only_when_announced(odbc_sandbox, service, fault, whole):
    service.add_faults({"module": "results-stream", **fault, "times": 0})
    settings = connection_string(service, TRANSPORTS["trino/GetQueryResultsStream"])
    sql = "SELECT id, label FROM million_rows WHERE id < 3000 ORDER BY id"
    if whole:
        assert [row[0][1] for row in odbc_sandbox.call(THIS_FILE, "fetch", settings, sql)["rows"]] == list(range(3000))
        return
    outcome = odbc_sandbox.call(THIS_FILE, "failure", settings, sql)
    assert outcome is not None, "the cut answer was read as the whole result"
    state, message = outcome
    assert state == "08S01", message
    assert "the results stream broke off while a response was read (" in message, message
    assert message.endswith(" rows received); the result is incomplete (0) (SQLFetch)"), message


@pytest.mark.parametrize("workgroup", ["duckdb", "trino"])
def test_parameters_travel_as_literals(odbc_sandbox, service, workgroup):
    hostile = "x'); DROP TABLE people; --"
    result = odbc_sandbox.call(THIS_FILE, "fetch", connection_string(service, "Workgroup=" + workgroup),
                               "SELECT ? AS quoted, ? AS accented, ? AS number, ? AS hostile, "
                               "(SELECT count(*) FROM people) AS people",
                               "O'Brien", "Müller", 42, hostile)
    assert result["rows"] == [[["str", "O'Brien"], ["str", "Müller"], ["int", 42], ["str", hostile], ["int", 4]]]


def test_row_counts_of_statements_without_result_set(odbc_sandbox, service):
    counts = odbc_sandbox.call(THIS_FILE, "statements", connection_string(service), [
        "CREATE TABLE e2e_numbers AS SELECT range AS n FROM range(5)",
        "INSERT INTO e2e_numbers VALUES (10), (11)",
        "DELETE FROM e2e_numbers WHERE n < 3",
        "DROP TABLE e2e_numbers",
    ])
    assert counts[:3] == [5, 2, 3]
    assert counts[3] in (0, -1)


@pytest.mark.parametrize("sql, state, text", [
    ("SELECT * FROM no_such_table", "42S02", "ErrorType: 1500"),
    ("SELECT no_such_column FROM million_rows", "42S22", "ErrorType: 1501"),
    ("SELECT no_such_function(1)", "42000", "ErrorType: 1500"),
    ("SELECT CAST('x' AS INTEGER)", "HY000", "ErrorType: 1000"),
])
def test_failed_query_reports_the_service_error(odbc_sandbox, service, sql, state, text):
    sql_state, message = odbc_sandbox.call(THIS_FILE, "failure", connection_string(service), sql)
    assert sql_state == state
    assert "[VelarinLumara][LumaraClientError]: " in message and text in message


def test_cancel_from_another_thread_stops_the_query(odbc_sandbox, service):
    state, elapsed, after = odbc_sandbox.call(THIS_FILE, "cancelled_from_another_thread",
                                              connection_string(service), LONG_QUERY)
    assert state == "HY008"
    assert elapsed < 5
    assert after == 42
    stopped = [r for r in service.requests() if (r.get("target") or "").endswith("StopQueryExecution")]
    assert stopped, "the service was asked to stop the execution"


def test_query_timeout_stops_the_query(odbc_sandbox, service):
    state, elapsed = odbc_sandbox.call(THIS_FILE, "timed_out", connection_string(service), LONG_QUERY, 1)
    assert state == "HYT00"
    assert 0.9 < elapsed < 5
    stopped = [r for r in service.requests() if (r.get("target") or "").endswith("StopQueryExecution")]
    assert stopped, "the service was asked to stop the execution"
