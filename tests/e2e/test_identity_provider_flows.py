"""Signing in through identity providers against the local service's identity endpoints: every flow ends in
keys that sign the query after it (the token service hands them out only for a role the provider's
assertion grants, or the portal for its own tokens), so a query that runs proves the whole chain. Browser
flows open tests/e2e/browser_hook.py, which plays the user's browser; the one-time passcode of a second
factor is typed at a terminal by tests/e2e/passcode_terminal.py."""

import base64
import collections
import json
import os
import re
import socket
import urllib.parse
import stat
import time
from pathlib import Path

import pytest
from conftest import login_host_launcher
from test_service_connect import connection_string
from test_sign_in import jwt, pyodbc_query, query_requests, sign_in_values

THIS_FILE = __file__
E2E_DIR = Path(__file__).resolve().parent
BROWSER_HOOK = E2E_DIR / "browser_hook.py"
PASSCODE_TERMINAL = E2E_DIR / "passcode_terminal.py"
SAML_ROLE = "qrid:zuro:wardix::123456789012:role/odbc-saml-reader"
IDP_USER, IDP_PASSWORD = "idp-user@example.com", "idp pass&word+1"
AZURE_USER, AZURE_PASSWORD = "azure-user@example.com", "azure pass+word 1"
AZURE_CLIENT, AZURE_SECRET = "client-7f3e", "client secret/1"
APPLICATION_ROLE = "qrid:zuro:wardix::123456789012:role/hubra-application"
ACCESS_ROLE = "qrid:zuro:wardix::123456789012:role/hubra-access"
WORKGROUP_QRID = "qrid:zuro:lumara:us-east-1:123456789012:workgroup/primary"
CUSTOMER_APPLICATION = "qrid:zuro:hubra::123456789012:application/ssoins-1/apl-7"



def signed_by_issued_keys(local_service) -> set:
    """The access key ids that signed the query calls (not a sign-in's own tag listing); the issued ones start
    with SKID."""
    return {entry["verification"]["accessKeyId"] for entry in query_requests(local_service)
            if entry.get("target") != "VelarinLumara.ListTagsForResource"}


def assert_chain_held(local_service) -> None:
    signers = signed_by_issued_keys(local_service)
    assert len(signers) == 1 and signers.pop().startswith("SKID"), signers


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@pytest.fixture
def browser(monkeypatch, local_service, tmp_path):
    """The test browser as BROWSER; returns the file of what it did, one JSON line per step."""
    log = tmp_path / "browser.log"
    monkeypatch.setenv("BROWSER", str(BROWSER_HOOK))
    monkeypatch.setenv("LUMARA_BROWSER_CA", local_service.ca_file)
    monkeypatch.setenv("LUMARA_BROWSER_LOG", str(log))
    return log


def browser_steps(log: Path) -> list:
    return [json.loads(line) for line in log.read_text().splitlines()] if log.exists() else []


def eventually(check, seconds: float = 20.0):
    """The browser runs beside the driver: what it does may come after the connect returned."""
    deadline = time.monotonic() + seconds
    while not check() and time.monotonic() < deadline:
        time.sleep(0.1)
    return check()


@pytest.fixture
def azure_login_host(odbc_sandbox, local_service):
    """The driver's fixed Azure AD login host reaches the local service in every call of the sandbox."""
    odbc_sandbox.launcher = login_host_launcher(local_service.port)


def identity_requests(local_service, module: str) -> list:
    return local_service.control("GET", f"{module}/requests")


def saml_values(local_service, **values) -> dict:
    return sign_in_values(local_service, preferred_role=SAML_ROLE, **values)


def okta_values(local_service, user: str, **values) -> dict:
    return saml_values(local_service, AuthenticationType="Okta", UID=user, PWD="okta-password",
                       idp_host=f"127.0.0.1:{local_service.port}", idp_port=str(local_service.port),
                       app_name="lumara_odbc", app_id="exk1app", **values)


def connect_query(odbc_sandbox, values, launcher=None):
    return odbc_sandbox.call(THIS_FILE, "pyodbc_query", connection_string(values), launcher=launcher)


def log_values(odbc_sandbox, tmp_path) -> Path:
    """The driver's log at its most verbose level, with the SDK's own logger on, in a folder of its own."""
    folder = tmp_path / "driver-log"
    folder.mkdir()
    odbc_sandbox.set_driver_values(LogLevel="6", LogPath=str(folder), UseZuroLogger="1")
    return folder


def logged_text(folder: Path) -> str:
    return "\n".join(path.read_text(errors="replace") for path in folder.rglob("*") if path.is_file())


# ---- AzureAD ------------------------------------------------------------------------------------------------

def test_azure_ad_password_grant_posts_the_form_and_its_token_signs_the_query(odbc_sandbox, local_service,
                                                                              azure_login_host, tmp_path):
    local_service.reset()
    logs = log_values(odbc_sandbox, tmp_path)
    values = saml_values(local_service, AuthenticationType="AzureAD", UID=AZURE_USER, PWD=AZURE_PASSWORD,
                         idp_tenant="my tenant", client_id=AZURE_CLIENT, client_secret=AZURE_SECRET)
    assert connect_query(odbc_sandbox, values) == [1]
    assert_chain_held(local_service)
    [token] = identity_requests(local_service, "identity_azure")
    # The tenant travels as one path segment; the blank of the password as "+", its "+" as %2B.
    assert token["rawPath"] == "/my%20tenant/oauth2/token"
    assert token["form"]["resource"] == AZURE_CLIENT == token["form"]["client_id"]
    assert "password=azure+pass%2Bword+1" in token["rawBody"].split("&")
    assert "requested_token_type=urn%3Aietf%3Aparams%3Aoauth%3Atoken-type%3Asaml2" in token["rawBody"].split("&")
    text = logged_text(logs)
    for secret in (AZURE_PASSWORD, AZURE_SECRET, "azure+pass%2Bword"):
        assert secret not in text

    local_service.reset()
    refused = connect_query(odbc_sandbox, {**values, "PWD": "wrong"})
    assert refused[0] == "28000" and "Check UID and PWD." in refused[1], refused
    assert query_requests(local_service) == []


# ---- Okta ---------------------------------------------------------------------------------------------------

def test_okta_primary_sign_in_and_the_file_cache(odbc_sandbox, local_service, tmp_path):
    local_service.reset()
    logs = log_values(odbc_sandbox, tmp_path)
    values = okta_values(local_service, "okta-user", okta_cache="1")
    assert connect_query(odbc_sandbox, values) == [1]
    assert_chain_held(local_service)
    page = [entry for entry in identity_requests(local_service, "identity_okta") if entry["path"].startswith("/home/")]
    assert len(page) == 1 and (page[0]["appName"], page[0]["appId"]) == ("lumara_odbc", "exk1app")
    cache_files = [path for path in odbc_sandbox.home.rglob("*_odbc_okta*")]
    assert cache_files and all(stat.S_IMODE(path.stat().st_mode) == 0o600 for path in cache_files)
    assert "okta-password" not in logged_text(logs)

    # A second connect takes the cached keys: Okta hears nothing.
    local_service.control("POST", "identity_okta/configure", {})
    before = len(identity_requests(local_service, "identity_okta"))
    assert connect_query(odbc_sandbox, values) == [1]
    assert len(identity_requests(local_service, "identity_okta")) == before


def test_okta_push_polls_until_the_wait_time_is_over(odbc_sandbox, local_service):
    local_service.reset()
    values = okta_values(local_service, "push-user", okta_mfa_type="OktaVerifyWithPush", okta_mfa_wait_time="10")
    error = connect_query(odbc_sandbox, values)
    assert error[0] == "HY000" and "Request timed-out. Use Okta Wait Time to allow more time" in error[1], error
    # Each sign-in (the application may try again after the refusal) polls its push at once and again every
    # five seconds while the wait lasts: twice on an idle machine, and never a third time, which would start
    # after the wait was over (a busy machine that answers the first poll late leaves time for one poll alone).
    polls = collections.Counter(entry["path"] for entry in identity_requests(local_service, "identity_okta")
                                if entry["path"].endswith("/verify"))
    assert polls and set(polls.values()) <= {1, 2}, polls
    assert query_requests(local_service) == []


@pytest.mark.parametrize("user,mfa_type", [("sms-user", "SmsAuthentication"), ("totp-user", "OktaVerifyWithTOTP")])
def test_okta_passcode_factors_ask_at_the_terminal(odbc_sandbox, local_service, user, mfa_type):
    local_service.reset()
    values = okta_values(local_service, user, okta_mfa_type=mfa_type)
    terminal = ("/usr/bin/python3", str(PASSCODE_TERMINAL), "123456")
    assert connect_query(odbc_sandbox, values, launcher=terminal) == [1]
    assert_chain_held(local_service)
    verifies = [json.loads(entry["body"]) for entry in identity_requests(local_service, "identity_okta")
                if entry["path"].endswith("/verify")]
    # SMS: the challenge first (no passcode), then the code; TOTP: the Okta factor, not Google's.
    assert [body.get("passCode") for body in verifies] == ([None, "123456"] if user == "sms-user" else ["123456"])


def test_okta_enrolment_opens_the_qr_page_then_asks_for_the_first_code(odbc_sandbox, local_service, browser):
    local_service.reset()
    # A state token that reads as a number must still travel as a JSON string.
    local_service.control("POST", "identity_okta/configure", {"users": {"enrol-user": {
        "password": "okta-password", "status": "MFA_ENROLL", "passCode": "123456", "stateToken": "12345"}}})
    values = okta_values(local_service, "enrol-user", okta_mfa_type="GoogleAuthenticator")
    terminal = ("/usr/bin/python3", str(PASSCODE_TERMINAL), "123456")
    assert connect_query(odbc_sandbox, values, launcher=terminal) == [1]
    assert_chain_held(local_service)
    assert any("/qr/" in step.get("opened", "") for step in browser_steps(browser))
    assert eventually(lambda: any(entry.get("qrOpened") for entry in identity_requests(local_service, "identity_okta")))



def test_okta_enrolment_answer_that_is_not_json_fails_with_the_parsers_message(odbc_sandbox, local_service):
    local_service.reset()
    local_service.control("POST", "identity_okta/configure", {"users": {"enrol-user": {
        "password": "okta-password", "status": "MFA_ENROLL", "enrolReply": "<html>maintenance</html>"}}})
    values = okta_values(local_service, "enrol-user", okta_mfa_type="GoogleAuthenticator")
    error = connect_query(odbc_sandbox, values)
    assert error[0] == "HY000" and "Failed to parse JSON" in error[1], error
    assert "Failed to parse JSON response" not in error[1], error

# ---- ADFS and Ping ------------------------------------------------------------------------------------------

@pytest.mark.parametrize("kind", ["ADFS", "Ping"])
def test_form_providers_post_with_their_cookie(odbc_sandbox, local_service, kind, tmp_path):
    local_service.reset()
    logs = log_values(odbc_sandbox, tmp_path)
    values = saml_values(local_service, AuthenticationType=kind, UID=IDP_USER, PWD=IDP_PASSWORD,
                         idp_host="127.0.0.1", idp_port=str(local_service.port), partner_spid="urn:velarin:sp")
    assert connect_query(odbc_sandbox, values) == [1]
    assert_chain_held(local_service)
    get, post = identity_requests(local_service, "identity_forms")
    assert get["cookie"] is None and post["cookie"], (get, post)
    if kind == "ADFS":
        assert get["query"] == {"loginToRp": "urn:velarin:webservices"}
        assert post["form"] == {"username": IDP_USER, "password": IDP_PASSWORD}
    else:
        assert post["form"] == {"pf.username": IDP_USER, "pf.pass": IDP_PASSWORD, "pf.adapterId": "form1"}
    assert IDP_PASSWORD not in logged_text(logs)

    # Every sign-in has its own cookie store: the second one's first request carries no cookie.
    local_service.reset()
    refused = connect_query(odbc_sandbox, {**values, "PWD": "wrong"})
    assert refused[0] == "28000" and "Check UID and PWD." in refused[1], refused
    assert identity_requests(local_service, "identity_forms")[0]["cookie"] is None


@pytest.mark.parametrize("target", ["http", "other host"])
def test_adfs_never_sends_its_password_on_through_a_redirect(odbc_sandbox, local_service, target):
    local_service.reset()
    moved = (f"http://127.0.0.1:{local_service.port}/adfs/ls/moved" if target == "http"
             else f"https://localhost:{local_service.port}/adfs/ls/moved")
    local_service.control("POST", "identity_forms/configure", {"postRedirect": moved})
    values = saml_values(local_service, AuthenticationType="ADFS", UID=IDP_USER, PWD=IDP_PASSWORD,
                         idp_host="127.0.0.1", idp_port=str(local_service.port))
    error = connect_query(odbc_sandbox, values)
    assert error[0] == "HY000", error
    arrived = [entry for entry in identity_requests(local_service, "identity_forms") if entry["path"] == "/adfs/ls/moved"]
    assert all(entry["form"] is None for entry in arrived), arrived


# ---- Browser flows ------------------------------------------------------------------------------------------

def test_browser_azure_ad_takes_the_code_posted_to_a_port_the_system_chose(odbc_sandbox, local_service, browser,
                                                                          azure_login_host):
    local_service.reset()
    values = saml_values(local_service, AuthenticationType="BrowserAzureAD", idp_tenant="tenant-1",
                         client_id=AZURE_CLIENT, browser_azure_cache="0", listen_port="7890", timeout="20")
    assert connect_query(odbc_sandbox, values) == [1]
    assert_chain_held(local_service)
    authorize, token = identity_requests(local_service, "identity_azure")
    port = authorize["query"]["redirect_uri"].split(":")[2].split("/")[0]
    assert port != "7890" and token["form"]["redirect_uri"] == f"http://localhost:{port}/lumara"
    assert token["form"]["code_verifier"] and "client_secret" not in token["form"]
    assert any(step.get("method") == "POST" and f"localhost:{port}" in step["address"]
               for step in browser_steps(browser))

    # A post whose state is not this sign-in's gives no code.
    local_service.reset()
    local_service.control("POST", "identity_azure/configure", {"state": "forged"})
    error = connect_query(odbc_sandbox, {**values, "timeout": "8"})
    assert "Failed to retrieve authorization code. Please verify the connection settings." in error[1], error


def test_browser_azure_ad_file_cache_is_private_and_a_corrupt_one_is_replaced(odbc_sandbox, local_service, browser,
                                                                              azure_login_host):
    local_service.reset()
    values = saml_values(local_service, AuthenticationType="BrowserAzureAD", idp_tenant="tenant-1",
                         client_id=AZURE_CLIENT, timeout="20")
    assert connect_query(odbc_sandbox, values) == [1]
    [cache] = list(odbc_sandbox.home.rglob("*_odbc_azure*"))
    assert stat.S_IMODE(cache.stat().st_mode) == 0o600
    opened = len(browser_steps(browser))
    assert connect_query(odbc_sandbox, values) == [1]
    assert len(browser_steps(browser)) == opened

    cache.write_bytes(b"\x00{not json")
    assert connect_query(odbc_sandbox, values) == [1]
    assert stat.S_IMODE(cache.stat().st_mode) == 0o600
    json.loads(cache.read_text())


def test_browser_saml_takes_the_response_posted_with_its_relay_state(odbc_sandbox, local_service, browser):
    local_service.reset()
    port = free_port()
    acs = f"http%3A%2F%2Flocalhost%3A{port}%2Flumara"
    values = saml_values(local_service, AuthenticationType="BrowserSAML", listen_port=str(port), timeout="20",
                         login_url=f"{local_service.url}/saml/login?acs={acs}")
    assert connect_query(odbc_sandbox, values) == [1]
    assert_chain_held(local_service)
    [login] = identity_requests(local_service, "identity_forms")
    assert login["relayState"] and len(login["relayState"]) == 16

    local_service.reset()
    local_service.control("POST", "identity_forms/configure", {"relayState": "forged"})
    # The server waits on after a post it refuses; the time-out only has to leave the browser time to post.
    error = connect_query(odbc_sandbox, {**values, "timeout": "8"})
    assert "Failed to receive SAML assertion" in error[1], error


# ---- JWT_TIP and BrowserOidcTip -----------------------------------------------------------------------------

def tip_values(local_service, **values) -> dict:
    return sign_in_values(local_service, ApplicationRoleQrid=APPLICATION_ROLE, role_session_name="tip-user-7",
                          AccessRoleQrid=ACCESS_ROLE, WorkgroupQrid=WORKGROUP_QRID,
                          AvenorOIDCEndpointOverride=local_service.url, AvenorAdminEndpointOverride=local_service.url,
                          **values)


def tag_the_workgroup_on_page_two(local_service) -> None:
    """The application's tag after a full first page of other tags, so finding it takes a second page."""
    tags = {f"team-{index:03d}": "analytics" for index in range(100)}
    tags["LumaraDriverOidcAppQrid"] = CUSTOMER_APPLICATION
    local_service.control("POST", "query/workgroups", {"name": "primary", "tags": tags})


def token_actions(local_service) -> list:
    return [entry["action"] for entry in local_service.control("GET", "token/requests")]


def test_jwt_tip_assumes_the_access_role_with_the_identity_context(odbc_sandbox, local_service):
    local_service.reset()
    tag_the_workgroup_on_page_two(local_service)
    token = jwt({"sub": "tip-user-7", "iss": "https://idp.example", "exp": int(time.time()) + 900})
    assert connect_query(odbc_sandbox, tip_values(local_service, AuthenticationType="JWT_TIP",
                                                  web_identity_token=token)) == [1]
    assert_chain_held(local_service)
    assert token_actions(local_service) == ["AssumeRoleWithWebIdentity", "AssumeRole"]
    [assume] = [entry for entry in local_service.control("GET", "token/requests") if entry["action"] == "AssumeRole"]
    assert assume["params"]["ProvidedContexts.member.1.ProviderQrid"] == "qrid:zuro:wardix::zuro:contextProvider/Hubra"
    assert assume["params"]["ProvidedContexts.member.1.ContextAssertion"].startswith("context-of-SKID")
    [grant] = [entry for entry in local_service.control("GET", "portal_oidc/requests") if entry["signedBy"]]
    assert json.loads(grant["body"])["clientId"] == CUSTOMER_APPLICATION
    tag_pages = [entry for entry in local_service.requests()
                 if entry.get("target") == "VelarinLumara.ListTagsForResource"]
    assert [json.loads(entry["body"]).get("NextToken") for entry in tag_pages] == [None, "100"]


def pyodbc_queries(text, count):
    """SELECT 1 run `count` times on one connection: the first column of each row, or the error's args."""
    import pyodbc

    try:
        connection = pyodbc.connect(text, autocommit=True)
        rows = [int(connection.cursor().execute("SELECT 1").fetchone()[0]) for _ in range(count)]
        connection.close()
        return rows
    except pyodbc.Error as error:
        return list(error.args)


def test_jwt_tip_reads_the_access_role_from_the_applications_tags_on_page_two(odbc_sandbox, local_service):
    local_service.reset()
    tagged_role = "qrid:zuro:wardix::123456789012:role/hubra-tagged-access"
    local_service.control("POST", "portal_admin/configure", {"pageSize": 2, "tags": {CUSTOMER_APPLICATION: [
        {"Key": "team", "Value": "analytics"}, {"Key": "LumaraDriverOidcAppAccessRoleQrid ", "Value": "near miss"},
        {"Key": "LumaraDriverOidcAppAccessRoleQrid", "Value": tagged_role}]}})
    token = jwt({"sub": "tip-user-7", "exp": int(time.time()) + 900})
    values = tip_values(local_service, AuthenticationType="JWT_TIP", web_identity_token=token,
                        CustomerHubraApplicationQrid=CUSTOMER_APPLICATION)
    del values["AccessRoleQrid"]
    assert connect_query(odbc_sandbox, values) == [1]
    assert_chain_held(local_service)
    pages = [entry for entry in local_service.control("GET", "portal_admin/requests")["requests"]
             if entry["operation"] == "ListTagsForResource"]
    assert [(page["input"]["ResourceQrid"], page["input"].get("NextToken")) for page in pages] == [
        (CUSTOMER_APPLICATION, None), (CUSTOMER_APPLICATION, "2")]
    [assume] = [entry for entry in local_service.control("GET", "token/requests") if entry["action"] == "AssumeRole"]
    assert assume["params"]["RoleQrid"] == tagged_role

    # A role tag on no page at all is named as such.
    local_service.reset()
    local_service.control("POST", "portal_admin/configure", {"tags": {CUSTOMER_APPLICATION: [
        {"Key": "team", "Value": "analytics"}]}})
    error = connect_query(odbc_sandbox, values)
    assert "Unable to find the access role QRID from the HUBRA application tags" in error[1], error


def test_jwt_tip_renewal_with_both_resource_settings_makes_two_token_calls(odbc_sandbox, local_service):
    local_service.reset()
    # The service's clock runs 14 minutes behind: keys issued for the shortest duration it grants (900 s) have
    # a minute left by the driver's clock, so every call for credentials renews them.
    local_service.control("POST", "clock", {"offsetMs": -14 * 60 * 1000})
    token = jwt({"sub": "tip-user-7", "exp": int(time.time()) + 900})
    values = tip_values(local_service, AuthenticationType="JWT_TIP", web_identity_token=token, duration="900",
                        CustomerHubraApplicationQrid=CUSTOMER_APPLICATION)
    assert odbc_sandbox.call(THIS_FILE, "pyodbc_queries", connection_string(values), 2) == [1, 1]
    actions = token_actions(local_service)
    assert len(actions) >= 4 and actions == ["AssumeRoleWithWebIdentity", "AssumeRole"] * (len(actions) // 2), actions
    # The Hubra token stays valid in memory: one CreateTokenWithWardix, and no tag listing at all.
    assert len([entry for entry in local_service.control("GET", "portal_oidc/requests") if entry["signedBy"]]) == 1
    assert local_service.control("GET", "portal_admin/requests")["requests"] == []
    assert not [entry for entry in local_service.requests()
                if entry.get("target") == "VelarinLumara.ListTagsForResource"]


def test_jwt_tip_refuses_a_token_without_the_identity_context_before_keeping_it(odbc_sandbox, local_service,
                                                                               tmp_path):
    local_service.reset()
    local_service.control("POST", "portal_oidc/configure", {"identityContextClaim": False})
    token = jwt({"sub": "tip-user-7", "exp": int(time.time()) + 900})
    values = tip_values(local_service, AuthenticationType="JWT_TIP", web_identity_token=token, JwtTipFileCache="1",
                        CustomerHubraApplicationQrid=CUSTOMER_APPLICATION)
    error = connect_query(odbc_sandbox, values)
    assert "Key 'tokara:identity_context' not found in JWT payload" in error[1], error
    # Nothing was kept: once the service sends the claim again, the next connect fetches a new token.
    assert not list(odbc_sandbox.home.rglob("*_oidc_hubra*"))
    local_service.control("POST", "portal_oidc/configure", {"identityContextClaim": True})
    assert connect_query(odbc_sandbox, values) == [1]


def test_jwt_tip_stops_on_a_repeated_tag_page_token(odbc_sandbox, local_service):
    local_service.reset()
    page = {"Tags": [{"Key": "other", "Value": "x"}], "NextToken": "same"}
    local_service.add_faults({"target": "VelarinLumara.ListTagsForResource", "times": 0, "status": 200,
                              "body": json.dumps(page), "headers": {"content-type": "application/x-vlr-json-1.1"}})
    token = jwt({"sub": "tip-user-7", "exp": int(time.time()) + 900})
    error = connect_query(odbc_sandbox, tip_values(local_service, AuthenticationType="JWT_TIP",
                                                   web_identity_token=token))
    assert error[0] == "HY000" and "repeated" in error[1], error
    local_service.control("DELETE", "faults")


def test_browser_oidc_tip_signs_in_through_the_browser_and_falls_back_when_refresh_is_refused(
        odbc_sandbox, local_service, browser):
    local_service.reset()
    port = free_port()
    values = tip_values(local_service, AuthenticationType="BrowserOidcTip", client_id="oidc-client",
                        client_secret="oidc client secret", listen_port=str(port), IdpResponseTimeout="20",
                        CustomerHubraApplicationQrid=CUSTOMER_APPLICATION,
                        IdpWellKnownConfigurationUrl=f"{local_service.url}/oidc/.well-known/openid-configuration")
    assert connect_query(odbc_sandbox, values) == [1]
    assert_chain_held(local_service)
    paths = [entry["path"] for entry in identity_requests(local_service, "identity_oidc")]
    assert paths == ["/oidc/.well-known/openid-configuration", "/oidc/authorize", "/oidc/token"]
    [token] = [entry for entry in identity_requests(local_service, "identity_oidc") if entry["path"] == "/oidc/token"]
    assert token["form"]["redirect_uri"] == f"http://localhost:{port}/lumara" and token["form"]["code_verifier"]


def test_browser_oidc_tip_token_file_refresh_refused_and_corrupt(odbc_sandbox, local_service, browser):
    local_service.reset()
    # ID tokens for 100 seconds: a kept one is always within the renewal margin, so the next connect refreshes.
    local_service.control("POST", "identity_oidc/configure", {"idTokenSeconds": 100, "refuseRefresh": True})
    values = tip_values(local_service, AuthenticationType="BrowserOidcTip", client_id="oidc-client",
                        client_secret="oidc client secret", listen_port=str(free_port()), IdpResponseTimeout="20",
                        CustomerHubraApplicationQrid=CUSTOMER_APPLICATION, JwtTipFileCache="1",
                        IdpWellKnownConfigurationUrl=f"{local_service.url}/oidc/.well-known/openid-configuration")
    assert connect_query(odbc_sandbox, values) == [1]
    [token_file] = list(odbc_sandbox.home.rglob("*_oidc_idp*"))
    assert stat.S_IMODE(token_file.stat().st_mode) == 0o600
    assert json.loads(token_file.read_text())["refresh_token"]

    # The refresh is refused: the same connect falls back to the browser and keeps the new token. (The
    # endpoints come from the configuration cache this time.)
    before = len(identity_requests(local_service, "identity_oidc"))
    assert connect_query(odbc_sandbox, values) == [1]
    second = identity_requests(local_service, "identity_oidc")[before:]
    assert [(entry["path"], (entry.get("form") or {}).get("grant_type")) for entry in second] == [
        ("/oidc/token", "refresh_token"), ("/oidc/authorize", None), ("/oidc/token", "authorization_code")]

    # A token file that is not JSON is a miss: the browser signs in and the file is written anew, private.
    token_file.write_text("{not json")
    assert connect_query(odbc_sandbox, values) == [1]
    assert json.loads(token_file.read_text())["id_token"]
    assert stat.S_IMODE(token_file.stat().st_mode) == 0o600


# ---- BrowserAvenorOIDC --------------------------------------------------------------------------------------

def test_browser_avenor_oidc_registers_authorizes_and_redeems_with_the_verifier(odbc_sandbox, local_service,
                                                                               browser):
    local_service.reset()
    port = free_port()
    local_service.control("POST", "portal/configure", {"roles": {"123456789012": ["Analyst"]}})
    values = sign_in_values(local_service, AuthenticationType="BrowserAvenorOIDC", avenor_oidc_region="us-east-1",
                            avenor_oidc_start_url="https://corp.start.example/start",
                            avenor_oidc_account_id="123456789012", avenor_oidc_role_name="Analyst",
                            AvenorOIDCEndpointOverride=local_service.url, AvenorEndpointOverride=local_service.url,
                            listen_port=str(port), IdpResponseTimeout="20", avenor_oidc_cache="0")
    assert connect_query(odbc_sandbox, values) == [1]
    register, token = [json.loads(entry["body"]) for entry in local_service.control("GET", "portal_oidc/requests")]
    assert register["redirectUris"] == [f"http://127.0.0.1:{port}/oauth/callback"]
    assert token["grantType"] == "authorization_code" and token["codeVerifier"]
    [credentials] = local_service.control("GET", "portal/requests")
    assert credentials["issuedAccessKeyId"] in signed_by_issued_keys(local_service)
    assert [entry["path"] for entry in identity_requests(local_service, "identity_oidc")] == ["/authorize"]


def test_browser_avenor_oidc_fails_the_connect_on_a_role_credentials_answer_without_keys(odbc_sandbox, local_service,
                                                                                          browser):
    """A 200 answer without roleCredentials is no sign-in: the connect names it, and no query goes out."""
    local_service.reset()
    local_service.control("POST", "portal/configure", {"roles": {"123456789012": ["Analyst"]}})
    # Every time: pyodbc repeats a failed connect through the narrow function.
    local_service.add_faults({"path": "/federation/credentials", "times": 0, "status": 200, "body": "{}",
                              "headers": {"content-type": "application/json"}})
    values = sign_in_values(local_service, AuthenticationType="BrowserAvenorOIDC", avenor_oidc_region="us-east-1",
                            avenor_oidc_start_url="https://corp.start.example/start",
                            avenor_oidc_account_id="123456789012", avenor_oidc_role_name="Analyst",
                            AvenorOIDCEndpointOverride=local_service.url, AvenorEndpointOverride=local_service.url,
                            listen_port=str(free_port()), IdpResponseTimeout="20", avenor_oidc_cache="0")
    error = connect_query(odbc_sandbox, values)
    assert error[0] == "HY000", error
    assert ("Avenor role credentials of role Analyst in account 123456789012 at " + local_service.url +
            ": Failed to get ZURO temporary credentials: the answer carried no roleCredentials") in error[1], error
    assert not [entry for entry in local_service.requests()
                if entry.get("target") == "VelarinLumara.StartQueryExecution"]
    local_service.control("DELETE", "faults")


# ---- External Credentials -----------------------------------------------------------------------------------

def saml_response_text(local_service) -> str:
    """A SAML response the local identity provider issued, read from its application page."""
    status, _, answer = local_service.request("POST", "/api/v1/authn", json.dumps(
        {"username": "okta-user", "password": "okta-password"}).encode(), {"content-type": "application/json"})
    session = json.loads(answer)["sessionToken"]
    status, _, page = local_service.request("GET", f"/home/lumara_odbc/exk1app?onetimetoken={session}")
    value = page.decode().split('name="SAMLResponse" type="hidden" value="', 1)[1].split('"', 1)[0]
    return value.replace("&#x2b;", "+").replace("&#x3d;", "=")


def test_external_credentials_take_what_the_program_prints_and_fail_on_its_exit_status(odbc_sandbox, local_service,
                                                                                      tmp_path):
    local_service.reset()
    response = saml_response_text(local_service)
    base64.b64decode(response)
    program = tmp_path / "saml-tool"
    program.write_text(f"#!/bin/sh\n[ \"$1\" = \"--profile\" ] && [ \"$2\" = \"two words\" ] || exit 3\n"
                       f"echo '{response}'\n")
    program.chmod(0o700)
    values = saml_values(local_service, AuthenticationType="External Credentials", ExecutablePath=str(program),
                         ArgumentList='saml-tool --profile "two words"')
    assert connect_query(odbc_sandbox, values) == [1]
    assert_chain_held(local_service)

    failing = tmp_path / "failing-tool"
    failing.write_text(f"#!/bin/sh\necho '{response}'\nexit 2\n")
    failing.chmod(0o700)
    local_service.reset()
    error = connect_query(odbc_sandbox, {**values, "ExecutablePath": str(failing), "ArgumentList": ""})
    assert error[0] == "HY000" and "2" in error[1], error
    assert query_requests(local_service) == []


def test_external_credentials_assume_the_decorated_role_at_the_lake_permission_service(odbc_sandbox, local_service,
                                                                                       tmp_path):
    local_service.reset()
    response = saml_response_text(local_service)
    program = tmp_path / "saml-tool"
    program.write_text(f"#!/bin/sh\necho '{response}'\n")
    program.chmod(0o700)
    values = saml_values(local_service, AuthenticationType="External Credentials", ExecutablePath=str(program),
                         LochmereEnabled="1", LochmereEndpointOverride=local_service.url, duration="1800")
    assert connect_query(odbc_sandbox, values) == [1]
    assert_chain_held(local_service)
    [call] = local_service.control("GET", "lochmere/requests")["requests"]
    assert call["operation"] == "AssumeDecoratedRoleWithSAML"
    assert call["input"]["RoleQrid"] == SAML_ROLE and call["input"]["DurationSeconds"] == 1800
    assert call["input"]["SAMLAssertion"] == response
    assert "AssumeRoleWithSAML" not in token_actions(local_service)

    # The service's refusal is the sign-in's error (pyodbc tries the wide connect, then the narrow one), and
    # nothing falls back to the token service.
    local_service.reset()
    local_service.control("POST", "lochmere/configure", {"errors": [{"type": "AccessDeniedException",
                                                                     "status": 403, "message": "not for you", "times": 10}]})
    error = connect_query(odbc_sandbox, values)
    assert error[0] == "HY000" and "AccessDeniedException: not for you" in error[1], error
    assert token_actions(local_service) == [] and query_requests(local_service) == []



# ---- What the log never holds -------------------------------------------------------------------------------

def azure_sign_in(local_service, tmp_path):
    return (saml_values(local_service, AuthenticationType="AzureAD", UID=AZURE_USER, PWD=AZURE_PASSWORD,
                        idp_tenant="my tenant", client_id=AZURE_CLIENT, client_secret=AZURE_SECRET),
            [AZURE_PASSWORD, AZURE_SECRET])


def okta_sign_in(local_service, tmp_path):
    return okta_values(local_service, "okta-user"), ["okta-password"]


def jwt_tip_sign_in(local_service, tmp_path):
    token = jwt({"sub": "tip-user-7", "exp": int(time.time()) + 900})
    return (tip_values(local_service, AuthenticationType="JWT_TIP", web_identity_token=token,
                       CustomerHubraApplicationQrid=CUSTOMER_APPLICATION), [token])


def external_lochmere_sign_in(local_service, tmp_path):
    response = saml_response_text(local_service)
    program = tmp_path / "saml-tool"
    program.write_text(f"#!/bin/sh\necho '{response}'\n")
    program.chmod(0o700)
    return (saml_values(local_service, AuthenticationType="External Credentials", ExecutablePath=str(program),
                        LochmereEnabled="1", LochmereEndpointOverride=local_service.url), [response])


def secrets_on_the_wire(local_service) -> set:
    """What the sign-in handed over or was handed: SAML responses and web identity tokens as the token and
    lake-permission services received them, Okta's one-time session token, and the session token of every
    issued key that signed a request."""
    found = {entry["headers"].get("x-vlr-security-token") for entry in local_service.requests()}
    for entry in local_service.control("GET", "token/requests"):
        found.update(entry["params"].get(key) for key in ("SAMLAssertion", "WebIdentityToken"))
    found.update(entry["input"].get("SAMLAssertion")
                 for entry in local_service.control("GET", "lochmere/requests")["requests"])
    found.update(entry["query"].get("onetimetoken") for entry in identity_requests(local_service, "identity_okta"))
    return {secret for secret in found if secret}


def traces_of(secret: str) -> set:
    """The secret as it is, percent-encoded as a form carries it, and a stretch of its second half (a
    Base64 text wrapped or re-encoded still shows it)."""
    traces = {secret, urllib.parse.quote(secret, safe=""), urllib.parse.quote_plus(secret)}
    if len(secret) >= 48:
        middle = len(secret) // 2
        traces.add(secret[middle:middle + 24])
    return traces


# A secret member named in a log line, followed by a value that is not the mask (a value with a digit or a
# Base64 sign, so that a function's name after the member's is not taken for one).
SECRET_MEMBER = re.compile(r"(?i)(secret_?access_?key|session_?token|client_?secret|password|passcode|"
                           r"id_token|access_?token|refresh_?token|SAMLResponse|SAMLAssertion)"
                           r"[\"'<>:= ]{1,4}(?!\*{5})(?=[A-Za-z_%-]*[0-9+/])[A-Za-z0-9+/_%-]{16,}")


@pytest.mark.parametrize("sdk_logger", ["1", "0"], ids=["with the SDK logger", "without it"])
@pytest.mark.parametrize("sign_in", [azure_sign_in, okta_sign_in, jwt_tip_sign_in, external_lochmere_sign_in],
                         ids=lambda flow: flow.__name__)
def test_no_secret_reaches_the_most_verbose_log(odbc_sandbox, local_service, azure_login_host, tmp_path,
                                                sign_in, sdk_logger):
    local_service.reset()
    folder = log_values(odbc_sandbox, tmp_path)
    odbc_sandbox.set_driver_values(UseZuroLogger=sdk_logger)
    values, given = sign_in(local_service, tmp_path)
    assert connect_query(odbc_sandbox, values) == [1]
    assert_chain_held(local_service)
    text = logged_text(folder)
    assert "[SAML]" in text or "Hubra" in text or "HUBRA" in text, "the sign-in was not logged at all"
    secrets = set(given) | secrets_on_the_wire(local_service)
    assert len(secrets) > len(given)
    for secret in secrets:
        for trace in traces_of(secret):
            assert trace not in text, f"{trace[:12]}... of a secret is in the log"
    leaked = SECRET_MEMBER.search(text)
    assert leaked is None, leaked.group(0)[:60]
