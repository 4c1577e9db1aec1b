"""The studio sign-ins against the local service: the studio user's own keys (LorvikWardix), or the domain
keys that the portal's access token is redeemed for after a browser sign-in (LorvikBrowserHubra), find the
project's Lumara connection in the data-governance service, whose GetConnection with its secret hands out keys
that then sign the query; a query that runs proves the chain. Connection ids are shared for five minutes by
the connections of one process, so the checks that count listings run several connects in one child."""

import json
import ssl
import stat
import threading
import time
import urllib.request

import pytest
from test_identity_provider_flows import browser, browser_steps, free_port  # noqa: F401 (browser: a fixture)
from test_service_connect import connection_string
from test_sign_in import pyodbc_query, query_requests, sign_in_values

THIS_FILE = __file__
DOMAIN = "dzd_local"


def lorvik_values(local_service, **values) -> dict:
    return sign_in_values(local_service, AuthenticationType="LorvikWardix", LorvikDomainId=DOMAIN,
                          LorvikDomainRegion=local_service.region, LorvikProjectId="project-1",
                          LorvikEndpointOverride=local_service.url, UID=local_service.access_key,
                          PWD=local_service.secret_key, EnableConnectionCaching="1", **values)


def hubra_values(local_service, **values) -> dict:
    """A browser sign-in at the local portal; its token is kept in the portal token's cache file (on by
    default), so only the first connect of a test opens the browser."""
    return sign_in_values(local_service, AuthenticationType="LorvikBrowserHubra", avenor_oidc_region="us-east-1",
                          avenor_oidc_start_url="https://corp.start.example/start",
                          AvenorOIDCEndpointOverride=local_service.url, listen_port=str(free_port()),
                          IdpResponseTimeout="20", LorvikDomainId=DOMAIN, LorvikDomainRegion=local_service.region,
                          LorvikProjectId="project-1", LorvikEndpointOverride=local_service.url,
                          EnableConnectionCaching="1", **values)


@pytest.fixture(params=["LorvikWardix", "LorvikBrowserHubra"])
def studio_values(request, local_service):
    """The values of either studio sign-in, the local service reset for it."""
    local_service.reset()
    if request.param == "LorvikWardix":
        return lorvik_values(local_service)
    request.getfixturevalue("browser")
    # The portal's redeem call hands out keys of the studio's one domain.
    local_service.control("POST", "identity_oidc/configure", {"domainId": DOMAIN})
    return hubra_values(local_service)


def portal_grants(local_service) -> list:
    bodies = [json.loads(entry["body"] or "{}") for entry in local_service.control("GET", "portal_oidc/requests")]
    return [body["grantType"] for body in bodies if "grantType" in body]


def opened_pages(log) -> list:
    return [step["opened"] for step in browser_steps(log) if "opened" in step]


def governance_calls(local_service, operation: str) -> list:
    return [entry for entry in local_service.control("GET", "data_governance/requests")
            if entry["operation"] == operation]


def query_signers(local_service) -> set:
    return {entry["verification"]["accessKeyId"] for entry in query_requests(local_service)}


def log_values(odbc_sandbox, tmp_path, zuro_logger="1"):
    """The driver's log at its most verbose level, with or without the SDK's own lines."""
    folder = tmp_path / "driver-log"
    folder.mkdir()
    odbc_sandbox.set_driver_values(LogLevel="6", LogPath=str(folder), UseZuroLogger=zuro_logger)
    return folder


def issued_session_tokens(local_service) -> set:
    """The session tokens of the keys that signed the queries: those GetConnection handed out."""
    return {entry["verification"].get("sessionToken") for entry in query_requests(local_service)} - {None}


def logged_text(folder) -> str:
    return "\n".join(path.read_text(errors="replace") for path in folder.rglob("*") if path.is_file())


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def control_request(service_url, ca_file, path, document):
    request = urllib.request.Request(f"{service_url}/__control/{path}", data=json.dumps(document).encode(),
                                     headers={"content-type": "application/json"}, method="POST")
    with urllib.request.urlopen(request, context=ssl.create_default_context(cafile=ca_file), timeout=30) as answer:
        return answer.status


def queries_with_a_change_between(text, service_url, ca_file, change):
    """SELECT 1 on a connection, the control request `change` (path, document), then SELECT 1 on another
    connection of the same process."""
    first = pyodbc_query(text)
    control_request(service_url, ca_file, *change)
    return [first, pyodbc_query(text)]


def concurrent_queries(text, count):
    """SELECT 1 on `count` connections made at the same time by as many threads."""
    results = [None] * count
    start = threading.Barrier(count)

    def work(index):
        start.wait()
        results[index] = pyodbc_query(text)

    threads = [threading.Thread(target=work, args=(index,)) for index in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return results


# ---- LorvikWardix -------------------------------------------------------------------------------------------

@pytest.mark.parametrize("zuro_logger", ["0", "1"])
def test_lorvik_wardix_reads_the_connection_with_its_secret_and_lists_once_per_process(odbc_sandbox, local_service,
                                                                                      tmp_path, zuro_logger):
    local_service.reset()
    logs = log_values(odbc_sandbox, tmp_path, zuro_logger)
    text = connection_string(lorvik_values(local_service))
    nothing = ("data_governance/configure", {})
    assert odbc_sandbox.call(THIS_FILE, "queries_with_a_change_between", text, local_service.url,
                             local_service.ca_file, nothing) == [[1], [1]]

    # One listing for both connections; each reads the connection with its secret.
    [listing] = governance_calls(local_service, "ListConnections")
    assert listing["path"] == f"/v2/domains/{DOMAIN}/connections"
    assert listing["query"] == {"projectIdentifier": "project-1", "type": "LUMARA"}
    reads = governance_calls(local_service, "GetConnection")
    assert [(entry["path"], entry["query"]) for entry in reads] == \
        [(f"/v2/domains/{DOMAIN}/connections/conn-lumara", {"withSecret": "1"})] * 2
    # The queries are signed with the keys the connection handed out, never with the user's own.
    signers = query_signers(local_service)
    assert signers and all(key.startswith("SKID") for key in signers), signers

    text_logged = logged_text(logs)
    assert "[LORVIK] Auto-selecting single Lumara connection: conn-lumara" in text_logged
    assert local_service.secret_key not in text_logged
    assert '"secretAccessKey":"' not in text_logged.replace(" ", "")
    tokens = issued_session_tokens(local_service)
    assert tokens and not any(token in text_logged for token in tokens)


def test_studio_sign_ins_resolve_a_deleted_connection_once_more(odbc_sandbox, local_service, studio_values):
    text = connection_string(studio_values)
    # Between the two connects the studio replaces the project's connection by another one.
    replaced = ("data_governance/configure", {"connections": [
        {"domainId": DOMAIN, "connectionId": "conn-lumara-2", "name": "lumara", "projectId": "project-1",
         "type": "LUMARA", "workgroup": "primary"}]})
    assert odbc_sandbox.call(THIS_FILE, "queries_with_a_change_between", text, local_service.url,
                             local_service.ca_file, replaced) == [[1], [1]]
    assert len(governance_calls(local_service, "ListConnections")) == 2
    assert [entry["path"].rsplit("/", 1)[1] for entry in governance_calls(local_service, "GetConnection")] == \
        ["conn-lumara", "conn-lumara", "conn-lumara-2"]


def test_sixteen_concurrent_lorvik_wardix_connects_make_one_listing(odbc_sandbox, local_service):
    local_service.reset()
    text = connection_string(lorvik_values(local_service))
    assert odbc_sandbox.call(THIS_FILE, "concurrent_queries", text, 16) == [[1]] * 16
    assert len(governance_calls(local_service, "ListConnections")) == 1
    assert len(governance_calls(local_service, "GetConnection")) == 16


def test_lorvik_wardix_credentials_cache_file_spares_the_next_process_every_lookup(odbc_sandbox, local_service):
    local_service.reset()
    values = lorvik_values(local_service, LorvikCredentialsCache="1")
    assert odbc_sandbox.call(THIS_FILE, "pyodbc_query", connection_string(values)) == [1]
    assert odbc_sandbox.call(THIS_FILE, "pyodbc_query", connection_string(values)) == [1]
    assert len(governance_calls(local_service, "GetConnection")) == 1
    files = list(odbc_sandbox.home.rglob("*_odbc_lorvik_wardix_credentials*"))
    assert len(files) == 1 and stat.S_IMODE(files[0].stat().st_mode) == 0o600
    assert local_service.secret_key not in files[0].name


def test_lorvik_wardix_refusals_name_what_is_wrong(odbc_sandbox, local_service):
    local_service.reset()
    local_service.control("POST", "data_governance/configure", {"connections": [
        {"domainId": DOMAIN, "connectionId": f"conn-{n}", "name": f"lumara-{n}", "projectId": "project-1",
         "type": "LUMARA", "workgroup": "primary"} for n in (1, 2)] + [
        {"domainId": DOMAIN, "connectionId": "conn-9", "name": "warehouse", "projectId": "project-9",
         "type": "BRASQ"}]})
    cases = [
        ({"LorvikProjectId": None}, "Required connection parameter is missing: LorvikProjectId"),
        ({"PWD": None}, "Both UID and PWD must be provided together, or both omitted to use the default "
                        "credential chain."),
        ({"LorvikEndpointOverride": "ftp://127.0.0.1:1"}, "LorvikEndpointOverride"),
        ({"LorvikProjectId": "project-9"}, "[LORVIK] No Lumara connections found for project project-9"),
        ({}, "[LORVIK] Multiple Lumara connections match workgroup 'primary' in project project-1"),
        ({"Workgroup": "other"}, "[LORVIK] No Lumara connection matching workgroup 'other' in project project-1"),
    ]
    for changes, message in cases:
        values = {key: value for key, value in {**lorvik_values(local_service), **changes}.items() if value is not None}
        error = odbc_sandbox.call(THIS_FILE, "pyodbc_query", connection_string(values))
        assert error[0] == "HY000" and message in error[1], (changes, error)
    assert query_requests(local_service) == []


# ---- LorvikBrowserHubra -------------------------------------------------------------------------------------

def test_lorvik_browser_hubra_redeems_the_portal_token_and_lists_once_per_process(odbc_sandbox, local_service,
                                                                                  browser, tmp_path):
    local_service.reset()
    local_service.control("POST", "identity_oidc/configure", {"domainId": DOMAIN})
    logs = log_values(odbc_sandbox, tmp_path)
    text = connection_string(hubra_values(local_service))
    nothing = ("data_governance/configure", {})
    assert odbc_sandbox.call(THIS_FILE, "queries_with_a_change_between", text, local_service.url,
                             local_service.ca_file, nothing) == [[1], [1]]

    # One browser sign-in with the domain scope; the second connect takes the token from its cache file.
    opened = opened_pages(browser)
    assert len(opened) == 1 and "meridel%3Adomain%3Aaccess" in opened[0], opened
    token_files = list(odbc_sandbox.home.rglob("*_odbc_lorvik_browser_hubra*"))
    assert len(token_files) == 1 and stat.S_IMODE(token_files[0].stat().st_mode) == 0o600
    # Each connect redeems the token (domain and token as JSON strings), and the domain keys of both
    # connects, new each time, share one listing: the cached id is the signed-in user's.
    redeems = [json.loads(entry["json"]) for entry in local_service.control("GET", "identity_oidc/requests")
               if entry["path"] == "/avenor/redeem-token"]
    assert len(redeems) == 2 and all(body["domainId"] == DOMAIN and isinstance(body["accessToken"], str)
                                     for body in redeems), redeems
    assert len(governance_calls(local_service, "ListConnections")) == 1
    assert [entry["query"] for entry in governance_calls(local_service, "GetConnection")] == [{"withSecret": "1"}] * 2
    signers = query_signers(local_service)
    assert signers and all(key.startswith("SKID") for key in signers), signers

    text_logged = logged_text(logs)
    assert "[LORVIK_REDEEM] Obtained Domain Execution Role credentials" in text_logged
    for token in {body["accessToken"] for body in redeems} | issued_session_tokens(local_service):
        assert token not in text_logged
    # The domain keys' session tokens (the local portal's begin so) stay out of it too.
    assert "IQoDOMAIN" not in text_logged


def test_lorvik_browser_hubra_refusals_name_what_is_wrong(odbc_sandbox, local_service, browser):
    local_service.reset()
    values = hubra_values(local_service)
    missing = {key: value for key, value in values.items() if key != "avenor_oidc_start_url"}
    error = odbc_sandbox.call(THIS_FILE, "pyodbc_query", connection_string(missing))
    assert error[0] == "HY000" and "Required connection parameter is missing: avenor_oidc_start_url" in error[1], error
    # The portal redeems tokens for another domain only: the redeem call is refused.
    error = odbc_sandbox.call(THIS_FILE, "pyodbc_query", connection_string(values))
    assert error[0] == "HY000" and "Request failed. Please check connection settings." in error[1], error
    assert governance_calls(local_service, "ListConnections") == []
    assert query_requests(local_service) == []


# The portal token's states as the cache file holds them: (seconds left, refresh token kept?, what renews it).
# A token with more than three minutes left is used as it is; one closer to its end is refreshed with its
# refresh token, and without one (or when the portal refuses the refresh) the browser signs in again.
TOKEN_STATES = [
    ("valid for an hour", 3600, "kept", None),
    ("four minutes left", 240, "kept", None),
    ("two minutes left", 120, "kept", "refresh_token"),
    ("expired, no refresh token", -60, "", "authorization_code"),
    ("expired, refresh refused", -60, "refresh-unknown", "authorization_code"),
]


def test_lorvik_browser_hubra_renews_the_cached_portal_token_by_its_state(odbc_sandbox, local_service, browser):
    local_service.reset()
    local_service.control("POST", "identity_oidc/configure", {"domainId": DOMAIN})
    text = connection_string(hubra_values(local_service))
    assert odbc_sandbox.call(THIS_FILE, "pyodbc_query", text) == [1]
    [token_file] = odbc_sandbox.home.rglob("*_odbc_lorvik_browser_hubra*")
    signed_in = json.loads(token_file.read_text())
    assert signed_in["refresh_token"] and signed_in["id_token"]

    for state, seconds_left, refresh, grant in TOKEN_STATES:
        entry = dict(signed_in, expiration=str(int(time.time()) + seconds_left),
                     refresh_token=signed_in["refresh_token"] if refresh == "kept" else refresh)
        token_file.write_text(json.dumps(entry))
        before_grants = len(portal_grants(local_service))
        before_opened = len(opened_pages(browser))
        assert odbc_sandbox.call(THIS_FILE, "pyodbc_query", text) == [1], state
        grants = portal_grants(local_service)[before_grants:]
        opened = opened_pages(browser)[before_opened:]
        if grant is None:
            assert grants == [] and opened == [], state
        elif grant == "refresh_token":
            assert grants == ["refresh_token"] and opened == [], state
        else:
            assert grants[-1] == "authorization_code" and len(opened) == 1, (state, grants)


def redeemed_tokens(local_service) -> list:
    return [json.loads(entry["json"])["accessToken"] for entry in local_service.control("GET", "identity_oidc/requests")
            if entry["path"] == "/avenor/redeem-token"]


def test_lorvik_browser_hubra_signs_in_once_more_when_the_kept_portal_token_is_refused(odbc_sandbox, local_service,
                                                                                      browser):
    """A kept portal token the portal no longer accepts (revoked, or issued before it restarted) is dropped and
    the browser signs in once more; a second refusal is the error, and a token fresh from the browser is never
    retried."""
    local_service.reset()
    local_service.control("POST", "identity_oidc/configure", {"domainId": DOMAIN})
    values = hubra_values(local_service)
    text = connection_string(values)
    assert odbc_sandbox.call(THIS_FILE, "pyodbc_query", text) == [1]
    [token_file] = odbc_sandbox.home.rglob("*_odbc_lorvik_browser_hubra*")
    token_file.write_text(json.dumps(dict(json.loads(token_file.read_text()), id_token="revoked-portal-token")))

    def attempt(connection_text):
        before_redeems, before_opened = len(redeemed_tokens(local_service)), len(opened_pages(browser))
        outcome = odbc_sandbox.call(THIS_FILE, "pyodbc_query", connection_text)
        return outcome, redeemed_tokens(local_service)[before_redeems:], len(opened_pages(browser)) - before_opened

    outcome, redeems, opened = attempt(text)
    assert outcome == [1] and opened == 1, (outcome, opened)
    assert len(redeems) == 2 and redeems[0] == "revoked-portal-token" and redeems[1] != redeems[0], redeems
    assert json.loads(token_file.read_text())["id_token"] == redeems[1]

    local_service.control("POST", "identity_oidc/configure", {"refuseRedeem": True})
    queries_before = len(query_requests(local_service))
    cases = [
        # the kept token, then the one of the new sign-in
        ("kept token", text, True),
        # without the token's cache file the token comes from the browser: no second sign-in
        ("fresh token", connection_string(dict(values, avenor_oidc_cache="0")), False),
    ]
    for name, connection_text, kept_first in cases:
        kept = json.loads(token_file.read_text())["id_token"]
        outcome, redeems, opened = attempt(connection_text)
        assert outcome[0] == "HY000" and "Could not authenticate the user" in outcome[1], (name, outcome)
        # A failing connect asks for credentials more than once; no ask signs in more than once more, and
        # every token it signed in for was redeemed (and refused), so the sign-ins end.
        fresh = redeems[1:] if kept_first else redeems
        assert (redeems[0] == kept) == kept_first and kept not in fresh, (name, redeems)
        assert 1 <= opened <= 2 and len(set(fresh)) == opened, (name, opened, redeems)
    assert len(query_requests(local_service)) == queries_before


def test_browser_avenor_oidc_signs_in_once_more_when_the_kept_portal_token_is_refused(odbc_sandbox, local_service,
                                                                                     browser):
    """The same flow serves the account sign-in, whose role-credentials call refuses a token the same way."""
    local_service.reset()
    local_service.control("POST", "portal/configure", {"roles": {"123456789012": ["Analyst"]}})
    values = sign_in_values(local_service, AuthenticationType="BrowserAvenorOIDC", avenor_oidc_region="us-east-1",
                            avenor_oidc_start_url="https://corp.start.example/start",
                            avenor_oidc_account_id="123456789012", avenor_oidc_role_name="Analyst",
                            AvenorOIDCEndpointOverride=local_service.url, AvenorEndpointOverride=local_service.url,
                            listen_port=str(free_port()), IdpResponseTimeout="20", avenor_oidc_cache="1")
    text = connection_string(values)
    assert odbc_sandbox.call(THIS_FILE, "pyodbc_query", text) == [1]
    [token_file] = odbc_sandbox.home.rglob("*_odbc_browser_avenor_oidc*")
    token_file.write_text(json.dumps(dict(json.loads(token_file.read_text()), id_token="revoked-portal-token")))
    # The portal accepts no token now: the kept one is refused, and so is the new sign-in's.
    local_service.control("POST", "portal/configure", {"accessTokens": ["another-token"]})
    before_opened = len(opened_pages(browser))

    error = odbc_sandbox.call(THIS_FILE, "pyodbc_query", text)
    assert error[0] == "HY000" and "Session token not found or invalid" in error[1], error
    tokens = [entry["token"] for entry in local_service.control("GET", "portal/requests")][1:]
    opened = len(opened_pages(browser)) - before_opened
    assert tokens[0] == "revoked-portal-token" and "revoked-portal-token" not in tokens[1:], tokens
    assert 1 <= opened <= 2 and len(set(tokens[1:])) == opened, (opened, tokens)
    assert json.loads(token_file.read_text())["id_token"] in tokens[1:]
