"""Key sources that could not ask at all, through unixODBC against the local service: a TrustedCerts file that
cannot be read, or that holds no certificate, keeps every HTTPS request of "Default Credentials", "Instance
Profile" and a "Wardix Profile" credential_source from being made, and a single-sign-on portal that gives no
answer (its certificate not trusted, or an answer that never comes) is no refusal of the portal's. Each says so in the connect's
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


def default_credentials(setup, local_service, trust, tmp_path):
    setup.container()
    return test_default_chain.connection_string(local_service).replace(local_service.ca_file, trust)


def instance_profile(setup, local_service, trust, tmp_path):
    setup.instance_metadata()
    return connection_string({**sign_in_values(local_service, AuthenticationType="Instance Profile"),
                              "TrustedCerts": trust})


def wardix_profile(setup, local_service, trust, tmp_path):
    setup.container()
    setup.config(f"[profile worker]\nrole_qrid = {ROLE}\ncredential_source = CorvanContainer\n")
    return connection_string({**sign_in_values(local_service, AuthenticationType="Wardix Profile",
                                               ZuroProfile="worker"), "TrustedCerts": trust})


# (sign-in, its connection string over a set-up whose HTTPS source is the local service (given the trust and a
# folder for files), the refusal's beginning, its SQLSTATE)
SIGN_INS = {
    "Default Credentials": (default_credentials, "No credentials found by the default credentials chain", "28000"),
    "Instance Profile": (instance_profile, "No credentials found by the instance profile", "28000"),
    "Wardix Profile": (wardix_profile, 'No credentials found by the credential_source CorvanContainer of profile '
                                       '"worker"', "HY000"),
}


# A TrustedCerts file that gives nothing to trust: (what the file is, given the folder it goes in; the cause named).
UNUSABLE_FILES = {
    "missing": (lambda folder: folder / "trusted-authorities.pem", "cannot be read (No such file or directory)"),
    "empty": (lambda folder: write(folder / "trusted-authorities.pem", ""), "holds no certificate"),
    "some other text": (lambda folder: write(folder / "trusted-authorities.pem", "not a certificate\n"),
                        "holds no certificate"),
    "a certificate block that does not parse": (
        lambda folder: write(folder / "trusted-authorities.pem",
                             "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n"),
        "holds no certificate that can be read (its PEM text does not parse)"),
    "a certificate that does not decode": (
        lambda folder: write(folder / "trusted-authorities.pem",
                             "-----BEGIN CERTIFICATE-----\nTUlJQg==\n-----END CERTIFICATE-----\n"),
        "cannot be read (its certificate 1 does not decode)"),
}


def write(path, text):
    path.write_text(text)
    return path


@pytest.mark.parametrize("sign_in", SIGN_INS)
@pytest.mark.parametrize("kind", UNUSABLE_FILES)
def test_a_trusted_certs_file_that_gives_nothing_to_trust_is_named_first(odbc_sandbox, local_service,  # noqa: F811
                                                                         chain, tmp_path, sign_in, kind):
    text_of, beginning, state = SIGN_INS[sign_in]
    file_of, cause = UNUSABLE_FILES[kind]
    # A long path, as a user's own folders give: the cause still comes before the list of sources.
    folder = tmp_path / ("a-folder-with-a-rather-long-name-" * 3)
    folder.mkdir()
    trust = file_of(folder)
    text = text_of(chain, local_service, str(trust), tmp_path)
    error = odbc_sandbox.call(test_default_chain.THIS_FILE, "connect_with", text, chain.variables)
    assert error is not None and error[0] == state, error
    assert f"{beginning}: the TrustedCerts file {trust} {cause}. Source" in error[1], error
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


def web_identity(setup, local_service, trust, tmp_path):
    token_file = tmp_path / "web-identity-token"
    token_file.write_text(test_default_chain.jwt({"sub": "pod-7", "iss": "https://idp.example", "exp": 4102444800}))
    setup.variables.update(ZURO_WEB_IDENTITY_TOKEN_FILE=str(token_file), ZURO_ROLE_QRID=ROLE,
                           ZURO_ENDPOINT_URL_TOKARA=local_service.url)
    return test_default_chain.connection_string(local_service).replace(local_service.ca_file, trust)


def profile_role(setup, local_service, trust, tmp_path):
    local_service.register_keys("AKIDBASEPROFILE", "base-secret")
    setup.variables["ZURO_ENDPOINT_URL_TOKARA"] = local_service.url
    setup.config(f"[default]\nrole_qrid = {ROLE}\nsource_profile = base\nregion = us-east-1\n")
    setup.credentials("[base]\nzuro_access_key_id = AKIDBASEPROFILE\nzuro_secret_access_key = base-secret\n")
    return test_default_chain.connection_string(local_service).replace(local_service.ca_file, trust)


# Each HTTPS source of a sign-in, reached at the local service while TrustedCerts names a readable file of
# authorities that did not sign the service's certificate: (set-up, the refusal's beginning, its SQLSTATE, the
# server the refusal names).
UNTRUSTED = {
    "Default Credentials, web identity": (web_identity, SIGN_INS["Default Credentials"][1], "28000",
                                          "the token service asked for web identity"),
    "Default Credentials, a profile's role": (profile_role, SIGN_INS["Default Credentials"][1], "28000",
                                              "the token service asked for the profile's role"),
    "Default Credentials, container endpoint": (default_credentials, SIGN_INS["Default Credentials"][1], "28000",
                                                "the container endpoint"),
    "Instance Profile": (*SIGN_INS["Instance Profile"], "the instance metadata service"),
    "Wardix Profile": (*SIGN_INS["Wardix Profile"], "the container endpoint"),
}


@pytest.mark.parametrize("source", UNTRUSTED)
def test_a_certificate_the_trusted_certs_do_not_sign_is_named_first(odbc_sandbox, local_service, chain,  # noqa: F811
                                                                    tmp_path, source):
    text_of, beginning, state, server = UNTRUSTED[source]
    text = text_of(chain, local_service, SYSTEM_CERTIFICATES, tmp_path)
    error = odbc_sandbox.call(test_default_chain.THIS_FILE, "connect_with", text, chain.variables)
    assert error is not None and error[0] == state, error
    # The refusal names the server and the trust that refused it before the list of sources, where the driver
    # manager keeps it however long the list grows; it is no "nothing answered".
    assert (f"{beginning}: the certificate of {server} is not trusted by the certificates in {SYSTEM_CERTIFICATES}; "
            f"TrustedCerts names the CA file to trust. Source") in error[1], error
    assert local_service.control("GET", "token/requests") == []
    assert [entry.get("target") for entry in local_service.requests() if entry.get("target")] == []
