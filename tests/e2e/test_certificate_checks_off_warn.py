"""Certificate checks turned off are never silent, and the reference of the keys says which values turn them
off: the services' checks (VerifySSL) and the identity provider's (SSL_Insecure) each draw a 01000 warning
at connect, and VerifySSL turns off for exactly the values the reference names."""

import re

import pytest
from conftest import REPO_ROOT
from test_connect_failure_reasons import connect_records
from test_service_connect import connection_string

THIS_FILE = __file__


def connect_records_of_each(connection_strings):
    """connect_records of each string in turn, in one child interpreter rather than one each: the driver reads
    a connection's keys at its connect."""
    return [connect_records(text) for text in connection_strings]


def warnings_at_connect(odbc_sandbox, values) -> list:
    result = odbc_sandbox.call(THIS_FILE, "connect_records", connection_string(values))
    return warnings_of(result)


def warnings_of(result) -> list:
    assert result["rc"] == 1, result
    return [message for state, message in result["records"] if state == "01000"]


__all__ = ["connect_records"]  # run in the sandbox's child interpreter from this file


@pytest.mark.parametrize("key, value", [("SSL_Insecure", "1"), ("VerifySSL", "0")])
def test_checks_turned_off_warn_at_connect(odbc_sandbox, local_service, key, value):
    values = local_service.connection_values()
    if key == "VerifySSL":
        values.pop("TrustedCerts")
    warnings = warnings_at_connect(odbc_sandbox, {**values, key: value})
    assert any(key in message and "not verified" in message for message in warnings), warnings


def verify_ssl_values_in_the_reference() -> tuple:
    """The values the reference of the keys names as turning VerifySSL's checks off, and as keeping them on."""
    row = next(line for line in (REPO_ROOT / "docs" / "connection-keys.md").read_text().splitlines()
               if line.startswith("| `VerifySSL` |"))
    accepted = row.split(" | ")[3]
    assert "turn the checks off" in accepted and "keeps them on" in accepted, accepted
    off, on = accepted.split("turn the checks off", 1)
    return re.findall(r"`([^`]+)`", off), re.findall(r"`([^`]+)`", on)


def test_verify_ssl_turns_off_for_exactly_the_values_the_reference_names(odbc_sandbox, local_service):
    off, on = verify_ssl_values_in_the_reference()
    assert off and on
    untrusted = {key: value for key, value in local_service.connection_values().items() if key != "TrustedCerts"}
    turning_off = off + [value.upper() for value in off]
    results = odbc_sandbox.call(THIS_FILE, "connect_records_of_each",
                                [connection_string({**untrusted, "VerifySSL": value}) for value in turning_off + on])
    for value, result in zip(turning_off, results[:len(turning_off)]):
        assert any("VerifySSL" in message for message in warnings_of(result)), (value, result)
    for value, result in zip(on, results[len(turning_off):]):
        assert result["rc"] == -1 and result["records"][0][0] == "08001", (value, result)
