"""The "Default Credentials" sign-in through unixODBC against the local service: the chain picks the first
source that answers, in order (environment, shared files, credential process, container agent, instance
metadata with and without its session token, the single-sign-on portal), a profile assumes its role through
the token service with its source profile's keys, a loop of source profiles gives no credentials, and with no
source at all the connect fails before sending anything, naming the sources tried. Each connect runs in a
child with its own HOME and variables; the service's CA is trusted through the connection's TrustedCerts alone
(SSL_CERT_FILE is unset: every source's requests trust what the connection trusts) and every endpoint is the
loopback service, so nothing reaches a real address. The portal's host name is fixed
(HTTPS on port 443 of "portal.avenor.<region>.zuroapis.com"): its child runs in a private mount namespace
whose /etc/hosts maps that name to a loopback address, where a relay passes the connection on to the service
(scripts/with-local-login-host.py)."""

import datetime
import hashlib
import json
import os
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from conftest import DRIVER_NAME, login_host_launcher
from test_sign_in import jwt

THIS_FILE = __file__

WEB_IDENTITY_ROLE = "qrid:zuro:wardix::123456789012:role/odbc-pods"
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
    "ZURO_ENDPOINT_URL_TOKARA", "SSL_CERT_FILE", "SSL_CERT_DIR",
)


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def set_variables(variables):
    """Sets the variables; None removes one."""
    for name, value in variables.items():
        if value is None:
            os.environ.pop(name, None)
        else:
            os.environ[name] = value


def connect_with(text, variables):
    """Sets the variables, connects and disconnects: None, or the error's arguments."""
    set_variables(variables)
    from test_service_connect import pyodbc_connect

    return pyodbc_connect(text)


def timed_connect_with(text, variables, login_timeout):
    """Sets the variables, connects with the login time-out and disconnects: [None or the error's arguments,
    seconds taken]."""
    set_variables(variables)
    import pyodbc

    started = time.monotonic()
    try:
        pyodbc.connect(text, autocommit=True, timeout=login_timeout).close()
        outcome = None
    except pyodbc.Error as error:
        outcome = list(error.args)
    return [outcome, time.monotonic() - started]


def query_with(text, variables, sql):
    """Sets the variables, connects and runs one query: its rows as lists, or the error's arguments."""
    set_variables(variables)
    import pyodbc

    try:
        with pyodbc.connect(text, autocommit=True) as connection:
            return [list(row) for row in connection.cursor().execute(sql).fetchall()]
    except pyodbc.Error as error:
        return list(error.args)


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


def signed_by_any(local_service, access_key: str) -> list:
    """The requests of any service that verified as signed with the key."""
    return [entry for entry in local_service.requests()
            if entry.get("verification", {}).get("ok") and entry["verification"].get("accessKeyId") == access_key]


@pytest.fixture
def chain(odbc_sandbox, local_service):
    local_service.reset()
    for keys in (CONTAINER_KEYS, METADATA_KEYS):
        local_service.register_keys(*keys)
    return ChainSetUp(odbc_sandbox.home, local_service)


def connect(odbc_sandbox, local_service, chain):
    return odbc_sandbox.call(THIS_FILE, "connect_with", connection_string(local_service), chain.variables)


def sdk_log_folder(odbc_sandbox, tmp_path) -> Path:
    """Turns on the driver's log with the SDK's lines in it; returns the folder the log files go to."""
    logs = tmp_path / "logs"
    logs.mkdir()
    odbc_sandbox.set_driver_values(LogLevel="6", LogPath=str(logs), UseZuroLogger="1")
    return logs


def log_text(logs: Path) -> str:
    return "".join(path.read_text(errors="replace") for path in logs.iterdir())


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


def test_credentials_are_fetched_again_only_as_they_near_their_expiry(odbc_sandbox, local_service, chain):
    chain.container()
    text = connection_string(local_service) + f";StreamingEndpointOverride={local_service.url}"
    assert odbc_sandbox.call(THIS_FILE, "query_with", text, chain.variables, "SELECT 42") == [[42]]
    assert len(signed_by_any(local_service, CONTAINER_KEYS[0])) >= 2
    assert len(local_service.control("GET", "container_credentials/requests")) == 1

    # Keys within seconds of their expiry are fetched again before each signature.
    local_service.reset()
    local_service.register_keys("AKIDSHORTLIVED", "short-secret", "short-token")
    soon = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=3)
    local_service.control("POST", "container_credentials/configure", {"document": {
        "AccessKeyId": "AKIDSHORTLIVED", "SecretAccessKey": "short-secret", "Token": "short-token",
        "Expiration": soon.strftime("%Y-%m-%dT%H:%M:%SZ")}})
    assert odbc_sandbox.call(THIS_FILE, "query_with", text, chain.variables, "SELECT 42") == [[42]]
    signatures = len(signed_by_any(local_service, "AKIDSHORTLIVED"))
    assert signatures >= 2
    assert len(local_service.control("GET", "container_credentials/requests")) >= signatures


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
    assert key.startswith("SKID")


def test_a_source_that_fails_and_the_one_that_answered_instead_are_in_the_drivers_log(odbc_sandbox, local_service,
                                                                                      chain, tmp_path):
    """A profile whose role cannot be assumed (the token service does not know its source keys) leaves the chain
    to the container agent: another identity than the profile names. The driver's own log says so at WARN,
    without the SDK's lines in it."""
    logs = tmp_path / "logs"
    logs.mkdir()
    odbc_sandbox.set_driver_values(LogLevel="3", LogPath=str(logs))
    chain.variables["ZURO_ENDPOINT_URL_TOKARA"] = local_service.url
    chain.config("[default]\nrole_qrid = qrid:zuro:wardix::123456789012:role/analyst\nsource_profile = base\n"
                 "region = us-east-1\n")
    chain.credentials("[base]\nzuro_access_key_id = AKIDUNKNOWN\nzuro_secret_access_key = base-secret\n")
    chain.container()
    assert connect(odbc_sandbox, local_service, chain) is None
    assert signed_by(local_service) == [CONTAINER_KEYS[0]]
    logged = log_text(logs)
    assert "The profile source gave no credentials (" in logged, logged
    assert "); the container source answered instead." in logged, logged
    assert "base-secret" not in logged


def test_a_loop_of_source_profiles_gives_no_credentials(odbc_sandbox, local_service, chain, tmp_path):
    logs = sdk_log_folder(odbc_sandbox, tmp_path)
    chain.variables["ZURO_ENDPOINT_URL_TOKARA"] = local_service.url
    chain.config("[default]\nrole_qrid = qrid:zuro:wardix::123456789012:role/a\nsource_profile = other\n"
                 "region = us-east-1\n"
                 "[profile other]\nrole_qrid = qrid:zuro:wardix::123456789012:role/b\nsource_profile = default\n")
    error = connect(odbc_sandbox, local_service, chain)
    assert error is not None
    assert local_service.control("GET", "token/requests") == []
    assert signed_by(local_service) == []
    assert "assumeRole chain contains a circular reference" in log_text(logs)


@pytest.mark.parametrize("region_variables", [{"ZURO_DEFAULT_REGION": "eu-west-1"}, {"ZURO_REGION": "eu-west-1"}, {}],
                         ids=["ZURO_DEFAULT_REGION", "ZURO_REGION", "the connection's ZuroRegion"])
def test_web_identity_settings_come_from_the_environment(odbc_sandbox, local_service, chain, tmp_path,
                                                         region_variables):
    token = jwt({"sub": "pod-7", "iss": "https://idp.example", "exp": int(time.time()) + 600})
    token_file = tmp_path / "web-identity-token"
    token_file.write_text(token)
    chain.variables.update(ZURO_WEB_IDENTITY_TOKEN_FILE=str(token_file), ZURO_ROLE_QRID=WEB_IDENTITY_ROLE,
                           ZURO_ROLE_SESSION_NAME="odbc-pod-7", ZURO_ENDPOINT_URL_TOKARA=local_service.url,
                           **region_variables)
    assert connect(odbc_sandbox, local_service, chain) is None

    [exchange] = local_service.control("GET", "token/requests")
    assert exchange["action"] == "AssumeRoleWithWebIdentity"
    assert (exchange["params"]["RoleQrid"], exchange["params"]["RoleSessionName"],
            exchange["params"]["WebIdentityToken"]) == (WEB_IDENTITY_ROLE, "odbc-pod-7", token)
    [key] = signed_by(local_service)
    assert key.startswith("SKID")


def test_a_trusted_folder_is_no_way_around_the_connections_trust(odbc_sandbox, local_service, chain, tmp_path):
    """The token service's requests take a PEM file: with a folder in TrustedCerts they are not made, even
    where the system's certificates (SSL_CERT_FILE here) would trust the service."""
    folder = tmp_path / "trusted"
    folder.mkdir()
    shutil.copyfile(local_service.ca_file, folder / "ca.pem")
    subprocess.run(["openssl", "rehash", str(folder)], check=True, capture_output=True)
    token_file = tmp_path / "web-identity-token"
    token_file.write_text(jwt({"sub": "pod-7", "iss": "https://idp.example", "exp": int(time.time()) + 600}))
    chain.variables.update(ZURO_WEB_IDENTITY_TOKEN_FILE=str(token_file), ZURO_ROLE_QRID=WEB_IDENTITY_ROLE,
                           ZURO_ENDPOINT_URL_TOKARA=local_service.url, SSL_CERT_FILE=local_service.ca_file)
    text = connection_string(local_service).replace(local_service.ca_file, str(folder))
    error = odbc_sandbox.call(THIS_FILE, "connect_with", text, chain.variables)
    assert error is not None and error[0] == "28000", error
    assert "TrustedCerts is a folder: web identity and roles need a PEM file." in error[1], error
    assert local_service.control("GET", "token/requests") == []


def test_no_source_fails_before_sending_anything_and_names_the_sources_tried(odbc_sandbox, local_service, chain):
    error = connect(odbc_sandbox, local_service, chain)
    assert error is not None and error[0] == "28000", error
    assert "No credentials found by the default credentials chain" in error[1], error
    for source in ("ZURO_ACCESS_KEY_ID", 'profile "default" of the shared files', "ZURO_WEB_IDENTITY_TOKEN_FILE",
                   "single-sign-on portal"):
        assert source in error[1], error
    assert error[1].endswith("single-sign-on portal (the profile's avenor_session). (0) (SQLDriverConnect)"), error
    assert local_service.requests() == []


# ---- the single-sign-on portal, reached under its own host name ------------------------------------------------

PORTAL_REGION = "eu-west-1"
# The local service's certificate names this host too.
PORTAL_HOST = f"portal.avenor.{PORTAL_REGION}.zuroapis.com"
PORTAL_ACCOUNT = "111122223333"
PORTAL_ROLE = "Reader"
PORTAL_BEARER = "portal-bearer-token"
PORTAL_SESSION = "corp"


@pytest.fixture
def portal(chain, local_service):
    """The default profile signs in through the portal session "corp" with a valid cached bearer token; no
    other source of the chain answers. Gives the launcher of the child that reaches the portal."""
    launcher = login_host_launcher(local_service.port, PORTAL_HOST)
    chain.config(f"[default]\navenor_session = {PORTAL_SESSION}\navenor_account_id = {PORTAL_ACCOUNT}\n"
                 f"avenor_role_name = {PORTAL_ROLE}\n"
                 f"[avenor-session {PORTAL_SESSION}]\navenor_region = {PORTAL_REGION}\n"
                 "avenor_start_url = https://corp.start.invalid/start\n")
    cache = chain.folder / "avenor" / "cache"
    cache.mkdir(parents=True)
    expires = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(hours=1)
    token_file = cache / (hashlib.sha1(PORTAL_SESSION.encode()).hexdigest() + ".json")
    token_file.write_text(json.dumps({"accessToken": PORTAL_BEARER, "expiresAt": expires.strftime("%Y-%m-%dT%H:%M:%SZ"),
                                      "region": PORTAL_REGION, "startUrl": "https://corp.start.invalid/start"}))
    token_file.chmod(0o600)
    local_service.control("POST", "portal/configure",
                          {"accessTokens": [PORTAL_BEARER], "roles": {PORTAL_ACCOUNT: [PORTAL_ROLE]}})
    return launcher


def test_the_portal_signs_in_under_its_own_host_name(odbc_sandbox, local_service, chain, portal):
    text = connection_string(local_service) + f";StreamingEndpointOverride={local_service.url}"
    rows = odbc_sandbox.call(THIS_FILE, "query_with", text, chain.variables, "SELECT 42", launcher=portal)
    assert rows == [[42]]

    [request] = local_service.control("GET", "portal/requests")
    assert (request["token"], request["accountId"], request["roleName"]) == (PORTAL_BEARER, PORTAL_ACCOUNT, PORTAL_ROLE)
    issued = request["issuedAccessKeyId"]
    assert issued and issued.startswith("SKID")
    # The portal's own call is unsigned; every call to the query service is signed with the portal's keys.
    signed = [entry for entry in local_service.requests() if entry.get("module") != "portal"]
    assert "VelarinLumara.StartQueryExecution" in [entry.get("target") for entry in signed]
    assert {(entry["verification"]["ok"], entry["verification"].get("accessKeyId")) for entry in signed} == {(True, issued)}


def test_a_portal_refusal_fails_the_chain_with_the_portals_message(odbc_sandbox, local_service, chain, portal,
                                                                   tmp_path):
    logs = sdk_log_folder(odbc_sandbox, tmp_path)
    local_service.control("POST", "portal/configure", {"accessTokens": ["another-token"]})
    error = odbc_sandbox.call(THIS_FILE, "connect_with", connection_string(local_service), chain.variables,
                              launcher=portal)
    assert error is not None and error[0] == "28000", error
    # The application reads the portal's own words in the connect's diagnostic.
    assert "UnauthorizedException: Session token not found or invalid" in error[1], error
    assert PORTAL_BEARER not in error[1]
    requests = local_service.control("GET", "portal/requests")
    assert requests and all(request["token"] == PORTAL_BEARER and request["issuedAccessKeyId"] is None
                            for request in requests)
    # Nothing went to the query service, signed or not.
    assert [entry for entry in local_service.requests() if entry.get("module") != "portal"] == []
    log = log_text(logs)
    assert "Session token not found or invalid" in log
    assert PORTAL_BEARER not in log


# The source's answer comes a byte every tenth of a second, each read well within the read time-out: the
# connect's login time-out ends the wait for it, through the default chain and through the instance profile.
@pytest.mark.parametrize("source", ["container agent", "instance profile"])
def test_a_trickling_credentials_answer_ends_at_the_login_time_out(odbc_sandbox, local_service, chain, source):
    text = connection_string(local_service)
    if source == "container agent":
        chain.container()
        module = "container_credentials"
    else:
        chain.instance_metadata()
        module = "instance_metadata"
        text = text.replace("AuthenticationType=Default Credentials", "AuthenticationType=Instance Profile")
    local_service.add_faults({"module": module, "trickleBytes": 1, "trickleMs": 100, "times": 0})
    outcome, seconds = odbc_sandbox.call(THIS_FILE, "timed_connect_with", text, chain.variables, 2)
    assert outcome is not None and outcome[0] == "HYT00", [outcome, seconds]
    # pyodbc makes a failed connect twice.
    assert seconds < 2 * 2 + 4, [outcome, seconds]



# A document cut short (its connection closed before the length it gave) is no document: nothing is signed with
# what came of it, and the driver's log says why the source gave none.
def test_a_credentials_answer_cut_short_gives_no_credentials(odbc_sandbox, local_service, chain, tmp_path):
    logs = tmp_path / "logs"
    logs.mkdir()
    odbc_sandbox.set_driver_values(LogLevel="3", LogPath=str(logs))
    chain.container()
    local_service.add_faults({"module": "container_credentials", "cutAfterBytes": 40, "times": 0})
    outcome = connect(odbc_sandbox, local_service, chain)
    assert outcome is not None and outcome[0] == "28000", outcome
    assert signed_by(local_service) == []
    logged = log_text(logs)
    assert "The container source gave no credentials (Failed to read the response body: " in logged, logged
