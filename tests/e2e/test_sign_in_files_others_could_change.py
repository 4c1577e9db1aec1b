"""The files a sign-in reads (the shared config and credentials files, the single-sign-on token cache) are
taken only when no one else could change them: a file another user could write (its mode or its access list
lets them), or one of another user's
(as root meets with that user's HOME, which sudo -E leaves), is refused with its name and why (in the log, and for
the token caches, the web-identity and container agent's token files and a Wardix Profile's shared files in the
connect's diagnostic too), and left byte for byte as it was, with no lock file beside it. A FIFO in the token cache's place is refused at
once instead of holding the connect. A credential_process program another user could change is not run.
The driver's cache folder may hold the user's own files: a connect leaves them as they are. The tests run as root and give files to "another user" (nobody) with chown."""

import datetime
import hashlib
import json
import os
import stat
import subprocess
import time
from pathlib import Path

import pytest

from conftest import SCRIPTED_DRIVER_NAME
from test_connect_failure_reasons import THIS_FILE as CONNECTS
from test_default_chain import (PORTAL_SESSION, WEB_IDENTITY_ROLE, chain, connection_string, portal,  # noqa: F401
                                sdk_log_folder, log_text, signed_by, THIS_FILE as CHAIN)
from test_identity_provider_flows import (AZURE_CLIENT, azure_login_host, browser, connect_query,  # noqa: F401
                                          saml_values)
from test_service_connect import connection_string as sign_in_string
from test_sign_in import THIS_FILE as SIGN_IN, jwt, query_requests, sign_in_values, write_shared_file
from users_own_files import UsersOwnFiles

NOBODY = 65534


def snapshot(path):
    status = os.lstat(path)
    return (path.read_bytes() if stat.S_ISREG(status.st_mode) else None, status.st_uid, stat.S_IMODE(status.st_mode))


def needs_root():
    if os.geteuid() != 0:
        pytest.skip("only root can give a file to another user")


def grant(path, entries):
    """Adds entries to the access list of a file (Debian's setfacl, of the acl package)."""
    subprocess.run(["setfacl", "-m", entries, str(path)], check=True)


@pytest.mark.parametrize("mode", [0o755, 0o777], ids=oct)
def test_a_browser_sign_in_keeps_the_users_own_files_in_the_cache_folder(odbc_sandbox, local_service, browser,
                                                                         azure_login_host, mode):
    planted = UsersOwnFiles(odbc_sandbox.home)
    folder = planted.cache_folder
    folder.chmod(mode)
    local_service.reset()
    values = saml_values(local_service, AuthenticationType="BrowserAzureAD", idp_tenant="tenant-1",
                         client_id=AZURE_CLIENT, timeout="20")
    assert connect_query(odbc_sandbox, values) == [1]
    assert planted.changed() == []
    [cache] = list(folder.glob("*_odbc_azure.json"))
    assert stat.S_IMODE(cache.stat().st_mode) == 0o600
    # A folder others could write is theirs no more; one they could only read is left as the user made it.
    assert stat.S_IMODE(folder.stat().st_mode) == (0o755 if mode == 0o755 else 0o700)


PROCESS = ("[default]\ncredential_process = /bin/echo '{\"Version\": 1, \"AccessKeyId\": \"AKIDFROMPROCESS\", "
           "\"SecretAccessKey\": \"process-secret\"}'\n")
KEYS = "[default]\nzuro_access_key_id = AKIDFROMPROFILE\nzuro_secret_access_key = profile-secret\n"


@pytest.mark.parametrize("which, text, key", [("settings", PROCESS, "AKIDFROMPROCESS"),
                                              ("keys", KEYS, "AKIDFROMPROFILE")])
@pytest.mark.parametrize("mode, owner, entries, why", [
    (0o666, None, None, "other users may write it (mode 0666)"),
    (0o644, NOBODY, None, "it belongs to user id 65534 (mode 0644)"),
    # The list's mask stands in the group bits: 0660 of the user's own group.
    (0o600, None, "u:65534:rw", "its access list lets user id 65534 write it (mode 0660)"),
], ids=["others may write it", "another user's", "its access list lets another user write it"])
def test_a_shared_file_others_could_change_runs_no_program_and_gives_no_keys(odbc_sandbox, local_service, chain,
                                                                            tmp_path, which, text, key, mode, owner,
                                                                            entries, why):
    if owner is not None:
        needs_root()
    local_service.register_keys("AKIDFROMPROCESS", "process-secret")
    local_service.register_keys("AKIDFROMPROFILE", "profile-secret")
    logs = sdk_log_folder(odbc_sandbox, tmp_path)
    (chain.config if which == "settings" else chain.credentials)(text)
    shared = chain.folder / which
    shared.chmod(mode)
    if owner is not None:
        os.chown(shared, owner, owner)
    if entries is not None:
        grant(shared, entries)
    before = snapshot(shared)

    error = odbc_sandbox.call(CHAIN, "connect_with", connection_string(local_service), chain.variables)
    assert error is not None and error[0] == "28000", error
    assert f"No credentials found by the default credentials chain: the shared file {shared} is not read: {why}. " \
        in error[1], error
    assert key not in signed_by(local_service)
    assert f"The shared file {shared} is not read: {why}" in log_text(logs)
    assert snapshot(shared) == before

    # The same file, this user's and writable by them alone, is taken.
    os.chown(shared, 0, 0)
    shared.chmod(0o600)
    assert odbc_sandbox.call(CHAIN, "connect_with", connection_string(local_service), chain.variables) is None
    assert signed_by(local_service)[-1] == key


# The kernel starts the interpreter a script's first line names, as the user, before the script: one in a folder of
# another user's ({interpreters}) is theirs to change.
THEIR_INTERPRETER = "its interpreter {interpreters}/sh: its folder {interpreters}: it belongs to user id 65534 (mode 0755)"


@pytest.mark.parametrize("mode, owner, entries, interpreter_owner, why", [
    (0o700, None, None, None, None),
    (0o777, None, None, None, "other users may write it (mode 0777)"),
    (0o755, NOBODY, None, None, "it belongs to user id 65534 (mode 0755)"),
    (0o700, None, "u:65534:rwx", None, "its access list lets user id 65534 write it (mode 0770)"),
    (0o700, None, None, NOBODY, THEIR_INTERPRETER),
], ids=["the user's own", "others may write it", "another user's", "its access list lets another user write it",
        "its interpreter in another user's folder"])
def test_a_credential_process_program_others_could_change_is_not_run(odbc_sandbox, local_service, chain, tmp_path,
                                                                    mode, owner, entries, interpreter_owner, why):
    if owner is not None or interpreter_owner is not None:
        needs_root()
    local_service.register_keys("AKIDFROMPROCESS", "process-secret")
    logs = sdk_log_folder(odbc_sandbox, tmp_path)
    marker = tmp_path / "ran"
    interpreter = "/bin/sh"
    if interpreter_owner is not None:
        interpreters = tmp_path / "interpreters"
        interpreters.mkdir(mode=0o755)
        interpreter = interpreters / "sh"
        interpreter.write_bytes(Path("/bin/sh").read_bytes())
        interpreter.chmod(0o755)
        os.chown(interpreters, interpreter_owner, interpreter_owner)
        why = why.format(interpreters=interpreters)
    folder = tmp_path / "bin"
    folder.mkdir(mode=0o700)
    program = folder / "creds.sh"
    program.write_text(f"#!{interpreter}\ntouch '{marker}'\n"
                       "printf '%s' '{\"Version\": 1, \"AccessKeyId\": \"AKIDFROMPROCESS\", "
                       "\"SecretAccessKey\": \"process-secret\"}'\n")
    program.chmod(mode)
    if owner is not None:
        os.chown(program, owner, owner)
    if entries is not None:
        grant(program, entries)
    chain.config(f"[default]\ncredential_process = {program}\n")

    error = odbc_sandbox.call(CHAIN, "connect_with", connection_string(local_service), chain.variables)
    if why is None:
        assert error is None, error
        assert signed_by(local_service) == ["AKIDFROMPROCESS"]
        assert marker.exists()
        return
    assert error is not None and error[0] == "28000", error
    assert not marker.exists(), "the program ran"
    assert "AKIDFROMPROCESS" not in signed_by(local_service)
    assert f"The program {program} is not run: {why}" in log_text(logs)


def portal_token_file(chain):
    return chain.folder / "avenor" / "cache" / (hashlib.sha1(PORTAL_SESSION.encode()).hexdigest() + ".json")


def make_fifo(path):
    path.unlink()
    os.mkfifo(path, 0o600)
    return "it is not a regular file"


def make_link(path):
    target = path.with_name("elsewhere.json")
    path.rename(target)
    path.symlink_to(target)
    return "it is a symbolic link"


def make_writable(path):
    path.chmod(0o666)
    return "other users may write it (mode 0666)"


def give_to_nobody(path):
    """Their token, in their folder, as root finds it with their HOME; near its expiry and with what a refresh
    needs, so a connect that took it would renew it and write it back."""
    needs_root()
    soon = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(minutes=5)
    path.write_text(json.dumps({**json.loads(path.read_text()), "expiresAt": soon.strftime("%Y-%m-%dT%H:%M:%SZ"),
                                "refreshToken": "their-refresh", "clientId": "their-client",
                                "clientSecret": "their-secret"}))
    os.chown(path, NOBODY, NOBODY)
    os.chown(path.parent, NOBODY, NOBODY)
    return "it belongs to user id 65534 (mode 0600)"


@pytest.mark.parametrize("make", [make_fifo, make_link, make_writable, give_to_nobody],
                         ids=["a FIFO", "a link", "others may write it", "another user's"])
def test_a_token_cache_that_may_not_be_trusted_is_named_and_left_as_it_is(odbc_sandbox, local_service, chain,
                                                                          portal, tmp_path, make):
    logs = sdk_log_folder(odbc_sandbox, tmp_path)
    token_file = portal_token_file(chain)
    why = make(token_file)
    before = {entry.name: snapshot(entry) for entry in token_file.parent.iterdir()}

    error = odbc_sandbox.call(CHAIN, "connect_with", connection_string(local_service), chain.variables,
                              launcher=portal)
    assert error is not None and error[0] == "28000", error
    assert (f"No credentials found by the default credentials chain: the single-sign-on portal's token file "
            f"{token_file} is not read: {why}") in error[1], error
    assert local_service.control("GET", "portal/requests") == []
    logged = log_text(logs)
    assert f"The token file {token_file} is not read: {why}" in logged, logged
    # Byte for byte, owner and mode as they were, and no lock file beside them.
    assert {entry.name: snapshot(entry) for entry in token_file.parent.iterdir()} == before


@pytest.mark.parametrize("mode, owner, why", [
    (0o666, None, "other users may write it (mode 0666)"),
    (0o600, NOBODY, "it belongs to user id 65534 (mode 0600)"),
], ids=["others may write it", "another user's"])
def test_a_container_token_file_others_could_change_is_not_sent(odbc_sandbox, local_service, chain, tmp_path, mode,
                                                                owner, why):
    """The file's token would go out as this user's Authorization to the container agent."""
    if owner is not None:
        needs_root()
    logs = sdk_log_folder(odbc_sandbox, tmp_path)
    local_service.control("POST", "container_credentials/configure", {"token": "agent-token"})
    chain.container()
    token_file = chain.folder / "container-token"
    token_file.write_text("agent-token")
    token_file.chmod(mode)
    if owner is not None:
        os.chown(token_file, owner, owner)
    before = snapshot(token_file)
    variables = {**chain.variables, "ZURO_CONTAINER_AUTHORIZATION_TOKEN_FILE": str(token_file)}

    error = odbc_sandbox.call(CHAIN, "connect_with", connection_string(local_service), variables)
    assert error is not None and error[0] == "28000", error
    assert (f"No credentials found by the default credentials chain: the container endpoint's token file "
            f"{token_file} is not read: {why}") in error[1], error
    assert local_service.control("GET", "container_credentials/requests") == []
    assert f"token file {token_file} is not read: {why}" in log_text(logs)
    assert snapshot(token_file) == before

    # The same file, this user's and private, is sent.
    os.chown(token_file, 0, 0)
    token_file.chmod(0o600)
    assert odbc_sandbox.call(CHAIN, "connect_with", connection_string(local_service), variables) is None
    assert [entry["authorization"] for entry in local_service.control("GET", "container_credentials/requests")] \
        == ["agent-token"]


REFUSED_FILES = [
    (0o666, None, "other users may write it (mode 0666)"),
    (0o600, NOBODY, "it belongs to user id 65534 (mode 0600)"),
]


def refuse(path, mode, owner):
    if owner is not None:
        needs_root()
        os.chown(path, owner, owner)
    path.chmod(mode)


@pytest.mark.parametrize("mode, owner, why", REFUSED_FILES, ids=["others may write it", "another user's"])
def test_a_web_identity_token_file_others_could_change_is_named_beside_the_container_endpoints(
        odbc_sandbox, local_service, chain, tmp_path, mode, owner, why):
    """Its token would sign this user in as whoever wrote it. Refused, it is named in the connect's diagnostic
    with why, as the container agent's token file refused beside it is."""
    logs = sdk_log_folder(odbc_sandbox, tmp_path)
    token_file = chain.folder / "web-identity-token"
    token_file.write_text(jwt({"sub": "pod-7", "iss": "https://idp.example", "exp": int(time.time()) + 600}))
    refuse(token_file, mode, owner)
    container_file = chain.folder / "container-token"
    container_file.write_text("agent-token")
    container_file.chmod(0o666)
    chain.container()
    chain.variables.update(ZURO_WEB_IDENTITY_TOKEN_FILE=str(token_file), ZURO_ROLE_QRID=WEB_IDENTITY_ROLE,
                           ZURO_ENDPOINT_URL_TOKARA=local_service.url,
                           ZURO_CONTAINER_AUTHORIZATION_TOKEN_FILE=str(container_file))
    before = snapshot(token_file)

    error = odbc_sandbox.call(CHAIN, "connect_with", connection_string(local_service), chain.variables)
    assert error is not None and error[0] == "28000", error
    assert (f"No credentials found by the default credentials chain: the web identity token file {token_file} is "
            f"not read: {why}; the container endpoint's token file {container_file} is not read: other users may "
            "write it (mode 0666)") in error[1], error
    assert local_service.control("GET", "token/requests") == []
    assert f"could not read the token file {token_file}: {why}" in log_text(logs)
    assert snapshot(token_file) == before

    # The same file, this user's and private, is traded for the role's keys.
    os.chown(token_file, 0, 0)
    token_file.chmod(0o600)
    assert odbc_sandbox.call(CHAIN, "connect_with", connection_string(local_service), chain.variables) is None
    [exchange] = local_service.control("GET", "token/requests")
    assert exchange["action"] == "AssumeRoleWithWebIdentity"


# Where the profile "corp" is: (the file refused, whether the config file gives its settings alone, what the connect
# says before the file's name).
WARDIX_PROFILE_FILES = {
    "in the config file": ("config", False, "No ZURO profile found: corp; "),
    "in the credentials file": ("credentials", False, "No ZURO profile found: corp; "),
    "its keys in the credentials file": ("credentials", True, 'No credentials found by profile "corp": '),
}


@pytest.mark.parametrize("case", WARDIX_PROFILE_FILES)
@pytest.mark.parametrize("mode, owner, why", REFUSED_FILES, ids=["others may write it", "another user's"])
def test_a_wardix_profiles_shared_file_others_could_change_is_named(odbc_sandbox, local_service, case, mode,
                                                                   owner, why):
    """Wardix Profile finds no profile, or no keys, in a shared file it refused: the connect says which file and
    why, as Default Credentials does, where it said only that no profile was found, or sent the queries unsigned
    (and met "signature does not match")."""
    local_service.reset()
    which, settings_beside, said = WARDIX_PROFILE_FILES[case]
    keys = f"zuro_access_key_id = {local_service.access_key}\nzuro_secret_access_key = {local_service.secret_key}\n"
    write_shared_file(odbc_sandbox, which, ("[profile corp]\n" if which == "config" else "[corp]\n") + keys)
    if settings_beside:
        write_shared_file(odbc_sandbox, "config", "[profile corp]\nregion = us-east-1\n")
    shared = odbc_sandbox.home / ".zuro" / which
    refuse(shared, mode, owner)
    text = sign_in_string(sign_in_values(local_service, AuthenticationType="Wardix Profile", ZuroProfile="corp"))

    error = odbc_sandbox.call(SIGN_IN, "pyodbc_query", text)
    assert error is not None and error[0] == "HY000", error
    assert f"{said}the shared file {shared} is not read: {why}" in error[1], error
    assert query_requests(local_service) == []

    # The same file, this user's and private, gives the profile's keys.
    os.chown(shared, 0, 0)
    shared.chmod(0o600)
    assert odbc_sandbox.call(SIGN_IN, "pyodbc_query", text) == [1]
    assert {entry["verification"]["accessKeyId"] for entry in query_requests(local_service)} == {
        local_service.access_key}


@pytest.mark.parametrize("group, refused", [(0, False), (65534, True)],
                         ids=["the user's own group", "a group another user is in"])
def test_a_data_source_file_writable_by_the_users_own_group_alone_is_theirs(odbc_sandbox, group, refused):
    """With a group of their own and a umask of 002, a user's files and folders are group-writable: no one else
    is in that group (root's, here), so their TrustedCerts, ProxyHost and idp_host stand."""
    needs_root()
    odbc_sandbox.add_data_source("Mine", Driver=SCRIPTED_DRIVER_NAME, ZuroRegion="us-east-1",
                                 TrustedCerts="/etc/ssl/certs/ca-certificates.crt", ProxyHost="proxy.example",
                                 idp_host="idp.example")
    ini = odbc_sandbox.root / "odbc.ini"
    before = ini.read_bytes()
    for path, mode in ((odbc_sandbox.root, 0o775), (ini, 0o664)):
        os.chmod(path, mode)
        os.chown(path, 0, group)

    error = odbc_sandbox.call(CONNECTS, "pyodbc_connect_error", "DSN=Mine")
    said = error[1] if error else ""
    if refused:
        assert error[0] == "HY000", error
        assert (f"is read from {ini}, which another user could change (its folder {odbc_sandbox.root}: other users "
                f"may write it (mode 0775)): its idp_host, ProxyHost, TrustedCerts refused") in said, said
    else:
        assert "another user could change" not in said, said
    assert ini.read_bytes() == before
