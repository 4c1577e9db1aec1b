"""scripts/with-local-login-host.py as root runs it: a relay on port 443 of a loopback address, reachable by every
local user, in front of the local service. It must answer for itself when there is no service, serve the command's
own connections only, hold no thread per connection, and never leave the command running (or its hosts file
behind) when it is stopped, even by SIGKILL."""

import builtins
import importlib.util
import os
import signal
import socket
import socketserver
import subprocess
import threading
import time

import pytest
from conftest import PYTHON, REPO_ROOT, alive, private_folders

SCRIPT = str(REPO_ROOT / "scripts" / "with-local-login-host.py")
NOBODY = 65534

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="the relay needs root")


class Echo(socketserver.BaseRequestHandler):
    def handle(self):
        while data := self.request.recv(65536):
            self.request.sendall(data)


class EchoServer(socketserver.ThreadingTCPServer):
    # As deep a queue of connections as the local service has: the relay connects upstream as fast as
    # connections come.
    request_queue_size = 511
    daemon_threads = True
    connections = 0

    def process_request(self, request, client_address):
        self.connections += 1  # in the order the relay's connections came, before each is served
        super().process_request(request, client_address)


@pytest.fixture
def echo_server():
    """A stand-in for the service: echoes what it gets, and counts the connections that reached it."""
    server = EchoServer(("127.0.0.1", 0), Echo)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield server
    server.shutdown()
    server.server_close()


@pytest.fixture
def echo_port(echo_server):
    return echo_server.server_address[1]


@pytest.fixture
def private_tmp(tmp_path):
    folder = tmp_path / "tmp"
    folder.mkdir()
    return folder


def start_relay(port, command, tmp):
    """The relay running `command`; the command writes the relay's address to the file named "address" first."""
    address_file = tmp / "address"
    script = f"getent hosts login.microsoftonline.com | cut -d' ' -f1 > '{address_file}'; {command}"
    relay = subprocess.Popen([PYTHON, SCRIPT, str(port), "sh", "-c", script],
                             env={**private_folders(tmp / "user"), "TMPDIR": str(tmp)},
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 60
    while not (address_file.exists() and address_file.read_text().strip()):
        if relay.poll() is not None or time.monotonic() > deadline:
            relay.kill()
            pytest.fail(f"the relay did not start: {relay.communicate()}")
        time.sleep(0.05)
    return relay, address_file.read_text().strip()


def pids_running(marker):
    """The processes of this machine (as seen from here) whose command line ends in the marker word."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                words = cmdline.read().split(b"\0")
        except OSError:
            continue
        if len(words) >= 2 and words[-2] == marker.encode() and alive(int(entry)):
            found.append(int(entry))
    return found


def test_a_process_that_ends_while_it_is_looked_at_is_not_alive():
    """The processes the tests look for end while they are looked for (that is what the relay tests, and those
    of the local service's scripts, wait for): each look at a process being reaped as it happens answers, never
    raises."""
    deadline = time.monotonic() + 5
    for _ in range(300):
        child = subprocess.Popen(["true"])
        reaper = threading.Thread(target=child.wait)
        reaper.start()
        while child.returncode is None:
            alive(child.pid)
        reaper.join()
        assert not alive(child.pid)
        if time.monotonic() > deadline:
            break


def test_a_missing_command_is_named(echo_port, tmp_path):
    done = subprocess.run([PYTHON, SCRIPT, str(echo_port), "no-such-command-here"], capture_output=True, text=True,
                          timeout=30, env=private_folders(tmp_path))
    assert done.returncode != 0 and "Traceback" not in done.stderr
    assert "no command no-such-command-here" in done.stderr and "lumara-login-host-" not in done.stderr, done.stderr


def test_the_owner_of_a_connection_is_asked_of_the_kernel_not_read_from_the_socket_table(monkeypatch):
    """The relay finds who made a connection without reading the socket table (/proc/net/tcp), whose size, and so
    the cost of every look-up, another local user can grow with sockets of their own: with every file closed to
    it, the look-up still names the connection's user, and no one for a connection that is not there or whose
    client has closed it (the kernel names root for that one, whoever made it)."""
    location = importlib.util.spec_from_file_location("login_host_relay", SCRIPT)
    relay = importlib.util.module_from_spec(location)
    location.loader.exec_module(relay)

    def no_files(*_arguments, **_options):
        raise AssertionError("a file was read")

    monkeypatch.setattr(builtins, "open", no_files)
    monkeypatch.setattr(relay.Path, "read_text", no_files)
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen()
        with socket.create_connection(listener.getsockname()) as client:
            accepted, address = listener.accept()
            with accepted:
                assert relay.owner_of_connection(address, listener.getsockname()) == os.geteuid()
                assert relay.owner_of_connection(("127.0.0.1", 1), listener.getsockname()) == -1
                assert client.getsockname() == address
        with socket.create_connection(listener.getsockname()) as client:
            address = client.getsockname()
            client.sendall(b"sent before it closed")
        accepted, _ = listener.accept()
        with accepted:
            assert relay.owner_of_connection(address, listener.getsockname()) == -1


def test_no_service_is_a_sentence_not_a_traceback(tmp_path):
    with socket.socket() as unused:
        unused.bind(("127.0.0.1", 0))
        port = unused.getsockname()[1]
    done = subprocess.run([PYTHON, SCRIPT, str(port), "true"], capture_output=True, text=True, timeout=30,
                          env=private_folders(tmp_path))
    assert done.returncode == 1
    assert "Traceback" not in done.stderr
    assert f"nothing answers on 127.0.0.1:{port}" in done.stderr and "local-service-connection.sh" in done.stderr


@pytest.mark.parametrize("stop", [signal.SIGTERM, signal.SIGKILL], ids=["SIGTERM", "SIGKILL"])
def test_the_command_ends_with_the_relay_and_nothing_is_left_behind(echo_port, private_tmp, stop):
    """The command and everything it started end with the relay: a child of the command, and one that left the
    command's session (setsid) too."""
    stamp = time.monotonic_ns() % 1000000
    command, child, escaped = (f"60.{stamp}1", f"60.{stamp}2", f"60.{stamp}3")
    relay, _ = start_relay(echo_port, f"setsid sleep {escaped} & sleep {child} & exec sleep {command}", private_tmp)
    deadline = time.monotonic() + 30
    while len(pids_running(command) + pids_running(child) + pids_running(escaped)) < 3 and \
            time.monotonic() < deadline:
        time.sleep(0.05)
    assert all(pids_running(marker) for marker in (command, child, escaped))
    relay.send_signal(stop)
    relay.wait(timeout=20)
    deadline = time.monotonic() + 30
    while pids_running(command) + pids_running(child) + pids_running(escaped) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not pids_running(command), "the command runs on without its relay"
    assert not pids_running(child) and not pids_running(escaped), "what the command started runs on"
    if stop == signal.SIGTERM:
        assert relay.returncode == 128 + signal.SIGTERM, "the command's status"
    assert [entry.name for entry in private_tmp.iterdir() if entry.name.startswith("lumara-login-host-")] == []


def as_client(program, address, as_user=None):
    """Runs a Python program given the relay's address, as root or as another user; what it printed."""
    prefix = [] if as_user is None else ["setpriv", f"--reuid={as_user}", f"--regid={as_user}", "--clear-groups"]
    done = subprocess.run([*prefix, PYTHON, "-c", program, address], capture_output=True, text=True, timeout=30)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


def exchange(address, as_user=None):
    """Sends "ping" through the relay as root or as another user; what came back before the connection ended."""
    return as_client("import socket,sys\n"
                     "s=socket.create_connection((sys.argv[1],443),timeout=5)\n"
                     "s.sendall(b'ping')\n"
                     "got=b''\n"
                     "try:\n"
                     "    while len(got)<4 and (d:=s.recv(16)): got+=d\n"
                     "except OSError: pass\n"
                     "print(got.decode())\n", address, as_user)


def test_only_the_commands_user_reaches_the_service_and_idle_connections_cost_no_thread(echo_port, private_tmp):
    relay, address = start_relay(echo_port, "exec sleep 60", private_tmp)
    try:
        assert exchange(address) == "ping"
        assert exchange(address, as_user=NOBODY) == "", "another user reached the service through the relay"
        idle = [socket.create_connection((address, 443), timeout=5) for _ in range(50)]
        try:
            time.sleep(0.5)
            with open(f"/proc/{relay.pid}/status") as status:
                threads = next(int(line.split()[1]) for line in status if line.startswith("Threads:"))
            assert threads <= 3, f"{threads} threads for {len(idle)} idle connections"
            assert exchange(address) == "ping"
        finally:
            for connection in idle:
                connection.close()
    finally:
        relay.terminate()
        relay.wait(timeout=20)


# Another user's client that sends a request and closes: it closes once its FIN is acknowledged, so that its end
# goes straight to time-wait (a client that closes sooner gets there a moment later).
SEND_AND_CLOSE = """import socket, sys, time
s = socket.create_connection((sys.argv[1], 443), timeout=5)
s.sendall(b'GET / HTTP/1.1')
s.shutdown(socket.SHUT_WR)
deadline = time.monotonic() + 10
while s.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1)[0] != 5 and time.monotonic() < deadline:  # FIN_WAIT2
    time.sleep(0.01)
s.close()
"""


def test_a_connection_whose_client_closed_before_the_relay_took_it_is_refused(echo_server, private_tmp):
    """Another user's request that is sent and closed while the relay is busy elsewhere (here: stopped) waits
    for the relay with its client end in time-wait, which the kernel reports as root's: it must not reach the
    service."""
    relay, address = start_relay(echo_server.server_address[1], "exec sleep 60", private_tmp)
    try:
        reached = echo_server.connections  # the relay's own check that the service answers
        relay.send_signal(signal.SIGSTOP)
        try:
            as_client(SEND_AND_CLOSE, address, NOBODY)
        finally:
            relay.send_signal(signal.SIGCONT)
        # The relay takes connections in the order they came: this one after the other user's.
        assert exchange(address) == "ping"
        assert echo_server.connections == reached + 1, "a connection whose owner cannot be read reached the service"
    finally:
        relay.terminate()
        relay.wait(timeout=20)
