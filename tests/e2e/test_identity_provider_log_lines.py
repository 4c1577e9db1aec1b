"""What the sign-in flows write to the driver's log at its most verbose level: each step of a flow leaves its
tagged line, so that a log read after a failed or slow sign-in shows how far the flow came."""

from test_identity_provider_flows import (AZURE_CLIENT, PASSCODE_TERMINAL, azure_login_host, browser,  # noqa: F401
                                          connect_query, free_port, log_values, logged_text, okta_values,
                                          saml_values)
from test_service_connect import connection_string
from test_sign_in import pyodbc_query, sign_in_values  # noqa: F401  (pyodbc_query runs in the sandboxed child)

THIS_FILE = __file__


def assert_lines_in_order(text: str, *lines: str) -> None:
    position = 0
    for line in lines:
        found = text.find(line, position)
        assert found >= 0, (line, text[position:position + 4000])
        position = found + len(line)


def test_okta_passcode_answer_that_is_not_json_is_logged_before_it_fails(odbc_sandbox, local_service, tmp_path):
    local_service.reset()
    logs = log_values(odbc_sandbox, tmp_path)
    local_service.add_faults({"module": "identity_okta", "path": "/api/v1/authn/factors/", "times": 0,
                              "status": 200, "body": "<html>maintenance</html>"})
    values = okta_values(local_service, "totp-user", okta_mfa_type="OktaVerifyWithTOTP")
    terminal = ("/usr/bin/python3", str(PASSCODE_TERMINAL), "123456")
    error = odbc_sandbox.call(THIS_FILE, "pyodbc_query", connection_string(values), launcher=terminal)
    local_service.control("DELETE", "faults")
    assert error[0] == "HY000" and "Failed to parse JSON file" in error[1], error
    assert_lines_in_order(logged_text(logs), "[OKTA] Initiating passcode-based authentication",
                          "[OKTA] Failed to parse JSON response")


def test_browser_azure_ad_logs_the_generated_saml_response(odbc_sandbox, local_service, browser, azure_login_host,
                                                           tmp_path):
    local_service.reset()
    logs = log_values(odbc_sandbox, tmp_path)
    values = saml_values(local_service, AuthenticationType="BrowserAzureAD", idp_tenant="tenant-1",
                         client_id=AZURE_CLIENT, browser_azure_cache="0", timeout="20")
    assert connect_query(odbc_sandbox, values) == [1]
    assert_lines_in_order(logged_text(logs), "[BROWSER_AZURE] Converting access token to SAML assertion",
                          "[BROWSER_AZURE] SAML assertion generated successfully")


def test_browser_avenor_oidc_logs_each_step_from_the_check_to_the_kept_keys(odbc_sandbox, local_service, browser,
                                                                           tmp_path):
    local_service.reset()
    logs = log_values(odbc_sandbox, tmp_path)
    local_service.control("POST", "portal/configure", {"roles": {"123456789012": ["Analyst"]}})
    values = sign_in_values(local_service, AuthenticationType="BrowserAvenorOIDC", avenor_oidc_region="us-east-1",
                            avenor_oidc_start_url="https://corp.start.example/start",
                            avenor_oidc_account_id="123456789012", avenor_oidc_role_name="Analyst",
                            AvenorOIDCEndpointOverride=local_service.url, AvenorEndpointOverride=local_service.url,
                            listen_port=str(free_port()), IdpResponseTimeout="20", avenor_oidc_cache="1")
    assert connect_query(odbc_sandbox, values) == [1]
    assert_lines_in_order(
        logged_text(logs),
        "[BROWSER_AVENOR_OIDC] Connection parameters validated successfully",
        "[AVENOR_AUTH_CODE] Building authorization URL with PKCE parameters",
        "[AVENOR_AUTH_CODE] Built scopes string: avenor:account:access",
        "[AVENOR_AUTH_CODE] Built encoded URL with 7 parameters",
        "[AVENOR_OIDC_FLOW] Token cached to disk",
        "[BROWSER_AVENOR_OIDC] Successfully obtained ZURO credentials",
        # The query's later calls sign with the keys already held.
        "[BROWSER_AVENOR_OIDC] Using cached ZURO credentials")

