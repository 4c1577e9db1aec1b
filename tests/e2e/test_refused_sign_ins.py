"""A sign-in the identity provider (or the studio's service, or the token service) refuses is SQLSTATE 28000,
as a static key the query service refuses is, with a message that names the connection key to correct; a
failure that is no refusal (an answer that cannot be read, a redirect the driver will not follow) keeps its
own SQLSTATE and words."""

import json
import urllib.parse

import pytest

from test_identity_provider_flows import (AZURE_CLIENT, AZURE_PASSWORD, AZURE_SECRET, AZURE_USER,  # noqa: F401
                                          CUSTOMER_APPLICATION, IDP_PASSWORD, IDP_USER, azure_login_host, browser,
                                          connect_query, free_port, log_values, logged_text, okta_values,
                                          saml_values, tip_values, traces_of)
from test_lorvik_sign_in import lorvik_values
from test_sign_in import ROLE, jwt, query_requests, sign_in_values

# Each flow with the one value that is wrong, the key the message must name and the words it must hold.
REFUSALS = {
    "static keys, wrong PWD": (lambda s: {**s.connection_values(), "Workgroup": "primary", "PWD": "wrong"},
                               "", "permission denied"),
    "Okta, wrong PWD": (lambda s: {**okta_values(s, "okta-user"), "PWD": "wrong"},
                        "Check UID and PWD.", "Okta primary authentication"),
    "ADFS, wrong PWD": (lambda s: {**saml_values(s, AuthenticationType="ADFS", UID=IDP_USER, PWD="wrong",
                                                 idp_host="127.0.0.1", idp_port=str(s.port))},
                        "Check UID and PWD.", "ADFS sign-in form"),
    "Ping, wrong PWD": (lambda s: {**saml_values(s, AuthenticationType="Ping", UID=IDP_USER, PWD="wrong",
                                                 idp_host="127.0.0.1", idp_port=str(s.port),
                                                 partner_spid="urn:velarin:sp")},
                        "Check UID and PWD.", "Ping sign-in form"),
    "LorvikWardix, wrong PWD": (lambda s: {**lorvik_values(s), "PWD": "not-the-secret"},
                                "Check PWD", "data-governance service refused the sign-in"),
    "LorvikWardix, unknown UID": (lambda s: {**lorvik_values(s), "UID": "AKIDNOBODY"},
                                  "Check UID", "data-governance service refused the sign-in"),
    "JWT, token not valid": (lambda s: sign_in_values(s, AuthenticationType="JWT",
                                                      preferred_role=ROLE, role_session_name="odbc-user-7",
                                                      web_identity_token="not-a-jwt"),
                             "Check web_identity_token.", "InvalidIdentityToken"),
    "JWT, token expired": (lambda s: sign_in_values(s, AuthenticationType="JWT",
                                                    preferred_role=ROLE, role_session_name="odbc-user-7",
                                                    web_identity_token=jwt({"sub": "u", "exp": 1000})),
                           "Check web_identity_token.", "ExpiredTokenException"),
}

AZURE_REFUSALS = {
    "Azure AD, wrong PWD": ({"PWD": "wrong"}, "Check UID and PWD."),
    "Azure AD, unknown UID": ({"UID": "nobody@example.com"}, "Check UID and PWD."),
    "Azure AD, wrong client_secret": ({"client_secret": "wrong"}, "Check client_secret."),
}


@pytest.mark.parametrize("case", REFUSALS)
def test_a_refused_sign_in_is_28000_naming_the_key_to_check(odbc_sandbox, local_service, case):
    local_service.reset()
    values, key_words, words = REFUSALS[case]
    state, message = connect_query(odbc_sandbox, values(local_service))
    assert state == "28000", (state, message)
    assert key_words in message and words in message, message
    assert "Could not authenticate the user" in message or case.startswith("static"), message
    assert [entry for entry in query_requests(local_service)
            if entry.get("target") != "VelarinLumara.GetWorkGroup"] == []


# A service refuses a signature that does not match under the name its protocol uses: each is the wrong secret
# key, and a name the driver does not know as a refusal keeps the service's words.
SIGNATURE_ERROR_NAMES = {
    "InvalidSignatureException": ("28000", "Check PWD"),
    "SignatureDoesNotMatch": ("28000", "Check PWD"),
    "IncompleteSignature": ("28000", "Check PWD"),
    "AccessDeniedException": ("HY000", "The request signature we calculated does not match"),
}


@pytest.mark.parametrize("name", SIGNATURE_ERROR_NAMES)
def test_a_studio_sign_in_refused_for_its_signature_names_the_secret_key(odbc_sandbox, local_service, name):
    local_service.reset()
    local_service.control("POST", "signature-error", {"name": name})
    state, message = connect_query(odbc_sandbox, {**lorvik_values(local_service), "PWD": "not-the-secret"})
    expected_state, words = SIGNATURE_ERROR_NAMES[name]
    assert state == expected_state and words in message, (state, message)


@pytest.mark.parametrize("case", AZURE_REFUSALS)
def test_a_refused_azure_ad_sign_in_names_the_user_or_the_application_secret(odbc_sandbox, local_service,
                                                                             azure_login_host, tmp_path,  # noqa: F811
                                                                          case):
    local_service.reset()
    change, key_words = AZURE_REFUSALS[case]
    values = saml_values(local_service, AuthenticationType="AzureAD", UID=AZURE_USER, PWD=AZURE_PASSWORD,
                         idp_tenant="my tenant", client_id=AZURE_CLIENT, client_secret=AZURE_SECRET)
    state, message = connect_query(odbc_sandbox, {**values, **change})
    assert state == "28000" and "Could not authenticate the user" in message and key_words in message, \
        (state, message)
    assert query_requests(local_service) == []


# Azure AD itself answers a wrong password with 400 and the OAuth error in the body; only a refusal of the grant
# or the client is a refused sign-in. The same "invalid_grant" also stands for a second factor the tenant wants
# or a consent not given, which the right password meets too: the message keeps Azure's own sentence and names
# UID and PWD only where they were wrong. Any other error keeps Azure's sentence too (an interaction the
# password grant cannot give): the status alone would send the user to settings that are right.
MFA = ("AADSTS50076: Due to a configuration change made by your administrator, or because you moved to a new "
       "location, you must use multi-factor authentication to access 'client-7f3e'.")
CONSENT = "AADSTS65001: The user or administrator has not consented to use the application with ID 'client-7f3e'."
INTERACTION = ("AADSTS50079: Due to a configuration change made by your administrator, or because you moved to a "
               "new location, you must enroll in multi-factor authentication to access 'client-7f3e'.")
FAILED = "Request failed. Please check connection settings."
AZURE_400_ANSWERS = {
    "invalid_grant": ("invalid_grant", "AADSTS50126: refused", "28000", "Check UID and PWD."),
    "invalid_grant without a code": ("invalid_grant", "", "28000", "Check UID and PWD."),
    "invalid_client": ("invalid_client", "AADSTS7000215: Invalid client secret provided.", "28000",
                       "Check client_secret."),
    "invalid_request": ("invalid_request", "AADSTS50126: refused", "HY000", FAILED),
    "second factor wanted": ("invalid_grant", MFA, "28000", None),
    "consent missing": ("invalid_grant", CONSENT, "28000", None),
    "interaction required": ("interaction_required", INTERACTION, "HY000", FAILED),
}


def azure_sign_in_answered(odbc_sandbox, local_service, tmp_path, status, error, description):
    """An Azure AD password sign-in whose token endpoint answers the status with that error: the connect's state
    and message, and what the most verbose log kept."""
    local_service.add_faults({"module": "identity_azure", "status": status, "times": 0,
                              "headers": {"content-type": "application/json"},
                              "body": json.dumps({"error": error, "error_description": description})})
    log_folder = log_values(odbc_sandbox, tmp_path)
    values = saml_values(local_service, AuthenticationType="AzureAD", UID=AZURE_USER, PWD=AZURE_PASSWORD,
                         idp_tenant="my tenant", client_id=AZURE_CLIENT, client_secret=AZURE_SECRET)
    state, message = connect_query(odbc_sandbox, values)
    local_service.control("DELETE", "faults")
    return state, message, logged_text(log_folder)


@pytest.mark.parametrize("case", AZURE_400_ANSWERS)
def test_an_azure_ad_400_is_a_refusal_only_for_a_refused_grant_or_client(odbc_sandbox, local_service,
                                                                          azure_login_host, tmp_path,  # noqa: F811
                                                                          case):
    local_service.reset()
    error, description, expected_state, words = AZURE_400_ANSWERS[case]
    state, message, logged = azure_sign_in_answered(odbc_sandbox, local_service, tmp_path, 400, error, description)
    assert state == expected_state, (state, message)
    if words is not None:
        assert words in message, message
    else:
        assert "UID" not in message and "PWD" not in message, message
    if description:
        assert description in message, message
        assert description in logged
    for secret in (AZURE_PASSWORD, AZURE_SECRET):
        assert not any(trace in logged for trace in traces_of(secret)), "a secret of the refused sign-in is logged"


# A provider that quotes what it was sent (the password as typed, the form body as posted) has the connection's
# secrets masked in the message and in the most verbose log, whatever the status of its answer.
QUOTED_SECRETS = {
    "the password as typed, refused": (400, "invalid_grant", f"password '{AZURE_PASSWORD}' is not the one on record",
                                       "28000", "password '*****' is not the one on record"),
    "the form body, refused": (401, "invalid_client",
                               f"bad client in password={urllib.parse.quote_plus(AZURE_PASSWORD)}&client_secret="
                               f"{urllib.parse.quote(AZURE_SECRET, safe='')}",
                               "28000", "bad client in password=*****&client_secret=*****"),
    "the client secret, failed": (500, "server_error", f"cannot check secret {AZURE_SECRET} now", "HY000",
                                  "cannot check secret ***** now"),
}


@pytest.mark.parametrize("case", QUOTED_SECRETS)
def test_a_provider_quoting_the_connections_secrets_has_them_masked(odbc_sandbox, local_service, azure_login_host,  # noqa: F811
                                                                    tmp_path, case):
    local_service.reset()
    status, error, description, expected_state, shown = QUOTED_SECRETS[case]
    state, message, logged = azure_sign_in_answered(odbc_sandbox, local_service, tmp_path, status, error,
                                                    description)
    assert state == expected_state and shown in message, (state, message)
    assert shown in logged
    for secret in (AZURE_PASSWORD, AZURE_SECRET):
        assert not any(trace in message + logged for trace in traces_of(secret)), (case, secret)


def test_a_refused_oidc_client_secret_names_the_client_keys(odbc_sandbox, local_service, browser):  # noqa: F811
    local_service.reset()
    values = tip_values(local_service, AuthenticationType="BrowserOidcTip", client_id="oidc-client",
                        client_secret="not the secret", listen_port=str(free_port()), IdpResponseTimeout="20",
                        CustomerHubraApplicationQrid=CUSTOMER_APPLICATION,
                        IdpWellKnownConfigurationUrl=f"{local_service.url}/oidc/.well-known/openid-configuration")
    state, message = connect_query(odbc_sandbox, values)
    assert state == "28000" and "Token request failed" in message, (state, message)
    assert "Check client_id and client_secret." in message, message
    assert query_requests(local_service) == []


def test_an_unreadable_sign_in_page_keeps_its_own_failure(odbc_sandbox, local_service):
    """A page without an assertion that asks for no password is no refusal: the provider answered something
    else (here the ADFS provider's end page after a post it would not take)."""
    local_service.reset()
    moved = f"https://127.0.0.1:{local_service.port}/adfs/ls/moved"
    local_service.control("POST", "identity_forms/configure", {"postRedirect": moved})
    values = saml_values(local_service, AuthenticationType="ADFS", UID=IDP_USER, PWD=IDP_PASSWORD,
                         idp_host="127.0.0.1", idp_port=str(local_service.port))
    state, message = connect_query(odbc_sandbox, values)
    assert state == "HY000" and "Assertion not found in HTML response." in message, (state, message)
