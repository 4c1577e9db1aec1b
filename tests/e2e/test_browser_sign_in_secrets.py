"""What the browser sign-ins leave in the driver's most verbose log: the browser hands the driver's callback
server a SAML response or an authorization code, and neither may reach the log, nor any token the code is
redeemed for (the callback's request is logged by its path and size only)."""

import json

import pytest
from test_identity_provider_flows import (AZURE_CLIENT, CUSTOMER_APPLICATION, SECRET_MEMBER, assert_chain_held,
                                          azure_login_host, browser, connect_query, free_port, identity_requests,
                                          log_values, logged_text, saml_values, secrets_on_the_wire, tip_values,
                                          traces_of)
from test_sign_in import sign_in_values

__all__ = ["azure_login_host", "browser"]  # fixtures of the flows' tests, used here


def browser_saml(local_service):
    port = free_port()
    acs = f"http%3A%2F%2Flocalhost%3A{port}%2Flumara"
    return saml_values(local_service, AuthenticationType="BrowserSAML", listen_port=str(port), timeout="20",
                       login_url=f"{local_service.url}/saml/login?acs={acs}")


def browser_azure_ad(local_service):
    return saml_values(local_service, AuthenticationType="BrowserAzureAD", idp_tenant="tenant-1",
                       client_id=AZURE_CLIENT, browser_azure_cache="0", timeout="20")


def browser_oidc_tip(local_service):
    return tip_values(local_service, AuthenticationType="BrowserOidcTip", client_id="oidc-client",
                      client_secret="oidc client secret", listen_port=str(free_port()), IdpResponseTimeout="20",
                      CustomerHubraApplicationQrid=CUSTOMER_APPLICATION,
                      IdpWellKnownConfigurationUrl=f"{local_service.url}/oidc/.well-known/openid-configuration")


def browser_avenor_oidc(local_service):
    local_service.control("POST", "portal/configure", {"roles": {"123456789012": ["Analyst"]}})
    return sign_in_values(local_service, AuthenticationType="BrowserAvenorOIDC", avenor_oidc_region="us-east-1",
                          avenor_oidc_start_url="https://corp.start.example/start",
                          avenor_oidc_account_id="123456789012", avenor_oidc_role_name="Analyst",
                          AvenorOIDCEndpointOverride=local_service.url, AvenorEndpointOverride=local_service.url,
                          listen_port=str(free_port()), IdpResponseTimeout="20", avenor_oidc_cache="0")


def handed_to_the_callback_and_redeemed(local_service) -> set:
    """Authorization codes as the identity providers got them back, the client secrets and refresh tokens
    sent with them, and the portal's access tokens."""
    found = set()
    for module in ("identity_oidc", "identity_azure"):
        for entry in identity_requests(local_service, module):
            form = entry.get("form") or {}
            found.update(form.get(key) for key in ("code", "client_secret", "refresh_token", "code_verifier"))
    for entry in local_service.control("GET", "portal_oidc/requests"):
        body = json.loads(entry["body"]) if entry.get("body") else {}
        found.update(body.get(key) for key in ("code", "clientSecret", "refreshToken", "codeVerifier"))
    found.update(entry.get("token") for entry in local_service.control("GET", "portal/requests"))
    return {secret for secret in found if secret}


@pytest.mark.parametrize("flow", [browser_saml, browser_azure_ad, browser_oidc_tip, browser_avenor_oidc],
                         ids=lambda flow: flow.__name__)
def test_no_callback_value_reaches_the_most_verbose_log(odbc_sandbox, local_service, browser, azure_login_host,
                                                        tmp_path, flow):
    local_service.reset()
    folder = log_values(odbc_sandbox, tmp_path)
    values = flow(local_service)
    assert connect_query(odbc_sandbox, values) == [1]
    assert_chain_held(local_service)
    text = logged_text(folder)
    # The callback was logged, by its path.
    assert "/lumara" in text or "/oauth/callback" in text, "the callback request was not logged at all"
    callback_values = handed_to_the_callback_and_redeemed(local_service)
    assert callback_values or flow is browser_saml
    secrets = callback_values | secrets_on_the_wire(local_service)
    assert secrets
    for secret in secrets:
        for trace in traces_of(secret):
            assert trace not in text, f"{trace[:12]}... of a secret is in the log"
    leaked = SECRET_MEMBER.search(text)
    assert leaked is None, leaked.group(0)[:60]
