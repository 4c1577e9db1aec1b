"""What the test peers and the local service leave in the temporary folder once they have ended: nothing. The
peers under tests/peers remove their test CA's and server's keys however they are told to end; the service
keeps its object store in its state folder, so that one killed (a frozen service that stop.sh ends with
SIGKILL) leaves nothing outside it and the next start or stop.sh clears it. Each runs with a temporary folder
of its own, which must be empty again."""

import contextlib
import json
import os
import shutil
import signal
import subprocess
import time
from pathlib import Path

import pytest
from conftest import E2E_DIR, PYTHON, REPO_ROOT, SERVICE_DIR, alive, driver_library, private_folders
from test_remove_script import service_pid

PEERS = REPO_ROOT / "tests" / "peers"


# How the peer's parent left SIGINT and SIGHUP: as at a terminal, or ignored, as nohup and a shell's background
# job leave them (and so the test command, when it is run that way).
STARTS = {"as at a terminal": signal.SIG_DFL, "in the background": signal.SIG_IGN}


# Each peer with and without TLS; the SOCKS5 peer runs Debian's microsocks as its child.
PEER_COMMANDS = [[peer, *tls] for peer in ("h2_peer.py", "http1_peer.py", "ntlm_peer.py")
                 for tls in (["--tls"], [])] + [["socks5_peer.py"]]


@contextlib.contextmanager
def ready_peer(peer, environment, **options):
    """The peer started, once it said "ready": (its process, the lines it printed before). However the block
    ends, the peer is killed if it still runs, and so is what it started (a peer killed without its clean-up
    leaves that running); the block fails if the peer itself left anything it started running."""
    process = subprocess.Popen([PYTHON, str(PEERS / peer[0]), *peer[1:]], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, text=True, env=environment, **options)
    children = []
    try:
        lines = []
        while (line := process.stdout.readline().strip()) not in ("ready", ""):
            lines.append(line)
        assert line == "ready", lines
        children = [int(child) for child in
                    Path(f"/proc/{process.pid}/task/{process.pid}/children").read_text().split()]
        yield process, lines
    finally:
        process.kill()
        process.wait()
        left_running = [child for child in children if alive(child)]
        for child in left_running:
            os.kill(child, signal.SIGKILL)
    assert not left_running, f"the peer left the processes it started running: {left_running}"


def wait_for_the_peer(process, ending):
    """The peer's exit status once it has ended; fails the test if it outlives its ending by half a minute."""
    try:
        return process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        pytest.fail(f"the peer outlived {ending}")


@pytest.mark.parametrize("peer", PEER_COMMANDS, ids=" ".join)
@pytest.mark.parametrize("ending", ["input closes", "SIGTERM", "SIGINT", "SIGHUP"])
@pytest.mark.parametrize("started", STARTS)
def test_a_peer_leaves_nothing_behind_however_it_ends(script_environment, peer, ending, started):
    """Neither its key folder nor a process it started."""
    temporary = Path(script_environment["TMPDIR"])

    def inherit_signals():
        for number in (signal.SIGINT, signal.SIGHUP):
            signal.signal(number, STARTS[started])

    with ready_peer(peer, script_environment, preexec_fn=inherit_signals) as (process, lines):
        if "--tls" in peer:
            ca = dict(line.split("=", 1) for line in lines)["ca"]
            assert ca.startswith(str(temporary)) and os.path.exists(ca)
        if ending == "input closes":
            process.stdin.close()
        else:
            process.send_signal(getattr(signal, ending))
        wait_for_the_peer(process, ending)
    assert not list(temporary.iterdir()), "the peer left its folder behind"


# Holds a program's first read of its standard input back for a second, as a machine too busy to run it holds it
# between its last step and the read.
LATE_FIRST_READ = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

ssize_t read(int fd, void* buffer, size_t count) {
    static int held;
    ssize_t (*real_read)(int, void*, size_t) = (ssize_t (*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    if (fd == 0 && !held) {
        held = 1;
        struct timespec left = {1, 0};
        while (nanosleep(&left, &left) != 0) {
        }
    }
    return real_read(fd, buffer, count);
}
"""


@pytest.fixture(scope="module")
def late_first_read(tmp_path_factory):
    folder = tmp_path_factory.mktemp("late-first-read")
    (folder / "late_first_read.c").write_text(LATE_FIRST_READ)
    built = subprocess.run(["cc", "-shared", "-fPIC", "-o", str(folder / "late_first_read.so"),
                            str(folder / "late_first_read.c"), "-ldl"], capture_output=True, text=True)
    assert built.returncode == 0, built.stderr
    return folder / "late_first_read.so"


@pytest.mark.parametrize("peer", [command for command in PEER_COMMANDS if "--tls" not in command] +
                         [["socks5_peer.py", "--chatty"]], ids=" ".join)
def test_a_signal_that_comes_as_a_peer_begins_to_wait_still_ends_it(script_environment, late_first_read, peer):
    """The signal comes after the peer said "ready" and before it is asleep on its input. Its handler runs only
    between two steps of the program: a peer that relied on it slept on in its read, holding what it started."""
    with ready_peer(peer, {**script_environment, "LD_PRELOAD": str(late_first_read)}) as (process, _):
        process.send_signal(signal.SIGTERM)
        assert wait_for_the_peer(process, "SIGTERM") == 128 + signal.SIGTERM


def blocked_signals(pid, task):
    status = Path(f"/proc/{pid}/task/{task}/status").read_text()
    mask = int(next(line.split()[1] for line in status.splitlines() if line.startswith("SigBlk:")), 16)
    return {number for number in signal.Signals if mask & (1 << (number - 1))}


@pytest.mark.parametrize("peer", [["http1_peer.py"], ["h2_peer.py", "--tls"], ["ntlm_peer.py"],
                                  ["socks5_peer.py", "--chatty"]], ids=" ".join)
def test_only_a_peers_main_thread_takes_the_signals_that_end_it(script_environment, peer):
    """The kernel hands a signal sent to the process to any thread that does not block it. One that reached a
    serving thread left the main thread asleep on standard input, and the peer ran on (now and then, on a busy
    machine): every other thread blocks them."""
    process = subprocess.Popen([PYTHON, str(PEERS / peer[0]), *peer[1:]], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, text=True, env=script_environment)
    try:
        while (line := process.stdout.readline().strip()) not in ("ready", ""):
            pass
        assert line == "ready"
        others = [int(task) for task in os.listdir(f"/proc/{process.pid}/task") if int(task) != process.pid]
        assert others, "the peer serves from its main thread alone"
        endings = {signal.SIGTERM, signal.SIGINT, signal.SIGHUP}
        for task in others:
            assert endings <= blocked_signals(process.pid, task), f"thread {task} can take an ending signal"
        assert not endings & blocked_signals(process.pid, process.pid)
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=30)
    finally:
        process.kill()
        process.wait()


def run(script, environment, state):
    return subprocess.run(["bash", str(SERVICE_DIR / script), "--state-dir", str(state)], capture_output=True,
                          text=True, timeout=180, env=environment)


def start(environment, state):
    started = run("start.sh", environment, state)
    assert started.returncode == 0, started.stderr
    return service_pid(state)


def object_stores(folder):
    return list(folder.rglob("lumara-object-store-*"))


def test_a_killed_service_leaves_its_object_store_in_its_folder_for_stop_and_start_to_clear(tmp_path,
                                                                                            script_environment):
    state = tmp_path / "service"
    pid = start(script_environment, state)
    try:
        # Frozen: SIGTERM cannot reach it, and stop.sh ends it with SIGKILL.
        os.kill(pid, signal.SIGSTOP)
        stopped = run("stop.sh", script_environment, state)
        assert stopped.returncode == 0 and "sending SIGKILL" in stopped.stderr, stopped.stderr
        assert not object_stores(tmp_path), "the frozen service's object store was left behind"

        # Killed outside stop.sh: the next start clears what it left.
        pid = start(script_environment, state)
        os.kill(pid, signal.SIGKILL)
        # Until it has ended, start.sh takes it for the service still running.
        deadline = time.monotonic() + 30
        while alive(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        pid = start(script_environment, state)
        assert len(object_stores(tmp_path)) == 1, object_stores(tmp_path)
        assert run("stop.sh", script_environment, state).returncode == 0
    finally:
        if alive(pid):
            os.kill(pid, signal.SIGKILL)
    assert not object_stores(tmp_path) and not list(Path(script_environment["TMPDIR"]).iterdir())


def test_starting_installs_the_services_packages_without_npms_update_notice(tmp_path, script_environment):
    """The stand-in npm does what an outdated npm does: it prints its update notice unless told not to, as
    install-deps.sh tells it."""
    repo = tmp_path / "repo"
    shutil.copytree(REPO_ROOT / "scripts", repo / "scripts")
    shutil.copytree(SERVICE_DIR, repo / "tests" / "service", ignore=shutil.ignore_patterns("node_modules"))
    stand_ins = tmp_path / "stand-ins"
    stand_ins.mkdir()
    (stand_ins / "npm").write_text(
        '#!/bin/sh\ncase " $* " in *" --update-notifier=false "*) ;; *) [ "$npm_config_update_notifier" = false ] ||'
        ' echo "npm notice New minor version of npm available! 9.2.0 -> 9.9.4" >&2 ;; esac\n'
        'echo "npm ci (stand-in)" >&2\nexit 1\n')
    (stand_ins / "npm").chmod(0o755)
    environment = {**script_environment, "PATH": f"{stand_ins}:{script_environment['PATH']}"}
    start_script = repo / "tests" / "service" / "start.sh"
    started = subprocess.run(["bash", str(start_script), "--state-dir", str(tmp_path / "state")], capture_output=True,
                             text=True, timeout=60, env=environment)
    assert "npm ci (stand-in)" in started.stderr, started.stderr
    assert "New minor version" not in started.stderr, started.stderr


# Runs a command with a /tmp of its own, empty (a private mount namespace), and the folders the environment names
# inside it; then says what is left in /tmp and in TMPDIR. Another program's key folder in the machine's own /tmp
# (a test run beside this one) is not seen, and nothing is left behind: the folder goes with the namespace.
OWN_TMP = """mount -t tmpfs lumara-test-tmp /tmp || exit 97
mkdir /tmp/named /tmp/home /tmp/run
TMPDIR=/tmp/named HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/run "$@"
status=$?
echo "left in /tmp:" $(ls -A /tmp)
echo "left in TMPDIR:" $(ls -A /tmp/named)
exit $status
"""


def test_the_sdk_tests_remove_their_test_certificates_keys(script_environment):
    """The SDK tests' HTTPS stand-ins make a test CA and a server key once per test program, in the temporary
    folder the environment names: the program removes them when it ends, and makes none anywhere else (the
    machine's /tmp)."""
    program = driver_library().parent.parent / "sdk" / "lumara_sdk_tests"
    if program.resolve().is_relative_to("/tmp") or REPO_ROOT.resolve().is_relative_to("/tmp"):
        pytest.skip("the clone is under /tmp, which the program gets a private one of")
    namespace = ["unshare", "--mount", "--propagation", "private"] if os.geteuid() == 0 else \
        ["unshare", "--user", "--map-root-user", "--mount"]
    done = subprocess.run([*namespace, "sh", "-c", OWN_TMP, "own-tmp", str(program),
                           "--gtest_filter=DefaultChainStandIn.EachSourceAnswersInItsPlace"],
                          env={**script_environment, "LUMARA_SOURCE_DIR": str(REPO_ROOT)}, cwd=program.parent,
                          capture_output=True, text=True, timeout=240)
    if done.returncode == 97 or "unshare:" in done.stderr:
        pytest.skip(f"no private /tmp here: {done.stderr.strip()}")
    assert done.returncode == 0 and "1 test" in done.stdout, done.stdout[-2000:] + done.stderr[-2000:]
    assert "left in TMPDIR:\n" in done.stdout, "the SDK tests left their keys behind: " + done.stdout[-300:]
    assert "left in /tmp: home named run\n" in done.stdout, "the SDK tests left their keys in /tmp: " + \
        done.stdout[-300:]



# ---- what a test run leaves in pytest's temporary folders ---------------------------------------------------------

PEM_KEY = '"-----BEGIN PRIVATE KEY-----\\nnot a key, only its shape\\n-----END PRIVATE KEY-----\\n"'

# Tests run on their own with this folder's conftest: one runs the local service's scripts (its TLS folder holds
# the test CA's and the server's keys), one places the driver for a script, one fails holding a key and a note.
TESTS_THAT_END = f"""
import subprocess
from conftest import SERVICE_DIR, driver_library, driver_library_at


def test_the_service_scripts(tmp_path, script_environment):
    for script in ("start.sh", "stop.sh"):
        subprocess.run(["bash", str(SERVICE_DIR / script), "--state-dir", str(tmp_path / "state")], check=True,
                       capture_output=True, timeout=180, env=script_environment)
    assert (tmp_path / "state" / "lumara-local-service" / "tls" / "ca.key").exists()


def test_a_driver_placed_for_a_script(tmp_path):
    placed = driver_library_at(tmp_path / "liblumaraodbc.so")
    assert placed.is_symlink() or placed.samefile(driver_library()), "the driver was copied"


def test_a_failure(tmp_path):
    (tmp_path / "server.key").write_text({PEM_KEY})
    (tmp_path / "notes.txt").write_text("what the failure left")
    assert False
"""

# A session fixture that keeps a key past every test: no test's end removes it.
A_KEY_KEPT_PAST_THE_TESTS = f"""
import pytest


@pytest.fixture(scope="session")
def kept_key(tmp_path_factory):
    (tmp_path_factory.mktemp("session") / "kept.key").write_text({PEM_KEY})


def test_one(kept_key):
    pass


def test_two(kept_key):
    pass
"""

# Runs the tests, with the temporary folder on the driver's file system or on a tmpfs of its own (a private mount
# namespace, which goes with what it held), and says what the run left there: the run's exit status, every file
# and link under pytest's folder, and which of them are keys or driver copies.
RUN_AND_LOOK = """set -u
if [ "$1" = tmpfs ]; then mount -t tmpfs lumara-test-tmp "$TMPDIR" || exit 97; fi
shift
"$PYTHON" -m pytest -q -p no:cacheprovider -p conftest -c /dev/null --rootdir "$RUN_DIR" "$@" "$RUN_DIR"
echo "exit=$?"
"$PYTHON" - <<'LOOK'
import json, os, sys
from pathlib import Path
sys.path.insert(0, os.environ["E2E_DIR"])
from leftovers import keys_and_driver_copies
base = next(Path(os.environ["TMPDIR"]).glob("pytest-of-*"))
entries = {}
for parent, _, names in os.walk(base):
    for name in names:
        path = Path(parent, name)
        entries[str(path.relative_to(base))] = "link" if path.is_symlink() else "file"
caught = [str(path.relative_to(base)) for path in keys_and_driver_copies(base, Path(os.environ["DRIVER"]))]
print("look=" + json.dumps({"entries": entries, "caught": caught}))
LOOK
"""


def run_of_its_own(tmp_path, tests, temporary, *arguments):
    """(the run's output, what it left) for `tests` run as a test run of their own."""
    run_dir = tmp_path / "run"
    run_dir.mkdir()
    (run_dir / "test_run_of_its_own.py").write_text(tests)
    environment = private_folders(tmp_path / "runner")
    for name in [name for name in environment if name.startswith(("PYTEST_", "LD_PRELOAD"))]:
        del environment[name]
    environment.update(PYTHON=PYTHON, RUN_DIR=str(run_dir), E2E_DIR=str(E2E_DIR), DRIVER=str(driver_library()),
                       PYTHONPATH=str(E2E_DIR), LUMARA_BUILD_DIR=str(driver_library().parent.parent))
    prefix = []
    if temporary == "tmpfs":
        prefix = ["unshare", "--mount", "--propagation", "private"] if os.geteuid() == 0 else \
            ["unshare", "--user", "--map-root-user", "--mount"]
    done = subprocess.run([*prefix, "sh", "-c", RUN_AND_LOOK, "run-and-look", temporary, *arguments],
                          env=environment, capture_output=True, text=True, timeout=300)
    if done.returncode == 97 or "unshare:" in done.stderr:
        pytest.skip(f"no tmpfs of the test's own here: {done.stderr.strip()}")
    assert "look=" in done.stdout, done.stdout[-3000:] + done.stderr[-3000:]
    output, look = done.stdout.rsplit("look=", 1)
    return output, json.loads(look)


@pytest.mark.parametrize("temporary", ["where the tests run", "tmpfs"])
def test_tests_leave_no_keys_and_no_driver_copies_when_they_end(tmp_path, temporary):
    """Whatever their outcome: a failed test's folder keeps the rest of what it holds. A driver placed for a
    script is a link, hard or (on another file system) symbolic, never a copy."""
    output, look = run_of_its_own(tmp_path, TESTS_THAT_END, temporary)
    assert "1 failed, 2 passed" in output and "exit=1" in output, output[-3000:]
    assert look["caught"] == [], look
    entries = look["entries"]
    assert [kind for path, kind in entries.items() if path.endswith("/test_a_failure0/notes.txt")] == ["file"]
    assert not [path for path in entries if path.endswith("/test_a_failure0/server.key")]
    # A hard link to the driver goes with the test; a symbolic one is no copy.
    assert not [path for path, kind in entries.items() if path.endswith("/liblumaraodbc.so") and kind == "file"]


@pytest.mark.parametrize("workers", [[], ["-n", "2"]], ids=["one process", "two workers"])
def test_a_run_that_leaves_a_key_behind_fails(tmp_path, workers):
    output, look = run_of_its_own(tmp_path, A_KEY_KEPT_PAST_THE_TESTS, "where the tests run", *workers)
    assert "2 passed" in output and "exit=1" in output, output[-3000:]
    # Each worker's session has the fixture's key.
    kept = look["caught"]
    assert kept and all(path.endswith("/session0/kept.key") for path in kept), look
    assert f"the run left {len(kept)} private keys or driver copies" in output, output
    for path in kept:
        assert path.split("/", 1)[1] in output, output
