"""docs/sign-in-with-the-local-service.md, run as a user would: every connection string of the page connects
to a fresh local service and runs a query, after the page's own `export` lines, control requests and command
wrapper, with the page's placeholders <port>, <ca> and <repo> replaced. A string that stops working, an
account that changes or a set-up step that the page leaves out fails here."""

import json
import re
import shlex
from pathlib import Path

import pytest
from conftest import E2E_DIR, PYTHON, REPO_ROOT, login_host_launcher
from test_sign_in import pyodbc_query

THIS_FILE = __file__
PAGE = REPO_ROOT / "docs" / "sign-in-with-the-local-service.md"
# The one-time code the page has the user type.
PAGE_PASSCODE = "123456"
FENCE = re.compile(r"^```(\S*)\n(.*?)^```$", re.M | re.S)
# The page's wrapper of the commands that reach the service under the fixed sign-in host names.
LAUNCHER = re.compile(r"^(?P<launcher><repo>/scripts/with-local-login-host\.py <port>) (isql|/usr/bin/python3) ")
CONTROL_REQUEST = re.compile(r"^curl --cacert <ca> -H 'content-type: application/json' -d '(?P<body>[^']*)' "
                             r"https://127\.0\.0\.1:<port>/__control/(?P<path>\S+)$")


def page_sections() -> dict:
    """Each "## " section of the page: its connection strings, control requests and exported variables."""
    sections = {}
    for block in re.split(r"^## ", PAGE.read_text(), flags=re.M)[1:]:
        title = block.split("\n", 1)[0].strip()
        strings, refused, controls, exports, launchers = [], [], [], [], set()
        for language, body in FENCE.findall(block):
            if language == "connection-string":
                strings.extend(line for line in body.splitlines() if line.strip())
            elif language == "refused-connection-string":
                refused.extend(line for line in body.splitlines() if line.strip())
            elif language == "sh":
                for line in body.splitlines():
                    if line.startswith("export "):
                        exports.extend(shlex.split(line)[1:])
                    elif LAUNCHER.match(line):
                        launchers.add(LAUNCHER.match(line)["launcher"])
                    elif line.startswith("curl "):
                        found = CONTROL_REQUEST.match(line)
                        assert found, f"a curl line of section {title!r} that the test cannot send: {line}"
                        controls.append((found["path"], found["body"]))
        assert len(launchers) <= 1, f"section {title!r} runs its commands in more than one way: {launchers}"
        sections[title] = {"strings": strings, "refused": refused, "controls": controls, "exports": exports, "launcher": launchers.pop()
                           if launchers else None}
    return sections


SECTIONS = page_sections()


def filled(text: str, local_service) -> str:
    text = (text.replace("<port>", str(local_service.port)).replace("<ca>", local_service.ca_file)
            .replace("<repo>", str(REPO_ROOT)))
    left = re.findall(r"<[a-z_-]+>", text)
    assert not left, f"placeholders the page does not explain: {left}"
    return text


def test_the_page_covers_every_sign_in_the_service_plays():
    types = {re.search(r"AuthenticationType=([^;]*)", text)[1]
             for section in SECTIONS.values() for text in section["strings"] + section["refused"]}
    assert types == {"Okta", "ADFS", "Ping", "AzureAD", "BrowserAzureAD", "BrowserSAML", "JWT_TIP", "BrowserOidcTip",
                     "BrowserAvenorOIDC", "External Credentials", "LorvikWardix", "LorvikBrowserHubra"}


def test_the_okta_section_gives_a_string_for_every_user_of_its_table():
    block = re.split(r"^## ", PAGE.read_text(), flags=re.M)
    table = next(text for text in block if text.startswith("Okta\n"))
    users = set(re.findall(r"^\| `([a-z-]+)` \|", table, re.M))
    section = SECTIONS["Okta"]
    assert len(users) > 4 and {re.search(r";UID=([^;]*)", text)[1]
                               for text in section["strings"] + section["refused"]} == users


@pytest.mark.parametrize("title", [title for title, section in SECTIONS.items() if section["strings"]])
def test_each_connection_string_of_the_page_runs_a_query(odbc_sandbox, local_service, monkeypatch, title):
    local_service.reset()
    for section in SECTIONS.values():
        for assignment in section["exports"]:
            name, _, value = assignment.partition("=")
            monkeypatch.setenv(name, filled(value, local_service))
    section = SECTIONS[title]
    for path, body in section["controls"]:
        local_service.control("POST", path, json.loads(body))
    launcher = ()
    if section["launcher"]:
        login_host_launcher(local_service.port)  # skips where the wrapper cannot run (it needs root)
        launcher = tuple(shlex.split(filled(section["launcher"], local_service)))
    # At a terminal that types the page's one-time code whenever a sign-in asks for one.
    odbc_sandbox.launcher = (*launcher, PYTHON, str(E2E_DIR / "passcode_terminal.py"), PAGE_PASSCODE)
    for text in section["strings"]:
        assert odbc_sandbox.call(THIS_FILE, "pyodbc_query", filled(text, local_service)) == [1], text
    for text in section["refused"]:
        error = odbc_sandbox.call(THIS_FILE, "pyodbc_query", filled(text, local_service))
        assert error[0] == "HY000" and "Request timed-out. Use Okta Wait Time to allow more time" in error[1], error
