"""Local HTTP server that answers from a script, for the credential-source tests.

  scripted_http_server.py SCRIPT_FILE [--tls CERT KEY]

The script is a JSON object mapping "METHOD PATH" to a list of answers [status, body, {headers}, framing]; the
answers are given in turn and the last one repeats. The framing is how the body goes out: "length" (the
default: a Content-Length), or cut off halfway as a broken transfer leaves it: "chunked-cut" (chunked, without
the last chunk) or "close-cut" (delimited by the connection's close, which comes without the TLS closure
alert); a cut answer closes its connection. Every request is appended, before it is answered, to
SCRIPT_FILE + ".log" as one JSON line {"method", "path", "headers"} (header names in lower case). Prints
the chosen port on its first output line and serves until its standard input closes.
"""
import http.server
import json
import os
import socket
import socketserver
import ssl
import sys
import threading

LOCK = threading.Lock()
LOG_FILE = [""]
SCRIPT = {}
SERVED = {}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self):
        length = int(self.headers.get("Content-Length", "0"))
        if length:
            self.rfile.read(length)
        key = self.command + " " + self.path
        with LOCK:
            record = {"method": self.command, "path": self.path,
                      "headers": {k.lower(): v for k, v in self.headers.items()}}
            with open(LOG_FILE[0], "a", encoding="utf-8") as log:
                log.write(json.dumps(record) + "\n")
            answers = SCRIPT.get(key, [[404, "", {}]])
            index = min(SERVED.get(key, 0), len(answers) - 1)
            SERVED[key] = SERVED.get(key, 0) + 1
        answer = answers[index]
        status, body = answer[0], answer[1]
        headers = answer[2] if len(answer) > 2 else {}
        framing = answer[3] if len(answer) > 3 else "length"
        self.reply(status, body.encode(), headers, framing)

    def reply(self, status, body, headers, framing):
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        half = body[:len(body) // 2]
        if framing == "chunked-cut":
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"%x\r\n%s\r\n" % (len(half), half))
        elif framing == "close-cut":
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(half)
        else:
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        self.wfile.flush()
        # Closed as a cut connection is: the TCP connection ends, no TLS closure alert comes before it.
        self.close_connection = True
        self.connection.shutdown(socket.SHUT_RDWR)

    do_GET = answer
    do_PUT = answer
    do_POST = answer


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    with open(sys.argv[1], encoding="utf-8") as script:
        SCRIPT.update(json.load(script))
    LOG_FILE[0] = sys.argv[1] + ".log"
    server = Server(("127.0.0.1", 0), Handler)
    if "--tls" in sys.argv:
        index = sys.argv.index("--tls")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[index + 1], sys.argv[index + 2])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
