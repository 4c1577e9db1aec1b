"""An identity provider whose answer comes a few bytes at a time, steadily but slower than a whole line per
time-out of its client (3 s), still signs the user in: every byte is progress, not only whole header lines. Yet
such an answer, from the identity provider or the token service, holds the connect no longer than its login
time-out. Through pyodbc against tests/e2e/trickling_answers.py in front of the local service's identity and
token endpoints."""

import pytest

from test_default_chain import THIS_FILE as DEFAULT_CHAIN_FILE
from test_identity_provider_flows import IDP_PASSWORD, IDP_USER, assert_chain_held, connect_query, okta_values, \
    saml_values
from test_service_connect import connection_string
from trickling_answers import TricklingPeer

# The first answer's status line (17 bytes) comes a byte every 0.2 s: 3.4 s for the line, never 0.2 s without a
# byte.
TRICKLE = {"count": 20, "piece": 1, "interval": 0.2}

SIGN_INS = {
    "ADFS": lambda service, peer: saml_values(service, AuthenticationType="ADFS", UID=IDP_USER, PWD=IDP_PASSWORD,
                                              idp_host="127.0.0.1", idp_port=str(peer.port)),
    "Okta": lambda service, peer: {**okta_values(service, "okta-user"), "idp_host": f"127.0.0.1:{peer.port}",
                                   "idp_port": str(peer.port)},
}


@pytest.mark.parametrize("provider", SIGN_INS)
def test_an_identity_provider_that_trickles_its_answer_signs_in(odbc_sandbox, service, tmp_path, provider):
    peer = TricklingPeer(tmp_path, (service.port, service.ca_file), **TRICKLE)
    try:
        bundle = service.trust_bundle(tmp_path, peer.ca_file)
        values = {**SIGN_INS[provider](service, peer), "TrustedCerts": str(bundle)}
        assert connect_query(odbc_sandbox, values) == [1]
    finally:
        peer.close()
    assert_chain_held(service)
    # Signed in at the first answer, not at a second request after the first timed out.
    assert len(set(peer.requests)) == len(peer.requests), peer.requests


# The answer a byte every 0.2 s for 6 s: within every per-read time-out, far past the login time-out.
LONG_TRICKLE = {"count": 30, "piece": 1, "interval": 0.2}
LOGIN_TIMEOUT = 1

# Where the trickling peer stands in the ADFS sign-in, and what the login time-out is said to have ended.
TRICKLING_PARTS = {
    "identity provider": (lambda service, peer: {"idp_port": str(peer.port)},
                          "ADFS sign-in page at https://127.0.0.1:{port}/adfs/ls/IdpInitiatedSignOn.aspx"),
    "token service": (lambda service, peer: {"idp_port": str(service.port), "TokaraEndpointOverride": peer.url},
                      "the ADFS sign-in"),
}


@pytest.mark.parametrize("part", TRICKLING_PARTS)
def test_a_sign_in_answer_that_trickles_ends_at_the_login_time_out(odbc_sandbox, service, tmp_path, part):
    """The identity provider's or the token service's answer comes steadily, each byte well within its client's
    time-out: the connect's login time-out ends the whole request, and the connect fails with HYT00 then."""
    # pyodbc makes a failed connect twice: both meet the trickle.
    peer = TricklingPeer(tmp_path, (service.port, service.ca_file), trickled=2, **LONG_TRICKLE)
    try:
        bundle = service.trust_bundle(tmp_path, peer.ca_file)
        where, ended = TRICKLING_PARTS[part]
        values = saml_values(service, AuthenticationType="ADFS", UID=IDP_USER, PWD=IDP_PASSWORD,
                             idp_host="127.0.0.1", TrustedCerts=str(bundle), **where(service, peer))
        outcome, seconds = odbc_sandbox.call(DEFAULT_CHAIN_FILE, "timed_connect_with", connection_string(values), {},
                                             LOGIN_TIMEOUT)
    finally:
        peer.close()
    assert outcome is not None and outcome[0] == "HYT00", [outcome, seconds]
    assert seconds < 2 * LOGIN_TIMEOUT + 2.5, [outcome, seconds]
    assert (f"Login timeout expired: SQL_ATTR_LOGIN_TIMEOUT ({LOGIN_TIMEOUT} s) ended before "
            f"{ended.format(port=peer.port)} finished.") in outcome[1], outcome
    assert peer.requests, "the trickling peer was never asked"
