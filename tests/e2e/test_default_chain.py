"""The "Default Credentials" sign-in through unixODBC against the local service: the chain picks the first
source that answers, in order (environment, shared files, credential process, container agent, instance
metadata with and without its session token), a profile assumes its role through the token service with its
source profile's keys, and a loop of source profiles gives no credentials. Each connect runs in a child with
its own HOME and variables; the service's CA is trusted through SSL_CERT_FILE and every endpoint is the
loopback service, so nothing reaches a real address."""

import os
from pathlib import Path

import pytest

from conftest import DRIVER_NAME

THIS_FILE = __file__

CONTAINER_KEYS = ("AKIDCONTAINERAGENT", "container-secret", "container-token")
METADATA_KEYS = ("AKIDINSTANCEMETADATA", "instance-metadata-secret", "instance-metadata-token")

# Every variable the chain reads, cleared unless a test sets it.
CHAIN_VARIABLES = (
    "ZURO_ACCESS_KEY_ID", "ZURO_SECRET_ACCESS_KEY", "ZURO_SESSION_TOKEN", "ZURO_ACCOUNT_ID", "ZURO_PROFILE",
    "ZURO_DEFAULT_PROFILE", "ZURO_CONFIG_FILE", "ZURO_SHARED_CREDENTIALS_FILE", "ZURO_REGION", "ZURO_DEFAULT_REGION",
    "ZURO_CONTAINER_CREDENTIALS_RELATIVE_URI", "ZURO_CONTAINER_CREDENTIALS_FULL_URI",
    "ZURO_CONTAINER_AUTHORIZATION_TOKEN", "ZURO_CONTAINER_AUTHORIZATION_TOKEN_FILE",
    "ZURO_KALDER_METADATA_SERVICE_ENDPOINT", "ZURO_KALDER_METADATA_SERVICE_ENDPOINT_MODE",
    "ZURO_ROLE_QRID", "ZURO_ROLE_SESSION_NAME", "ZURO_WEB_IDENTITY_TOKEN_FILE", "ZURO_ENDPOINT_URL",
    "ZURO_ENDPOINT_URL_TOKARA",
)


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def connect_with(text, variables):
    """Sets the variables (None removes one), connects and disconnects: None, or the error's arguments."""
    for name, value in variables.items():
        if value is None:
            os.environ.pop(name, None)
        else:
            os.environ[name] = value
    from test_service_connect import pyodbc_connect

    return pyodbc_connect(text)


# ---- helpers ------------------------------------------------------------------------------------------------

def connection_string(local_service) -> str:
    values = {
        "DRIVER": "{" + DRIVER_NAME + "}",
        "AuthenticationType": "Default Credentials",
        "EndpointOverride": local_service.url,
        "TrustedCerts": local_service.ca_file,
        "ZuroRegion": local_service.region,
        "Workgroup": "primary",
    }
    return ";".join(f"{key}={value}" for key, value in values.items())


class ChainSetUp:
    """Files and variables for one connect: shared files in the sandbox's home, and every source the chain
    could reach pointed at the local service or switched off."""

    def __init__(self, home: Path, local_service):
        self.folder = home / ".zuro"
        self.folder.mkdir(parents=True, exist_ok=True)
        self.service = local_service
        self.variables = {name: None for name in CHAIN_VARIABLES}
        self.variables.update(
            SSL_CERT_FILE=local_service.ca_file,
            ZURO_KALDER_METADATA_DISABLED="true",
            ZURO_CONFIG_FILE=str(self.folder / "settings"),
            ZURO_SHARED_CREDENTIALS_FILE=str(self.folder / "keys"),
        )
        self.config("")
        self.credentials("")

    def config(self, text: str) -> None:
        (self.folder / "settings").write_text(text)

    def credentials(self, text: str) -> None:
        (self.folder / "keys").write_text(text)

    def environment_keys(self, access_key: str, secret: str) -> None:
        self.variables.update(ZURO_ACCESS_KEY_ID=access_key, ZURO_SECRET_ACCESS_KEY=secret)

    def container(self) -> None:
        self.variables["ZURO_CONTAINER_CREDENTIALS_FULL_URI"] = self.service.url + "/container-credentials/task"

    def instance_metadata(self) -> None:
        self.variables.update(ZURO_KALDER_METADATA_DISABLED=None,
                              ZURO_KALDER_METADATA_SERVICE_ENDPOINT=self.service.url)


def signed_by(local_service) -> list:
    """The access keys that signed the connect's GetWorkGroup requests."""
    return [entry["verification"].get("accessKeyId") for entry in local_service.requests()
            if entry.get("target") == "VelarinLumara.GetWorkGroup" and entry["verification"]["ok"]]


@pytest.fixture
def chain(odbc_sandbox, local_service):
    local_service.reset()
    for keys in (CONTAINER_KEYS, METADATA_KEYS):
        local_service.register_keys(*keys)
    return ChainSetUp(odbc_sandbox.home, local_service)


def connect(odbc_sandbox, local_service, chain):
    return odbc_sandbox.call(THIS_FILE, "connect_with", connection_string(local_service), chain.variables)


# ---- tests --------------------------------------------------------------------------------------------------

def test_each_source_answers_in_its_place(odbc_sandbox, local_service, chain):
    local_service.register_keys("AKIDFROMENVIRONMENT", "environment-secret")
    local_service.register_keys("AKIDFROMPROFILE", "profile-secret")
    local_service.register_keys("AKIDFROMPROCESS", "process-secret")
    process = ("credential_process = /bin/echo '{\"Version\": 1, \"AccessKeyId\": \"AKIDFROMPROCESS\", "
               "\"SecretAccessKey\": \"process-secret\"}'\n")
    chain.environment_keys("AKIDFROMENVIRONMENT", "environment-secret")
    chain.credentials("[default]\nzuro_access_key_id = AKIDFROMPROFILE\nzuro_secret_access_key = profile-secret\n")
    chain.config("[default]\n" + process)
    chain.container()
    chain.instance_metadata()

    steps = [
        ("AKIDFROMENVIRONMENT", lambda: None),
        ("AKIDFROMPROFILE", lambda: chain.variables.update(ZURO_ACCESS_KEY_ID=None)),
        ("AKIDFROMPROCESS", lambda: chain.credentials("")),
        (CONTAINER_KEYS[0], lambda: chain.config("")),
        (METADATA_KEYS[0], lambda: chain.variables.update(ZURO_CONTAINER_CREDENTIALS_FULL_URI=None)),
    ]
    for expected, change in steps:
        change()
        before = len(signed_by(local_service))
        assert connect(odbc_sandbox, local_service, chain) is None, expected
        assert signed_by(local_service)[before:] == [expected]


def test_instance_metadata_without_its_session_token(odbc_sandbox, local_service, chain):
    local_service.control("POST", "instance_metadata/configure", {"tokenStatus": 403})
    chain.instance_metadata()
    assert connect(odbc_sandbox, local_service, chain) is None
    assert signed_by(local_service) == [METADATA_KEYS[0]]
    seen = local_service.control("GET", "instance_metadata/requests")
    assert seen[0]["method"] == "PUT"
    assert all(entry["token"] is None for entry in seen[1:])


def test_a_profile_assumes_its_role_with_the_source_profiles_keys(odbc_sandbox, local_service, chain):
    local_service.register_keys("AKIDBASEPROFILE", "base-secret")
    chain.variables["ZURO_ENDPOINT_URL_TOKARA"] = local_service.url
    chain.config("[default]\nrole_qrid = qrid:zuro:wardix::123456789012:role/analyst\nsource_profile = base\n"
                 "region = us-east-1\nrole_session_name = odbc-test\n")
    chain.credentials("[base]\nzuro_access_key_id = AKIDBASEPROFILE\nzuro_secret_access_key = base-secret\n")
    assert connect(odbc_sandbox, local_service, chain) is None

    [assume] = local_service.control("GET", "token/requests")
    assert assume["action"] == "AssumeRole"
    assert assume["signedBy"] == "AKIDBASEPROFILE"
    assert assume["params"]["RoleSessionName"] == "odbc-test"
    [key] = signed_by(local_service)
    assert key.startswith("ASIA")


def test_a_loop_of_source_profiles_gives_no_credentials(odbc_sandbox, local_service, chain):
    chain.variables["ZURO_ENDPOINT_URL_TOKARA"] = local_service.url
    chain.config("[default]\nrole_qrid = qrid:zuro:wardix::123456789012:role/a\nsource_profile = other\n"
                 "region = us-east-1\n"
                 "[profile other]\nrole_qrid = qrid:zuro:wardix::123456789012:role/b\nsource_profile = default\n")
    error = connect(odbc_sandbox, local_service, chain)
    assert error is not None
    assert local_service.control("GET", "token/requests") == []
    assert signed_by(local_service) == []
