"""Answers that never end hold neither the process's memory nor a call's deadline. A peer posing as the service
answers with trailer or header lines without end (HTTP/1.1), or with frames that bring no body byte (HTTP/2):
a line flood ends the call with an error naming the limit it passed, whatever the time-outs, and the process
stays small; a frame flood ends the call at its query or login time-out (HYT00), on every transport that reads
results and on the connect, unless the HTTP/2 layer refuses the flood itself first. Through pyodbc against
tests/e2e/endless_answers.py, which passes every other request on to the local service."""

import pytest

from endless_answers import EndlessAnswerPeer
from test_query_execution import connection_string

THIS_FILE = __file__
TIME_OUT_S = 3
# Hang guard of a call with a time-out: many times what one that keeps its deadline takes, under the sanitizers
# on a loaded machine (pyodbc makes a failed connect twice).
DEADLINE_GUARD_S = 20
# Hang guard of a call without one.
CALL_GUARD_S = 60
# The process's resident memory may grow by this much during the call; an unbounded flood passes it in seconds.
GROWTH_GUARD_MB = 1024
# What the process may spend of the CPU in the seconds after the call: a transfer still reading a flood takes all
# of a core, an idle process next to nothing.
AFTER_S = 2
IDLE_CPU_GUARD_S = 0.5
LIMIT = "more than 1000 header and trailer lines (trailers included)"

# Where each way of reading results sends its requests, which of them meets the endless answer (None: every
# request sent there), and the content type its reader asks for.
TRANSPORTS = {
    "paged results": ("Workgroup=trino;ResultFetcher=GetQueryResults", "EndpointOverride",
                      lambda path, headers: headers.get("x-vlr-target") == "VelarinLumara.GetQueryResults", None),
    "results stream": ("Workgroup=trino;ResultFetcher=GetQueryResultsStream", "StreamingEndpointOverride", None,
                       None),
    "Arrow stream": ("Workgroup=duckdb;ResultFetcher=GetQueryResultStream", "EndpointOverride",
                     lambda path, headers: "/result-stream" in path, "application/vnd.apache.arrow.stream"),
    "result object": ("Workgroup=duckdb-bucket;ResultFetcher=Strova", "StrovaEndpointOverride", None, None),
    # Its blocks only (ranged reads), its length asked of the service.
    "result object blocks": ("Workgroup=duckdb-bucket;ResultFetcher=Strova", "StrovaEndpointOverride",
                             lambda path, headers: "range" in headers, None),
}
CONNECT = ("", "EndpointOverride", None, None)
QUERY = "SELECT id FROM million_rows WHERE id < 3000 ORDER BY id"


# ---- work run inside the sandboxed child --------------------------------------------------------------------

# Watches the process it is given from beside it (the process's own threads may wait for the interpreter's lock
# while a driver call holds it): past either guard it says so and ends the process.
WATCHER = """
import os, signal, sys, time
pid, growth_mb, seconds = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
def resident_mb():
    with open(f"/proc/{pid}/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20
started, baseline = time.monotonic(), resident_mb()
while True:
    time.sleep(0.05)
    try:
        grown, taken = resident_mb() - baseline, time.monotonic() - started
    except (FileNotFoundError, ProcessLookupError):
        break
    if grown > growth_mb or taken > seconds:
        print(f"the call is still running after {taken:.1f} s and the process grew by {grown:.0f} MB",
              file=sys.stderr, flush=True)
        os.kill(pid, signal.SIGKILL)
        break
"""


def guarded(work, seconds):
    """Runs work() under the guards (ended by the watcher past them): [its outcome, seconds taken, MB the process
    grew by at its peak, CPU seconds the process spent in the AFTER_S seconds after it]."""
    import os
    import subprocess
    import sys
    import time

    def status_mb(field):
        with open("/proc/self/status") as status:
            return int(next(line for line in status if line.startswith(field + ":")).split()[1]) / 1024

    baseline = status_mb("VmRSS")
    watcher = subprocess.Popen([sys.executable, "-c", WATCHER, str(os.getpid()), str(GROWTH_GUARD_MB), str(seconds)],
                               env={name: value for name, value in os.environ.items() if name != "LD_PRELOAD"})
    started = time.monotonic()
    try:
        outcome = work()
        taken = time.monotonic() - started
        cpu = os.times()
        time.sleep(AFTER_S)
        busy = sum(os.times()[:2]) - sum(cpu[:2])
    finally:
        watcher.kill()
        watcher.wait()
    return [outcome, taken, status_mb("VmHWM") - baseline, busy]


def connect(text, login_timeout):
    """The connect's outcome (with the login time-out, 0 for none): None, or the error's [SQLSTATE, message]."""
    import pyodbc

    def work():
        try:
            pyodbc.connect(text, autocommit=True, timeout=login_timeout).close()
        except pyodbc.Error as error:
            return list(error.args)
        return None
    return guarded(work, DEADLINE_GUARD_S if login_timeout else CALL_GUARD_S)


def query(text, query_timeout):
    """The query's outcome (with the query time-out, 0 for none), its connect made beforehand: None, or the
    error's [SQLSTATE, message]."""
    import pyodbc
    connection = pyodbc.connect(text, autocommit=True)
    connection.timeout = query_timeout

    def work():
        try:
            connection.cursor().execute(QUERY).fetchall()
        except pyodbc.Error as error:
            return list(error.args)
        return None
    return guarded(work, DEADLINE_GUARD_S if query_timeout else CALL_GUARD_S)


# ---- tests ----------------------------------------------------------------------------------------------------


@pytest.fixture
def endless(service, tmp_path):
    """Starts a peer with the flood (for the requests `flooded` picks, relaying the others to the service);
    returns it with the TrustedCerts setting that trusts it and the service."""
    started = []

    def start(flood, flooded=None, content_type=None):
        peer = EndlessAnswerPeer(tmp_path, flood, relay_to=(service.port, service.ca_file) if flooded else None,
                                 flooded=flooded or (lambda path, headers: True),
                                 content_type=content_type or "application/octet-stream")
        started.append(peer)
        bundle = service.trust_bundle(tmp_path, peer.ca_file)
        return peer, f"TrustedCerts={bundle}"

    yield start
    for peer in started:
        peer.close()


def meet(odbc_sandbox, service, endless, flood, call, time_out, more=""):
    """The outcome of the call ("connect", or a query read by a transport of TRANSPORTS) whose requests meet the
    flood, with the time-out and `more` settings: [the peer, the call's outcome, seconds, MB grown, CPU seconds
    spent after it]."""
    settings, key, flooded, content_type = CONNECT if call == "connect" else TRANSPORTS[call]
    peer, trust = endless(flood, flooded, content_type)
    text = connection_string(service, f"{trust};{settings};{key}={peer.url}{more}")
    return [peer, *odbc_sandbox.call(THIS_FILE, "connect" if call == "connect" else "query", text, time_out)]


# The line floods and what the call's error says. A result object is read only with a length, so its reader
# refuses a chunked answer at its head, and trailers never reach it.
LINE_CASES = [("trailer lines", "connect", None), ("trailer lines", "paged results", None),
              ("trailer lines", "results stream", None), ("header lines", "connect", None),
              # The Arrow stream takes a body that broke off for a cut, and would ask for the rest: the peer
              # offers no ranges.
              ("trailer lines", "Arrow stream", "cannot be resumed"), ("trailer lines", "result object blocks", None),
              ("long trailer lines", "paged results", "brought a trailer line of more than 4 KiB"),
              ("long trailer lines", "result object blocks", "brought a trailer line of more than 4 KiB")]


@pytest.mark.parametrize("flood, call, says", LINE_CASES)
def test_endless_lines_end_the_call_naming_the_limit_without_any_time_out(odbc_sandbox, service, endless, flood,
                                                                         call, says):
    peer, outcome, seconds, growth, _ = meet(odbc_sandbox, service, endless, flood, call, 0)
    # An answer refused for what it brings is not asked for again: it would bring the same (pyodbc makes a failed
    # connect twice).
    assert peer.floods_started == (2 if call == "connect" else 1), [peer.floods_started, outcome, seconds, growth]
    says = says or f"the response of {peer.url} brought {LIMIT}"
    assert outcome is not None and says in outcome[1], [outcome, seconds, growth]


# The floods that bring no byte yet are no protocol fault: each call meets them until its time-out.
# (The result object's blocks meet the same reader's deadline as its length does.)
DEADLINE_CASES = [(call, "empty DATA frames") for call in ["connect", *TRANSPORTS] if call != "result object blocks"] + \
                 [("results stream", "WINDOW_UPDATE frames")]


@pytest.mark.parametrize("call, flood", DEADLINE_CASES)
def test_a_frame_flood_ends_the_call_at_its_time_out(odbc_sandbox, service, endless, call, flood):
    peer, outcome, seconds, growth, busy = meet(odbc_sandbox, service, endless, flood, call, TIME_OUT_S)
    assert peer.floods_started > 0
    assert outcome is not None and outcome[0] == "HYT00", [outcome, seconds, growth]
    # Nor does a transfer left to run on read the flood after the call.
    assert busy < IDLE_CPU_GUARD_S, [outcome, seconds, growth, busy]


# Past the read time-out (RequestTimeout) frames that brought no byte are refused as a line flood is: another
# request would meet them again.
# The result object's reader tells the stall by its own clock.
@pytest.mark.parametrize("call, says", [
    ("paged results", "sent nothing for 1000 ms but frames that bring no byte"),
    ("result object blocks", "object storage sent nothing for 1000 ms (RequestTimeout), retries included")])
def test_frames_without_a_byte_past_the_read_time_out_are_not_asked_for_again(odbc_sandbox, service, endless, call,
                                                                             says):
    peer, outcome, seconds, growth, _ = meet(odbc_sandbox, service, endless, "empty DATA frames", call, 0,
                                             ";RequestTimeout=1000")
    assert peer.floods_started == 1, [peer.floods_started, outcome, seconds, growth]
    assert outcome is not None and says in outcome[1], outcome
