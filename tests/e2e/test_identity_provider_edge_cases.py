"""Sign-in answers at their edges, through pyodbc against the local identity providers: an OpenID Connect
callback of another sign-in, token and discovery answers the driver must refuse, Okta's wait-time floor, a
cache switch that only "1" turns on, and an SMS factor enrolled with and without its phone number."""

import json

import pytest
from test_identity_provider_flows import (CUSTOMER_APPLICATION, PASSCODE_TERMINAL, assert_chain_held,  # noqa: F401
                                          browser, connect_query, free_port, identity_requests, okta_values,
                                          tip_values)
from test_sign_in import pyodbc_query, query_requests  # noqa: F401  (pyodbc_query runs in the sandboxed child)

THIS_FILE = __file__
DISCOVERY = "/oidc/.well-known/openid-configuration"
TOKEN = "/oidc/token"


def oidc_values(local_service, **values) -> dict:
    return tip_values(local_service, AuthenticationType="BrowserOidcTip", client_id="oidc-client",
                      client_secret="oidc client secret", listen_port=str(free_port()), IdpResponseTimeout="8",
                      CustomerHubraApplicationQrid=CUSTOMER_APPLICATION,
                      IdpWellKnownConfigurationUrl=local_service.url + DISCOVERY, **values)


def oidc_paths(local_service) -> list:
    return [entry["path"] for entry in identity_requests(local_service, "identity_oidc")]


# ---- OpenID Connect authorization code ---------------------------------------------------------------------

def test_a_callback_with_another_sign_ins_state_gives_no_code(odbc_sandbox, local_service, browser):
    local_service.reset()
    local_service.control("POST", "identity_oidc/configure", {"state": "forged"})
    error = connect_query(odbc_sandbox, oidc_values(local_service))
    assert error[0] == "HY000", error
    assert "Authorization failed: No authorization code received from IdP" in error[1], error
    # The code of the forged callback is never redeemed.
    assert TOKEN not in oidc_paths(local_service) and query_requests(local_service) == []


@pytest.mark.parametrize("status", [201, 400])
def test_a_token_answer_other_than_200_fails_even_when_it_holds_a_token(odbc_sandbox, local_service, browser,
                                                                        status):
    local_service.reset()
    local_service.add_faults({"module": "identity_oidc", "path": TOKEN, "times": 0, "status": status,
                              "headers": {"content-type": "application/json"},
                              "body": json.dumps({"id_token": "e30.e30.c2ln", "refresh_token": "r"})})
    error = connect_query(odbc_sandbox, oidc_values(local_service))
    local_service.control("DELETE", "faults")
    assert error[0] == "HY000" and "Token request failed" in error[1], error
    assert query_requests(local_service) == []


@pytest.mark.parametrize("document,message", [
    ({"authorization_endpoint": "https://127.0.0.1:1/oidc/authorize", "token_endpoint": None},
     "Missing required endpoints in IdP configuration"),
    ({"token_endpoint": "https://127.0.0.1:1/oidc/token"}, "Missing required endpoints in IdP configuration"),
    ({"authorization_endpoint": "https://127.0.0.1:1/oidc/authorize", "token_endpoint": "http://127.0.0.1:1/token"},
     "Invalid token endpoint in IdP configuration"),
    ({"authorization_endpoint": "http://127.0.0.1:1/authorize", "token_endpoint": "https://127.0.0.1:1/oidc/token"},
     "Invalid authorization endpoint in IdP configuration"),
])
def test_a_discovery_document_without_usable_endpoints_is_refused(odbc_sandbox, local_service, browser, document,
                                                                  message):
    local_service.reset()
    local_service.add_faults({"module": "identity_oidc", "path": DISCOVERY, "times": 0, "status": 200,
                              "headers": {"content-type": "application/json"}, "body": json.dumps(document)})
    error = connect_query(odbc_sandbox, oidc_values(local_service))
    local_service.control("DELETE", "faults")
    assert error[0] == "HY000" and message in error[1], error
    # Nothing was opened or redeemed, and nothing of the document was kept for the next connection.
    assert not {"/oidc/authorize", TOKEN} & set(oidc_paths(local_service))
    assert not list(odbc_sandbox.home.rglob("*_oidc_config*"))


# ---- Okta ---------------------------------------------------------------------------------------------------

@pytest.mark.parametrize("wait,refusal", [("9", "Okta Wait Time can not be less than 10 seconds"),
                                          ("0", "Okta Wait Time can not be less than 10 seconds"),
                                          ("10", None), ("", None)])
def test_okta_wait_time_has_a_floor_of_ten_seconds(odbc_sandbox, local_service, wait, refusal):
    local_service.reset()
    answer = connect_query(odbc_sandbox, okta_values(local_service, "okta-user", okta_mfa_wait_time=wait))
    if refusal is None:
        assert answer == [1]
    else:
        assert answer[0] == "HY000" and refusal in answer[1], answer
        # Refused while the connection is set up: Okta hears nothing.
        assert identity_requests(local_service, "identity_okta") == []


def test_okta_cache_switch_takes_only_1(odbc_sandbox, local_service):
    local_service.reset()
    values = okta_values(local_service, "okta-user", okta_cache="true")
    assert connect_query(odbc_sandbox, values) == [1]
    assert not list(odbc_sandbox.home.rglob("*_odbc_okta*"))

    # A file written by a connection with the switch on is not read by one with "true": Okta signs in again.
    assert connect_query(odbc_sandbox, {**values, "okta_cache": "1"}) == [1]
    assert list(odbc_sandbox.home.rglob("*_odbc_okta*"))
    before = len(identity_requests(local_service, "identity_okta"))
    assert connect_query(odbc_sandbox, values) == [1]
    assert len(identity_requests(local_service, "identity_okta")) > before


def test_okta_sms_enrolment_needs_the_phone_number_and_sends_it_as_written(odbc_sandbox, local_service):
    local_service.reset()
    values = okta_values(local_service, "enrol-user", okta_mfa_type="SmsAuthentication")
    error = connect_query(odbc_sandbox, values)
    assert error[0] == "HY000" and "The phone number is not specified" in error[1], error
    # Refused before the factors endpoint, at each sign-in the application tries.
    assert {entry["path"] for entry in identity_requests(local_service, "identity_okta")} == {"/api/v1/authn"}

    # A number holding a quotation mark still gives a JSON object; no QR page opens for SMS before the code.
    local_service.reset()
    phone = '+1 555 "0100"'
    terminal = ("/usr/bin/python3", str(PASSCODE_TERMINAL), "123456")
    answer = connect_query(odbc_sandbox, {**values, "okta_mfa_phone_number": phone}, launcher=terminal)
    assert answer == [1], answer
    assert_chain_held(local_service)
    requests = identity_requests(local_service, "identity_okta")
    [enrolment] = [json.loads(entry["body"]) for entry in requests if entry["path"] == "/api/v1/authn/factors"]
    assert (enrolment["factorType"], enrolment["provider"], enrolment["profile"]) == (
        "sms", "OKTA", {"phoneNumber": phone})
    assert not any(entry.get("qrOpened") for entry in requests)
