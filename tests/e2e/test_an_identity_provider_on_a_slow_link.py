"""An identity provider whose answer comes a few bytes at a time, steadily but slower than a whole line per
time-out of its client (3 s), still signs the user in: every byte is progress, not only whole header lines.
Through pyodbc against tests/e2e/trickling_answers.py in front of the local service's identity endpoints."""

import pytest

from test_identity_provider_flows import IDP_PASSWORD, IDP_USER, assert_chain_held, connect_query, okta_values, \
    saml_values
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
        bundle = tmp_path / "trusted.pem"
        bundle.write_text(open(service.ca_file).read() + open(peer.ca_file).read())
        values = {**SIGN_INS[provider](service, peer), "TrustedCerts": str(bundle)}
        assert connect_query(odbc_sandbox, values) == [1]
    finally:
        peer.close()
    assert_chain_held(service)
    # Signed in at the first answer, not at a second request after the first timed out.
    assert len(set(peer.requests)) == len(peer.requests), peer.requests
