"""HTTP/2 peer for the runtime's network tests, on Python's h2: over TLS (ALPN "h2", with a test CA made by
the openssl command) or in clear text for clients with prior knowledge.

Prints "port=<n>" (and "ca=<file>" with --tls), then "ready", and serves until standard input closes.
  h2_peer.py [--tls] [--initial-window N] [--max-streams N] [--mute] [--silent] [--behind-connect]

--initial-window sets the window the peer grants for each request body (so that uploads must wait for its
WINDOW_UPDATE frames); --max-streams its SETTINGS_MAX_CONCURRENT_STREAMS. --mute makes a peer that sends its
SETTINGS but never acknowledges the client's, and answers nothing; --silent a peer that accepts connections and
never sends a byte (a TLS handshake with it can only time out). --behind-connect makes the peer its own
CONNECT proxy (clear text only): it takes one HTTP/1.1 CONNECT request and writes the "200" answer and its first
HTTP/2 frames in one piece, as a tunnel whose far end speaks at once can deliver them.

Paths:
  /bytes/<n>      n bytes of a repeating 0..255 pattern, sent as the client's windows allow
  /upload         checks that the request body is the pattern; answers "ok <length>" or "bad <length>"
  /upload/after/<ms>  the same answer, ms milliseconds after the request ended
  /headers        the request's header fields, one "name: value" line each
  /goaway         answers "bye", then sends GOAWAY with this stream as the last one processed
  /silent         never answers
  /reset          answers with RST_STREAM(INTERNAL_ERROR)
  /reset-after/<n>  answers the head and n pattern bytes, then RST_STREAM(INTERNAL_ERROR)
  /cut/<n>        answers the head and n pattern bytes, then closes the connection (TLS: after close_notify)
                  without END_STREAM
  /delay/<ms>/<n> n pattern bytes after ms milliseconds
  /trailers       "body", then a trailing header block with x-checksum: abc
  /informational  a 100 response, then "ok"
  /declared/<c>/<n>  content-length c but n pattern bytes
  /idle-stream-frame  answers the head, then a DATA frame on the next stream the client has not opened yet
  /beyond-window/<n>  answers the head, then n pattern bytes in DATA frames that ignore every window
  /goaway-raised  answers the head, then GOAWAY naming this stream the last, then another naming a later one
  /garbled-ping-acks  answers "ok"; from then on every PING is acknowledged with other data than it carried

The last four are what a hostile server does: their frames are written as raw bytes, past
h2's own checks. So is this one:
  /flood/<ping|settings>/<n>  sends n PING (or empty SETTINGS) frames, reading nothing meanwhile, then answers
                  "ok"; a client that closes the connection on it ends the flood. They go in batches of 100 a
                  millisecond apart, so that the client takes each batch as it comes while the acknowledgements
                  it owes fill the connection (the peer's receive buffer is made small for that).
"""
import argparse
import os
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time

import h2.config
import h2.connection
import h2.errors
import h2.events
import h2.exceptions
import h2.settings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from http1_peer import (Server, body_bytes, close_cleanly, key_folder, serve_tls,  # noqa: E402
                        serve_until_stdin_closes)


class Connection:
    def __init__(self, sock, server):
        self.sock = sock
        self.server = server
        config = h2.config.H2Configuration(client_side=False, header_encoding=None)
        self.h2 = h2.connection.H2Connection(config=config)
        self.lock = threading.Lock()
        self.requests = {}  # stream id -> (headers, body bytearray)
        self.pending = {}  # stream id -> bytes still to send
        self.closed = False
        self.garble_ping_acks = False

    def flush(self):
        data = self.h2.data_to_send()
        if data:
            self.sock.sendall(data)

    def run(self):
        settings = {h2.settings.SettingCodes.MAX_CONCURRENT_STREAMS: self.server.max_streams}
        if self.server.initial_window:
            settings[h2.settings.SettingCodes.INITIAL_WINDOW_SIZE] = self.server.initial_window
        early = b""
        if self.server.behind_connect:
            early = self.take_connect_request()
            if early is None:
                return
            self.sock.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n" + self.h2_start(settings))
        else:
            with self.lock:
                self.sock.sendall(self.h2_start(settings))
        if early:
            with self.lock:
                for event in self.h2.receive_data(early):
                    self.handle(event)
                self.flush()
        while not self.closed:
            try:
                data = self.sock.recv(65536)
            except (OSError, ssl.SSLError):
                break
            if not data:
                break
            with self.lock:
                try:
                    events = self.h2.receive_data(data)
                except h2.exceptions.ProtocolError:
                    self.flush()
                    break
                for event in events:
                    self.handle(event)
                self.send_pending()
                self.flush()

    def h2_start(self, settings):
        self.h2.initiate_connection()
        self.h2.update_settings(settings)
        return self.h2.data_to_send()

    def take_connect_request(self):
        """Reads the CONNECT request's head; returns the bytes after it, or None when the client left."""
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.sock.recv(65536)
            if not chunk:
                return None
            data += chunk
        head, _, rest = data.partition(b"\r\n\r\n")
        if not head.startswith(b"CONNECT "):
            self.sock.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return None
        return rest

    def handle(self, event):
        if isinstance(event, h2.events.RequestReceived):
            self.requests[event.stream_id] = (dict(event.headers), list(event.headers), bytearray())
            if event.stream_ended:
                self.respond(event.stream_id)
        elif isinstance(event, h2.events.DataReceived):
            if event.stream_id in self.requests:
                self.requests[event.stream_id][2].extend(event.data)
            # The window comes back only as the data is taken, so a small window makes the client wait.
            self.h2.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
        elif isinstance(event, h2.events.StreamEnded):
            if event.stream_id in self.requests:
                self.respond(event.stream_id)
        elif isinstance(event, h2.events.StreamReset):
            self.pending.pop(event.stream_id, None)
        elif isinstance(event, h2.events.PingReceived) and self.garble_ping_acks:
            # h2 has queued the ACK with the PING's own data: it goes out with other data instead.
            ack = struct.pack(">I", 8)[1:] + b"\x06\x01" + struct.pack(">I", 0)
            other = bytes(byte ^ 0xFF for byte in event.ping_data)
            self.sock.sendall(self.h2.data_to_send().replace(ack + event.ping_data, ack + other))

    def respond(self, stream_id):
        headers, header_list, body = self.requests.pop(stream_id)
        path = headers.get(b":path", b"").decode()
        if path.startswith("/bytes/"):
            self.send(stream_id, body_bytes(int(path[len("/bytes/"):])))
        elif path == "/upload" or path.startswith("/upload/after/"):
            verdict = "ok" if bytes(body) == body_bytes(len(body)) else "bad"
            answer = ("%s %d" % (verdict, len(body))).encode()
            if path == "/upload":
                self.send(stream_id, answer)
            else:
                ms = int(path[len("/upload/after/"):])
                threading.Timer(ms / 1000.0, self.send_later, args=(stream_id, answer)).start()
        elif path == "/headers":
            text = "".join("%s: %s\n" % (name.decode(), value.decode()) for name, value in header_list)
            self.send(stream_id, text.encode())
        elif path == "/goaway":
            self.send(stream_id, b"bye")
            self.send_pending()
            self.h2.close_connection(last_stream_id=stream_id)
        elif path == "/reset":
            self.h2.reset_stream(stream_id, h2.errors.ErrorCodes.INTERNAL_ERROR)
        elif path.startswith("/reset-after/"):
            self.h2.send_headers(stream_id, [(b":status", b"200")])
            self.h2.send_data(stream_id, body_bytes(int(path[len("/reset-after/"):])))
            self.h2.reset_stream(stream_id, h2.errors.ErrorCodes.INTERNAL_ERROR)
        elif path.startswith("/cut/"):
            self.h2.send_headers(stream_id, [(b":status", b"200")])
            self.h2.send_data(stream_id, body_bytes(int(path[len("/cut/"):])))
            self.flush()
            self.closed = True
            close_cleanly(self.sock)
        elif path.startswith("/delay/"):
            _, _, ms, n = path.split("/")
            threading.Timer(int(ms) / 1000.0, self.send_later, args=(stream_id, body_bytes(int(n)))).start()
        elif path == "/silent":
            pass
        elif path == "/trailers":
            self.h2.send_headers(stream_id, [(b":status", b"200")])
            self.h2.send_data(stream_id, b"body")
            self.h2.send_headers(stream_id, [(b"x-checksum", b"abc")], end_stream=True)
        elif path == "/informational":
            self.h2.send_headers(stream_id, [(b":status", b"100")])
            self.send(stream_id, b"ok")
        elif path.startswith("/declared/"):
            _, _, declared, n = path.split("/")
            self.h2.send_headers(stream_id, [(b":status", b"200"), (b"content-length", declared.encode())])
            self.h2.send_data(stream_id, body_bytes(int(n)), end_stream=True)
        elif path == "/idle-stream-frame":
            self.h2.send_headers(stream_id, [(b":status", b"200")])
            self.flush()
            self.sock.sendall(raw_data_frame(stream_id + 2, b"unasked"))
        elif path.startswith("/beyond-window/"):
            self.h2.send_headers(stream_id, [(b":status", b"200")])
            self.flush()
            data = body_bytes(int(path[len("/beyond-window/"):]))
            frame_size = 16384
            self.sock.sendall(b"".join(raw_data_frame(stream_id, data[at:at + frame_size])
                                       for at in range(0, len(data), frame_size)))
        elif path == "/goaway-raised":
            self.h2.send_headers(stream_id, [(b":status", b"200")])
            self.flush()
            self.sock.sendall(raw_goaway_frame(stream_id) + raw_goaway_frame(stream_id + 2))
        elif path == "/garbled-ping-acks":
            self.garble_ping_acks = True
            self.send(stream_id, b"ok")
        elif path.startswith("/flood/"):
            _, _, kind, n = path.split("/")
            frame = raw_ping_frame if kind == "ping" else lambda _: raw_empty_settings_frame()
            self.flush()
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            batch = 100
            try:
                for first in range(0, int(n), batch):
                    self.sock.sendall(b"".join(frame(i) for i in range(first, min(first + batch, int(n)))))
                    time.sleep(0.001)
            except (OSError, ssl.SSLError):
                self.closed = True
                return
            self.send(stream_id, b"ok")
        else:
            self.h2.send_headers(stream_id, [(b":status", b"404"), (b"content-length", b"0")], end_stream=True)

    def send_later(self, stream_id, data):
        with self.lock:
            try:
                self.send(stream_id, data)
                self.send_pending()
                self.flush()
            except (OSError, h2.exceptions.StreamClosedError):
                pass

    def send(self, stream_id, data):
        self.h2.send_headers(stream_id, [(b":status", b"200"), (b"content-length", str(len(data)).encode())])
        self.pending[stream_id] = data

    def send_pending(self):
        for stream_id in list(self.pending):
            # A view, so that a large body is not copied again for every frame.
            data = memoryview(self.pending[stream_id])
            while True:
                window = self.h2.local_flow_control_window(stream_id)
                chunk = min(window, self.h2.max_outbound_frame_size, len(data))
                if chunk <= 0 and data:
                    break
                self.h2.send_data(stream_id, bytes(data[:chunk]), end_stream=chunk == len(data))
                data = data[chunk:]
                if not data:
                    break
            if data:
                self.pending[stream_id] = data
            else:
                del self.pending[stream_id]


def raw_data_frame(stream_id, payload):
    """A DATA frame without flags, as bytes: h2 would refuse to send it."""
    return struct.pack(">I", len(payload))[1:] + b"\x00\x00" + struct.pack(">I", stream_id) + payload


def raw_ping_frame(number):
    """A PING frame without flags, as bytes."""
    return struct.pack(">I", 8)[1:] + b"\x06\x00" + struct.pack(">IQ", 0, number)


def raw_empty_settings_frame():
    """A SETTINGS frame without settings or flags, as bytes."""
    return b"\x00\x00\x00\x04\x00" + struct.pack(">I", 0)


def raw_goaway_frame(last_stream_id):
    """A GOAWAY frame (NO_ERROR) as bytes: h2 would refuse to raise the last stream id."""
    return struct.pack(">I", 8)[1:] + b"\x07\x00" + struct.pack(">III", 0, last_stream_id, 0)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        if self.server.silent:
            while self.request.recv(65536):
                pass
            return
        if self.server.mute:
            # Sends its own SETTINGS but never acknowledges the client's.
            self.request.sendall(b"\x00\x00\x00\x04\x00\x00\x00\x00\x00")
            while self.request.recv(65536):
                pass
            return
        Connection(self.request, self.server).run()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tls", action="store_true")
    parser.add_argument("--initial-window", type=int, default=0)
    parser.add_argument("--max-streams", type=int, default=100)
    parser.add_argument("--mute", action="store_true")
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--behind-connect", action="store_true")
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.initial_window = args.initial_window
    server.max_streams = args.max_streams
    server.mute = args.mute
    server.silent = args.silent
    server.behind_connect = args.behind_connect
    print("port=%d" % server.server_address[1])
    if args.tls:
        print("ca=%s" % serve_tls(server, key_folder("h2-peer-"), "127.0.0.1", ["h2"]))
    serve_until_stdin_closes(server)


if __name__ == "__main__":
    main()
