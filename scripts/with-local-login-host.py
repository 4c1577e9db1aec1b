#!/usr/bin/python3
"""Runs a command that reaches the local Lumara service under the sign-in host names no setting moves.

  scripts/with-local-login-host.py [--host NAME]... PORT COMMAND [ARGUMENT...]

The Azure AD login host (login.microsoftonline.com, and every NAME given with --host) is fixed in the
driver: it always signs in there on port 443. This runs COMMAND (isql, /usr/bin/python3, ...) in a
private mount namespace whose /etc/hosts maps those names to a loopback address of its own, where a relay
passes each connection on to the local service listening on 127.0.0.1:PORT. The service's certificate
names the login host, so the connection string's TrustedCerts=<ca> covers it. Nothing outside the
command sees the mapping; the relay takes connections of this user only, and the command ends with the relay
(a termination asked of the relay is passed on to it). The command runs in a PID namespace of its own too, so
that whatever it started ends with it, even a process that left its session. Needs root (the namespaces, and
port 443); the exit status is the command's.
"""

import ctypes
import errno
import os
import random
import selectors
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

LOGIN_HOSTS = ["login.microsoftonline.com"]
USAGE = __doc__.split("\n\n", 2)[1]
# Addresses of the loopback range for the relay: one chosen at random per run, so that runs side by side
# (the end-to-end tests' workers) each have port 443 of their own.
RELAY_ADDRESS_ATTEMPTS = 50
# The command makes a few connections at a time; more than this at once is a flood, turned away at the door.
MAX_CONNECTIONS = 64
# What one direction of a connection may hold unsent before its sender is no longer read.
MAX_PENDING_BYTES = 1 << 20
PR_SET_PDEATHSIG = 1


def usage_error(message: str) -> None:
    print(f"with-local-login-host.py: {message}\n{USAGE}", file=sys.stderr)
    sys.exit(2)


def parse(arguments: list) -> tuple:
    hosts = list(LOGIN_HOSTS)
    while arguments and arguments[0].startswith("-"):
        option = arguments.pop(0)
        if option in ("-h", "--help"):
            print(__doc__.strip())
            sys.exit(0)
        if option != "--host":
            usage_error(f"unknown argument {option}")
        if not arguments:
            usage_error("--host takes a value")
        hosts.append(arguments.pop(0))
    if len(arguments) < 2:
        usage_error("a port and a command are needed")
    if not arguments[0].isdigit() or not 0 < int(arguments[0]) < 65536:
        usage_error(f"not a port: {arguments[0]}")
    return hosts, int(arguments[0]), arguments[1:]


def service_answers(port: int) -> str:
    """Empty when something accepts connections on 127.0.0.1:port, else why not."""
    try:
        socket.create_connection(("127.0.0.1", port), timeout=3).close()
        return ""
    except OSError as error:
        return error.strerror or str(error)


def relay_listener() -> socket.socket:
    for _ in range(RELAY_ADDRESS_ATTEMPTS):
        address = f"127.{random.randint(64, 254)}.{random.randint(0, 255)}.{random.randint(1, 254)}"
        listener = socket.socket()
        try:
            listener.bind((address, 443))
        except OSError as error:
            listener.close()
            if error.errno == errno.EADDRINUSE:
                continue
            raise
        listener.listen()
        return listener
    raise OSError(errno.EADDRINUSE, "no free loopback address for port 443")


# The kernel's socket-diagnostics query (linux/sock_diag.h, linux/inet_diag.h) for one TCP socket.
NETLINK_SOCK_DIAG = 4
SOCK_DIAG_BY_FAMILY = 20
NLM_F_REQUEST = 1
NLMSG_HEADER = struct.Struct("=IHHII")
INET_DIAG_NOCOOKIE = 0xFFFFFFFF
ALL_TCP_STATES = 0xFFFFFFFF
UID_OFFSET = 64  # of idiag_uid in struct inet_diag_msg
INODE_OFFSET = 68  # of idiag_inode


def owner_of_connection(client: tuple, server: tuple) -> int:
    """The user id that owns the client end of a loopback connection, or -1 when it is not found or has no owner
    any more. The kernel is asked for that one socket, so the cost does not grow with the sockets of the system
    (another user could open many to slow every look-up through the socket table down)."""
    socket_id = (struct.pack("!HH", client[1], server[1]) + socket.inet_aton(client[0]) + bytes(12) +
                 socket.inet_aton(server[0]) + bytes(12) + struct.pack("=III", 0, INET_DIAG_NOCOOKIE,
                                                                        INET_DIAG_NOCOOKIE))
    request = struct.pack("=BBBBI", socket.AF_INET, socket.IPPROTO_TCP, 0, 0, ALL_TCP_STATES) + socket_id
    try:
        with socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, NETLINK_SOCK_DIAG) as diag:
            diag.settimeout(2)
            diag.send(NLMSG_HEADER.pack(NLMSG_HEADER.size + len(request), SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST, 1, 0)
                      + request)
            answer = diag.recv(65536)
    except OSError:
        return -1
    if len(answer) < NLMSG_HEADER.size + INODE_OFFSET + 4:
        return -1
    _, kind, _, _, _ = NLMSG_HEADER.unpack_from(answer)
    if kind != SOCK_DIAG_BY_FAMILY:
        return -1  # an error message: no such socket (it has closed already)
    uid, inode = struct.unpack_from("=II", answer, NLMSG_HEADER.size + UID_OFFSET)
    # A client end its process has closed belongs to no file any more (a time-wait socket, or one still sending
    # its last data), and for a time-wait one the kernel reports user 0, root's id, whoever made it. What it sent
    # still reaches the relay: a connection whose owner cannot be read is taken as nobody's.
    if inode == 0:
        return -1
    return uid


class Relay:
    """Passes each connection the command makes on to the service, all on one thread. The relay's address is on
    the loopback range, which every local user can reach: only connections of this user (the command's) are
    taken, and no more than MAX_CONNECTIONS at once."""

    def __init__(self, listener: socket.socket, port: int):
        self.listener = listener
        self.port = port
        self.selector = selectors.DefaultSelector()
        self.other = {}  # socket -> the other end of its pair
        self.pending = {}  # socket -> bytes still to be written to it
        self.ending = set()  # sockets whose pair ends once what is pending for them is written
        self.told_refusal = False
        listener.setblocking(False)
        self.selector.register(listener, selectors.EVENT_READ)

    def serve(self) -> None:
        while True:
            for key, events in self.selector.select():
                if key.fileobj is self.listener:
                    self.accept()
                elif key.fileobj in self.other:
                    self.move(key.fileobj, events)

    def accept(self) -> None:
        try:
            client, address = self.listener.accept()
        except OSError:
            return
        if len(self.other) // 2 >= MAX_CONNECTIONS or \
                owner_of_connection(address, self.listener.getsockname()) != os.geteuid():
            client.close()
            return
        try:
            upstream = socket.create_connection(("127.0.0.1", self.port), timeout=3)
        except OSError as error:
            if not self.told_refusal:
                self.told_refusal = True
                print(f"with-local-login-host.py: the local service on 127.0.0.1:{self.port} no longer answers "
                      f"({error.strerror or error}); start it again (bash tests/service/start.sh)", file=sys.stderr)
            client.close()
            return
        for end, other in ((client, upstream), (upstream, client)):
            end.setblocking(False)
            self.other[end] = other
            self.pending[end] = b""
            self.selector.register(end, selectors.EVENT_READ)

    def move(self, end: socket.socket, events: int) -> None:
        other = self.other[end]
        if events & selectors.EVENT_WRITE and not self.write(end):
            return
        if events & selectors.EVENT_READ:
            try:
                data = end.recv(65536)
            except (BlockingIOError, InterruptedError):
                data = None
            except OSError:
                data = b""
            if data == b"":
                # The pair ends once the other end has what this one sent before it closed.
                if not self.pending[other]:
                    self.close(end)
                    return
                self.ending.add(other)
            elif data:
                self.pending[other] += data
                if not self.write(other):
                    return
        self.update(end)
        self.update(other)

    def write(self, end: socket.socket) -> bool:
        """Writes what is pending for the end; False when the pair was closed."""
        try:
            sent = end.send(self.pending[end]) if self.pending[end] else 0
        except (BlockingIOError, InterruptedError):
            sent = 0
        except OSError:
            self.close(end)
            return False
        self.pending[end] = self.pending[end][sent:]
        if not self.pending[end] and end in self.ending:
            self.close(end)
            return False
        return True

    def update(self, end: socket.socket) -> None:
        """Reads an end while its partner can take more, and watches it for writing while it has pending bytes."""
        if end not in self.other:
            return
        wanted = 0
        if len(self.pending[self.other[end]]) < MAX_PENDING_BYTES and self.other[end] not in self.ending:
            wanted |= selectors.EVENT_READ
        if self.pending[end]:
            wanted |= selectors.EVENT_WRITE
        registered = self.selector.get_map().get(end)
        if registered and wanted:
            self.selector.modify(end, wanted)
        elif registered:
            self.selector.unregister(end)
        elif wanted:
            self.selector.register(end, wanted)

    def close(self, end: socket.socket) -> None:
        for side in (end, self.other[end]):
            if self.selector.get_map().get(side):
                self.selector.unregister(side)
            self.other.pop(side, None)
            self.pending.pop(side, None)
            self.ending.discard(side)
            side.close()


def hosts_file(folder: str, address: str, names: list) -> str:
    """The machine's /etc/hosts less any line naming one of the names, and those names at the relay."""
    kept = [line for line in Path("/etc/hosts").read_text().splitlines()
            if not set(line.split("#", 1)[0].split()[1:]) & set(names)]
    path = os.path.join(folder, "hosts")
    Path(path).write_text("\n".join(kept + [f"{address} {' '.join(names)}"]) + "\n")
    return path


def end_with_this_process() -> None:
    """In the child before it runs the command: the kernel kills it when this process dies, even by SIGKILL,
    so the command never runs on without its relay."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


# The first word of the script's run inside the command's namespaces (see run_as_namespace_init).
NAMESPACE_INIT = "--namespace-init"


def run_as_namespace_init(hosts: str, command: list) -> int:
    """The first process of the command's PID namespace: binds the hosts file over /etc/hosts, runs the command as
    its child, passes a termination on to it and ends with its status. When it ends the kernel ends every process
    left in the namespace."""
    child = 0

    def pass_on(received, _frame):
        if child:
            os.kill(child, received)

    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, pass_on)
    # Ctrl-C at the terminal reaches the command itself, which answers it.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    bound = subprocess.run(["mount", "--bind", hosts, "/etc/hosts"]).returncode == 0
    # The hosts file lives only until it is bound: nothing is left behind however the relay ends.
    shutil.rmtree(os.path.dirname(hosts), ignore_errors=True)
    if not bound:
        return 1
    child = os.fork()
    if child == 0:
        for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            signal.signal(number, signal.SIG_DFL)
        try:
            os.execvp(command[0], command)
        except OSError as error:
            print(f"with-local-login-host.py: cannot run {command[0]}: {error.strerror}", file=sys.stderr)
        os._exit(127)
    while True:
        reaped, status = os.waitpid(-1, 0)
        if reaped == child:
            code = os.waitstatus_to_exitcode(status)
            return code if code >= 0 else 128 - code


def namespace_init_pid(unshare: subprocess.Popen) -> int:
    """The process id (as this namespace sees it) of the command namespace's first process, unshare's child."""
    try:
        children = Path(f"/proc/{unshare.pid}/task/{unshare.pid}/children").read_text().split()
    except OSError:
        children = []
    return int(children[0]) if children else 0


def main() -> int:
    if sys.argv[1:2] == [NAMESPACE_INIT] and len(sys.argv) > 3:
        return run_as_namespace_init(sys.argv[2], sys.argv[3:])
    names, port, command = parse(sys.argv[1:])
    if os.geteuid() != 0:
        print("with-local-login-host.py: needs root (a private mount namespace and port 443)", file=sys.stderr)
        return 1
    if shutil.which(command[0]) is None:
        print(f"with-local-login-host.py: no command {command[0]} to run (not found, or not executable)",
              file=sys.stderr)
        return 127
    why = service_answers(port)
    if why:
        print(f"with-local-login-host.py: nothing answers on 127.0.0.1:{port} ({why}): start the local service "
              "first (bash scripts/local-service-connection.sh prints its port) and give that port", file=sys.stderr)
        return 1
    try:
        listener = relay_listener()
    except OSError as error:
        print(f"with-local-login-host.py: cannot listen on port 443 of the loopback range: {error}", file=sys.stderr)
        return 1
    # The hosts file lives only until the command's namespace has bound it over /etc/hosts: the namespace's first
    # process removes its folder then, so nothing is left behind however this process ends.
    folder = tempfile.mkdtemp(prefix="lumara-login-host-")
    hosts = hosts_file(folder, listener.getsockname()[0], names)
    try:
        # Started before the relay's thread, so that preparing the child runs in a process of one thread. With
        # --kill-child, the namespace's first process ends with unshare, which ends with this process.
        child = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "--pid", "--fork", "--kill-child",
                                  sys.executable, os.path.abspath(__file__), NAMESPACE_INIT, hosts, *command],
                                 preexec_fn=end_with_this_process)
    except FileNotFoundError as error:
        shutil.rmtree(folder, ignore_errors=True)
        print(f"with-local-login-host.py: {error.filename} is missing", file=sys.stderr)
        return 1
    threading.Thread(target=Relay(listener, port).serve, daemon=True).start()
    # A termination asked of the relay goes to the command, through the namespace's first process (unshare itself
    # ignores it), and the command ends; its status is ours. Ctrl-C reaches the command too, which answers it
    # (isql ends on it); the relay serves until it ends.
    def pass_on(received, _frame):
        init = namespace_init_pid(child)
        if init:
            os.kill(init, received)
        else:
            child.send_signal(received)

    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, pass_on)
    while True:
        try:
            status = child.wait()
            break
        except KeyboardInterrupt:
            continue
    listener.close()
    # Gone already unless the command's namespace could not bind it.
    shutil.rmtree(folder, ignore_errors=True)
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main())
