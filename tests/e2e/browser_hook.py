#!/usr/bin/python3
"""The browser of the end-to-end tests' sign-ins: the driver runs the program named by BROWSER with the page
to open, and this one plays the user's browser against the local identity providers. It loads the page
(trusting the local service's CA), follows redirects, and submits the form of a page that posts itself on
load (an identity provider handing its answer to the driver's callback), until it reaches a page that asks
nothing more.

Environment:
  LUMARA_BROWSER_CA   the CA file of the local service
  LUMARA_BROWSER_LOG  a file to which each opened address and each step is appended, one JSON line each
  LUMARA_BROWSER_IDLE "1": note the address and do nothing else (a user who never signs in)
"""

import argparse
import html.parser
import http.client
import json
import os
import ssl
import sys
import urllib.parse

MAX_STEPS = 10


class FormReader(html.parser.HTMLParser):
    """The first form of a page: its method, action and named inputs."""

    def __init__(self):
        super().__init__()
        self.form = None

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        if tag == "form" and self.form is None:
            self.form = {"method": (attributes.get("method") or "GET").upper(),
                         "action": attributes.get("action") or "", "fields": []}
        elif tag == "input" and self.form is not None and attributes.get("name"):
            self.form["fields"].append((attributes["name"], attributes.get("value") or ""))


def note(entry: dict) -> None:
    log = os.environ.get("LUMARA_BROWSER_LOG")
    if log:
        with open(log, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")


def exchange(method: str, address: str, body: bytes, cookies: dict):
    parts = urllib.parse.urlsplit(address)
    if parts.scheme == "https":
        ca_file = os.environ.get("LUMARA_BROWSER_CA", "")
        if not os.path.isfile(ca_file):
            raise SystemExit(f"browser_hook.py: LUMARA_BROWSER_CA {'names no file: ' + ca_file if ca_file else 'is not set'}"
                             f"; it must name the local service's CA file (the ca= that tests/service/start.sh "
                             f"printed) to open {parts.scheme}://{parts.netloc}")
        context = ssl.create_default_context(cafile=ca_file)
        connection = http.client.HTTPSConnection(parts.hostname, parts.port or 443, context=context, timeout=30)
    else:
        connection = http.client.HTTPConnection(parts.hostname, parts.port or 80, timeout=30)
    headers = {"User-Agent": "LumaraTestBrowser/1.0"}
    jar = cookies.get(parts.netloc)
    if jar:
        headers["Cookie"] = "; ".join(f"{name}={value}" for name, value in jar.items())
    if body:
        headers["Content-Type"] = "application/x-www-form-urlencoded"
    target = parts.path or "/"
    if parts.query:
        target += "?" + parts.query
    try:
        connection.request(method, target, body=body or None, headers=headers)
        response = connection.getresponse()
        page = response.read().decode("utf-8", "replace")
        for name, value in response.getheaders():
            if name.lower() == "set-cookie":
                cookie = value.split(";", 1)[0]
                key, _, text = cookie.partition("=")
                cookies.setdefault(parts.netloc, {})[key.strip()] = text.strip()
        return response.status, response.getheader("location"), page
    finally:
        connection.close()


def browse(address: str) -> None:
    cookies: dict = {}
    method, body = "GET", b""
    for _ in range(MAX_STEPS):
        status, location, page = exchange(method, address, body, cookies)
        note({"method": method, "address": address, "status": status})
        if status in (301, 302, 303, 307, 308) and location:
            address, method, body = urllib.parse.urljoin(address, location), "GET", b""
            continue
        reader = FormReader()
        reader.feed(page)
        form = reader.form
        if status != 200 or form is None or "submit()" not in page:
            return
        address = urllib.parse.urljoin(address, form["action"])
        fields = urllib.parse.urlencode(form["fields"]).encode()
        if form["method"] == "POST":
            method, body = "POST", fields
        else:
            address, method, body = address + ("&" if "?" in address else "?") + fields.decode(), "GET", b""


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("address", help="the page to open")
    address = parser.parse_args().address
    parts = urllib.parse.urlsplit(address)
    if parts.scheme not in ("http", "https") or not parts.hostname:
        parser.error(f"{address!r} is no http or https address")
    log = os.environ.get("LUMARA_BROWSER_LOG")
    if log and not os.path.isdir(os.path.dirname(os.path.abspath(log))):
        parser.error(f"LUMARA_BROWSER_LOG names a file in a folder that does not exist: {log}")
    note({"opened": address})
    if os.environ.get("LUMARA_BROWSER_IDLE") == "1":
        return 0
    try:
        browse(address)
    except (OSError, http.client.HTTPException) as error:
        note({"error": str(error)})
        print(f"browser_hook.py: opening {address} failed: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
