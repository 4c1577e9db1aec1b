"""A handle freed on one thread while another thread's call on it still runs: the statement, SQLDisconnect (which
takes the connection's statements with it), the connection, or the explicit row descriptor the fetch writes its
rows by, while a fetch waits for the service, on every transport and rowset size; a Python program that closes
its connection while another thread fetches; and SQLDisconnect while another thread's connect on the same
connection waits for the service.

The free answers HY010 and frees nothing while the call runs; the call returns whole, with its own records alone
(also where it ends by its query time-out); the free, made again once the call has returned, goes through; and the
handle it took answers SQL_INVALID_HANDLE from then on. While the
free is made, the waiting fetch runs at the lowest priority on the process's one processor (free_during_a_fetch.c),
so that a free that waited for the fetch would run to its end before the fetch had returned: the fault shows every
time."""

import subprocess
from pathlib import Path

import pytest
import sanitized_runs
from conftest import PYTHON, driver_library
from test_query_execution import connection_string

PROGRAM_SOURCE = Path(__file__).resolve().parent / "free_during_a_fetch.c"
DRIVER_MANAGER = "libodbc.so.2"
ROWS_QUERY = "SELECT id, id * 2 AS twice, 'row ' || id AS label FROM million_rows WHERE id < 3000 ORDER BY id"
ROWS = 3000
# The service holds one answer back for this long once the fetch has rows to read: long enough for the free to
# reach the fetch that waits for it.
HELD_MS = 1500
HELD_PAGE = 700

# Per transport: its settings and what the service is told so that a fetch waits on it after its first rows.
TRANSPORTS = {
    "arrow": ("Workgroup=duckdb;ResultFetcher=GetQueryResultStream",
              {"arrow-stream/options": {"batchRows": 500, "stallAfterBytes": 30000, "stallMs": HELD_MS}}),
    "paged": (f"Workgroup=trino;ResultFetcher=GetQueryResults;RowsToFetchPerBlock={HELD_PAGE}",
              {"faults": {"faults": [{"target": "VelarinLumara.GetQueryResults", "times": 1},
                                     {"target": "VelarinLumara.GetQueryResults", "delayMs": HELD_MS, "times": 1}]}}),
    "json-lines": (f"Workgroup=trino;ResultFetcher=GetQueryResultsStream;RowsToFetchPerBlock={HELD_PAGE}",
                   {"faults": {"faults": [{"module": "results-stream", "times": 1},
                                          {"module": "results-stream", "delayMs": HELD_MS, "times": 1}]}}),
}

# A driver manager refuses to free a connected connection itself, and answers a descriptor free as done even where
# the driver refuses it: those frees go to the driver directly, as from an application that links the driver.
FREES = [("free-statement", DRIVER_MANAGER), ("disconnect", DRIVER_MANAGER), ("free-connection", "driver"),
         ("free-descriptor", "driver")]

CASES = [pytest.param(transport, rowset, what, library, id=f"{what}-{transport}-rowset-{rowset}")
         for what, library in FREES for transport in TRANSPORTS for rowset in (1, 2000)]


@pytest.fixture
def program(helper_programs):
    return helper_programs.build("gcc", PROGRAM_SOURCE, "free_during_a_fetch", "-lpthread", "-ldl")


def hold_an_answer(service, transport):
    for path, document in TRANSPORTS[transport][1].items():
        service.control("POST", path, document)


def free_during_a_fetch(odbc_sandbox, service, program, tmp_path, transport, rowset, what, library, *timeout):
    """Runs the program; the lines it printed."""
    hold_an_answer(service, transport)
    target = str(driver_library()) if library == "driver" else library
    completed = subprocess.run(
        [str(program), target, connection_string(service, TRANSPORTS[transport][0]), ROWS_QUERY, str(rowset), what,
         *timeout],
        env=sanitized_runs.sanitized_environment(odbc_sandbox.environ(), tmp_path),
        capture_output=True, text=True, timeout=120)
    sanitized_runs.assert_no_sanitizer_report(completed, tmp_path)
    assert completed.returncode == 0, completed.stdout + completed.stderr
    return completed.stdout.splitlines()


def refusal(what, library):
    # unixODBC passes on no record of a statement free that the driver refused; the driver's own is HY010.
    return "free -1 -" if (what, library) == ("free-statement", DRIVER_MANAGER) else "free -1 HY010"


def freed(what):
    return "freed descriptor -2" if what == "free-descriptor" else "freed statement -2"


@pytest.mark.parametrize("transport, rowset, what, library", CASES)
def test_a_free_during_a_fetch_is_refused_until_the_fetch_returns(odbc_sandbox, service, program, tmp_path,
                                                                     transport, rowset, what, library):
    lines = free_during_a_fetch(odbc_sandbox, service, program, tmp_path, transport, rowset, what, library)
    assert lines == [refusal(what, library), f"fetch 100 rows {ROWS} records -", "again 0", freed(what)]


# The fetch waits longer than its query time-out allows: it fails by the time-out, and its caller reads that
# alone, not the free refused meanwhile (pyodbc raises from the first record). A statement free goes to the driver
# directly too, whose refusal is not hidden by the driver manager.
TIMEOUT_CASES = [pytest.param(transport, what, library, id=f"{what}-{transport}-{library}")
                 for what, library in [*FREES, ("free-statement", "driver")] for transport in TRANSPORTS]


@pytest.mark.parametrize("transport, what, library", TIMEOUT_CASES)
def test_a_fetch_that_times_out_under_a_refused_free_reports_its_own_time_out(odbc_sandbox, service, program,
                                                                                tmp_path, transport, what, library):
    lines = free_during_a_fetch(odbc_sandbox, service, program, tmp_path, transport, 1, what, library, "1")
    assert len(lines) == 4, lines
    assert lines[0] == refusal(what, library)
    assert lines[1].startswith("fetch -1 rows ") and lines[1].endswith(" records HYT00"), lines
    assert lines[2:] == ["again 0", freed(what)]


# Python: the main thread closes the connection while the other thread's fetchone() waits for the service's next
# page, with the fetching thread at the lowest priority as above. pyodbc does not report the refused disconnect: the connection is closed to the program (its next use
# raises), the fetch returns its row, and the process ends cleanly.
PYTHON_PROGRAM = r"""
import os, sys, threading, time
import pyodbc

os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
cursor = pyodbc.connect(sys.argv[1], autocommit=True).cursor()
cursor.execute(sys.argv[2])
fetcher = {}
rows = []


def fetch():
    fetcher["id"] = threading.get_native_id()
    try:
        while (row := cursor.fetchone()) is not None:
            rows.append(row[0])
    except pyodbc.Error as error:
        fetcher["error"] = type(error).__name__


def waits_for_the_service(thread_id):
    # Sleeping in a call other than a lock's (the interpreter's own lock is a futex): the page request's poll.
    with open(f"/proc/self/task/{thread_id}/syscall") as calls:
        number = calls.read().split()[0]
    return number not in ("running", "202")


thread = threading.Thread(target=fetch)
thread.start()
while "id" not in fetcher or not waits_for_the_service(fetcher["id"]):
    if not thread.is_alive():
        sys.exit("the fetch ended before the close could meet it")
    time.sleep(0.001)
os.sched_setscheduler(fetcher["id"], os.SCHED_IDLE, os.sched_param(0))
cursor.connection.close()
try:
    os.sched_setscheduler(fetcher["id"], os.SCHED_OTHER, os.sched_param(0))
except PermissionError:
    pass
thread.join()
print(len(rows) < %d, rows == list(range(len(rows))), fetcher.get("error"))
""" % ROWS


def test_a_python_connection_closed_during_a_fetch_ends_cleanly(odbc_sandbox, service, tmp_path):
    hold_an_answer(service, "paged")
    completed = subprocess.run(
        [PYTHON, "-c", PYTHON_PROGRAM, connection_string(service, TRANSPORTS["paged"][0]), ROWS_QUERY],
        env=sanitized_runs.sanitized_environment(odbc_sandbox.environ(), tmp_path),
        capture_output=True, text=True, timeout=120)
    sanitized_runs.assert_no_sanitizer_report(completed, tmp_path)
    assert (completed.returncode, completed.stdout) == (0, "True True ProgrammingError\n"), completed.stderr


# A disconnect on the main thread while another thread's SQLDriverConnect on the same connection waits for the
# service's answer to its workgroup request, made once the parent has seen that request arrive. Prints the
# disconnect's answer with the record its thread reads, the connect's answer with the records its thread reads,
# whether the connection is still open to the connect's thread, and the disconnect's answer once the connect has
# returned.
DISCONNECT_DURING_A_CONNECT = r"""
import ctypes, sys, threading
sys.path.insert(0, sys.argv[1])
from odbc_ctypes import Odbc, SQL_HANDLE_DBC, SQL_ERROR

SQL_ATTR_CONNECTION_DEAD = 1209
odbc = Odbc(sys.argv[2])
dbc = odbc.alloc(SQL_HANDLE_DBC, odbc.environment())


def states():
    found, number = [], 1
    while (record := odbc.diag_rec(SQL_HANDLE_DBC, dbc, number))[0] in (0, 1):
        found.append(record[1])
        number += 1
    return " ".join(found) or "-"


connect = {}


def run_connect():
    connect["rc"] = odbc.driver_connect(dbc, sys.argv[3])
    connect["states"] = states()
    dead = ctypes.c_uint32(1)
    odbc.lib.SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, ctypes.byref(dead), 0, None)
    connect["open"] = dead.value == 0


thread = threading.Thread(target=run_connect)
thread.start()
print("connecting", flush=True)
sys.stdin.readline()
answer = odbc.lib.SQLDisconnect(dbc)
print("disconnect", answer, states() if answer == SQL_ERROR else "-", flush=True)
thread.join()
print("connect", connect["rc"], connect["states"], "open" if connect["open"] else "closed")
print("again", odbc.lib.SQLDisconnect(dbc))
"""


# A disconnect does not wait for a call on the connection itself, nor take the connection from under it: it
# answers HY010 at once, which its own thread reads; the connect goes on to its end, reports its own outcome,
# and leaves the connection open; once it has returned, the disconnect goes through. To the driver directly: a
# driver manager answers a disconnect of a connection it has not seen connected itself.
def test_a_disconnect_during_a_connect_is_refused_until_the_connect_returns(odbc_sandbox, service, tmp_path):
    service.add_faults({"target": "VelarinLumara.GetWorkGroup", "delayMs": HELD_MS, "times": 1})
    child = subprocess.Popen(
        [PYTHON, "-c", DISCONNECT_DURING_A_CONNECT, str(Path(__file__).resolve().parent), str(driver_library()),
         connection_string(service)],
        env=sanitized_runs.sanitized_environment(odbc_sandbox.environ(), tmp_path),
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "connecting\n"
        while not any(entry.get("target") == "VelarinLumara.GetWorkGroup" for entry in service.requests()):
            assert child.poll() is None, child.stderr.read()
        child.stdin.write("go\n")
        child.stdin.flush()
        output, errors = child.communicate(timeout=120)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    completed = subprocess.CompletedProcess(child.args, child.returncode, output, errors)
    sanitized_runs.assert_no_sanitizer_report(completed, tmp_path)
    assert child.returncode == 0, errors
    assert output.splitlines() == ["disconnect -1 HY010", "connect 0 - open", "again 0"], errors
