"""A parameter reaches the engine as the value the application bound, on every transport of both engines: the
driver sends binary and decimal values as the engine's own literals, and the local service reads each
literal as the engine it stands for reads it (a Trino-like X'...' is bytes, not the text 'x...'; a
DECIMAL '...' keeps every digit, not DuckDB's DECIMAL(18,3) of the same words). A value that is not what its
C type says (a bit of 2, narrow text that is not UTF-8) is refused before anything is sent, where it was
sent as another value. A decimal keeps every digit the application gave, whatever scale its binding declares
(a binding that names no scale declares 0): the column's own type keeps or rounds them, as it would the same
digits in SQL text."""

import json
import struct
import uuid

import pytest

from value_cases import (SQL_C_BINARY, SQL_C_CHAR, SQL_C_DOUBLE, SQL_C_NUMERIC, SQL_VARBINARY, SQL_VARCHAR, TRANSPORTS,
                         bytes_of, case, run, text_of, transport_string)

THIS_FILE = __file__

SQL_DECIMAL = 3
SQL_NUMERIC = 2
SQL_C_BIT = -7
SQL_BIT = -7
SQL_INTEGER = 4
KIBIBYTE = bytes(range(256)) * 4


def parameter(c_type, sql_type, size, digits, data):
    return [c_type, sql_type, size, digits, data.hex(), None]


# (query, C type read, buffer length, parameter, what reads back)
CASES = [
    ("SELECT octet_length(?)", SQL_C_CHAR, 16, parameter(SQL_C_BINARY, SQL_VARBINARY, 1024, 0, KIBIBYTE), "1024"),
    ("SELECT ?", SQL_C_BINARY, 2048, parameter(SQL_C_BINARY, SQL_VARBINARY, 1024, 0, KIBIBYTE), KIBIBYTE),
    ("SELECT CAST(? AS VARCHAR)", SQL_C_CHAR, 64, parameter(SQL_C_CHAR, SQL_DECIMAL, 9, 6, b"123.456789"),
     "123.456789"),
    ("SELECT CAST(? AS VARCHAR)", SQL_C_CHAR, 64, parameter(SQL_C_CHAR, SQL_DECIMAL, 38, 2, b"-12345678901234567890.25"),
     "-12345678901234567890.25"),
]


@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_a_parameter_is_the_value_it_was_bound_as(odbc_sandbox, service, transport):
    answers = run(odbc_sandbox, service, transport,
                  [case(sql, c_type, length, param) for sql, c_type, length, param, _ in CASES])
    read = [bytes_of(answer) if c_type == SQL_C_BINARY else text_of(answer)
            for (_, c_type, _, _, _), answer in zip(CASES, answers)]
    assert read == [expected for *_, expected in CASES]


EMOJI = "\U0001F600"
# (parameter, what "SELECT CAST(? AS VARCHAR)" reads back, or the SQLSTATE of the refused execution)
CLAIMED_VALUES = [
    (parameter(SQL_C_BIT, SQL_BIT, 1, 0, b"\x01"), "true"),
    (parameter(SQL_C_BIT, SQL_BIT, 1, 0, b"\x00"), "false"),
    (parameter(SQL_C_BIT, SQL_VARCHAR, 1, 0, b"\x01"), "1"),
    (parameter(SQL_C_BIT, SQL_INTEGER, 1, 0, b"\x00"), "0"),
    (parameter(SQL_C_BIT, SQL_BIT, 1, 0, b"\x02"), "22003"),
    (parameter(SQL_C_BIT, SQL_BIT, 1, 0, b"\xff"), "22003"),
    (parameter(SQL_C_BIT, SQL_VARCHAR, 1, 0, b"\x02"), "22003"),
    (parameter(SQL_C_BIT, SQL_INTEGER, 1, 0, b"\x02"), "22003"),
    (parameter(SQL_C_CHAR, SQL_VARCHAR, 16, 0, f"M\u00fcller {EMOJI}".encode()), f"M\u00fcller {EMOJI}"),
    (parameter(SQL_C_CHAR, SQL_VARCHAR, 16, 0, b"a\xffb"), "22021"),
    (parameter(SQL_C_CHAR, SQL_VARCHAR, 16, 0, b"\xe9t\xe9"), "22021"),
]


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_a_value_that_is_not_what_its_c_type_says_is_refused_before_sending(odbc_sandbox, service, transport):
    before = len(service.requests())
    answers = run(odbc_sandbox, service, transport,
                  [case("SELECT CAST(? AS VARCHAR)", SQL_C_CHAR, 64, param) for param, _ in CLAIMED_VALUES])
    assert [text_of(answer) for answer in answers] == [expected for _, expected in CLAIMED_VALUES]
    sent = [json.loads(entry["body"]).get("ExecutionParameters") for entry in service.requests()[before:]
            if (entry.get("target") or "").endswith("StartQueryExecution")]
    assert len(sent) == len([expected for _, expected in CLAIMED_VALUES if expected not in ("22003", "22021")]), sent


def stored_decimals(connection_string, table, bindings):
    """[return code, SQLSTATE, message] of inserting each binding (C type, SQL type, column size, decimal digits,
    value hex) into a DECIMAL(10,4) column, and the texts the column then holds, in insert order."""
    from odbc_ctypes import Odbc
    from test_values_are_stored_as_the_application_gave_them import _execute, _texts
    odbc = Odbc()
    with odbc.connected(connection_string) as dbc:
        assert _execute(odbc, dbc, f"CREATE TABLE {table} (k INTEGER, v DECIMAL(10,4))")[0] == 0
        try:
            inserts = [_execute(odbc, dbc, f"INSERT INTO {table} VALUES ({key}, ?)",
                                [(c_type, sql_type, size, digits, bytes.fromhex(value))])
                       for key, (c_type, sql_type, size, digits, value) in enumerate(bindings)]
            stored = _texts(odbc, dbc, f"SELECT CAST(v AS VARCHAR) FROM {table} ORDER BY k")
            return {"inserts": inserts, "stored": stored}
        finally:
            _execute(odbc, dbc, f"DROP TABLE {table}")


def numeric(precision, scale, value):
    """SQL_NUMERIC_STRUCT: precision, scale, sign (1 for positive), 16 bytes of little-endian magnitude."""
    return struct.pack("<BbB", precision, scale, 1 if value >= 0 else 0).hex() + abs(value).to_bytes(16, "little").hex()


# Each bound with DecimalDigits 0 (a binding's scale when the application names none) for a DECIMAL(10,4) column:
# (binding, the text the column holds). Cut to the declared scale, 12345.6789 was stored as 12345 and 0.5 as 0.
DECIMALS_WITH_SCALE_ZERO = [
    ((SQL_C_CHAR, SQL_DECIMAL, 10, 0, b"12345.6789".hex()), "12345.6789"),
    ((SQL_C_CHAR, SQL_DECIMAL, 10, 0, b"0.5".hex()), "0.5000"),
    ((SQL_C_CHAR, SQL_NUMERIC, 10, 0, b"-7.25".hex()), "-7.2500"),
    ((SQL_C_CHAR, SQL_DECIMAL, 10, 0, b"1.23456".hex()), "1.2346"),
    ((SQL_C_DOUBLE, SQL_DECIMAL, 10, 0, struct.pack("<d", 0.5).hex()), "0.5000"),
    ((SQL_C_NUMERIC, SQL_DECIMAL, 10, 0, numeric(9, 4, 123456789)), "12345.6789"),
    ((SQL_C_CHAR, SQL_DECIMAL, 10, 0, b"42".hex()), "42.0000"),
]


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_a_decimal_keeps_the_digits_its_binding_declares_no_scale_for(odbc_sandbox, service, transport):
    table = "decimals_as_given_" + uuid.uuid4().hex[:12]
    answer = odbc_sandbox.call(THIS_FILE, "stored_decimals", transport_string(service, transport), table,
                               [binding for binding, _ in DECIMALS_WITH_SCALE_ZERO])
    assert answer["inserts"] == [[0, "", ""]] * len(DECIMALS_WITH_SCALE_ZERO)
    assert answer["stored"] == [stored for _, stored in DECIMALS_WITH_SCALE_ZERO]
