"""The child interpreters of OdbcSandbox.call, forked from one that has already imported what every child
imports (pytest and the tests' shared set-up, through the test module it runs): an interpreter started for
each call spent most of its CPU time on those imports, under the sanitizer runtimes that the driver needs
preloaded.

Each pytest process starts one waiting interpreter (this file run as a program) on its first call. A call
hands it the child's environment, working folder and work, and the write ends of the pipes the child's
output goes to; it forks, and the child sets up the environment, runs the work as a fresh `python3 -c`
would, and ends as any interpreter does (its exit handlers and the driver's destructors run). The waiting
interpreter never loads the driver or unixODBC: each child loads them anew and reads the driver's
driver-wide values, and unixODBC its ini files, once, as a fresh process does.

What only a fresh process can take (the sanitizer and loader settings, the locale, Python's own settings)
is compared with the waiting interpreter's: a call whose environment differs in any of them, or that runs
under a launcher, gets a fresh interpreter as before (ForkedChildren.run answers None)."""

import json
import locale
import os
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

E2E_DIR = Path(__file__).resolve().parent

# Read when a process starts (the dynamic loader, the sanitizer runtimes, glibc's allocator, the interpreter,
# its locale): a forked child keeps the waiting interpreter's.
_STARTUP_NAME_PREFIXES = ("LD_", "ASAN_", "UBSAN_", "LSAN_", "MALLOC_", "GLIBC_", "PYTHON", "LC_")
_STARTUP_NAMES = {"LANG", "LANGUAGE", "TZ", "POSIXLY_CORRECT"}


def _startup_values(environment: dict) -> dict:
    return {name: value for name, value in environment.items()
            if name in _STARTUP_NAMES or name.startswith(_STARTUP_NAME_PREFIXES)}


class ForkedChildren:
    """The waiting interpreter of this pytest process, started on first use with this process's environment."""

    def __init__(self, python: str):
        self._python = python
        self._lock = threading.Lock()
        self._process = None
        self._socket = None
        self._startup = None

    def _start(self) -> None:
        ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        environment = dict(os.environ)
        # -s: no user site folder, as in a child whose home is the sandbox's.
        self._process = subprocess.Popen([self._python, "-s", __file__, str(theirs.fileno())], env=environment,
                                         pass_fds=[theirs.fileno()], stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL)
        theirs.close()
        self._socket = ours
        self._startup = _startup_values(environment)

    def run(self, script: str, arguments: str, environment: dict, timeout: float):
        """Runs `script` as `python3 -c script arguments` would, in `environment`: a CompletedProcess with its
        text output, or None where this call needs a fresh interpreter (another start-up setting, or a call
        already running on another thread)."""
        if not self._lock.acquire(blocking=False):
            return None
        try:
            if self._process is None:
                self._start()
            if _startup_values(environment) != self._startup or self._process.poll() is not None:
                return None
            return self._run(script, arguments, environment, timeout)
        finally:
            self._lock.release()

    def _run(self, script: str, arguments: str, environment: dict, timeout: float):
        stdout_read, stdout_write = os.pipe()
        stderr_read, stderr_write = os.pipe()
        try:
            mask = os.umask(0)
            os.umask(mask)
            request = json.dumps({"script": script, "arguments": arguments, "environment": environment,
                                  "folder": os.getcwd(), "umask": mask}).encode()
            socket.send_fds(self._socket, [request], [stdout_write, stderr_write])
        finally:
            os.close(stdout_write)
            os.close(stderr_write)
        pid = json.loads(self._socket.recv(4096))["pid"]
        deadline = time.monotonic() + timeout
        output = {}
        readers = [threading.Thread(target=_read_all, args=(descriptor, output, name), daemon=True)
                   for descriptor, name in ((stdout_read, "stdout"), (stderr_read, "stderr"))]
        for reader in readers:
            reader.start()
        # As subprocess.run does: the output is read to its end (a program the child started may hold it
        # open), then the child's exit status is taken; past the time-out, the child is killed.
        for reader in readers:
            reader.join(max(deadline - time.monotonic(), 0))
        timed_out = any(reader.is_alive() for reader in readers)
        ended = None
        if not timed_out:
            self._socket.settimeout(max(deadline - time.monotonic(), 0.001))
            try:
                ended = self._socket.recv(4096)
            except TimeoutError:
                timed_out = True
            finally:
                self._socket.settimeout(None)
        arguments_shown = [self._python, "-c", script, arguments]
        if timed_out:
            if ended is None:
                try:
                    ended = self._socket.recv(4096, socket.MSG_DONTWAIT)
                except BlockingIOError:
                    os.kill(pid, 9)  # not reaped yet: its end is still to come
                    self._socket.recv(4096)  # so that the next call reads its own
            raise subprocess.TimeoutExpired(arguments_shown, timeout, _text(output.get("stdout")),
                                            _text(output.get("stderr")))
        return subprocess.CompletedProcess(arguments_shown, json.loads(ended)["status"], _text(output["stdout"]),
                                           _text(output["stderr"]))


def _text(data):
    """Output as subprocess.run(text=True) gives it: decoded in the locale's encoding, newlines made "\n"."""
    if data is None:
        return None
    return data.decode(locale.getpreferredencoding(False)).replace("\r\n", "\n").replace("\r", "\n")


def _read_all(descriptor: int, output: dict, name: str) -> None:
    with open(descriptor, "rb") as stream:
        output[name] = stream.read()


# ---- the waiting interpreter ---------------------------------------------------------------------------------

def _serve(channel: socket.socket):
    """Answers calls until the pytest process goes; returns (in the forked child) the work to run."""
    while True:
        try:
            request, descriptors, _, _ = socket.recv_fds(channel, 1 << 20, 2)
        except (ConnectionError, OSError):
            return None
        if not request:
            return None
        pid = os.fork()
        if pid == 0:
            channel.close()
            return json.loads(request), descriptors
        for descriptor in descriptors:
            os.close(descriptor)
        channel.send(json.dumps({"pid": pid}).encode())
        _, wait_status = os.waitpid(pid, 0)
        channel.send(json.dumps({"status": os.waitstatus_to_exitcode(wait_status)}).encode())


def _become_the_child(work: dict, descriptors: list) -> None:
    stdout, stderr = descriptors
    null = os.open(os.devnull, os.O_RDONLY)
    os.dup2(null, 0)
    os.dup2(stdout, 1)
    os.dup2(stderr, 2)
    for descriptor in (null, stdout, stderr):
        os.close(descriptor)
    os.environ.clear()
    os.environ.update(work["environment"])
    os.chdir(work["folder"])
    os.umask(work["umask"])
    import tempfile
    tempfile.tempdir = None  # found again from TMPDIR
    sys.argv = ["-c", work["arguments"]]
    sys.path[0] = ""  # the working folder first, as for python3 -c


if __name__ == "__main__":
    _channel = socket.socket(fileno=int(sys.argv[1]))
    # What every child imports: the test modules import conftest, and conftest pytest.
    sys.path.insert(0, str(E2E_DIR))
    import conftest  # noqa: F401
    _work = _serve(_channel)
    if _work is not None:
        _become_the_child(*_work)
        del _channel
        exec(compile(_work[0]["script"], "<string>", "exec"), {"__name__": "__main__", "__builtins__": __builtins__})
