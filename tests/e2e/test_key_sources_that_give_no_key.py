"""Sign-ins whose key source gives no key, through unixODBC against the local service: a "Wardix Profile" whose
profile assumes a role with the keys of its credential_source (the environment, the container agent, the
instance-metadata service) or of its source_profile, or whose profile gives no key by any route, and "Instance
Profile". Each fails before anything is sent (no role is assumed, no query-service request goes out unsigned)
and says what found nothing and where it looked, without a secret in the text. Every connect runs in a child
with its own HOME and variables, as in test_default_chain.py."""

import shutil
import socket
import subprocess

import pytest

import test_default_chain
from test_default_chain import ChainSetUp
from test_service_connect import connection_string
from test_sign_in import sign_in_values

ROLE = "qrid:zuro:wardix::123456789012:role/analyst"
# In the environment where a key id belongs: a source that names it would leak it.
LONE_SECRET = "lone-environment-secret"


@pytest.fixture
def refused_address():
    """A loopback address where nothing answers: a port held bound but not listening refuses connections."""
    held = socket.socket()
    held.bind(("127.0.0.1", 0))
    yield f"http://127.0.0.1:{held.getsockname()[1]}"
    held.close()


@pytest.fixture
def setup(odbc_sandbox, local_service):
    local_service.reset()
    return ChainSetUp(odbc_sandbox.home, local_service)


def sent_requests(local_service) -> list:
    """What reached the query service or the token service, signed or not."""
    return ([entry.get("target") for entry in local_service.requests() if entry.get("target")] +
            [entry["action"] for entry in local_service.control("GET", "token/requests")])


def connect(odbc_sandbox, setup, values: dict):
    return odbc_sandbox.call(test_default_chain.THIS_FILE, "connect_with", connection_string(values),
                             setup.variables)


CONTAINER = "the container endpoint (ZURO_CONTAINER_CREDENTIALS_FULL_URI or _RELATIVE_URI)"
METADATA = "the instance metadata service at {}. ZURO_KALDER_METADATA_SERVICE_ENDPOINT sets its address"

# Each way a role profile's source gives no key: (the profile's source line, set-up, what found nothing, where it
# looked).
PROFILE_SOURCES = [
    ("credential_source = Environment",
     lambda setup, refused: setup.variables.update(ZURO_SECRET_ACCESS_KEY=LONE_SECRET),
     "the credential_source Environment", lambda setup, refused: "ZURO_ACCESS_KEY_ID and ZURO_SECRET_ACCESS_KEY"),
    ("credential_source = CorvanContainer", lambda setup, refused: None,
     "the credential_source CorvanContainer", lambda setup, refused: CONTAINER),
    ("credential_source = CorvanContainer",
     lambda setup, refused: (setup.container(), setup.service.control(
         "POST", "container_credentials/configure", {"status": 404})),
     "the credential_source CorvanContainer", lambda setup, refused: CONTAINER),
    ("credential_source = KalderInstanceMetadata",
     lambda setup, refused: setup.variables.update(ZURO_KALDER_METADATA_SERVICE_ENDPOINT=refused),
     "the credential_source KalderInstanceMetadata", lambda setup, refused: METADATA.format(refused)),
    ("credential_source = KalderInstanceMetadata",
     lambda setup, refused: (setup.instance_metadata(), setup.service.control(
         "POST", "instance_metadata/configure", {"roles": []})),
     "the credential_source KalderInstanceMetadata", lambda setup, refused: METADATA.format(setup.service.url)),
]


@pytest.mark.parametrize("source, set_up, finder, looked_at", PROFILE_SOURCES,
                         ids=["environment without a key id", "no container endpoint", "container answers 404",
                              "instance metadata unreachable", "instance metadata without a role"])
def test_a_role_profiles_source_without_a_key_names_the_profile_and_the_source(
        odbc_sandbox, local_service, setup, refused_address, source, set_up, finder, looked_at):
    setup.config(f"[profile worker]\nrole_qrid = {ROLE}\n{source}\n")
    set_up(setup, refused_address)
    error = connect(odbc_sandbox, setup,
                    sign_in_values(local_service, AuthenticationType="Wardix Profile", ZuroProfile="worker"))
    assert error is not None and error[0] == "HY000", error
    assert (f'No credentials found by {finder} of profile "worker". '
            f"Source tried: {looked_at(setup, refused_address)}.") in error[1], error
    assert LONE_SECRET not in error[1]
    assert sent_requests(local_service) == []


NO_ROUTE = ("it has no keys (zuro_access_key_id, zuro_secret_access_key), no credential_process and no role_qrid "
            "with a source_profile or credential_source")
# Profiles "worker" (the connection's) and "base" that give no key by any route: (worker's lines, base's lines, who
# found nothing, the profile it looked in, what that profile lacks).
KEYLESS_PROFILES = {
    "settings alone": ("region = us-east-1", "", 'profile "worker"', "worker", NO_ROUTE),
    "a role without a source": (f"role_qrid = {ROLE}", "", 'profile "worker"', "worker", NO_ROUTE),
    "a secret without its key id": (f"zuro_secret_access_key = {LONE_SECRET}", "", 'profile "worker"', "worker",
                                    "it has no zuro_access_key_id"),
    "a key id without its secret": ("zuro_access_key_id = AKIDLONEKEY", "", 'profile "worker"', "worker",
                                    "it has no zuro_secret_access_key"),
    "a source profile without a key id": (f"role_qrid = {ROLE}\nsource_profile = base",
                                          f"zuro_secret_access_key = {LONE_SECRET}",
                                          'the source_profile "base" of profile "worker"', "base",
                                          "it has no zuro_access_key_id"),
}


@pytest.mark.parametrize("case", KEYLESS_PROFILES)
def test_a_profile_that_gives_no_key_names_what_it_lacks(odbc_sandbox, local_service, setup, case):
    """Its queries went out unsigned and met the service's "signature does not match"."""
    worker, base, finder, looked_in, lacks = KEYLESS_PROFILES[case]
    setup.config(f"[profile worker]\n{worker}\n")
    setup.credentials(f"[base]\n{base}\n")
    error = connect(odbc_sandbox, setup,
                    sign_in_values(local_service, AuthenticationType="Wardix Profile", ZuroProfile="worker"))
    assert error is not None and error[0] == "HY000", error
    assert (f"No credentials found by {finder}: {lacks}. Source tried: profile \"{looked_in}\" of the shared files "
            "(ZURO_CONFIG_FILE, ZURO_SHARED_CREDENTIALS_FILE).") in error[1], error
    assert LONE_SECRET not in error[1]
    assert sent_requests(local_service) == []


# Without TrustedCerts the provider asks through the process's own metadata client, not one of the connection's.
@pytest.mark.parametrize("answer", ["unreachable", "no role", "unreachable, without TrustedCerts"])
def test_instance_profile_without_credentials_fails_before_sending_and_says_where_it_asked(
        odbc_sandbox, local_service, setup, refused_address, answer):
    values = sign_in_values(local_service, AuthenticationType="Instance Profile")
    if answer == "no role":
        endpoint = local_service.url
        setup.instance_metadata()
        local_service.control("POST", "instance_metadata/configure", {"roles": []})
    else:
        endpoint = refused_address
        setup.variables.update(ZURO_KALDER_METADATA_DISABLED=None, ZURO_KALDER_METADATA_SERVICE_ENDPOINT=endpoint)
    if answer.endswith("without TrustedCerts"):
        del values["TrustedCerts"]
    error = connect(odbc_sandbox, setup, values)
    assert error is not None and error[0] == "28000", error
    expected = f"No credentials found by the instance profile. Source tried: {METADATA.format(endpoint)}."
    assert expected in error[1], error
    assert sent_requests(local_service) == []


def test_the_default_chains_refusal_names_the_metadata_address_and_keeps_its_last_sentence(
        odbc_sandbox, local_service, setup, refused_address, tmp_path):
    """The driver manager keeps 511 characters of a diagnostic: the longest list of the chain (instance metadata
    last, TrustedCerts a folder) still ends with its note."""
    folder = tmp_path / "trusted"
    folder.mkdir()
    shutil.copyfile(local_service.ca_file, folder / "ca.pem")
    subprocess.run(["openssl", "rehash", str(folder)], check=True, capture_output=True)
    setup.variables.update(ZURO_KALDER_METADATA_DISABLED=None, ZURO_KALDER_METADATA_SERVICE_ENDPOINT=refused_address)
    text = test_default_chain.connection_string(local_service).replace(local_service.ca_file, str(folder))
    error = odbc_sandbox.call(test_default_chain.THIS_FILE, "connect_with", text, setup.variables)
    assert error is not None and error[0] == "28000", error
    assert (f"the single-sign-on portal (the profile's avenor_session); the instance metadata service at "
            f"{refused_address}. TrustedCerts is a folder: web identity and roles need a PEM file. (0) "
            "(SQLDriverConnect)") in error[1], error
    assert sent_requests(local_service) == []
