"""A TLS server that asks for a client certificate and answers every GET with one JSON document.

  mtls_peer.py SERVER_CERT SERVER_KEY CLIENT_CA BODY_FILE PORT_FILE

Writes the port it listens on (127.0.0.1) and its process id to PORT_FILE, and serves until no request
came for 10 seconds. A client without a certificate signed by CLIENT_CA fails the handshake.
"""
import http.server
import os
import ssl
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(sys.argv[4], "rb") as source:
            body = source.read()
        thing = self.headers.get("x-vlrn-pyxet-thingname", "")
        self.send_response(200 if thing else 400)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Server(http.server.HTTPServer):
    timed_out = False

    def handle_timeout(self):
        self.timed_out = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    context.load_verify_locations(sys.argv[3])
    context.verify_mode = ssl.CERT_REQUIRED
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.timeout = 10
    with open(sys.argv[5] + ".part", "w", encoding="ascii") as port_file:
        port_file.write(f"{server.server_address[1]} {os.getpid()}")
    os.rename(sys.argv[5] + ".part", sys.argv[5])
    while not server.timed_out:
        server.handle_request()


if __name__ == "__main__":
    main()
