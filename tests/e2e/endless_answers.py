"""An HTTPS peer on 127.0.0.1 that answers requests with answers that never end, as a hostile or broken server
may: over HTTP/1.1, a chunked answer whose trailer lines never stop (short ones, or of 8 KiB each), or a head
whose header lines never stop;
over HTTP/2 (python3-h2), a head followed by frames that bring no body byte (empty DATA frames, PINGs, empty
SETTINGS, WINDOW_UPDATEs), interim (1xx) answers without end, or a header block continued without end. Its
certificate comes from a CA of its own (`ca_file`).

Every request is answered that way, or, with `relay_to` (the local service's port and CA), only those `flooded`
picks (by their path and headers) and the rest are passed on to the local service and its answers passed back, so
that a connect and a query run up to the one request that meets the endless answer. The endless answer's head
says 200 with `content_type`, and over HTTP/2 a length (the body never comes).

The flood of one request stops when the client resets its stream or closes the connection: `floods_ended` tells
whether every flood started has."""

import http.client
import os
import socket
import ssl
import struct
import sys
import threading

import h2.config
import h2.connection
import h2.events
import h2.exceptions

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers"))
from http1_peer import make_certificates  # noqa: E402

# What goes out per write while an answer floods: big enough to keep the client busy, small enough that a reset
# of the stream is heard soon.
BATCH_BYTES = 65536
HOP_BY_HOP = {"connection", "keep-alive", "transfer-encoding", "upgrade", "proxy-connection"}

HTTP1_FLOODS = ("trailer lines", "long trailer lines", "header lines")
HTTP2_FLOODS = ("empty DATA frames", "PING frames", "SETTINGS frames", "WINDOW_UPDATE frames", "interim answers",
                "CONTINUATION frames")


def frame(kind: int, flags: int, stream_id: int, payload: bytes = b"") -> bytes:
    return struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + struct.pack(">I", stream_id) + payload


DATA, HEADERS, SETTINGS, PING, WINDOW_UPDATE, CONTINUATION = 0x0, 0x1, 0x4, 0x6, 0x8, 0x9
END_HEADERS = 0x4


class EndlessAnswerPeer:
    def __init__(self, folder, flood: str, *, relay_to=None, flooded=lambda path, headers: True,
                 content_type="application/octet-stream"):
        if flood not in HTTP1_FLOODS + HTTP2_FLOODS:
            raise ValueError(f"no such flood: {flood}")
        self.flood = flood
        self.flooded = flooded
        self.content_type = content_type
        self.relay_to = relay_to
        self.ca_file, certificate, key = make_certificates(str(folder), "127.0.0.1")
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(certificate, key)
        self.tls.set_alpn_protocols(["http/1.1"] if flood in HTTP1_FLOODS else ["h2"])
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.url = f"https://127.0.0.1:{self.port}"
        self.floods_started = 0
        self._floods_running = 0
        self._lock = threading.Condition()
        self._connections = []
        self._closed = False
        threading.Thread(target=self._accept, daemon=True).start()

    def close(self):
        self._closed = True
        self.listener.close()
        with self._lock:
            for connection in self._connections:
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                connection.close()

    def _accept(self):
        while not self._closed:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with self._lock:
                self._connections.append(connection)
            threading.Thread(target=self._serve, args=(connection,), daemon=True).start()

    def _serve(self, connection):
        try:
            secured = self.tls.wrap_socket(connection, server_side=True)
            if secured.selected_alpn_protocol() == "h2":
                Http2Connection(self, secured).run()
            else:
                Http1Connection(self, secured).run()
        except (OSError, ssl.SSLError, ValueError, h2.exceptions.ProtocolError):
            pass

    def started_flood(self):
        with self._lock:
            self.floods_started += 1
            self._floods_running += 1

    def ended_floods(self, count=1):
        with self._lock:
            self._floods_running -= count
            self._lock.notify_all()

    def floods_ended(self, within_s: float) -> bool:
        """Whether every flood started has ended (its stream reset, its connection closed) within the time."""
        with self._lock:
            return self._lock.wait_for(lambda: self._floods_running == 0, timeout=within_s)

    def relay(self, method: str, path: str, headers: list, body: bytes):
        return relayed(self.relay_to, method, path, headers, body)


def relayed(relay_to, method: str, path: str, headers: list, body: bytes):
    """The answer of the local service at `relay_to` (its port and CA) to the request: (status, [(name, value)]
    without the hop-by-hop headers and with the body's length last, body)."""
    port, ca_file = relay_to
    upstream = http.client.HTTPSConnection("127.0.0.1", port, timeout=60,
                                           context=ssl.create_default_context(cafile=ca_file))
    try:
        upstream.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        for name, value in headers:
            upstream.putheader(name, value)
        upstream.endheaders(body)
        answer = upstream.getresponse()
        kept = [(n.lower(), v) for n, v in answer.getheaders() if n.lower() not in HOP_BY_HOP]
        content = answer.read()
    finally:
        upstream.close()
    # The answer to HEAD keeps its length: it is the length of the body it does not bring. Any other answer is
    # passed back whole, so its length is that of the body read, however the service framed it.
    length = dict(kept).get("content-length") if method == "HEAD" else None
    return answer.status, [(n, v) for n, v in kept if n != "content-length"] + \
        [("content-length", length or str(len(content)))], content


def http1_answer(status: int, headers: list, body: bytes) -> bytes:
    """A relayed answer as it goes out over HTTP/1.1."""
    lines = "".join(f"{name}: {value}\r\n" for name, value in headers)
    return f"HTTP/1.1 {status} Relayed\r\n{lines}\r\n".encode("latin-1") + body


class Http1Connection:
    def __init__(self, peer, sock):
        self.peer = peer
        self.sock = sock
        self.reader = sock.makefile("rb")

    def run(self):
        while True:
            head = self.reader.readline(65537)
            if not head:
                return
            headers = []
            while (line := self.reader.readline(65537)) not in (b"\r\n", b"\n", b""):
                name, _, value = line.decode("latin-1").partition(":")
                headers.append((name.strip().lower(), value.strip()))
            fields = dict(headers)
            body = self.reader.read(int(fields.get("content-length") or 0))
            method, path = head.decode("latin-1").split()[:2]
            if self.peer.relay_to is not None and not self.peer.flooded(path, fields):
                self.sock.sendall(http1_answer(*self.peer.relay(method, path, headers, body)))
                continue
            self.peer.started_flood()
            try:
                self.flood_lines()
            finally:
                self.peer.ended_floods()

    def flood_lines(self):
        """The head, then lines without end (ends by the error of a write once the client has gone)."""
        head = f"HTTP/1.1 200 OK\r\ncontent-type: {self.peer.content_type}\r\n".encode("latin-1")
        if self.peer.flood in ("trailer lines", "long trailer lines"):
            self.sock.sendall(head + b"transfer-encoding: chunked\r\n\r\n0\r\n")
        else:
            self.sock.sendall(head)
        value = b"v" * 8192 if self.peer.flood == "long trailer lines" else b"a value that keeps coming"
        lines = b"".join(b"x-never-ending-%d: %s\r\n" % (n, value) for n in range(1000))
        while True:
            self.sock.sendall(lines)


class Http2Connection:
    def __init__(self, peer, sock):
        self.peer = peer
        self.sock = sock
        self.h2 = h2.connection.H2Connection(h2.config.H2Configuration(client_side=False, header_encoding="latin-1"))
        self.requests = {}
        self.flooding = set()

    def send_pending(self):
        data = self.h2.data_to_send()
        if data:
            self.sock.sendall(data)

    def run(self):
        try:
            self.serve()
        finally:
            self.peer.ended_floods(len(self.flooding))

    def serve(self):
        self.h2.initiate_connection()
        self.send_pending()
        while True:
            if self.flooding:
                self.sock.sendall(b"".join(self.flood_batch(stream_id) for stream_id in self.flooding))
                # What the client said meanwhile (its acknowledgements, a reset of the stream) is taken between
                # batches, without waiting for it.
                self.sock.setblocking(False)
                try:
                    data = self.sock.recv(65536)
                except (ssl.SSLWantReadError, BlockingIOError):
                    continue
                finally:
                    self.sock.setblocking(True)
            else:
                data = self.sock.recv(65536)
            if not data:
                return
            for event in self.h2.receive_data(data):
                self.handle(event)
            self.send_pending()

    def handle(self, event):
        if isinstance(event, h2.events.RequestReceived):
            self.requests[event.stream_id] = (list(event.headers), bytearray())
        elif isinstance(event, h2.events.DataReceived):
            self.requests[event.stream_id][1].extend(event.data)
            self.h2.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
        elif isinstance(event, h2.events.StreamEnded):
            self.answer(event.stream_id)
        elif isinstance(event, h2.events.StreamReset) and event.stream_id in self.flooding:
            self.flooding.discard(event.stream_id)
            self.peer.ended_floods()

    def answer(self, stream_id):
        headers, body = self.requests.pop(stream_id)
        fields = dict(headers)
        if self.peer.relay_to is not None and not self.peer.flooded(fields[":path"], fields):
            relayed_headers = [("host" if n == ":authority" else n, v) for n, v in headers
                               if n[0] != ":" or n == ":authority"]
            status, answer_headers, answer = self.peer.relay(fields[":method"], fields[":path"], relayed_headers,
                                                             bytes(body))
            self.h2.send_headers(stream_id, [(":status", str(status))] + answer_headers)
            self.send_body(stream_id, answer)
            return
        self.peer.started_flood()
        if self.peer.flood not in ("interim answers", "CONTINUATION frames"):
            # A length, for the readers that want one (a result object's): the body never comes.
            self.h2.send_headers(stream_id, [(":status", "200"), ("content-type", self.peer.content_type),
                                             ("content-length", "1048576")])
        elif self.peer.flood == "CONTINUATION frames":
            self.send_pending()
            # The head's block opened and never ended: h2 would not send it so.
            self.sock.sendall(frame(HEADERS, 0, stream_id, b"\x88"))  # :status 200 (static table, index 8)
        self.send_pending()
        self.flooding.add(stream_id)

    def send_body(self, stream_id, data):
        view = memoryview(data)
        while True:
            size = min(self.h2.local_flow_control_window(stream_id), self.h2.max_outbound_frame_size, len(view))
            self.h2.send_data(stream_id, bytes(view[:size]), end_stream=size == len(view))
            view = view[size:]
            self.send_pending()
            if not view:
                return
            if size == 0:
                # The client's window is closed: its WINDOW_UPDATE opens it again.
                for event in self.h2.receive_data(self.sock.recv(65536)):
                    self.handle(event)

    def flood_batch(self, stream_id) -> bytes:
        if self.peer.flood == "empty DATA frames":
            one = frame(DATA, 0, stream_id)
        elif self.peer.flood == "PING frames":
            one = frame(PING, 0, 0, b"pingping")
        elif self.peer.flood == "SETTINGS frames":
            one = frame(SETTINGS, 0, 0)
        elif self.peer.flood == "WINDOW_UPDATE frames":
            one = frame(WINDOW_UPDATE, 0, stream_id, struct.pack(">I", 1))
        elif self.peer.flood == "interim answers":
            one = frame(HEADERS, END_HEADERS, stream_id, b"\x08\x03103")  # :status 103, literal without indexing
        else:
            one = frame(CONTINUATION, 0, stream_id)
        return one * (BATCH_BYTES // len(one))
