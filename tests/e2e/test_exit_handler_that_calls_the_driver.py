"""A program's own exit handler that calls the driver (exit_handler_calls.c): the main thread meets a failed connect
(nothing listens at the endpoint) and fetches a row of the local service into bound columns (wide text and a
decimal of 38 digits), registers the handler, and ends by exit() or by returning from main; the handler does the
same again. The C library's exit destroys the main thread's per-thread objects before it runs the handler, so the
handler's calls must reach none of them: they answer as the main thread's did, and the process ends with the
program's own status and no sanitizer report. Through the driver manager and calling the driver directly, as an
application linking the driver does."""

import subprocess
from pathlib import Path

import pytest
import sanitized_runs
from conftest import driver_library
from test_connect_failure_reasons import closed_port
from test_connect_failure_reasons import connection_string as unreachable_connection_string
from test_query_execution import connection_string

PROGRAM_SOURCE = Path(__file__).resolve().parent / "exit_handler_calls.c"
# Longer than a string keeps in itself, in both forms: the conversions hold them in buffers of their own.
TEXT = "Lumara über Zuro – ñandú, ἀρχή"
DIGITS = "9" * 38
QUERY = f"SELECT '{TEXT}' AS label, CAST('{DIGITS}' AS DECIMAL(38, 0)) AS amount"
# The numeric structure of 38 nines: precision 38, scale 0, positive, the magnitude little-endian.
NUMBER = "38/0/1/" + (10 ** 38 - 1).to_bytes(16, "little").hex()
CALLS = "connect -1 08001, row 0 0 0 0 " + TEXT + " " + NUMBER


@pytest.fixture(scope="module")
def program(tmp_path_factory):
    built = tmp_path_factory.mktemp("program") / "exit_handler_calls"
    subprocess.run(["gcc", "-o", str(built), str(PROGRAM_SOURCE), "-ldl"], check=True, timeout=120)
    return built


@pytest.mark.parametrize("library", ["libodbc.so.2", "driver"], ids=["through-the-driver-manager", "directly"])
@pytest.mark.parametrize("ending", ["exit", "return"])
def test_an_exit_handler_that_calls_the_driver_after_the_main_thread_did_ends_cleanly(odbc_sandbox, local_service,
                                                                                      program, tmp_path, library,
                                                                                      ending):
    target = str(driver_library()) if library == "driver" else library
    unreachable = unreachable_connection_string(EndpointOverride=f"https://127.0.0.1:{closed_port()}")
    reaching = connection_string(local_service, "Workgroup=duckdb;ResultFetcher=GetQueryResults")
    completed = subprocess.run([str(program), target, unreachable, reaching, QUERY, ending],
                               env=sanitized_runs.sanitized_environment(odbc_sandbox.environ(), tmp_path),
                               capture_output=True, text=True, timeout=120)
    sanitized_runs.assert_no_sanitizer_report(completed, tmp_path)
    assert (completed.returncode, completed.stdout) == (0, f"in main: {CALLS}\nat exit: {CALLS}\n"), \
        completed.stderr
