"""The keys a connection signs with are masked wherever the query service's refusal quotes them, whichever
source gave them: the default credentials chain's environment, shared credentials file, credential process,
container agent and instance-metadata document, and the "Instance Profile" sign-in. The service quotes the
session token percent-encoded, JSON-escaped and as XML references (decimal and named), forms a match of the
request's own header values alone does not know; the connect's message and every line of the most verbose log
(the SDK's logger on and off) show none of them. Each connect runs in a child with its own HOME and
variables, as in test_default_chain.py."""

import html
import json
import urllib.parse

import pytest

import test_default_chain
from test_default_chain import ChainSetUp
from test_identity_provider_flows import logged_text
from test_service_connect import connection_string
from test_sign_in import sign_in_values

ACCESS_KEY = "AKIDHELDBYSOURCE"
SECRET_KEY = "held-source-secret/+9"
# Every sign the encoders write differently: '/', '+', '=', '&', an apostrophe and '<'.
SESSION_TOKEN = "held/sess+tok=en&'<9z"


def json_escaped(text: str) -> str:
    """As JSON encoders that escape the HTML-significant signs and the slash write a string's content."""
    return "".join("\\/" if c == "/" else f"\\u{ord(c):04x}" if c in "&'<>+=" else c for c in text)


# The forms the query service quotes the token in.
FORMS = {
    "percent-encoded": lambda s: urllib.parse.quote(s, safe=""),
    "JSON-escaped": json_escaped,
    "XML decimal references": lambda s: "".join(c if c.isalnum() else f"&#{ord(c)};" for c in s),
    "XML named references": lambda s: html.escape(s, quote=False).replace("'", "&apos;"),
}


def keys_document(token_name: str) -> dict:
    return {"Code": "Success", "AccessKeyId": ACCESS_KEY, "SecretAccessKey": SECRET_KEY, token_name: SESSION_TOKEN,
            "Expiration": "2099-01-01T00:00:00Z"}


# ---- where the keys come from: each prepares the set-up and gives the connection string ----------------------

def environment(setup, local_service, tmp_path):
    setup.environment_keys(ACCESS_KEY, SECRET_KEY)
    setup.variables["ZURO_SESSION_TOKEN"] = SESSION_TOKEN
    return test_default_chain.connection_string(local_service)


def shared_credentials_file(setup, local_service, tmp_path):
    setup.credentials(f"[default]\nzuro_access_key_id = {ACCESS_KEY}\nzuro_secret_access_key = {SECRET_KEY}\n"
                      f"zuro_session_token = {SESSION_TOKEN}\n")
    return test_default_chain.connection_string(local_service)


def credential_process(setup, local_service, tmp_path):
    document = tmp_path / "keys.json"
    document.write_text(json.dumps({"Version": 1, **keys_document("SessionToken")}))
    program = tmp_path / "print-keys"
    program.write_text(f"#!/bin/sh\nexec cat {document}\n")
    program.chmod(0o700)
    setup.config(f"[default]\ncredential_process = {program}\n")
    return test_default_chain.connection_string(local_service)


def container_agent(setup, local_service, tmp_path):
    local_service.control("POST", "container_credentials/configure", {"document": keys_document("Token")})
    setup.container()
    return test_default_chain.connection_string(local_service)


def instance_metadata(setup, local_service, tmp_path):
    local_service.control("POST", "instance_metadata/configure", {"document": keys_document("Token")})
    setup.instance_metadata()
    return test_default_chain.connection_string(local_service)


def instance_profile(setup, local_service, tmp_path):
    instance_metadata(setup, local_service, tmp_path)
    return connection_string(sign_in_values(local_service, AuthenticationType="Instance Profile"))


KEY_SOURCES = {
    "the default chain's environment": environment,
    "the default chain's shared credentials file": shared_credentials_file,
    "the default chain's credential process": credential_process,
    "the default chain's container agent": container_agent,
    "the default chain's instance metadata": instance_metadata,
    "Instance Profile": instance_profile,
}


@pytest.mark.parametrize("sdk_logger", ["1", "0"], ids=["with the SDK logger", "without it"])
@pytest.mark.parametrize("source", KEY_SOURCES)
def test_a_refusal_quoting_the_session_token_shows_it_in_no_form(odbc_sandbox, local_service, tmp_path, sdk_logger,
                                                                 source):
    local_service.reset()
    local_service.register_keys(ACCESS_KEY, SECRET_KEY, SESSION_TOKEN)
    setup = ChainSetUp(odbc_sandbox.home, local_service)
    text = KEY_SOURCES[source](setup, local_service, tmp_path)
    quoted = " | ".join(form(SESSION_TOKEN) for form in FORMS.values())
    local_service.add_faults({"target": "VelarinLumara.GetWorkGroup", "status": 400, "times": 0,
                              "headers": {"content-type": "application/x-vlr-json-1.1"},
                              "body": json.dumps({"__type": "AccessDeniedException",
                                                  "message": f"The security token [{quoted}] is not valid"})})
    logs = tmp_path / "driver-log"
    logs.mkdir()
    odbc_sandbox.set_driver_values(LogLevel="6", LogPath=str(logs), UseZuroLogger=sdk_logger)

    error = odbc_sandbox.call(test_default_chain.THIS_FILE, "connect_with", text, setup.variables)
    local_service.control("DELETE", "faults")
    logged = logged_text(logs)

    # The refusal reached the application and the log, its quotes masked.
    assert error is not None and error[0] in ("28000", "HY000"), error
    assert "The security token [***** | ***** | ***** | *****] is not valid" in error[1], error
    assert "The security token [*****" in logged
    for name, form in FORMS.items():
        spelt = form(SESSION_TOKEN)
        assert spelt not in error[1], (name, error)
        assert spelt not in logged, (name, [line for line in logged.splitlines() if spelt in line][:3])

