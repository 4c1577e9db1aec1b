"""An HTTPS peer on 127.0.0.1 in front of the local service whose answers come a few bytes at a time, as over a
slow link: it passes every request on to the service and sends back its answer, the first `trickled` answers'
first `count` bytes `piece` bytes every `interval` seconds (each piece a TLS record of its own), the rest at once.
Its certificate comes from a CA of its own (`ca_file`); `requests` lists the (method, path) of every request it
passed on."""

import http.server
import os
import ssl
import sys
import threading
import time

from endless_answers import http1_answer, relayed

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers"))
from http1_peer import make_certificates  # noqa: E402


class TricklingPeer:
    def __init__(self, folder, relay_to, *, trickled=1, count=20, piece=1, interval=0.2):
        self.ca_file, certificate, key = make_certificates(str(folder), "127.0.0.1")
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(certificate, key)
        peer = self
        self._left = trickled
        self._lock = threading.Lock()
        self.requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            # Each piece goes out as it is written, not gathered with the next.
            disable_nagle_algorithm = True

            def relay(self):
                peer.requests.append((self.command, self.path))
                body = self.rfile.read(int(self.headers.get("content-length") or 0))
                whole = http1_answer(*relayed(relay_to, self.command, self.path, list(self.headers.items()), body))
                slow = count if peer.take_trickled() else 0
                for at in range(0, slow, piece):
                    self.connection.sendall(whole[at:min(at + piece, slow)])
                    time.sleep(interval)
                self.connection.sendall(whole[slow:])

            do_GET = do_HEAD = do_POST = relay

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.server.socket = tls.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        self.url = f"https://127.0.0.1:{self.port}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def take_trickled(self) -> bool:
        with self._lock:
            self._left -= 1
            return self._left >= 0

    def close(self):
        self.server.shutdown()
        self.server.server_close()
