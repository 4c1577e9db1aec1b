"""A failed sign-in says which flow and which step failed, and at which address of the identity provider, before
the failure's own text: a refused connection, an untrusted certificate or a refusal at the identity provider
is never read as a failure of the query service. The address never shows its query (a one-time token, a
code or a state)."""

import re

import pytest
from conftest import DRIVER_MESSAGE_PREFIX
from test_identity_provider_flows import (AZURE_CLIENT, AZURE_PASSWORD, AZURE_SECRET, AZURE_USER,  # noqa: F401
                                          CUSTOMER_APPLICATION, IDP_PASSWORD, IDP_USER, azure_login_host, browser,
                                          connect_query, free_port, okta_values, saml_values, tip_values)
from test_sign_in import pyodbc_query, query_requests, sign_in_values  # noqa: F401  (run in the sandboxed child)

THIS_FILE = __file__
SYSTEM_CERTIFICATES = "/etc/ssl/certs/ca-certificates.crt"


def okta(service, **changes):
    return {**okta_values(service, "okta-user"), **changes}


def form(kind):
    def values(service, **changes):
        return {**saml_values(service, AuthenticationType=kind, UID=IDP_USER, PWD=IDP_PASSWORD, idp_host="127.0.0.1",
                              idp_port=str(service.port), partner_spid="urn:velarin:sp"), **changes}
    return values


def azure(service, **changes):
    return {**saml_values(service, AuthenticationType="AzureAD", UID=AZURE_USER, PWD=AZURE_PASSWORD,
                          idp_tenant="my tenant", client_id=AZURE_CLIENT, client_secret=AZURE_SECRET), **changes}


def oidc(service, **changes):
    return {**tip_values(service, AuthenticationType="BrowserOidcTip", client_id="oidc-client",
                         client_secret="oidc client secret", listen_port=str(free_port()), IdpResponseTimeout="8",
                         CustomerHubraApplicationQrid=CUSTOMER_APPLICATION,
                         IdpWellKnownConfigurationUrl=f"{service.url}/oidc/.well-known/openid-configuration"),
            **changes}


def avenor(service, **changes):
    return {**sign_in_values(service, AuthenticationType="BrowserAvenorOIDC", avenor_oidc_region="us-east-1",
                             avenor_oidc_start_url="https://corp.start.example/start",
                             avenor_oidc_account_id="123456789012", avenor_oidc_role_name="Analyst",
                             AvenorOIDCEndpointOverride=service.url, AvenorEndpointOverride=service.url,
                             listen_port=str(free_port()), IdpResponseTimeout="8", avenor_oidc_cache="0"), **changes}


# (case, connection values, fault switch or None, the error's beginning (a pattern; {url} is the service's
# address), a text the error holds after it)
CASES = [
    ("Okta host that refuses connections", lambda s: okta(s, idp_host="127.0.0.1:1"), None,
     r"Okta primary authentication at https://127\.0\.0\.1:1/api/v1/authn: ", "connection refused"),
    # An IPv6 address in idp_host is written in brackets in the address (not "URL using bad/illegal format").
    ("Okta at an IPv6 address", lambda s: okta(s, idp_host="::1"), None,
     r"Okta primary authentication at https://\[::1\]/api/v1/authn: ", ""),
    ("ADFS at an IPv6 address where nothing listens", lambda s: form("ADFS")(s, idp_host="::1", idp_port="1"), None,
     r"ADFS sign-in page at https://\[::1\]:1/adfs/ls/IdpInitiatedSignOn\.aspx: ", "connection refused"),
    ("Ping at an IPv6 address where nothing listens", lambda s: form("Ping")(s, idp_host="::1", idp_port="1"), None,
     r"Ping sign-in page at https://\[::1\]:1/idp/startSSO\.ping: ", "connection refused"),
    ("Okta certificate not trusted", lambda s: okta(s, TrustedCerts=SYSTEM_CERTIFICATES), None,
     r"Okta primary authentication at {url}/api/v1/authn: ", "not trusted"),
    ("Okta password refused", lambda s: okta(s, PWD="wrong"), None,
     r"Okta primary authentication at {url}/api/v1/authn: ", "Could not authenticate the user"),
    ("Okta application page failing", okta, {"module": "identity_okta", "path": "/home/", "status": 500, "times": 0},
     r"Okta SAML application page at {url}/home/lumara_odbc/exk1app: ",
     "Request failed. Please check connection settings."),
    ("ADFS sign-in page failing", form("ADFS"), {"module": "identity_forms", "path": "/adfs/", "status": 503, "times": 0},
     r"ADFS sign-in page at {url}/adfs/ls/IdpInitiatedSignOn\.aspx: ",
     "Request failed. Please check connection settings."),
    ("ADFS password refused", lambda s: form("ADFS")(s, PWD="wrong"), None, r"ADFS sign-in form at {url}/adfs/",
     "Could not authenticate the user"),
    ("Ping password refused", lambda s: form("Ping")(s, PWD="wrong"), None,
     r"Ping sign-in form at {url}/idp/startSSO\.ping: ", "Could not authenticate the user"),
    ("Azure AD password refused", lambda s: azure(s, PWD="wrong"), None,
     r"Azure AD token request at https://login\.microsoftonline\.com/my%20tenant/oauth2/token: ",
     "Could not authenticate the user"),
    ("OIDC discovery document missing", oidc,
     {"module": "identity_oidc", "path": "/oidc/.well-known/", "status": 404, "times": 0},
     r"OIDC discovery at {url}/oidc/\.well-known/openid-configuration: ",
     "HTTP request failed when fetching idp configuration: 404"),
    ("OIDC code refused", oidc, {"module": "identity_oidc", "path": "/oidc/token", "status": 400, "times": 0},
     r"OIDC token request at {url}/oidc/token: ", "Token request failed"),
    ("Avenor registration refused", avenor,
     {"module": "portal_oidc", "path": "/client/register", "status": 400, "times": 0,
      "headers": {"x-vlrn-errortype": "InvalidRequestException", "content-type": "application/json"},
      "body": '{"error": "invalid_request", "message": "bad client"}'},
     r"Avenor OIDC client registration at {url}: ", "Failed to register OAuth client: "),
]


@pytest.mark.parametrize("case,values,fault,beginning,reason", CASES, ids=[case[0] for case in CASES])
def test_a_sign_in_failure_names_its_flow_step_and_address(odbc_sandbox, local_service, browser, azure_login_host,
                                                           case, values, fault, beginning, reason):
    local_service.reset()
    if fault:
        local_service.add_faults(fault)
    error = connect_query(odbc_sandbox, values(local_service))
    local_service.control("DELETE", "faults")
    # A refused sign-in is the user's to mend (28000); every other failure of a step is HY000.
    state = "28000" if case.endswith("password refused") else "HY000"
    assert error[0] == state, error
    pattern = r"\[" + state + r"\] " + re.escape(DRIVER_MESSAGE_PREFIX) + beginning.replace("{url}", re.escape(local_service.url))
    assert re.search(pattern, error[1]), (pattern, error)
    assert reason in error[1], error
    assert "bad/illegal format" not in error[1], error
    assert "?" not in error[1].split(" at ", 1)[1].split(": ", 1)[0], error
    assert query_requests(local_service) == []
