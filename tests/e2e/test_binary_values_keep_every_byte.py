"""Binary values keep every byte, on every transport of both engines: a BLOB or VARBINARY cell read as
SQL_C_BINARY, and a SQL_C_BINARY parameter bound to a binary column, give back exactly the bytes that went in,
backslashes, quotes and bytes from 0x80 included. (Bytes bound for a character column are characters: see
test_values_are_stored_as_the_application_gave_them.py.)"""

import json

import pytest

from value_cases import DUCKDB_TRANSPORTS, SQL_C_BINARY, SQL_VARBINARY, TRINO_TRANSPORTS, TRANSPORTS, bytes_of, case, run

EVERY_BYTE = bytes(range(256)) * 4
VALUES = [
    EVERY_BYTE,
    b"\\x41",
    b"\\",
    b"a\\b",
    b"\\\\",
    b"\\x5C",
    b"\\x",
    b"'\"",
    b"A\x00B",
    bytes(range(0x80, 0x100)),
    b"",
]
# Each byte value alone, and after a backslash.
SINGLE_BYTES = [bytes([byte]) for byte in range(256)] + [b"\\" + bytes([byte]) for byte in range(256)]


@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


def read_back(odbc_sandbox, service, transport, cases):
    return [bytes_of(answer) for answer in run(odbc_sandbox, service, transport, cases)]


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_a_binary_cell_reads_as_its_bytes(odbc_sandbox, service, transport):
    cases = [case(f"SELECT from_hex('{value.hex()}')", SQL_C_BINARY, 2048) for value in VALUES]
    assert read_back(odbc_sandbox, service, transport, cases) == VALUES


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_every_byte_value_reads_back_alone_and_after_a_backslash(odbc_sandbox, service, transport):
    values = ", ".join(f"({i}, from_hex('{value.hex()}'))" for i, value in enumerate(SINGLE_BYTES))
    rows = case(f"SELECT b FROM (VALUES {values}) t(i, b) ORDER BY i", SQL_C_BINARY, 8, every_row=True)
    answers = run(odbc_sandbox, service, transport, [rows])[0]
    assert [bytes_of(answer) for answer in answers] == SINGLE_BYTES


def binary_parameters(sql_type):
    return [case("SELECT ?", SQL_C_BINARY, 2048, [SQL_C_BINARY, sql_type, max(len(value), 1), 0, value.hex(), None])
            for value in VALUES if value]


@pytest.mark.parametrize("sql_type", [SQL_VARBINARY], ids=["VARBINARY"])
@pytest.mark.parametrize("transport", DUCKDB_TRANSPORTS)
def test_a_binary_parameter_arrives_unchanged(odbc_sandbox, service, transport, sql_type):
    assert read_back(odbc_sandbox, service, transport, binary_parameters(sql_type)) == [value for value in VALUES
                                                                                        if value]


# The Trino-like engine's binary literal (X'...') is not one the local service's DuckDB reads; what it must hold
# is every byte.
@pytest.mark.parametrize("sql_type", [SQL_VARBINARY], ids=["VARBINARY"])
@pytest.mark.parametrize("transport", TRINO_TRANSPORTS)
def test_a_binary_parameter_is_sent_as_its_bytes(odbc_sandbox, service, transport, sql_type):
    before = len(service.requests())
    run(odbc_sandbox, service, transport, binary_parameters(sql_type))
    sent = [json.loads(entry["body"]).get("ExecutionParameters") for entry in service.requests()[before:]
            if (entry.get("target") or "").endswith("StartQueryExecution")]
    assert sent == [[f"X'{value.hex()}'"] for value in VALUES if value]
