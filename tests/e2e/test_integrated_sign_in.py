"""ADFS without UID and PWD: the integrated sign-on as the logged-on user, against tests/peers/ntlm_peer.py,
which asks for NTLM (or only Negotiate, or stands in front of itself as an NTLM proxy) and checks the NTLMv2
exchange. libcurl runs winbind's ntlm_auth from its fixed path /usr/bin/ntlm_auth: the driver's process runs
in a private mount namespace whose /usr/bin has the stand-in helper (tests/peers/ntlm_auth) laid over it.
The page the peer serves after a good NTLM answer is the local service's ADFS answer page, so the SAML
response in it takes the sign-in on to the role and the query."""

import html
import http.cookiejar
import json
import os
import re
import ssl
import subprocess
import urllib.parse
import urllib.request
from pathlib import Path

import pytest
from conftest import PYTHON, REPO_ROOT
from test_answers_that_never_end import THIS_FILE as NEVER_ENDING_FILE
from test_identity_provider_flows import (IDP_PASSWORD, IDP_USER, SECRET_MEMBER, assert_chain_held, connect_query,
                                          log_values, logged_text, saml_values, secrets_on_the_wire, traces_of)
from test_service_connect import connection_string

PEER = REPO_ROOT / "tests" / "peers" / "ntlm_peer.py"
HELPER_FOLDER = REPO_ROOT / "tests" / "peers" / "ntlm_auth"
WITH_STAND_IN_HELPER = ("unshare", "--mount", "--propagation", "private", "sh", "-c",
                        'mount -t overlay overlay -o lowerdir="$0":/usr/bin /usr/bin && exec "$@"', str(HELPER_FOLDER))


class NtlmPeer:
    def __init__(self, tmp_path: Path, *arguments: str):
        self.log = tmp_path / "ntlm-peer.log"
        self.process = subprocess.Popen([PYTHON, str(PEER), "--tls", "--log", str(self.log), *arguments],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.values = {}
        for line in self.process.stdout:
            if line.strip() == "ready":
                break
            key, _, value = line.strip().partition("=")
            self.values[key] = value
        self.port = int(self.values["port"])

    def requests(self) -> list:
        return [json.loads(line) for line in self.log.read_text().splitlines()] if self.log.exists() else []

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


@pytest.fixture
def ntlm_peer(tmp_path):
    started = []

    def start(*arguments):
        started.append(NtlmPeer(tmp_path, *arguments))
        return started[-1]

    yield start
    for peer in started:
        peer.stop()


@pytest.fixture
def integrated(odbc_sandbox, local_service, tmp_path, monkeypatch):
    """Runs the driver with the stand-in helper and no Kerberos ticket; returns the connection values of the
    integrated ADFS sign-in at a peer (TrustedCerts: the local service's CA and the peer's)."""
    if os.geteuid() != 0:
        pytest.skip("the private mount namespace of the stand-in helper needs root")
    odbc_sandbox.launcher = WITH_STAND_IN_HELPER
    monkeypatch.setenv("KRB5CCNAME", f"FILE:{tmp_path}/no-ticket")
    monkeypatch.setenv("NTLM_AUTH_STAND_IN_LOG", str(tmp_path / "helper.log"))
    for name in ("no_proxy", "NO_PROXY", "https_proxy", "HTTPS_PROXY"):
        monkeypatch.delenv(name, raising=False)

    def values(peer, **more):
        bundle = local_service.trust_bundle(tmp_path, peer.values["ca"])
        return saml_values(local_service, AuthenticationType="ADFS", idp_host="127.0.0.1", idp_port=str(peer.port),
                           TrustedCerts=str(bundle), **more)

    return values


def adfs_answer_page(local_service) -> bytes:
    """The local service's ADFS page after a good form sign-in: it carries a SAML response for the role."""
    opener = urllib.request.build_opener(
        urllib.request.HTTPSHandler(context=ssl.create_default_context(cafile=local_service.ca_file)),
        urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
    base = f"https://127.0.0.1:{local_service.port}"
    form = opener.open(base + "/adfs/ls/IdpInitiatedSignOn.aspx?loginToRp=urn%3Avelarin%3Awebservices").read()
    action = html.unescape(re.search(rb'action="(/[^"]+)"', form).group(1).decode())
    body = urllib.parse.urlencode({"username": IDP_USER, "password": IDP_PASSWORD}).encode()
    return opener.open(base + action, data=body).read()


def test_the_logged_on_user_signs_in_with_ntlm_through_the_helper(odbc_sandbox, local_service, integrated,
                                                                 ntlm_peer, tmp_path):
    local_service.reset()
    page = tmp_path / "page.html"
    page.write_bytes(adfs_answer_page(local_service))
    peer = ntlm_peer("--page", str(page))
    assert connect_query(odbc_sandbox, integrated(peer)) == [1]
    assert_chain_held(local_service)
    steps = [(entry["status"], entry["authorization"]) for entry in peer.requests()]
    assert steps == [(401, None), (401, "NTLM negotiate"), (200, "NTLM authenticate")], peer.requests()
    assert peer.requests()[2]["user"], peer.requests()
    helper = [json.loads(line) for line in (tmp_path / "helper.log").read_text().splitlines()]
    assert helper[0]["arguments"][:3] == ["--helper-protocol", "ntlmssp-client-1", "--use-cached-creds"], helper


def test_no_ntlm_message_or_secret_of_the_sign_in_reaches_the_most_verbose_log(odbc_sandbox, local_service,
                                                                            integrated, ntlm_peer, tmp_path):
    local_service.reset()
    folder = log_values(odbc_sandbox, tmp_path)
    page = tmp_path / "page.html"
    page.write_bytes(adfs_answer_page(local_service))
    peer = ntlm_peer("--page", str(page))
    assert connect_query(odbc_sandbox, integrated(peer)) == [1]
    text = logged_text(folder)
    assert "Negotiate" in text or "NTLM" in text or "integrated" in text.lower(), "the sign-in was not logged"
    messages = {message for entry in peer.requests() for message in entry.get("messages", []) if message}
    assert len(messages) == 3, peer.requests()  # negotiate, challenge, authenticate
    for secret in messages | secrets_on_the_wire(local_service):
        for trace in traces_of(secret):
            assert trace not in text, f"{trace[:12]}... of a secret is in the log"
    leaked = SECRET_MEMBER.search(text)
    assert leaked is None, leaked.group(0)[:60]


CASES = {
    # Negotiate only, and no Kerberos ticket: four requests without credentials, then what to do.
    "refused": (("--offer", "Negotiate"), {},
                "The identity provider refused the integrated sign-on: HTTP 401 to the signed-in user's Negotiate "
                "answer (none without a Kerberos ticket) after 4 attempts (it offers Negotiate). Get a Kerberos "
                "ticket with kinit, or set UID and PWD to sign in with the ADFS form."),
    # NTLM only, refused: the NTLM answer is named, and Kerberos, which the server does not take, is not.
    "NTLM refused": (("--refuse",), {},
                     "The identity provider refused the integrated sign-on: HTTP 401 to the signed-in user's NTLM "
                     "answer (winbind's cached credentials) after 4 attempts (it offers NTLM). Check that winbind "
                     "holds the signed-in user's logon, or set UID and PWD to sign in with the ADFS form."),
    # Both offered, NTLM first and then Negotiate, each refused: both are named.
    "NTLM and Negotiate refused": (("--offer", "Negotiate,NTLM", "--refuse"), {},
                                   "The identity provider refused the integrated sign-on: HTTP 401 to the signed-in "
                                   "user's NTLM answer (winbind's cached credentials) and to its Negotiate answer "
                                   "(none without a Kerberos ticket) after 4 attempts (it offers NTLM, Negotiate). Get "
                                   "a Kerberos ticket with kinit, or set UID and PWD to sign in with the ADFS form."),
    # A certificate from a trusted CA for another name: refused in the handshake.
    "impostor": (("--certificate-name", "adfs.elsewhere.test"), {},
                 "Sending the integrated sign-on request failed: SSL: no alternative certificate subject name matches "
                 "target host name '127.0.0.1'"),
    # The system proxy asks for NTLM every time: the proxy and its demand are named.
    "NTLM proxy": (("--proxy-demands", "9"), {"ProxyHost": "system"},
                   "The proxy at 127.0.0.1:{port} demands NTLM sign-in (HTTP 407 after 4 attempts), and the "
                   "integrated sign-on gives a proxy no credentials but a Kerberos ticket where it offers Negotiate."),
}


@pytest.mark.parametrize("case", CASES)
def test_a_refused_integrated_sign_on_says_why_and_what_to_do(odbc_sandbox, local_service, integrated, ntlm_peer,
                                                             monkeypatch, case):
    arguments, more, message = CASES[case]
    peer = ntlm_peer(*arguments)
    monkeypatch.setenv("https_proxy", f"http://127.0.0.1:{peer.port}")
    error = connect_query(odbc_sandbox, integrated(peer, **more))
    assert error[0] == "HY000" and message.format(port=peer.port) in error[1], error
    assert not any(entry["proxy_authorization"] for entry in peer.requests()), peer.requests()
    if case == "impostor":
        assert peer.requests() == [], "the impostor was sent a request"


# How the page of the 200 answer ends, and what the connect then says: a page framed by the connection's close
# counts only with the TLS closure alert, and trailer lines without end stop the exchange at their limit, however
# long the sign-in would wait for bytes.
PAGE_ENDS = {
    "close": None,
    "cut": "Sending the integrated sign-on request failed: the connection closed without the TLS closure alert "
           "(close_notify), so the body that only its close delimits may be cut short",
    "trailers": "Sending the integrated sign-on request failed: the identity provider's answer brought more than "
                "1000 header and trailer lines (trailers included)",
}


@pytest.mark.parametrize("end", PAGE_ENDS)
def test_the_sign_on_page_counts_only_when_it_ended_as_it_should(odbc_sandbox, local_service, integrated, ntlm_peer,
                                                                 tmp_path, end):
    local_service.reset()
    page = tmp_path / "page.html"
    page.write_bytes(adfs_answer_page(local_service))
    peer = ntlm_peer("--page", str(page), "--page-end", end)
    # Under the guards of a call that could grow without end.
    outcome, seconds, growth, _ = odbc_sandbox.call(NEVER_ENDING_FILE, "connect", connection_string(integrated(peer)),
                                                 0)
    if PAGE_ENDS[end] is None:
        assert outcome is None, outcome
    else:
        assert outcome[0] == "HY000" and PAGE_ENDS[end] in outcome[1], [outcome, seconds, growth]
