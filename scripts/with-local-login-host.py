#!/usr/bin/python3
"""Runs a command that reaches the local Lumara service under the sign-in host names no setting moves.

  scripts/with-local-login-host.py [--host NAME]... PORT COMMAND [ARGUMENT...]

The Azure AD login host (login.microsoftonline.com, and every NAME given with --host) is fixed in the
driver: it always signs in there on port 443. This runs COMMAND (isql, /usr/bin/python3, ...) in a
private mount namespace whose /etc/hosts maps those names to a loopback address of its own, where a relay
passes each connection on to the local service listening on 127.0.0.1:PORT. The service's certificate
names the login host, so the connection string's TrustedCerts=<ca> covers it. Nothing outside the
command sees the mapping, and the relay ends with it. Needs root (the namespace, and port 443); the exit
status is the command's.
"""

import errno
import os
import random
import selectors
import socket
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
        if option == "--host" and arguments:
            hosts.append(arguments.pop(0))
        else:
            usage_error(f"unknown argument {option}")
    if len(arguments) < 2:
        usage_error("a port and a command are needed")
    if not arguments[0].isdigit() or not 0 < int(arguments[0]) < 65536:
        usage_error(f"not a port: {arguments[0]}")
    return hosts, int(arguments[0]), arguments[1:]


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


def pass_on(client: socket.socket, port: int) -> None:
    with client, socket.create_connection(("127.0.0.1", port)) as upstream:
        other_side = {client: upstream, upstream: client}
        with selectors.DefaultSelector() as selector:
            for side in other_side:
                selector.register(side, selectors.EVENT_READ)
            while True:
                for key, _ in selector.select():
                    data = key.fileobj.recv(65536)
                    if not data:
                        return
                    other_side[key.fileobj].sendall(data)


def relay(listener: socket.socket, port: int) -> None:
    while True:
        try:
            client, _ = listener.accept()
        except OSError:
            return
        threading.Thread(target=pass_on, args=(client, port), daemon=True).start()


def hosts_file(folder: str, address: str, names: list) -> str:
    """The machine's /etc/hosts less any line naming one of the names, and those names at the relay."""
    kept = [line for line in Path("/etc/hosts").read_text().splitlines()
            if not set(line.split("#", 1)[0].split()[1:]) & set(names)]
    path = os.path.join(folder, "hosts")
    Path(path).write_text("\n".join(kept + [f"{address} {' '.join(names)}"]) + "\n")
    return path


def main() -> int:
    names, port, command = parse(sys.argv[1:])
    if os.geteuid() != 0:
        print("with-local-login-host.py: needs root (a private mount namespace and port 443)", file=sys.stderr)
        return 1
    try:
        listener = relay_listener()
    except OSError as error:
        print(f"with-local-login-host.py: cannot listen on port 443 of the loopback range: {error}", file=sys.stderr)
        return 1
    threading.Thread(target=relay, args=(listener, port), daemon=True).start()
    with tempfile.TemporaryDirectory(prefix="lumara-login-host-") as folder:
        hosts = hosts_file(folder, listener.getsockname()[0], names)
        try:
            child = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                                      'mount --bind "$0" /etc/hosts && exec "$@"', hosts, *command])
        except FileNotFoundError as error:
            print(f"with-local-login-host.py: {error.filename} is missing", file=sys.stderr)
            return 1
        # Ctrl-C reaches the command too, which answers it (isql ends on it); the relay serves until it ends.
        while True:
            try:
                status = child.wait()
                break
            except KeyboardInterrupt:
                continue
    listener.close()
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main())
