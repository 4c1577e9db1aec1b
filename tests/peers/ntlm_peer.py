#!/usr/bin/python3
"""HTTP/1.1 server that asks for NTLM as an ADFS server does, for the integrated sign-on's tests, and checks
the exchange: a request without credentials gets 401 with a WWW-Authenticate header for each offered scheme;
"NTLM <negotiate message>" gets 401 "NTLM <challenge message>" with a challenge for that connection only; an
"NTLM <authenticate message>" on the same connection whose NTLMv2 proof answers that challenge (from the
cached hash the stand-in helper holds, see ntlm_auth/ntlm_messages.py) gets 200 and the page. Any other answer is
refused with 401 and the offers again.

It can also stand in front of itself as a proxy: a CONNECT, or a request in absolute form, is first answered
407 with "Proxy-Authenticate: NTLM" (--proxy-demands times), then let through to the server above (a
CONNECT to the TLS server on the tunnelled connection itself, whatever address it names).

With --tls it speaks TLS to a client that opens with a TLS handshake, and plain HTTP (as a proxy does) to the
others, on the same port; its certificate, from a CA of its own, names 127.0.0.1, or the --certificate-name
given (an impostor's certificate from a trusted CA). With --redirect URL ("{port}" in it standing for the
peer's port), a request for any other target than the URL's is answered 302 to it. Prints "port=<n>" (and
"ca=<file>" with --tls), then "ready", and serves until standard input closes. Each
request is appended to the --log file as a JSON line: {"target", "proxied", "authorization" (the scheme
and, for NTLM, the message type: "NTLM negotiate", "NTLM authenticate"), "proxy_authorization" (bool),
"user", "domain" (of an authenticate message), "refusal" (why an authenticate message was refused), "status",
"connection" (a number per connection), "messages" (the Base64 NTLM messages the request carried and its answer
sent, for tests that look for them where they must not be)}.

  ntlm_peer.py [--tls] [--certificate-name NAME] [--offer SCHEME,...] [--refuse] [--status N]
               [--empty-replies N] [--body-bytes N] [--page FILE] [--page-end END] [--proxy-demands N]
               [--redirect URL] [--trickle-head N:MS] [--log FILE]
With --trickle-head, the first N bytes of every answer go out one at a time, MS milliseconds apart (each its own
TLS record), as over a slow link; the rest follows at once.
The page of the 200 answer is a small one with a SAMLResponse input, N bytes of "a", or the file's bytes. It
ends as --page-end says: "length" (its Content-Length, the default); "close" (no length: the connection closes
after it, with the TLS closure alert); "cut" (the same, without the closure alert, as a connection cut on the
way ends); "trailers" (chunked, and trailer lines follow without end).
"""
import argparse
import base64
import itertools
import json
import os
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

from http1_peer import Server, key_folder, make_certificates, serve_until_stdin_closes

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "ntlm_auth"))
import ntlm_messages  # noqa: E402

PAGE = (b'<html><body><form method="post" action="https://signin.zuro.local/saml">'
        b'<input type="hidden" name="SAMLResponse" value="UGFnZSBvZiB0aGUgTlRMTSBwZWVy" /></form></body></html>')
REASONS = {200: "OK", 302: "Found", 401: "Unauthorized", 407: "Proxy Authentication Required", 500: "Internal Server Error"}


class Handler(socketserver.StreamRequestHandler):
    def setup(self):
        super().setup()
        self.number = next(self.server.connections)
        self.challenge = None

    def start_tls(self):
        self.connection = self.server.tls.wrap_socket(self.connection, server_side=True)
        self.rfile = self.connection.makefile("rb")
        self.wfile = self.connection.makefile("wb")

    def handle(self):
        try:
            # A TLS client's first byte opens a handshake record; a proxy client's is plain text.
            if self.server.tls is not None and self.connection.recv(1, socket.MSG_PEEK) == b"\x16":
                self.start_tls()
            while self.serve_one():
                pass
        except (OSError, ssl.SSLError, ValueError):
            pass

    def read_head(self):
        line = self.rfile.readline(65537)
        if not line:
            return None, None
        headers = {}
        while True:
            header = self.rfile.readline(65537)
            if header in (b"\r\n", b"\n", b""):
                break
            name, _, value = header.decode("latin-1").partition(":")
            headers[name.strip().lower()] = value.strip()
        length = int(headers.get("content-length") or 0)
        if length:
            self.rfile.read(length)
        return line.decode("latin-1").split(), headers

    def reply(self, status, headers=(), body=b"", end="length"):
        """Writes the answer; false when the connection ends with it (every end but "length")."""
        framing = {"length": [("Content-Length", str(len(body)))], "trailers": [("Transfer-Encoding", "chunked")]}
        head = "HTTP/1.1 %d %s\r\n" % (status, REASONS.get(status, "Status"))
        for name, value in list(headers) + framing.get(end, [("Connection", "close")]):
            head += "%s: %s\r\n" % (name, value)
        if end == "trailers":
            body = b"%x\r\n%s\r\n0\r\n" % (len(body), body)
        answer = head.encode("latin-1") + b"\r\n" + body
        slow, pause_ms = self.server.trickle_head
        for at in range(min(slow, len(answer))):
            self.wfile.write(answer[at:at + 1])
            self.wfile.flush()
            time.sleep(pause_ms / 1000)
        self.wfile.write(answer[slow:])
        self.wfile.flush()
        if end == "trailers":
            lines = b"".join(b"X-Never-Ending-%d: a value that keeps coming\r\n" % n for n in range(1000))
            while True:
                self.wfile.write(lines)
                self.wfile.flush()
        if end == "close" and isinstance(self.connection, ssl.SSLSocket):
            self.connection.unwrap()
        # "cut": the handler's end closes the socket without the closure alert.
        return end == "length"

    def record(self, entry):
        entry["connection"] = self.number
        if self.server.log_file:
            with self.server.lock, open(self.server.log_file, "a") as out:
                out.write(json.dumps(entry) + "\n")

    def take(self, counter):
        """True while the named counter of the server is above 0, counting it down."""
        with self.server.lock:
            left = getattr(self.server, counter)
            setattr(self.server, counter, left - 1)
            return left > 0

    def serve_one(self):
        words, headers = self.read_head()
        if not words or len(words) < 2:
            return False
        method, target = words[0], words[1]
        entry = {"target": target, "proxied": method == "CONNECT" or "://" in target,
                 "proxy_authorization": "proxy-authorization" in headers, "authorization": None}
        if self.take("empty_replies"):
            self.record({**entry, "status": 0})
            return False
        if entry["proxied"] and self.take("proxy_demands"):
            self.record({**entry, "status": 407})
            self.reply(407, [("Proxy-Authenticate", "NTLM"), ("Connection", "close")])
            return False
        if method == "CONNECT":
            self.record({**entry, "status": 200})
            self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
            self.wfile.flush()
            if self.server.tls is not None:
                self.start_tls()
            return True
        if self.server.redirect and target != self.server.redirect_target:
            entry["status"] = 302
            self.record(entry)
            self.reply(302, [("Location", self.server.redirect)])
            return True
        status, answer_headers, body = self.authenticate(headers.get("authorization", ""), entry)
        entry["status"] = status
        self.record(entry)
        return self.reply(status, answer_headers, body, self.server.page_end if status == 200 else "length")

    def offers(self):
        return [("WWW-Authenticate", scheme) for scheme in self.server.offer]

    def authenticate(self, authorization, entry):
        if self.server.status:
            return self.server.status, [], b"not today"
        scheme, _, data = authorization.partition(" ")
        entry["authorization"] = scheme or None
        if scheme != "NTLM" or "NTLM" not in self.server.offer:
            return 401, self.offers(), b""
        entry["messages"] = [data]
        try:
            blob = base64.b64decode(data, validate=True)
            kind = ntlm_messages.message_type(blob)
        except (ValueError, ntlm_messages.NtlmError) as error:
            entry["refusal"] = str(error)
            return 401, self.offers(), b""
        if kind == ntlm_messages.NEGOTIATE:
            entry["authorization"] = "NTLM negotiate"
            self.challenge = os.urandom(8)
            challenge = base64.b64encode(ntlm_messages.challenge(self.challenge)).decode()
            entry["messages"].append(challenge)
            return 401, [("WWW-Authenticate", "NTLM " + challenge)], b""
        entry["authorization"] = "NTLM authenticate"
        try:
            entry["user"], entry["domain"] = ntlm_messages.parse_authenticate(blob)[:2]
            if self.challenge is None:
                raise ntlm_messages.NtlmError("no challenge was sent on this connection")
            ntlm_messages.verify(blob, self.challenge)
        except ntlm_messages.NtlmError as error:
            entry["refusal"] = str(error)
            return 401, self.offers(), b""
        finally:
            self.challenge = None
        if self.server.refuse:
            entry["refusal"] = "refused by --refuse"
            return 401, self.offers(), b""
        return 200, [("Content-Type", "text/html")], self.server.page


def page_of(parser, args) -> bytes:
    """The page of the 200 answer; a --page file that cannot be read ends the peer with the usage (exit 2)."""
    if not args.page:
        return PAGE if args.body_bytes < 0 else b"a" * args.body_bytes
    try:
        with open(args.page, "rb") as page:
            return page.read()
    except OSError as error:
        parser.error(f"cannot read the --page file {args.page}: {error.strerror}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tls", action="store_true")
    parser.add_argument("--offer", default="NTLM")
    parser.add_argument("--refuse", action="store_true")
    parser.add_argument("--status", type=int, default=0)
    parser.add_argument("--empty-replies", type=int, default=0)
    parser.add_argument("--body-bytes", type=int, default=-1)
    parser.add_argument("--page", default="")
    parser.add_argument("--page-end", choices=["length", "close", "cut", "trailers"], default="length")
    parser.add_argument("--proxy-demands", type=int, default=0)
    parser.add_argument("--redirect", default="")
    parser.add_argument("--certificate-name", default="127.0.0.1")
    parser.add_argument("--trickle-head", default="0:0")
    parser.add_argument("--log", default="")
    args = parser.parse_args()
    page = page_of(parser, args)

    server = Server(("127.0.0.1", 0), Handler)
    server.lock = threading.Lock()
    server.connections = itertools.count(1)
    server.offer = [scheme for scheme in args.offer.split(",") if scheme]
    server.refuse = args.refuse
    server.status = args.status
    server.empty_replies = args.empty_replies
    server.proxy_demands = args.proxy_demands
    server.page = page
    server.page_end = args.page_end
    server.log_file = args.log
    server.trickle_head = tuple(int(part) for part in args.trickle_head.split(":"))
    server.redirect = args.redirect.replace("{port}", str(server.server_address[1]))
    parsed = urllib.parse.urlsplit(server.redirect)
    server.redirect_target = parsed.path + ("?" + parsed.query if parsed.query else "")
    server.tls = None
    print("port=%d" % server.server_address[1])
    if args.tls:
        ca, cert, key = make_certificates(key_folder("ntlm-peer-"), args.certificate_name)
        server.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server.tls.load_cert_chain(cert, key)
        print("ca=%s" % ca)
    serve_until_stdin_closes(server)


if __name__ == "__main__":
    main()
