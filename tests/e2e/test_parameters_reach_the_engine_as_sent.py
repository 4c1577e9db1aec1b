"""A parameter reaches the engine as the value the application bound, on every transport of both engines: the
driver sends binary and decimal values as the engine's own literals, and the local service reads each
literal as the engine it stands for reads it (a Trino-like X'...' is bytes, not the text 'x...'; a
DECIMAL '...' keeps every digit, not DuckDB's DECIMAL(18,3) of the same words)."""

import pytest

from value_cases import SQL_C_BINARY, SQL_C_CHAR, SQL_VARBINARY, TRANSPORTS, bytes_of, case, run, text_of

SQL_DECIMAL = 3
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
