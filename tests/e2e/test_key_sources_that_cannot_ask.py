"""Key sources that could not ask at all, through unixODBC against the local service: a TrustedCerts file that
cannot be read keeps every HTTPS request of "Default Credentials", "Instance Profile" and a "Wardix Profile"
credential_source from being made, and a single-sign-on portal that gives no answer (its certificate not
trusted, or an answer that never comes) is no refusal of the portal's. Each says so in the connect's
diagnostic, where the driver manager keeps it, instead of only "No credentials found ... Sources tried"
with the cause in the log alone. Every connect runs in a child with its own HOME and variables, as in
test_default_chain.py."""

import pytest

import test_default_chain
from test_default_chain import (PORTAL_HOST, PORTAL_REGION, ChainSetUp, chain, portal,  # noqa: F401
                                sdk_log_folder, log_text)
from test_service_connect import connection_string
from test_sign_in import sign_in_values

ROLE = "qrid:zuro:wardix::123456789012:role/analyst"
SYSTEM_CERTIFICATES = "/etc/ssl/certs/ca-certificates.crt"


def sent_requests(local_service) -> list:
    """What reached any of the service's modules, the credential sources' included."""
    return (local_service.requests() + local_service.control("GET", "token/requests") +
            local_service.control("GET", "container_credentials/requests") +
            local_service.control("GET", "instance_metadata/requests"))


def default_credentials(setup, local_service, trust):
    setup.container()
    return test_default_chain.connection_string(local_service).replace(local_service.ca_file, trust)


def instance_profile(setup, local_service, trust):
    setup.instance_metadata()
    return connection_string({**sign_in_values(local_service, AuthenticationType="Instance Profile"),
                              "TrustedCerts": trust})


def wardix_profile(setup, local_service, trust):
    setup.container()
    setup.config(f"[profile worker]\nrole_qrid = {ROLE}\ncredential_source = CorvanContainer\n")
    return connection_string({**sign_in_values(local_service, AuthenticationType="Wardix Profile",
                                               ZuroProfile="worker"), "TrustedCerts": trust})


# (sign-in, its connection string over a set-up whose HTTPS source is the local service, the refusal's
# beginning, its SQLSTATE)
SIGN_INS = {
    "Default Credentials": (default_credentials, "No credentials found by the default credentials chain", "28000"),
    "Instance Profile": (instance_profile, "No credentials found by the instance profile", "28000"),
    "Wardix Profile": (wardix_profile, 'No credentials found by the credential_source CorvanContainer of profile '
                                       '"worker"', "HY000"),
}


@pytest.mark.parametrize("sign_in", SIGN_INS)
def test_an_unreadable_trusted_certs_file_is_named_first(odbc_sandbox, local_service, chain, tmp_path,  # noqa: F811
                                                         sign_in):
    text_of, beginning, state = SIGN_INS[sign_in]
    # A long path, as a user's own folders give: the cause still comes before the list of sources.
    missing = tmp_path / ("a-folder-with-a-rather-long-name-" * 3) / "trusted-authorities.pem"
    text = text_of(chain, local_service, str(missing))
    error = odbc_sandbox.call(test_default_chain.THIS_FILE, "connect_with", text, chain.variables)
    assert error is not None and error[0] == state, error
    assert f"{beginning}: the TrustedCerts file {missing} cannot be read. Source" in error[1], error
    assert sent_requests(local_service) == []


PORTAL_ADDRESS = f"https://{PORTAL_HOST}/federation/credentials"


def test_a_portal_whose_certificate_is_not_trusted_is_named_with_its_address(
        odbc_sandbox, local_service, chain, portal, tmp_path):  # noqa: F811
    logs = sdk_log_folder(odbc_sandbox, tmp_path)
    text = test_default_chain.connection_string(local_service).replace(local_service.ca_file, SYSTEM_CERTIFICATES)
    error = odbc_sandbox.call(test_default_chain.THIS_FILE, "connect_with", text, chain.variables, launcher=portal)
    assert error is not None and error[0] == "28000", error
    assert (f"No credentials found by the default credentials chain: no answer came from the single-sign-on portal "
            f"at {PORTAL_ADDRESS}: ") in error[1], error
    assert f"certificate of {PORTAL_HOST} is not trusted by" in error[1], error
    assert "TrustedCerts names the CA file to trust" in error[1], error
    assert "refused" not in error[1], error
    assert local_service.control("GET", "portal/requests") == []
    assert test_default_chain.PORTAL_BEARER not in error[1] + log_text(logs)


def test_a_portal_that_never_answers_is_no_refusal(odbc_sandbox, local_service, chain, portal):  # noqa: F811
    # Longer than the portal client's three-second wait for an answer.
    local_service.add_faults({"module": "portal", "delayMs": 8000, "times": 0})
    error = odbc_sandbox.call(test_default_chain.THIS_FILE, "connect_with",
                              test_default_chain.connection_string(local_service), chain.variables, launcher=portal)
    local_service.control("DELETE", "faults")
    assert error is not None and error[0] == "28000", error
    assert (f"no answer came from the single-sign-on portal at {PORTAL_ADDRESS}: ") in error[1], error
    assert f"https://{PORTAL_HOST}:443 sent nothing for 3000 ms" in error[1], error
    assert "refused" not in error[1], error
