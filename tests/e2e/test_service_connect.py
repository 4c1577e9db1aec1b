"""Connecting to the local Lumara service through unixODBC: static keys, the service's endpoint and its CA,
and the work group read with a signed GetWorkGroup."""

import json
import subprocess

import pytest

from conftest import DRIVER_NAME

THIS_FILE = __file__


def connection_string(values: dict) -> str:
    """A DSN-less connection string; values holding ';' or braces are braced."""
    parts = ["DRIVER={" + DRIVER_NAME + "}"]
    for key, value in values.items():
        text = str(value)
        if any(c in text for c in ";{}"):
            text = "{" + text.replace("}", "}}") + "}"
        parts.append(f"{key}={text}")
    return ";".join(parts)


def service_values(local_service, **overrides) -> dict:
    values = {**local_service.connection_values(), "Workgroup": "primary"}
    values.update(overrides)
    return {key: value for key, value in values.items() if value is not None}


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def pyodbc_connect(text):
    """None after a connect and disconnect that succeeded, else the error's (SQLSTATE, message)."""
    import pyodbc

    try:
        connection = pyodbc.connect(text, autocommit=True)
    except pyodbc.Error as error:
        return list(error.args)
    connection.close()
    return None


# ---- tests --------------------------------------------------------------------------------------------------

def work_group_requests(local_service):
    return [entry for entry in local_service.requests() if entry.get("target") == "VelarinLumara.GetWorkGroup"]


def test_static_keys_reach_the_service_with_a_verified_get_work_group(odbc_sandbox, local_service):
    local_service.reset()
    text = connection_string(service_values(local_service))
    assert odbc_sandbox.call(THIS_FILE, "pyodbc_connect", text) is None

    [request] = work_group_requests(local_service)
    assert request["verification"]["ok"] is True
    assert request["verification"]["accessKeyId"] == local_service.access_key
    assert json.loads(request["body"]) == {"WorkGroup": "primary"}
    assert "lib/VelarinLumaraODBC#4.0.0.0" in request["headers"]["user-agent"]


def run_isql(odbc_sandbox, text):
    return subprocess.run(["isql", "-v", "-k", text], input="quit\n", env=odbc_sandbox.environ(),
                          capture_output=True, text=True, timeout=60)


def test_isql_connects_with_the_same_connection_string(odbc_sandbox, local_service):
    connected = run_isql(odbc_sandbox, connection_string(service_values(local_service)))
    assert connected.returncode == 0, connected.stdout + connected.stderr
    assert "Connected!" in connected.stdout

    refused = run_isql(odbc_sandbox, connection_string(service_values(local_service, PWD="not-the-secret")))
    assert refused.returncode != 0
    assert "28000" in refused.stdout + refused.stderr


@pytest.mark.parametrize(
    "overrides, sqlstate, message",
    [
        ({"PWD": "not-the-secret"}, "28000",
         "Failed to retrieve the configuration of workgroup 'primary': permission denied: "
         "The request signature we calculated does not match the signature you provided."),
        ({"Workgroup": "unknown-engine"}, "HY000",
         "Unrecognized engine version 'Lumara engine version 2' reported by workgroup 'unknown-engine'. "
         "Accepted values are 'Lumara engine version 3' and 'DuckDB'."),
        ({"Workgroup": "no-engine"}, "HY000",
         "Unrecognized engine version '' reported by workgroup 'no-engine'."),
        ({"Workgroup": "no-such-group"}, "08001",
         "Failed to retrieve the configuration of workgroup 'no-such-group': "
         "invalid request (workgroup may not exist): WorkGroup no-such-group is not found."),
        ({"EngineVersion": "duckdb"}, "HY000",
         "Unrecognized engine version 'duckdb' configured by the EngineVersion connection parameter."),
        ({"RequestTimeout": "10s"}, "HY000",
         "RequestTimeout must be a whole number from 0 to 2147483647 (milliseconds); got '10s'."),
    ],
)
def test_refused_connects_carry_their_diagnostic(odbc_sandbox, local_service, overrides, sqlstate, message):
    text = connection_string(service_values(local_service, **overrides))
    error = odbc_sandbox.call(THIS_FILE, "pyodbc_connect", text)
    assert error is not None
    assert error[0] == sqlstate
    assert message in error[1]


@pytest.mark.parametrize("work_group", ["no-engine", "unknown-engine"])
def test_engine_version_serves_a_work_group_whose_engine_is_no_profile(odbc_sandbox, local_service, work_group):
    """The EngineVersion setting chooses the engine: what the work group reports is then not read as one, yet
    the work group is still read (its result storage decides the transports)."""
    local_service.reset()
    text = connection_string(service_values(local_service, Workgroup=work_group, EngineVersion="DuckDB"))
    assert odbc_sandbox.call(THIS_FILE, "pyodbc_connect", text) is None
    assert len(work_group_requests(local_service)) == 1


@pytest.mark.parametrize("verify", ["true", "yes", "1", None])
def test_an_untrusted_certificate_fails_unless_verification_is_explicitly_off(odbc_sandbox, local_service, verify):
    text = connection_string(service_values(local_service, TrustedCerts=None, VerifySSL=verify))
    error = odbc_sandbox.call(THIS_FILE, "pyodbc_connect", text)
    assert error is not None
    assert error[0] == "08001"
    assert "network failure" in error[1]


def test_verification_off_on_an_explicit_false_value(odbc_sandbox, local_service):
    text = connection_string(service_values(local_service, TrustedCerts=None, VerifySSL="false"))
    assert odbc_sandbox.call(THIS_FILE, "pyodbc_connect", text) is None
