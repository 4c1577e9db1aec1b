"""Local HTTP server that answers from a script, for the credential-source tests.

  scripted_http_server.py SCRIPT_FILE

The script is a JSON object mapping "METHOD PATH" to a list of answers [status, body, {headers}]; the
answers are given in turn and the last one repeats. Every request is appended, before it is answered, to
SCRIPT_FILE + ".log" as one JSON line {"method", "path", "headers"} (header names in lower case). Prints
the chosen port on its first output line and serves until its standard input closes.
"""
import http.server
import json
import os
import socketserver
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
        status, body, headers = (answers[index] + [{}])[:3]
        self.reply(status, body.encode(), headers)

    def reply(self, status, body, headers):
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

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
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
