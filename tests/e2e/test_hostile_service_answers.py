"""What the driver does when the service, or something posing as it, answers in ways meant to hurt: redirects
that would carry a signed request, its security token or a credential body elsewhere or into clear text;
answers that say 200 but hold no result; pages that repeat their token; results that never come or trickle;
and cells that are not what their column says."""

import decimal
import socket
import threading

import pytest

from test_arrow_transport import THIS_FILE as ARROW_FILE
from test_query_execution import connection_string
from test_sign_in import ROLE, jwt, sign_in_values
from test_service_connect import connection_string as values_string

THIS_FILE = __file__
SESSION_TOKEN = "e2e-session-token-never-in-clear"


class PlainListener:
    """A plain-HTTP peer on 127.0.0.1 that keeps every byte it is sent and answers each request with an empty
    200, so a client that came would not wait."""

    def __init__(self):
        self.socket = socket.create_server(("127.0.0.1", 0))
        self.port = self.socket.getsockname()[1]
        self.received = bytearray()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            with connection:
                connection.settimeout(2)
                try:
                    while chunk := connection.recv(65536):
                        self.received += chunk
                        if b"\r\n\r\n" in chunk:
                            connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                            break
                except OSError:
                    pass

    def close(self):
        self.socket.close()


@pytest.fixture
def listener():
    peer = PlainListener()
    yield peer
    peer.close()


def connect_and_query(text):
    """None when a query ran, else the error's [SQLSTATE, message]."""
    import pyodbc
    try:
        with pyodbc.connect(text, autocommit=True) as connection:
            connection.cursor().execute("SELECT 1").fetchall()
    except pyodbc.Error as error:
        return list(error.args)
    return None


@pytest.mark.parametrize("status", [301, 307, 308])
def test_a_signed_request_is_not_redirected_to_plain_http(odbc_sandbox, service, listener, status):
    service.register_keys(service.access_key, service.secret_key, SESSION_TOKEN)
    target = f"http://127.0.0.1:{listener.port}/plain"
    service.add_faults({"target": "VelarinLumara.StartQueryExecution", "status": status,
                        "headers": {"location": target}, "times": 0})
    state, message = odbc_sandbox.call(THIS_FILE, "connect_and_query",
                                       connection_string(service, f"SessionToken={SESSION_TOKEN}"))
    assert "Refused to follow a redirect from https://127.0.0.1:" in message, message
    assert f"to {target}" in message
    assert listener.received == b""
    # Refused once: a refusal is not worth another attempt.
    starts = [entry for entry in service.requests() if entry["target"] == "VelarinLumara.StartQueryExecution"]
    assert len(starts) == 1, state


def test_a_web_identity_token_is_not_redirected_elsewhere(odbc_sandbox, service, listener):
    target = f"http://127.0.0.1:{listener.port}/token"
    service.add_faults({"module": "token", "status": 307, "headers": {"location": target}, "times": 0})
    token = jwt({"sub": "user-7", "iss": "https://idp.example", "exp": 4102444800})
    values = sign_in_values(service, AuthenticationType="JWT", web_identity_token=token, preferred_role=ROLE,
                            role_session_name="odbc-user-7")
    error = odbc_sandbox.call(THIS_FILE, "connect_and_query", values_string(values))
    assert error is not None and "Refused to follow a redirect" in error[1], error
    assert listener.received == b""


# ---- broken answers that say 200 ----------------------------------------------------------------------------

PAGED = "Workgroup=trino;ResultFetcher=GetQueryResults"
STREAMED = "Workgroup=trino;ResultFetcher=GetQueryResultsStream"
OBJECTS = "Workgroup=duckdb-bucket;ResultFetcher=Strova"


def columns_or_error(connection_string, sql):
    """{"columns": [...], "rows": n} when the statement gave a result set, {"columns": None} when it gave none,
    or {"error": [SQLSTATE, message]}."""
    import pyodbc
    try:
        with pyodbc.connect(connection_string, autocommit=True) as connection:
            cursor = connection.cursor().execute(sql)
            if cursor.description is None:
                return {"columns": None}
            return {"columns": [column[0] for column in cursor.description], "rows": len(cursor.fetchall())}
    except pyodbc.Error as error:
        return {"error": list(error.args)}


BROKEN_PAGES = {
    "empty body": "",
    "empty object": "{}",
    "rows without metadata": '{"ResultSet": {"Rows": [{"Data": [{"VarCharValue": "a"}]}]}, "UpdateCount": 0}',
    "no columns": '{"ResultSet": {"Rows": [], "ResultSetMetadata": {"ColumnInfo": []}}, "UpdateCount": 0}',
}


@pytest.mark.parametrize("body", BROKEN_PAGES.values(), ids=BROKEN_PAGES.keys())
def test_a_broken_result_page_is_an_error_not_an_empty_success(odbc_sandbox, service, body):
    service.add_faults({"target": "VelarinLumara.GetQueryResults", "status": 200, "body": body,
                        "headers": {"content-type": "application/x-vlr-json-1.1"}, "times": 0})
    outcome = odbc_sandbox.call(THIS_FILE, "columns_or_error", connection_string(service, PAGED), "SELECT 1 AS a")
    assert "error" in outcome, outcome


@pytest.mark.parametrize("body", ["", "this is not JSON\n1\n"], ids=["empty", "first line not JSON"])
def test_a_broken_results_stream_is_an_error_not_an_empty_success(odbc_sandbox, service, body):
    service.add_faults({"module": "results-stream", "status": 200, "body": body, "times": 0})
    outcome = odbc_sandbox.call(THIS_FILE, "columns_or_error", connection_string(service, STREAMED), "SELECT 1 AS a")
    assert "error" in outcome, outcome


def test_an_empty_csv_result_object_is_an_error_not_an_empty_success(odbc_sandbox, service):
    service.add_faults({"module": "object-store", "path": "/lumara-query-results/", "status": 200, "body": "",
                        "times": 0})
    outcome = odbc_sandbox.call(THIS_FILE, "columns_or_error",
                                connection_string(service, f"{OBJECTS};StrovaEndpointOverride={service.url}"),
                                "SELECT 1 AS a")
    assert "error" in outcome, outcome


LOOPING_PAGE = ('{"ResultSet": {"Rows": [{"Data": [{"VarCharValue": "a"}]}, {"Data": [{"VarCharValue": "1"}]}], '
                '"ResultSetMetadata": {"ColumnInfo": [{"Name": "a", "Label": "a", "Type": "integer", "Precision": 10, '
                '"Scale": 0, "Nullable": "UNKNOWN", "CaseSensitive": false}]}}, "UpdateCount": 0, "NextToken": "LOOP"}')


def test_a_page_token_seen_before_ends_the_result_with_an_error(odbc_sandbox, service):
    service.add_faults({"target": "VelarinLumara.GetQueryResults", "status": 200, "body": LOOPING_PAGE,
                        "headers": {"content-type": "application/x-vlr-json-1.1"}, "times": 0})
    outcome = odbc_sandbox.call(THIS_FILE, "columns_or_error", connection_string(service, PAGED), "SELECT 1 AS a")
    assert "error" in outcome and "LOOP" in outcome["error"][1], outcome


# Where each row-by-row transport waits for its results, and the switch that holds them: no answer at all
# (the request time-out, three attempts of it, is far longer than the query time-out), or an answer trickled
# in a byte at a time, so that no single read ever waits long.
RESULT_WAITS = {
    "pages": (PAGED, {"target": "VelarinLumara.GetQueryResults"}),
    "results stream": (STREAMED, {"module": "results-stream"}),
    "csv objects": (OBJECTS + ";StrovaEndpointOverride={url}",
                    {"module": "object-store", "path": "/lumara-query-results/"}),
}
HELD_RESULTS = {"never come": {"delayMs": 60000}, "trickle": {"trickleMs": 500, "trickleBytes": 1}}


@pytest.mark.parametrize("hold", HELD_RESULTS.values(), ids=HELD_RESULTS.keys())
@pytest.mark.parametrize("settings, switch", RESULT_WAITS.values(), ids=RESULT_WAITS.keys())
def test_the_query_time_out_bounds_the_wait_for_results(odbc_sandbox, service, settings, switch, hold):
    service.add_faults({**switch, **hold, "times": 0})
    outcome = odbc_sandbox.call(THIS_FILE, "columns_or_error",
                                connection_string(service, settings.format(url=service.url) +
                                                  ";QueryTimeout=3;RequestTimeout=10000"),
                                "SELECT 1 AS a")
    assert outcome.get("error", [None])[0] == "HYT00", outcome


# ---- cells read as what they are ----------------------------------------------------------------------------

def rows_or_error(connection_string, sql, *parameters):
    """{"rows": [[str(value) or None, ...], ...]}, {"error": [SQLSTATE, message]}, or {"unreadable": text} when
    pyodbc could not read a cell's text as its type."""
    import decimal
    import pyodbc
    try:
        with pyodbc.connect(connection_string, autocommit=True) as connection:
            rows = connection.cursor().execute(sql, *parameters).fetchall()
            return {"rows": [[None if value is None else str(value) for value in row] for row in rows]}
    except pyodbc.Error as error:
        return {"error": list(error.args)}
    except decimal.InvalidOperation as error:
        return {"unreadable": repr(error)}


def page_of(columns, *rows):
    """A GetQueryResults answer whose columns are (name, type) and whose first row holds the column labels."""
    info = [{"Name": name, "Label": name, "Type": kind, "Precision": 10, "Scale": 0, "Nullable": "UNKNOWN",
             "CaseSensitive": False} for name, kind in columns]
    cells = [[{"VarCharValue": name} for name, _ in columns]] + [[{"VarCharValue": cell} for cell in row]
                                                                  for row in rows]
    import json
    return json.dumps({"ResultSet": {"Rows": [{"Data": row} for row in cells],
                                     "ResultSetMetadata": {"ColumnInfo": info}}, "UpdateCount": 0})


DECIMAL_TRANSPORTS = {
    "arrow stream": "Workgroup=duckdb;ResultFetcher=GetQueryResultStream",
    "pages": "Workgroup=duckdb;ResultFetcher=GetQueryResults",
    "results stream": STREAMED,
    "trino pages": "Workgroup=trino;ResultFetcher=GetQueryResults",
    "csv objects": OBJECTS + ";StrovaEndpointOverride={url}",
}


@pytest.mark.parametrize("settings", DECIMAL_TRANSPORTS.values(), ids=DECIMAL_TRANSPORTS.keys())
def test_decimal_text_is_fixed_notation_with_the_columns_scale(odbc_sandbox, service, settings):
    settings = settings.format(url=service.url)
    sql = "SELECT CAST(0 AS DECIMAL(11,10)) AS zero, CAST(0.0000001 AS DECIMAL(11,10)) AS small"
    expected = ["0.0000000000", "0.0000001000"]
    # As SQL_C_CHAR and SQL_C_WCHAR, read with SQLGetData and bound: each is a path of its own.
    for wide in (False, True):
        for bound in (False, True):
            outcome = odbc_sandbox.call(ARROW_FILE, "text_cells", connection_string(service, settings), sql, wide,
                                        bound)
            assert outcome["rows"] == [expected], (wide, bound, outcome)
    # pyodbc reads the text as a Decimal (whose str keeps the digits and the scale, in its own notation).
    outcome = odbc_sandbox.call(THIS_FILE, "rows_or_error", connection_string(service, settings), sql)
    assert outcome == {"rows": [[str(decimal.Decimal(text)) for text in expected]]}, outcome


def test_an_integer_cell_with_junk_after_its_digits_is_refused(odbc_sandbox, service):
    service.add_faults({"target": "VelarinLumara.GetQueryResults", "status": 200,
                        "body": page_of([("n", "integer")], ["12abc"]),
                        "headers": {"content-type": "application/x-vlr-json-1.1"}, "times": 0})
    outcome = odbc_sandbox.call(THIS_FILE, "rows_or_error", connection_string(service, PAGED), "SELECT 1 AS n")
    assert outcome.get("error", [None])[0] == "22018", outcome


def test_a_cell_holding_a_tab_is_not_split_into_columns(odbc_sandbox, service):
    service.add_faults({"target": "VelarinLumara.GetQueryResults", "status": 200,
                        "body": page_of([("a", "varchar"), ("b", "varchar")], ["7\tinjected"]),
                        "headers": {"content-type": "application/x-vlr-json-1.1"}, "times": 0})
    outcome = odbc_sandbox.call(THIS_FILE, "rows_or_error", connection_string(service, PAGED), "SELECT 'a', 'b'")
    assert "error" in outcome and "Single column" not in outcome["error"][1], outcome


# DuckDB has no OVERLAY: INSERT is written with its string and start arguments twice, and the markers among
# them must still meet the values in the order the application bound them.
def test_the_insert_function_keeps_its_parameter_markers_in_order(odbc_sandbox, service):
    outcome = odbc_sandbox.call(THIS_FILE, "rows_or_error", connection_string(service, "Workgroup=duckdb"),
                                "SELECT {fn INSERT(?, 2, 1, ?)} AS r", "abc", "X")
    assert outcome == {"rows": [["aXc"]]}, outcome
