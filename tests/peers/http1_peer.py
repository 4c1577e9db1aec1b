"""HTTP/1.1 peer for the runtime's network tests: an origin server (optionally over TLS with a test CA
made by the openssl command) or a proxy that forwards absolute-form requests and tunnels CONNECT, both
with Basic authentication when asked, or with a challenge and answer on one connection as NTLM proxies
do (--proxy-challenge: a request carrying "NTLM <anything>" is refused with 407 and a challenge
"NTLM <random>" that holds for that connection only; the request that follows on the same connection must
carry "NTLM answer-to:" followed by that challenge).

Prints "port=<n>" (and "ca=<file>" with --tls), then "ready", and serves until standard input closes (or a
SIGTERM, SIGINT or SIGHUP comes, however the peer was started).
With --unix it listens on a Unix domain socket at PATH instead (and prints "path=<PATH>").
  http1_peer.py [--tls] [--host-name NAME] [--proxy] [--proxy-auth USER:PASSWORD] [--proxy-challenge]
                [--unix PATH] [--log FILE]

Origin paths:
  /length/<n>        n bytes with Content-Length, keep-alive
  /chunked/<n>       n bytes in chunks of at most 1000 bytes
  /close/<n>         n bytes delimited by closing the connection (TLS: after close_notify)
  /length-close/<n>  n bytes with Content-Length, then the connection closes (no Connection header)
  /reset/<n>         promises 2n bytes by Content-Length, sends n, then resets the connection
  /reset-close/<n>   close-delimited, sends n bytes, then resets the connection
  /cut-close/<n>     close-delimited, sends n bytes, then closes without TLS close_notify (TLS: a cut a clean
                     closure cannot be told from over plain TCP)
  /cut-chunked/<n>   n bytes in chunks, without the last chunk, then closes cleanly (TLS: after close_notify)
  /cut-length/<n>    promises 2n bytes by Content-Length, sends n, then closes cleanly (TLS: after close_notify)
  /long-header/<n>   a response header line of n bytes
  /many-headers/<n>  n response header lines
  /stall/<ms>        answers after waiting ms milliseconds
  /trickle/<rate>/<n> n bytes with Content-Length, sent at rate bytes per second in tenth-of-a-second pieces
  /continue/<n>      100 Continue (with a header X-Informational), then n bytes with Content-Length
  /upgrade           101 Switching Protocols (with a header X-Informational), then "switched" in the new
                     protocol, and the connection stays open until the client closes it
  /upgrade-echo      as /upgrade, then sends back whatever it receives in the new protocol
  /echo              the request line, headers and body, as text
"""
import argparse
import atexit
import base64
import os
import select
import shutil
import signal
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time

PATTERN = bytes(range(256))


def body_bytes(n):
    return (PATTERN * (n // 256 + 1))[:n]


def make_certificates(directory, host_name):
    def run(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    ca_key, ca_cert = os.path.join(directory, "ca.key"), os.path.join(directory, "ca.pem")
    key, csr, cert = (os.path.join(directory, name) for name in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(directory, "server.ext")
    # Elliptic-curve keys: quick to make, so every test run can have its own CA.
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"]
    run("req", "-x509", *ec, "-nodes", "-keyout", ca_key, "-out", ca_cert, "-days", "2", "-subj", "/CN=Runtime Test CA")
    run("req", *ec, "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=" + host_name)
    with open(ext, "w") as handle:
        alt = "IP:" + host_name if host_name[0].isdigit() else "DNS:" + host_name
        handle.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\n" % alt)
    run("x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial", "-out", cert, "-days", "2",
        "-extfile", ext)
    return ca_cert, cert, key


def close_cleanly(connection):
    """Ends the connection as a server that meant to: close_notify over TLS, then the FIN."""
    if isinstance(connection, ssl.SSLSocket):
        try:
            connection = connection.unwrap()
        except (ssl.SSLError, OSError):
            pass
    try:
        connection.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def reset(connection):
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    connection.close()


class Handler(socketserver.StreamRequestHandler):
    def read_head(self):
        lines = []
        while True:
            line = self.rfile.readline(1 << 20)
            if not line:
                return None, None
            if line in (b"\r\n", b"\n"):
                break
            lines.append(line.decode("latin-1").rstrip("\r\n"))
        if not lines:
            return None, None
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        return lines[0], headers

    def read_body(self, headers):
        if headers.get("transfer-encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().strip().split(b";")[0], 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        return self.rfile.read(int(headers.get("content-length", "0") or 0))

    def log(self, text):
        if self.server.log_file:
            with open(self.server.log_file, "a") as handle:
                handle.write(text + "\n")

    def handle(self):
        while True:
            request_line, headers = self.read_head()
            if request_line is None:
                return
            body = self.read_body(headers)
            self.log(request_line)
            for name, value in headers.items():
                self.log("%s: %s" % (name, value))
            if self.server.proxy:
                if not self.proxy(request_line, headers, body):
                    return
                continue
            if not self.serve(request_line, headers, body):
                return

    def send_head(self, status, headers):
        head = "HTTP/1.1 %s\r\n" % status + "".join("%s: %s\r\n" % item for item in headers) + "\r\n"
        self.wfile.write(head.encode("latin-1"))

    def close_gracefully(self):
        self.wfile.flush()
        close_cleanly(self.connection)

    def close_abruptly(self):
        """Ends the connection with a FIN but, over TLS, without close_notify: the way a cut looks."""
        self.wfile.flush()
        try:
            # SSLSocket.shutdown drops the TLS session and shuts the TCP socket down alone.
            self.connection.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def send_chunks(self, data):
        for start in range(0, len(data), 1000):
            piece = data[start:start + 1000]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))

    def serve(self, request_line, headers, body):
        method, target, _ = request_line.split(" ", 2)
        parts = target.split("/")
        kind = parts[1] if len(parts) > 1 else ""
        n = int(parts[2]) if len(parts) > 2 and parts[2].isdigit() else 0
        if kind == "length":
            self.send_head("200 OK", [("Content-Length", n)])
            self.wfile.write(body_bytes(n))
        elif kind == "length-close":
            self.send_head("200 OK", [("Content-Length", n)])
            self.wfile.write(body_bytes(n))
            self.close_gracefully()
            return False
        elif kind == "continue":
            self.send_head("100 Continue", [("X-Informational", "yes")])
            self.send_head("200 OK", [("Content-Length", n)])
            self.wfile.write(body_bytes(n))
        elif kind in ("upgrade", "upgrade-echo"):
            self.send_head("101 Switching Protocols",
                           [("Upgrade", "test"), ("Connection", "Upgrade"), ("X-Informational", "yes")])
            self.wfile.write(b"switched")
            self.wfile.flush()
            if kind == "upgrade":
                self.rfile.read()
                return False
            while True:
                data = self.rfile.read1(65536)
                if not data:
                    return False
                self.wfile.write(data)
                self.wfile.flush()
        elif kind == "chunked":
            self.send_head("200 OK", [("Transfer-Encoding", "chunked")])
            self.send_chunks(body_bytes(n))
            self.wfile.write(b"0\r\n\r\n")
        elif kind == "cut-chunked":
            self.send_head("200 OK", [("Transfer-Encoding", "chunked")])
            self.send_chunks(body_bytes(n))
            self.close_gracefully()
            return False
        elif kind == "cut-length":
            self.send_head("200 OK", [("Content-Length", 2 * n)])
            self.wfile.write(body_bytes(n))
            self.close_gracefully()
            return False
        elif kind == "cut-close":
            self.send_head("200 OK", [("Connection", "close")])
            self.wfile.write(body_bytes(n))
            self.close_abruptly()
            return False
        elif kind == "close":
            self.send_head("200 OK", [("Connection", "close")])
            self.wfile.write(body_bytes(n))
            self.close_gracefully()
            return False
        elif kind == "reset":
            self.send_head("200 OK", [("Content-Length", 2 * n)])
            self.wfile.write(body_bytes(n))
            self.wfile.flush()
            reset(self.connection)
            return False
        elif kind == "reset-close":
            self.send_head("200 OK", [("Connection", "close")])
            self.wfile.write(body_bytes(n))
            self.wfile.flush()
            reset(self.connection)
            return False
        elif kind == "trickle":
            rate, total = n, int(parts[3])
            self.send_head("200 OK", [("Content-Length", total)])
            data = body_bytes(total)
            piece = max(1, rate // 10)
            try:
                for start in range(0, total, piece):
                    self.wfile.write(data[start:start + piece])
                    self.wfile.flush()
                    time.sleep(0.1)
            except OSError:
                return False
        elif kind == "stall":
            time.sleep(n / 1000.0)
            self.send_head("200 OK", [("Content-Length", 0)])
        elif kind == "long-header":
            self.send_head("200 OK", [("X-Long", "a" * n), ("Content-Length", 0)])
        elif kind == "many-headers":
            self.send_head("200 OK", [("X-H%d" % i, "v") for i in range(n)] + [("Content-Length", 0)])
        else:
            text = ("%s\n" % request_line + "".join("%s: %s\n" % item for item in headers.items())).encode()
            text += body
            self.send_head("200 OK", [("Content-Length", len(text)), ("Content-Type", "text/plain")])
            if method != "HEAD":
                self.wfile.write(text)
        self.wfile.flush()
        return headers.get("connection", "").lower() != "close"

    def authorized(self, headers):
        if self.server.proxy_challenge:
            return self.answers_challenge(headers)
        if not self.server.proxy_auth:
            return True
        expected = "Basic " + base64.b64encode(self.server.proxy_auth.encode()).decode()
        return headers.get("proxy-authorization") == expected

    def answers_challenge(self, headers):
        """True once the request answers this connection's challenge; otherwise the 407 to send."""
        offered = headers.get("proxy-authorization", "")
        challenge = getattr(self, "challenge", None)
        if challenge is not None and offered == "NTLM answer-to:" + challenge:
            return True
        if offered.startswith("NTLM "):
            self.challenge = "NTLM " + os.urandom(8).hex()
        else:
            self.challenge = None
        return False

    def proxy(self, request_line, headers, body):
        method, target, _ = request_line.split(" ", 2)
        if not self.authorized(headers):
            challenge = getattr(self, "challenge", None) if self.server.proxy_challenge else None
            self.send_head("407 Proxy Authentication Required",
                           [("Proxy-Authenticate", challenge or ("NTLM" if self.server.proxy_challenge
                                                                 else 'Basic realm="peer"')),
                            ("Content-Length", 0)])
            self.wfile.flush()
            return True
        if method == "CONNECT":
            host, _, port = target.rpartition(":")
            upstream = socket.create_connection((host.strip("[]"), int(port)))
            self.send_head("200 Connection established", [])
            self.wfile.flush()
            self.tunnel(upstream)
            return False
        # Absolute form: http://host:port/path
        rest = target.split("://", 1)[1]
        authority, _, path = rest.partition("/")
        host, _, port = authority.rpartition(":")
        upstream = socket.create_connection((host.strip("[]"), int(port or 80)))
        forwarded = "%s /%s HTTP/1.1\r\n" % (method, path)
        for name, value in headers.items():
            if name not in ("proxy-authorization", "connection"):
                forwarded += "%s: %s\r\n" % (name, value)
        forwarded += "Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body) if "content-length" not in headers \
            else "Connection: close\r\n\r\n"
        upstream.sendall(forwarded.encode("latin-1") + body)
        response = b""
        while True:
            data = upstream.recv(65536)
            if not data:
                break
            response += data
        upstream.close()
        self.wfile.write(response)
        self.wfile.flush()
        return False

    def tunnel(self, upstream):
        client = self.connection
        sockets = [client, upstream]
        while True:
            readable, _, _ = select.select(sockets, [], [], 30)
            if not readable:
                break
            for source in readable:
                data = source.recv(65536)
                if not data:
                    upstream.close()
                    return
                (upstream if source is client else client).sendall(data)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class UnixServer(socketserver.ThreadingUnixStreamServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tls", action="store_true")
    parser.add_argument("--host-name", default="127.0.0.1")
    parser.add_argument("--proxy", action="store_true")
    parser.add_argument("--proxy-auth", default="")
    parser.add_argument("--proxy-challenge", action="store_true")
    parser.add_argument("--unix", default="")
    parser.add_argument("--log", default="")
    args = parser.parse_args()

    server = UnixServer(args.unix, Handler) if args.unix else Server(("127.0.0.1", 0), Handler)
    server.proxy = args.proxy
    server.proxy_auth = args.proxy_auth
    server.proxy_challenge = args.proxy_challenge
    server.log_file = args.log
    if args.unix:
        print("path=%s" % args.unix)
    else:
        print("port=%d" % server.server_address[1])
    if args.tls:
        print("ca=%s" % serve_tls(server, key_folder("http1-peer-"), args.host_name, ["http/1.1"]))
    serve_until_stdin_closes(server)


ENDINGS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
# Read end of the pipe the interpreter writes the number of each signal it catches to (see wait_for_the_end).
_signals_caught = None


def end_on_termination_signals():
    """SIGTERM, SIGINT and SIGHUP end the peer as its input closing does, its clean-up included. Set whatever the
    peer was started with: nohup, and a shell's background job, leave SIGHUP or SIGINT ignored, and a peer that
    kept that would outlive whoever started it."""
    global _signals_caught
    if _signals_caught is None:
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        signal.set_wakeup_fd(write_end)
        _signals_caught = read_end
    for ending in ENDINGS:
        signal.signal(ending, lambda number, _frame: sys.exit(128 + number))


def wait_for_the_end():
    """Returns once standard input closes; an ending signal ends the peer here. Its handler alone cannot be
    relied on: the interpreter runs it between two steps of the program, and one that came after the last such
    step and before the read of standard input blocked left the peer asleep on its input (now and then, on a
    busy machine). The signal's number in the pipe wakes this wait whenever the signal came."""
    stdin = sys.stdin.fileno()
    while True:
        ready, _, _ = select.select([stdin, _signals_caught], [], [])
        if _signals_caught in ready:
            for number in os.read(_signals_caught, 64):
                if number in ENDINGS:
                    sys.exit(128 + number)
        if stdin in ready and not os.read(stdin, 65536):
            return


def start_serving_thread(target):
    """Runs `target` on a daemon thread that blocks the ending signals, as every thread it starts then does. The
    kernel hands a signal sent to the process to any thread that does not block it, and one taken by a serving
    thread would leave the main thread asleep on standard input: the peer would outlive it."""
    signal.pthread_sigmask(signal.SIG_BLOCK, ENDINGS)
    try:
        threading.Thread(target=target, daemon=True).start()
    finally:
        signal.pthread_sigmask(signal.SIG_UNBLOCK, ENDINGS)


def key_folder(prefix):
    """A private folder for the test CA's and the server's keys, removed as the peer ends: when its input
    closes, or on SIGTERM, SIGINT or SIGHUP (SIGKILL alone leaves it)."""
    end_on_termination_signals()
    folder = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, folder, True)
    return folder


def serve_tls(server, directory, host_name, protocols):
    """Puts TLS with a fresh test CA on the server's socket; returns the CA's file."""
    ca, cert, key = make_certificates(directory, host_name)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    context.set_alpn_protocols(protocols)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    return ca


def serve_until_stdin_closes(server):
    end_on_termination_signals()
    start_serving_thread(server.serve_forever)
    print("ready", flush=True)
    wait_for_the_end()
    server.shutdown()


if __name__ == "__main__":
    main()
