"""The README's way to end a long query from a Python program holds: its program, run as printed against the
local service, is still waiting on its long query after 20 seconds, and Ctrl-C (SIGINT) then ends it at once
with HY008 and stops the query at the service. The text names both ways a program has, cursor.cancel() from
another thread and QueryTimeout, and says why a program a shell script starts in the background ignores Ctrl-C.

The program is started as from a terminal, with SIGINT at its default, whatever the test runner's own
disposition: a runner started in the background by a script ignores SIGINT, and would pass that on."""

import re
import signal
import subprocess
import time
from pathlib import Path

from conftest import PYTHON
from test_query_execution import connection_string

README = Path(__file__).resolve().parents[2] / "README.md"
# Long enough that a query answering within it is no long query to try Ctrl-C on.
STILL_RUNNING_AFTER_SECONDS = 20


def readme_program() -> str:
    text = README.read_text()
    match = re.search(r"To let\s+Ctrl-C end a long query.*?```python\n(.*?)```", text, re.S)
    assert match, "the README shows no program that ends a long query on Ctrl-C"
    return match.group(1)


def as_from_a_terminal():
    """Runs in the child before it starts the program: SIGINT at its default, as a terminal starts a program."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def stop_requests(local_service) -> int:
    return sum((entry.get("target") or "").endswith("StopQueryExecution") for entry in local_service.requests())


def test_the_readme_says_what_ends_a_long_query_from_a_program():
    text = " ".join(README.read_text().split())
    assert "In a Python program Ctrl-C does nothing to a query that is running" in text
    assert "`cursor.cancel()` (SQLCancel) from another thread" in text
    assert "`QueryTimeout=<seconds>` in the connection string" in text
    assert "started in the background by a shell script ignores Ctrl-C" in text


def test_ctrl_c_ends_the_readmes_long_query_at_once(odbc_sandbox, local_service):
    program = readme_program().replace("<string>", connection_string(local_service))
    stops_before = stop_requests(local_service)
    running = subprocess.Popen([PYTHON, "-c", program], env=odbc_sandbox.environ(), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, preexec_fn=as_from_a_terminal)
    try:
        time.sleep(STILL_RUNNING_AFTER_SECONDS)
        assert running.poll() is None, "the long query answered within %d s: %s" % (
            STILL_RUNNING_AFTER_SECONDS, running.communicate())
        interrupted = time.monotonic()
        running.send_signal(signal.SIGINT)
        out, errors = running.communicate(timeout=30)
        took = time.monotonic() - interrupted
    finally:
        if running.poll() is None:
            running.kill()
            running.wait()
    assert running.returncode == 0, out + errors
    assert out.strip().endswith("{'error': 'HY008'}"), out + errors
    assert took < 10, f"Ctrl-C took {took:.1f} s to end the query"
    assert stop_requests(local_service) > stops_before, "the query was not stopped at the service"
