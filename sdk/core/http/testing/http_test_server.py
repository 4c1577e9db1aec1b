"""Local HTTP(S) server and forward proxy for the HTTP client tests.

Prints the chosen port on its first output line and serves until its standard input closes.
  http_test_server.py [--tls CERT KEY] [--proxy [--proxy-auth USER:PASSWORD]]

As a proxy it answers absolute-form requests itself and tunnels CONNECT to the host and port asked; with
--proxy-auth both need that Basic authorization, else 407.
"""
import base64
import http.server
import os
import select
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse


def pattern_bytes(size):
    # Bytes that differ from their neighbours and do not repeat every 256: a piece out of place shows.
    return bytes((i * 7 + i // 251) & 0xFF for i in range(size))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    proxy_mode = False
    proxy_auth = ""

    def log_message(self, *args):
        pass

    def read_request_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                line = self.rfile.readline()
                if not line:
                    # The client gave up in the middle of the body (a test of a failing upload).
                    raise ConnectionAbortedError("request body cut")
                size = int(line.strip(), 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(length) if length else b""

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("X-Client-Port", str(self.client_address[1]))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def proxy_authorized(self):
        if not self.proxy_auth:
            return True
        expected = "Basic " + base64.b64encode(self.proxy_auth.encode()).decode()
        if self.headers.get("Proxy-Authorization", "") == expected:
            return True
        self.reply(407, b"", [("Proxy-Authenticate", 'Basic realm="test"')])
        return False

    def do_CONNECT(self):
        if not self.proxy_mode or not self.proxy_authorized():
            return
        host, _, port = self.path.rpartition(":")
        upstream = socket.create_connection((host.strip("[]"), int(port)))
        self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
        self.wfile.flush()
        sockets = [self.connection, upstream]
        try:
            while True:
                readable, _, _ = select.select(sockets, [], [], 30)
                if not readable:
                    break
                for source in readable:
                    data = source.recv(65536)
                    if not data:
                        return
                    (upstream if source is self.connection else self.connection).sendall(data)
        except OSError:
            pass
        finally:
            upstream.close()
            self.close_connection = True

    def handle_proxy(self):
        self.read_request_body()
        if not self.proxy_authorized():
            return
        self.reply(200, b"proxied", [("X-Proxy-Auth", self.headers.get("Proxy-Authorization", "")),
                                     ("X-Proxy-Target", self.path)])

    def do_GET(self):
        if self.proxy_mode:
            return self.handle_proxy()
        path = self.path.split("?")[0]
        if path == "/ok":
            return self.reply(200, b"hello", [("Content-Type", "text/plain")])
        if path == "/notfound":
            return self.reply(404)
        if path.startswith("/status/"):
            # That status, with a body naming it (none where the status allows none).
            status = int(path.split("/")[2])
            return self.reply(status, b"" if status in (204, 304) else b"status %d" % status)
        if path == "/no-status-line":
            # A status line libcurl takes (it reads "HTTP/" without regard to case) but this reader does not.
            self.wfile.write(b"hTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
            self.wfile.flush()
            self.close_connection = True
            return
        if path == "/folded-first-header":
            # The first header line continues a header there is none of (obsolete line folding).
            self.wfile.write(b"HTTP/1.1 200 OK\r\n folded: x\r\nContent-Length: 2\r\n\r\nok")
            self.wfile.flush()
            self.close_connection = True
            return
        if path == "/short":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.write(b"12345")
            self.wfile.flush()
            self.close_connection = True
            return
        if path == "/two-lengths":
            # A body framed two ways, the connection then held open: a reader that believes the larger
            # length waits for bytes that never come.
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 7\r\n\r\nhello")
            self.wfile.flush()
            time.sleep(3)
            self.close_connection = True
            return
        if path in ("/chunked", "/chunked-cut"):
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"3\r\nabc\r\n")
            if path == "/chunked":
                self.wfile.write(b"3\r\ndef\r\n0\r\n\r\n")
            self.wfile.flush()
            self.close_connection = path == "/chunked-cut"
            return
        if path == "/slow-headers":
            time.sleep(3)
            return self.reply(200, b"late")
        if path == "/stall-body":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.write(b"12345")
            self.wfile.flush()
            time.sleep(3)
            self.wfile.write(b"67890")
            return
        if path == "/big":
            size = int(self.path.split("n=")[1]) if "n=" in self.path else 1 << 20
            block = b"x" * 65536
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            while size > 0:
                piece = block[:min(size, len(block))]
                self.wfile.write(piece)
                size -= len(piece)
            return
        if path == "/pattern":
            # n bytes of pattern_byte, written in pieces of 1, 2, ... 13 bytes, each sent on its own, so that
            # the client sees the body split at many different places.
            size = int(self.path.split("n=")[1])
            body = pattern_bytes(size)
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            offset, piece = 0, 1
            while offset < size:
                self.wfile.write(body[offset:offset + piece])
                self.wfile.flush()
                offset += piece
                piece = piece % 13 + 1
            return
        if path == "/big-headers":
            headers = [("X-Filler-%02d" % i, "v" * 60) for i in range(40)]
            return self.reply(200, b"ok", headers)
        if path == "/checksummed":
            # "hello" with the checksum headers the query names, e.g. ?x-vlr-checksum-crc32=NhCmhg%3D%3D
            query = urllib.parse.parse_qsl(self.path.partition("?")[2])
            return self.reply(200, b"hello", query)
        if path.startswith("/raw/"):
            # The request target exactly as it arrived.
            return self.reply(200, self.path.encode())
        if path == "/endless":
            # A chunked body that never ends: written until the client goes away.
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = b"%x\r\n%s\r\n" % (65536, b"x" * 65536)
            try:
                while True:
                    self.wfile.write(chunk)
            except OSError:
                self.close_connection = True
            return
        if path == "/redirect":
            return self.redirect()
        if path == "/headers":
            echoed = "\n".join("%s: %s" % (k.lower(), v) for k, v in self.headers.items())
            return self.reply(200, echoed.encode())
        return self.reply(400, b"unknown path")

    def redirect(self):
        # "/redirect?status=307&to=<address>[&filler=<n>]": that status, pointing there, with n header lines more.
        query = dict(urllib.parse.parse_qsl(self.path.partition("?")[2]))
        filler = [("X-Filler-%d" % n, "v") for n in range(int(query.get("filler", "0")))]
        self.reply(int(query.get("status", "307")), b"", [("Location", query["to"])] + filler)

    do_HEAD = do_GET
    do_DELETE = do_GET

    def do_POST(self):
        if self.proxy_mode:
            return self.handle_proxy()
        body = self.read_request_body()
        if self.path.startswith("/redirect"):
            return self.redirect()
        self.reply(200, body, [("X-Got-TE", self.headers.get("Transfer-Encoding", "")),
                               ("X-Got-Length", self.headers.get("Content-Length", "")),
                               ("X-Got-Content-Type", self.headers.get("Content-Type", "(none)"))])

    do_PUT = do_POST


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # Clients that drop a connection on purpose are part of the tests; anything else is reported.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


def main():
    args = sys.argv[1:]
    Handler.proxy_mode = "--proxy" in args
    Handler.proxy_auth = args[args.index("--proxy-auth") + 1] if "--proxy-auth" in args else ""
    server = Server(("127.0.0.1", 0), Handler)
    if "--tls" in args:
        index = args.index("--tls")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args[index + 1], args[index + 2])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
