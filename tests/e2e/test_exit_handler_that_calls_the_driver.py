"""A program's own exit handler that calls the driver (exit_handler_calls.c): the main thread meets a failed connect
(nothing listens at the endpoint), registers the handler, and ends by exit() or by returning from main; the
handler meets another failed connect. The C library's exit destroys the main thread's per-thread objects before it
runs the handler, so the handler's connect must reach none of them: it fails as the first did, and the process ends
with the program's own status and no sanitizer report. Through the driver manager and calling the driver directly,
as an application linking the driver does."""

import subprocess
from pathlib import Path

import pytest
import sanitized_runs
from conftest import driver_library
from test_connect_failure_reasons import closed_port, connection_string

PROGRAM_SOURCE = Path(__file__).resolve().parent / "exit_handler_calls.c"


@pytest.fixture(scope="module")
def program(tmp_path_factory):
    built = tmp_path_factory.mktemp("program") / "exit_handler_calls"
    subprocess.run(["gcc", "-o", str(built), str(PROGRAM_SOURCE), "-ldl"], check=True, timeout=120)
    return built


@pytest.mark.parametrize("library", ["libodbc.so.2", "driver"], ids=["through-the-driver-manager", "directly"])
@pytest.mark.parametrize("ending", ["exit", "return"])
def test_an_exit_handler_meeting_a_failed_request_after_another_ends_cleanly(odbc_sandbox, program, tmp_path,
                                                                             library, ending):
    target = str(driver_library()) if library == "driver" else library
    text = connection_string(EndpointOverride=f"https://127.0.0.1:{closed_port()}")
    completed = subprocess.run([str(program), target, text, ending],
                               env=sanitized_runs.sanitized_environment(odbc_sandbox.environ(), tmp_path),
                               capture_output=True, text=True, timeout=120)
    sanitized_runs.assert_no_sanitizer_report(completed, tmp_path)
    assert (completed.returncode, completed.stdout) == (0, "in main: connect -1 08001\nat exit: connect -1 08001\n"), \
        completed.stderr
