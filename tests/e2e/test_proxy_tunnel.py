"""Through an HTTP CONNECT proxy on loopback (tests/peers/http1_peer.py), the driver reads the service's own
answer on every new tunnel, of every status class: the proxy's "200 Connection established" before it is no
answer of the service's. A 403 of the work group's configuration refuses the connect (as an expired token
answered 403 through a corporate proxy must), and so does an identity provider's 401 or 500 to a sign-in that
goes through the proxy."""

import subprocess
from pathlib import Path

import pytest

from conftest import PYTHON, REPO_ROOT
from test_identity_provider_flows import okta_values
from test_service_connect import connection_string, service_values
from test_sign_in import pyodbc_query  # noqa: F401  (runs in the sandboxed child)

THIS_FILE = __file__
PEER = REPO_ROOT / "tests" / "peers" / "http1_peer.py"
PROXY_USER, PROXY_PASSWORD = "proxy-user", "proxy p@ss"


class ConnectProxy:
    """http1_peer.py as a proxy that tunnels CONNECT, logging every request head it is sent."""

    def __init__(self, log: Path, credentials: bool):
        self.log = log
        self.credentials = credentials
        arguments = ["--proxy", "--log", str(log)]
        if credentials:
            arguments += ["--proxy-auth", f"{PROXY_USER}:{PROXY_PASSWORD}"]
        self.process = subprocess.Popen([PYTHON, str(PEER), *arguments], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        lines = {}
        for line in self.process.stdout:
            if line.strip() == "ready":
                break
            key, _, value = line.strip().partition("=")
            lines[key] = value
        self.port = int(lines["port"])

    def values(self) -> dict:
        values = {"UseProxy": "1", "ProxyHost": "127.0.0.1", "ProxyPort": str(self.port)}
        if self.credentials:
            values.update(ProxyUID=PROXY_USER, ProxyPWD=PROXY_PASSWORD)
        return values

    def tunnels(self) -> list:
        """The CONNECT request lines the proxy was sent."""
        if not self.log.exists():
            return []
        return [line for line in self.log.read_text().splitlines() if line.startswith("CONNECT ")]

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)
        self.process.stdout.close()


@pytest.fixture(params=["plain", "with credentials"])
def proxy(request, tmp_path):
    peer = ConnectProxy(tmp_path / "proxy.log", credentials=request.param == "with credentials")
    yield peer
    peer.close()


def connect_once(text):
    """None after one SQLDriverConnect that succeeded, else its first diagnostic's [SQLSTATE, message]. One
    call only: pyodbc's connect may ask twice, and its second attempt takes the tunnel the first one opened."""
    from odbc_ctypes import SQL_HANDLE_DBC, Odbc

    odbc = Odbc()
    dbc = odbc.alloc(SQL_HANDLE_DBC, odbc.environment())
    if odbc.driver_connect(dbc, text) in (0, 1):
        odbc.lib.SQLDisconnect(dbc)
        return None
    _, state, _, message, _ = odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    return [state, message]


WORK_GROUP_ANSWERS = {
    # status: (fault, what the refused connect says)
    200: (None, None),
    307: ({"headers": {"location": "/elsewhere"}}, "Refused to follow a redirect"),
    403: ({"body": {"__type": "AccessDeniedException", "message": "The security token included in the request "
                    "is expired"}}, "permission denied: The security token included in the request is expired"),
    500: ({"body": {"__type": "InternalServerException", "message": "The service broke down"}},
          "The service broke down"),
}


@pytest.mark.parametrize("status", sorted(WORK_GROUP_ANSWERS))
def test_the_first_answer_on_a_tunnel_is_the_services(odbc_sandbox, service, proxy, status):
    fault, message = WORK_GROUP_ANSWERS[status]
    if fault is not None:
        service.add_faults({"target": "VelarinLumara.GetWorkGroup", "status": status, "times": 0, **fault})
    error = odbc_sandbox.call(THIS_FILE, "connect_once",
                              connection_string(service_values(service, **proxy.values())))
    if message is None:
        assert error is None
    else:
        assert error is not None, f"a connect answered {status} through the proxy succeeded"
        assert message in error[1], error
    assert proxy.tunnels() == [f"CONNECT 127.0.0.1:{service.port} HTTP/1.1"] * len(proxy.tunnels())
    assert proxy.tunnels(), "the proxy was not used"


@pytest.mark.parametrize("status", [401, 500])
def test_an_identity_providers_refusal_through_the_proxy_refuses_the_sign_in(odbc_sandbox, service, proxy, status):
    service.add_faults({"module": "identity_okta", "path": "/api/v1/authn", "status": status, "times": 0,
                        "body": {"errorCode": "E0000004", "errorSummary": "Authentication failed"}})
    values = okta_values(service, "okta-user", UseProxyForIdP="1", **proxy.values())
    answer = odbc_sandbox.call(THIS_FILE, "pyodbc_query", connection_string(values))
    assert answer != [1], f"an Okta sign-in answered {status} through the proxy signed in"
    assert proxy.tunnels(), "the proxy was not used"


def test_a_proxy_that_refuses_the_tunnel_is_named(odbc_sandbox, service, tmp_path):
    peer = ConnectProxy(tmp_path / "guarded.log", credentials=True)
    try:
        values = {**peer.values(), "ProxyPWD": "not-the-password"}
        error = odbc_sandbox.call(THIS_FILE, "connect_once", connection_string(service_values(service, **values)))
    finally:
        peer.close()
    assert error is not None
    assert f"the proxy http://127.0.0.1:{peer.port} refused the tunnel to https://127.0.0.1:{service.port}" in error[1]
    assert "407" in error[1], error


@pytest.mark.parametrize("use_proxy, through_the_proxy", [("0", False), (None, True)],
                         ids=["the connection turns UseProxy off", "the connection says nothing"])
def test_a_connection_that_turns_use_proxy_off_reaches_no_driver_wide_proxy(odbc_sandbox, service, tmp_path,
                                                                            use_proxy, through_the_proxy):
    """The driver-wide proxy is the default of connections that name none: one that turns UseProxy off goes
    straight to the service."""
    peer = ConnectProxy(tmp_path / "driver-wide.log", credentials=False)
    try:
        odbc_sandbox.set_driver_values(**peer.values())
        error = odbc_sandbox.call(THIS_FILE, "connect_once",
                                  connection_string(service_values(service, UseProxy=use_proxy)))
    finally:
        peer.close()
    assert error is None
    assert bool(peer.tunnels()) == through_the_proxy, peer.tunnels()
