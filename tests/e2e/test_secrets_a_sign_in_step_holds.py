"""What a sign-in step obtains or sends on its way (Okta's state and session tokens, a source profile's session
token, the SAML assertion a sign-in program printed, a kept refresh token, the one-time passcode the user typed)
is masked wherever a refusal quotes it: in the message and in every line of the most verbose log, the SDK's own
logger on or off, as typed and percent-encoded, and wrapped, cut short or in the rarer forms."""

import json
import urllib.parse

import pytest

import test_default_chain
from test_default_chain import ChainSetUp
from test_identity_provider_flows import (CUSTOMER_APPLICATION, browser, connect_query, free_port,  # noqa: F401
                                          logged_text, okta_values, saml_response_text, saml_values, tip_values)
from test_identity_provider_flows import PASSCODE_TERMINAL
from test_secrets_in_every_line import MORE_FORMS, in_more_forms, telling_pieces
from test_service_connect import connection_string
from test_sign_in import ROLE, sign_in_values

STATE_TOKEN = "okta-state-token/review+9"
SESSION_TOKEN = "okta-session-token/review+9"
SOURCE_KEYS = ("AKIDSOURCEPROFILE", "src-secret/+9=review", "src-session-token/+9=review")
PASSCODE = "739251"
# A time stamp that holds the passcode's digits inside a longer run: no passcode, shown as it is.
TIME_STAMP = f"2026-12-29T17:24:01.{PASSCODE}4Z"


def forms_of(secret: str) -> list:
    return [secret, urllib.parse.quote(secret, safe=""), urllib.parse.quote_plus(secret)]


def typed_and_percent_encoded(secret: str) -> str:
    return f"{secret} ({urllib.parse.quote(secret, safe='')})"


def logged_connect(odbc_sandbox, tmp_path, sdk_logger, connect):
    """The connect's error, with everything the driver's log at its most verbose level kept."""
    folder = tmp_path / "driver-log"
    folder.mkdir()
    odbc_sandbox.set_driver_values(LogLevel="6", LogPath=str(folder), UseZuroLogger=sdk_logger)
    error = connect()
    return error, logged_text(folder)


def okta_verify_quoting_the_state_token(odbc_sandbox, local_service, tmp_path, quote=typed_and_percent_encoded):
    """An Okta sign-in whose push verification is refused with a summary quoting the state token it was sent,
    as typed and percent-encoded."""
    local_service.control("POST", "identity_okta/configure", {"users": {"push-user": {
        "password": "okta-password", "status": "MFA_REQUIRED", "factors": ["push"], "stateToken": STATE_TOKEN}}})
    said = f"Invalid state token {quote(STATE_TOKEN)}"
    local_service.add_faults({"module": "identity_okta", "path": "/api/v1/authn/factors/", "status": 403,
                              "times": 0, "headers": {"content-type": "application/json"},
                              "body": json.dumps({"errorCode": "E0000011", "errorSummary": said,
                                                  "error_description": said})})
    error = connect_query(odbc_sandbox, okta_values(local_service, "push-user", okta_mfa_type="OktaVerifyWithPush"))
    local_service.control("DELETE", "faults")
    return error, STATE_TOKEN


def okta_application_page_quoting_the_session_token(odbc_sandbox, local_service, tmp_path,
                                                     quote=typed_and_percent_encoded):
    """An Okta sign-in whose application page, opened with the one-time session token, is refused with a summary
    quoting that token, as typed and percent-encoded."""
    local_service.control("POST", "identity_okta/configure", {"users": {"session-user": {
        "password": "okta-password", "status": "SUCCESS", "sessionToken": SESSION_TOKEN}}})
    said = f"The session {quote(SESSION_TOKEN)} has ended"
    local_service.add_faults({"module": "identity_okta", "path": "/home/", "status": 403, "times": 0,
                              "headers": {"content-type": "application/json"},
                              "body": json.dumps({"errorCode": "E0000011", "errorSummary": said,
                                                  "error_description": said})})
    error = connect_query(odbc_sandbox, okta_values(local_service, "session-user"))
    local_service.control("DELETE", "faults")
    return error, SESSION_TOKEN


def profile_role_quoting_the_source_session_token(odbc_sandbox, local_service, tmp_path,
                                                  quote=typed_and_percent_encoded):
    """A Wardix Profile role assumed with a source profile's keys, refused by the token service with a message
    quoting the session token those keys carry, percent-encoded as well."""
    access_key, secret_key, session_token = SOURCE_KEYS
    local_service.register_keys(access_key, secret_key, session_token)
    setup = ChainSetUp(odbc_sandbox.home, local_service)
    setup.credentials(f"[source]\nzuro_access_key_id = {access_key}\nzuro_secret_access_key = {secret_key}\n"
                      f"zuro_session_token = {session_token}\n")
    setup.config(f"[profile worker]\nrole_qrid = {ROLE}\nsource_profile = source\n")
    local_service.control("POST", "token/configure", {"error": {
        "code": "ExpiredToken", "operations": ["AssumeRole"],
        "message": f"The security token {quote(session_token)} has expired"}})
    values = sign_in_values(local_service, AuthenticationType="Wardix Profile", ZuroProfile="worker")
    return odbc_sandbox.call(test_default_chain.THIS_FILE, "connect_with", connection_string(values),
                             setup.variables), session_token


def token_service_quoting_the_saml_assertion(odbc_sandbox, local_service, tmp_path, quote=typed_and_percent_encoded):
    """A sign-in program prints a SAML response; the token service refuses the role assumption quoting the
    assertion it was sent, percent-encoded as well. The connection's settings never held it."""
    response = saml_response_text(local_service)
    program = tmp_path / "saml-tool"
    program.write_text(f"#!/bin/sh\necho '{response}'\n")
    program.chmod(0o700)
    local_service.control("POST", "token/configure", {"error": {
        "code": "InvalidIdentityToken", "operations": ["AssumeRoleWithSAML"],
        "message": f"The assertion {quote(response)} is not trusted"}})
    error = connect_query(odbc_sandbox, saml_values(local_service, AuthenticationType="External Credentials",
                                                    ExecutablePath=str(program)))
    return error, response


def okta_verify_quoting_the_passcode(odbc_sandbox, local_service, tmp_path, quote=typed_and_percent_encoded):
    """An Okta sign-in whose one-time passcode, typed at the terminal, is refused with a summary quoting it; the
    summary's time stamp holds the same six digits inside a longer run, which is no passcode and stays."""
    said = f"Invalid passcode {quote(PASSCODE)} at {TIME_STAMP}"
    local_service.add_faults({"module": "identity_okta", "path": "/api/v1/authn/factors/", "status": 403,
                              "times": 0, "headers": {"content-type": "application/json"},
                              "body": json.dumps({"errorCode": "E0000068", "errorSummary": said,
                                                  "error_description": said})})
    terminal = ("/usr/bin/python3", str(PASSCODE_TERMINAL), PASSCODE)
    error = connect_query(odbc_sandbox, okta_values(local_service, "totp-user", okta_mfa_type="OktaVerifyWithTOTP"),
                          launcher=terminal)
    local_service.control("DELETE", "faults")
    return error, PASSCODE


# Each step's refusal: how to bring it about (giving the error and the secret it quotes), and words the message
# still holds.
QUOTED_STEP_SECRETS = {
    "Okta's state token, quoted by the verify step": (okta_verify_quoting_the_state_token,
                                                       "Invalid state token *****"),
    "Okta's session token, quoted by the application page": (okta_application_page_quoting_the_session_token,
                                                              "The session ***** (*****) has ended"),
    "a source profile's session token, quoted by the token service": (
        profile_role_quoting_the_source_session_token, "The security token *****"),
    "a sign-in program's SAML assertion, quoted by the token service": (
        token_service_quoting_the_saml_assertion, "The assertion ***** (*****) is not trusted"),
    "Okta's one-time passcode, quoted by the verify step": (
        okta_verify_quoting_the_passcode, f"Invalid passcode ***** (*****) at {TIME_STAMP}"),
}


@pytest.mark.parametrize("sdk_logger", ["1", "0"], ids=["with the SDK logger", "without it"])
@pytest.mark.parametrize("case", QUOTED_STEP_SECRETS)
def test_a_secret_a_step_holds_is_masked_where_a_refusal_quotes_it(odbc_sandbox, local_service, tmp_path,
                                                                   sdk_logger, case):
    local_service.reset()
    refused, words = QUOTED_STEP_SECRETS[case]
    (error, secret), logged = logged_connect(odbc_sandbox, tmp_path, sdk_logger,
                                             lambda: refused(odbc_sandbox, local_service, tmp_path))
    assert error is not None and words in error[1], error
    message, logged = error[1].replace(TIME_STAMP, ""), logged.replace(TIME_STAMP, "")
    for form in forms_of(secret):
        assert form not in message, (form, error)
        assert form not in logged, form
    assert "*****" in logged


# The forms a provider quotes a step's secret in besides the encoders' own (wrapped over two lines, cut short,
# base64, encoded twice, HTML5 names, \\xHH, quoted-printable, mojibake, decomposed accents): all at once, in one
# refusal. A passcode counts as a word only, so it is quoted in the forms that keep it one.
@pytest.mark.parametrize("sdk_logger", ["1", "0"], ids=["with the SDK logger", "without it"])
@pytest.mark.parametrize("case", QUOTED_STEP_SECRETS)
def test_a_secret_a_step_holds_is_masked_wrapped_cut_or_in_rarer_forms(odbc_sandbox, local_service, tmp_path,
                                                                        sdk_logger, case):
    local_service.reset()
    refused, _ = QUOTED_STEP_SECRETS[case]
    (error, secret), logged = logged_connect(
        odbc_sandbox, tmp_path, sdk_logger, lambda: refused(odbc_sandbox, local_service, tmp_path, in_more_forms))
    assert error is not None and "*****" in error[1], error
    forms = {name: form for name, form in MORE_FORMS.items() if secret != PASSCODE or form(secret) == secret}
    message, logged = error[1].replace(TIME_STAMP, ""), logged.replace(TIME_STAMP, "")
    for name, form in forms.items():
        for piece in telling_pieces(form(secret)):
            assert piece not in message, (name, piece, error)
            assert piece not in logged, (name, piece)


@pytest.mark.parametrize("sdk_logger", ["1", "0"], ids=["with the SDK logger", "without it"])
def test_a_kept_refresh_token_is_masked_where_its_refusal_quotes_it(odbc_sandbox, local_service, browser,  # noqa: F811
                                                                    tmp_path, sdk_logger):
    """The refresh token a token file kept is sent to the identity provider, which refuses it quoting it; the
    connect signs in through the browser instead, and its log holds the refusal with the token masked."""
    local_service.reset()
    # ID tokens for 100 seconds: a kept one is within the renewal margin, so the next connect refreshes.
    local_service.control("POST", "identity_oidc/configure", {"idTokenSeconds": 100})
    values = tip_values(local_service, AuthenticationType="BrowserOidcTip", client_id="oidc-client",
                        client_secret="oidc client secret", listen_port=str(free_port()), IdpResponseTimeout="20",
                        CustomerHubraApplicationQrid=CUSTOMER_APPLICATION, JwtTipFileCache="1",
                        IdpWellKnownConfigurationUrl=f"{local_service.url}/oidc/.well-known/openid-configuration")
    assert connect_query(odbc_sandbox, values) == [1]
    [token_file] = list(odbc_sandbox.home.rglob("*_oidc_idp*"))
    kept = json.loads(token_file.read_text())
    refresh_token = "kept-refresh-token/+9=review"
    token_file.write_text(json.dumps({**kept, "refresh_token": refresh_token}))
    said = f"The refresh token {refresh_token} ({urllib.parse.quote(refresh_token, safe='')}) was revoked"
    local_service.add_faults({"module": "identity_oidc", "path": "/oidc/token", "status": 400, "times": 1,
                              "headers": {"content-type": "application/json"},
                              "body": json.dumps({"error": "invalid_grant", "error_description": said})})
    result, logged = logged_connect(odbc_sandbox, tmp_path, sdk_logger, lambda: connect_query(odbc_sandbox, values))
    assert result == [1]
    assert "The refresh token ***** (*****) was revoked" in logged
    for form in forms_of(refresh_token):
        assert form not in logged, form
