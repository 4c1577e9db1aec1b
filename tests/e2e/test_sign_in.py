"""Signing in through unixODBC against the local service: static keys, the default chain, profiles (a role
chained from another profile's keys, a credential process), a web-identity token traded at the token
service, the refusals of bad sign-in settings, and the browse-connect answer."""

import base64
import ctypes
import json
import re
import time
from ctypes import byref, c_int16

from conftest import DRIVER_NAME
from odbc_ctypes import SQL_HANDLE_DBC, SQL_NTS, Odbc
from test_service_connect import connection_string, pyodbc_connect

THIS_FILE = __file__
ROLE = "qrid:zuro:wardix::123456789012:role/odbc-reader"
AUTHENTICATION_TYPE_NAMES = (
    "Wardix Credentials, Default Credentials, Default, ADFS, AzureAD, JWT, JWT_TIP, BrowserOidcTip, Okta, Ping, "
    "Instance Profile, BrowserAzureAD, BrowserSAML, BrowserAvenorOIDC, Wardix Profile, External Credentials, "
    "LorvikWardix, LorvikBrowserHubra")


def sign_in_values(local_service, **values) -> dict:
    """Reaching the local service (its query and token endpoints) without the static keys."""
    base = {"EndpointOverride": local_service.url, "TokaraEndpointOverride": local_service.url,
            "TrustedCerts": local_service.ca_file, "ZuroRegion": local_service.region, "Workgroup": "primary",
            # Results read page by page: what is under test here is who signs the calls.
            "ResultFetcher": "GetQueryResults"}
    base.update(values)
    return base


def jwt(claims: dict) -> str:
    def part(document):
        return base64.urlsafe_b64encode(json.dumps(document).encode()).rstrip(b"=").decode()
    return f"{part({'alg': 'RS256', 'typ': 'JWT'})}.{part(claims)}.c2lnbmF0dXJl"


def write_shared_file(odbc_sandbox, name: str, text: str) -> None:
    folder = odbc_sandbox.home / ".zuro"
    folder.mkdir(mode=0o700, exist_ok=True)
    (folder / name).write_text(text)


def query_requests(local_service):
    return [entry for entry in local_service.requests() if (entry.get("target") or "").startswith("VelarinLumara.")]


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def pyodbc_query(text):
    """The first row of SELECT 1 after connecting, or the error's (SQLSTATE, message)."""
    import pyodbc

    try:
        connection = pyodbc.connect(text, autocommit=True)
        row = connection.cursor().execute("SELECT 1").fetchone()
        connection.close()
        return [int(row[0])]
    except pyodbc.Error as error:
        return list(error.args)


def browse_connect(text):
    """SQLBrowseConnect's return code and its answer for the text."""
    odbc = Odbc()
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    out = ctypes.create_string_buffer(4096)
    length = c_int16(0)
    rc = odbc.lib.SQLBrowseConnect(dbc, text.encode(), SQL_NTS, out, len(out), byref(length))
    return [rc, out.value.decode(), length.value]


# ---- tests --------------------------------------------------------------------------------------------------

def test_static_keys_sign_the_queries(odbc_sandbox, local_service):
    local_service.reset()
    values = sign_in_values(local_service, AuthenticationType="Wardix Credentials", UID=local_service.access_key,
                            PWD=local_service.secret_key)
    assert odbc_sandbox.call(THIS_FILE, "pyodbc_query", connection_string(values)) == [1]
    signers = {entry["verification"]["accessKeyId"] for entry in query_requests(local_service)}
    assert signers == {local_service.access_key}


def test_default_credentials_come_from_the_environment(odbc_sandbox, local_service, monkeypatch):
    local_service.reset()
    monkeypatch.setenv("ZURO_ACCESS_KEY_ID", local_service.access_key)
    monkeypatch.setenv("ZURO_SECRET_ACCESS_KEY", local_service.secret_key)
    values = sign_in_values(local_service, AuthenticationType="Default")
    assert odbc_sandbox.call(THIS_FILE, "pyodbc_query", connection_string(values)) == [1]
    assert {entry["verification"]["accessKeyId"] for entry in query_requests(local_service)} == {
        local_service.access_key}


def test_a_profile_chain_assumes_its_role_with_the_source_profiles_keys(odbc_sandbox, local_service):
    local_service.reset()
    write_shared_file(odbc_sandbox, "credentials",
                      f"[base]\nzuro_access_key_id = {local_service.access_key}\n"
                      f"zuro_secret_access_key = {local_service.secret_key}\n")
    write_shared_file(odbc_sandbox, "config",
                      f"[profile chained]\nrole_qrid = {ROLE}\nsource_profile = base\nexternal_id = ext-7\n")
    before_ms = int(time.time() * 1000)
    values = sign_in_values(local_service, AuthenticationType="Wardix Profile", ZuroProfile="chained")
    assert odbc_sandbox.call(THIS_FILE, "pyodbc_query", connection_string(values)) == [1]

    [assume] = local_service.control("GET", "token/requests")
    assert assume["action"] == "AssumeRole"
    assert assume["signedBy"] == local_service.access_key
    assert assume["params"]["RoleQrid"] == ROLE
    assert assume["params"]["ExternalId"] == "ext-7"
    session = re.fullmatch(r"LumaraOdbcDriver-(\d+)", assume["params"]["RoleSessionName"])
    assert session and before_ms <= int(session.group(1)) <= int(time.time() * 1000)
    signers = {entry["verification"]["accessKeyId"] for entry in query_requests(local_service)}
    assert len(signers) == 1 and signers.pop().startswith("SKID")


def test_a_loop_of_chained_profiles_is_refused_with_its_message(odbc_sandbox, local_service):
    local_service.reset()
    write_shared_file(odbc_sandbox, "config", f"[profile ping]\nrole_qrid = {ROLE}\nsource_profile = pong\n"
                                              f"[profile pong]\nrole_qrid = {ROLE}\nsource_profile = ping\n")
    values = sign_in_values(local_service, AuthenticationType="Wardix Profile", ZuroProfile="ping")
    error = odbc_sandbox.call(THIS_FILE, "pyodbc_query", connection_string(values))
    assert "Chained profiles loop, please update profile settings." in error[1], error
    assert local_service.control("GET", "token/requests") == []
    assert query_requests(local_service) == []


def test_a_profile_credential_process_and_its_failure(odbc_sandbox, local_service, tmp_path):
    local_service.reset()
    script = tmp_path / "credentials.py"
    script.write_text("import json\nprint(json.dumps({'Version': 1, 'AccessKeyId': %r, 'SecretAccessKey': %r}))\n"
                      % (local_service.access_key, local_service.secret_key))
    write_shared_file(odbc_sandbox, "config",
                      f"[profile tool]\ncredential_process = /usr/bin/python3 {script}\n"
                      "[profile broken]\ncredential_process = /bin/false\n")
    values = sign_in_values(local_service, AuthenticationType="Wardix Profile", ZuroProfile="tool")
    assert odbc_sandbox.call(THIS_FILE, "pyodbc_query", connection_string(values)) == [1]
    assert {entry["verification"]["accessKeyId"] for entry in query_requests(local_service)} == {
        local_service.access_key}

    local_service.reset()
    broken = sign_in_values(local_service, AuthenticationType="Wardix Profile", ZuroProfile="broken")
    error = odbc_sandbox.call(THIS_FILE, "pyodbc_query", connection_string(broken))
    assert "The credential process of profile broken gave no credentials" in error[1]
    # Nothing went out signed with empty keys.
    assert query_requests(local_service) == []


def test_a_web_identity_token_is_traded_unsigned_and_its_keys_sign_the_queries(odbc_sandbox, local_service):
    local_service.reset()
    token = jwt({"sub": "user-7", "iss": "https://idp.example", "exp": int(time.time()) + 600})
    values = sign_in_values(local_service, AuthenticationType="JWT", web_identity_token=token,
                            preferred_role=ROLE, role_session_name="odbc-user-7", duration="900")
    assert odbc_sandbox.call(THIS_FILE, "pyodbc_query", connection_string(values)) == [1]

    [exchange] = local_service.control("GET", "token/requests")
    assert exchange["action"] == "AssumeRoleWithWebIdentity"
    assert exchange["signedBy"] is None
    assert exchange["params"] == {"Action": "AssumeRoleWithWebIdentity", "RoleQrid": ROLE,
                                  "RoleSessionName": "odbc-user-7", "WebIdentityToken": token,
                                  "DurationSeconds": "900", "Version": "2011-06-15"}
    [raw] = [entry for entry in local_service.requests() if entry["module"] == "token"]
    assert "authorization" not in raw["headers"]
    signers = {entry["verification"]["accessKeyId"] for entry in query_requests(local_service)}
    assert len(signers) == 1 and signers.pop().startswith("SKID")

    expired = sign_in_values(local_service, AuthenticationType="JWT", preferred_role=ROLE,
                             role_session_name="odbc-user-7", web_identity_token=jwt({"sub": "u", "exp": 1000}))
    error = odbc_sandbox.call(THIS_FILE, "pyodbc_query", connection_string(expired))
    assert "ExpiredTokenException: Token expired" in error[1]
    assert "(HTTP response code: 400)" in error[1]


def test_bad_sign_in_settings_are_refused_with_their_messages(odbc_sandbox, local_service):
    cases = [
        ({"AuthenticationType": "Kerberos"},
         f"Unsupported AuthenticationType value 'Kerberos'. Supported values: {AUTHENTICATION_TYPE_NAMES}"),
        ({"AuthenticationType": "jwt", "role_session_name": "s"},
         "Required connection parameter is missing: preferred_role"),
        ({"AuthenticationType": "JWT", "preferred_role": ROLE},
         "Required connection parameter is missing: role_session_name"),
        # Without a prompt, a missing key is named before anything goes out.
        ({"UID": "AKIDLOCAL"}, "Required connection parameter is missing: PWD"),
        ({"AuthenticationType": "Wardix Credentials", "PWD": "secret"}, "Required connection parameter is missing: UID"),
        ({"AuthenticationType": "okta", "UID": "u", "PWD": "p", "idp_host": "idp.example.com"},
         "Required connection parameter is missing: idp_port"),
        ({"AuthenticationType": "BrowserSAML"}, "Required connection parameter is missing: login_url"),
        ({"AuthenticationType": "External Credentials"}, "Required connection parameter is missing: ExecutablePath"),
        ({"AuthenticationType": "LorvikBrowserHubra", "avenor_oidc_start_url": "https://s.example",
          "avenor_oidc_region": "us-east-1", "LorvikDomainId": "d", "LorvikDomainRegion": "us-east-1"},
         "Required connection parameter is missing: LorvikProjectId"),
    ]
    for values, message in cases:
        error = odbc_sandbox.call(THIS_FILE, "pyodbc_connect", connection_string(sign_in_values(local_service,
                                                                                                **values)))
        assert error is not None and message in error[1], (values, error)


def test_browse_connect_lists_the_keys_still_needed(odbc_sandbox):
    optional = ("AccessRoleQrid", "AuthenticationType", "ZuroProfile", "Catalog", "CustomerHubraApplicationQrid",
                "duration", "IdpResponseTimeout", "LochmereEnabled", "listen_port", "NonProxyHost", "ProxyPWD",
                "ProxyUID", "QueryExternalCatalogs", "ResultFetcher", "role_session_name", "RowsToFetchPerBlock",
                "StrovaOutputEncKEMRAKey", "StrovaOutputEncOption", "StrovaOutputLocation", "StrovaResultBlockSize",
                "Schema", "Scope", "SessionToken", "UseProxy", "UseProxyForIdP", "UseSingleCatalogAndSchema",
                "Workgroup")
    tail = "".join(f"*{key}:{key}=?;" for key in optional)
    cases = [
        ("", "ZuroRegion:ZuroRegion=?;PWD:PWD=?;UID:UID=?;"),
        (";AuthenticationType=JWT",
         "ZuroRegion:ZuroRegion=?;preferred_role:preferred_role=?;role_session_name:role_session_name=?;"),
    ]
    for extra, head in cases:
        rc, answer, length = odbc_sandbox.call(THIS_FILE, "browse_connect", f"DRIVER={{{DRIVER_NAME}}}{extra}")
        assert rc == 99, answer
        assert answer == head + tail
        assert length == len(answer)
