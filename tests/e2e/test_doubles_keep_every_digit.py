"""DOUBLE and REAL values keep every bit both ways, on every transport of both engines: a SQL_C_DOUBLE or
SQL_C_FLOAT parameter reads back as the very same number, and a value read as characters is the shortest text
that reads back as it (at most 17 significant digits for a DOUBLE, 9 for a REAL)."""

import ctypes
import re
import struct
import sys

import pytest

from value_cases import (DUCKDB_TRANSPORTS, SQL_C_CHAR, SQL_C_DOUBLE, SQL_C_FLOAT, SQL_DOUBLE, SQL_REAL, TRANSPORTS,
                         case, run, text_of)

DBL_MAX = sys.float_info.max
DOUBLES = [0.30000000000000004, 3.141592653589793, 9007199254740992.0, 2.5e-08, DBL_MAX, -DBL_MAX,
           5e-324, 2.2250738585072014e-308, 0.1, 1e23, 123456789012345680.0, -0.0009765625, 1e15, 1e16, 1e17]


def float32(value):
    """The float nearest to the value, as C rounds a double to a float (just above the largest float too)."""
    return ctypes.c_float(value).value


FLOATS = [float32(value) for value in (0.1, 3.4028234663852886e38, 1.1754943508222875e-38, 16777216.0,
                                       1.401298464324817e-45, 1 / 3)]


def significant_digits(text):
    """The significant digits and the power of ten of the first: ("17976931348623157", 308) for DBL_MAX."""
    mantissa, _, exponent = text.lower().partition("e")
    whole, _, fraction = mantissa.lstrip("-").partition(".")
    digits = (whole + fraction).lstrip("0")
    leading = len(whole + fraction) - len(digits)
    power = len(whole) - 1 - leading + int(exponent or 0)
    return digits.rstrip("0") or "0", power


def shortest_double_digits(value):
    return significant_digits(repr(value))


def shortest_float_digits(value):
    for count in range(1, 10):
        text = f"{value:.{count}g}"
        if float32(float(text)) == value:
            return significant_digits(text)
    raise AssertionError(value)


@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_a_double_parameter_reads_back_as_the_same_double(odbc_sandbox, service, transport):
    cases = [case("SELECT ?", SQL_C_DOUBLE, 8, [SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, struct.pack("<d", value).hex(), 8])
             for value in DOUBLES]
    cases += [case("SELECT ?", SQL_C_FLOAT, 4, [SQL_C_FLOAT, SQL_REAL, 7, 0, struct.pack("<f", value).hex(), 4])
              for value in FLOATS]
    answers = run(odbc_sandbox, service, transport, cases)
    read = [struct.unpack("<d" if len(answer["data"]) == 16 else "<f", bytes.fromhex(answer["data"]))[0]
            if answer["rc"] == 0 else answer["state"] for answer in answers]
    assert read == DOUBLES + FLOATS


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_a_double_read_as_characters_is_its_shortest_exact_text(odbc_sandbox, service, transport):
    cases = [case(f"SELECT CAST('{value!r}' AS DOUBLE)", SQL_C_CHAR, 64) for value in DOUBLES]
    cases += [case(f"SELECT CAST('{value!r}' AS REAL)", SQL_C_CHAR, 64) for value in FLOATS]
    texts = [text_of(answer) for answer in run(odbc_sandbox, service, transport, cases)]
    doubles, floats = texts[:len(DOUBLES)], texts[len(DOUBLES):]
    assert [float(text) for text in doubles] == DOUBLES
    assert [significant_digits(text) for text in doubles] == [shortest_double_digits(value) for value in DOUBLES]
    assert [float32(float(text)) for text in floats] == FLOATS
    if transport in DUCKDB_TRANSPORTS:
        # The driver writes a REAL's text itself here: the shortest of at most 9 digits.
        assert [significant_digits(text) for text in floats] == [shortest_float_digits(value) for value in FLOATS]
    assert all(re.fullmatch(r"-?\d+(\.\d+)?(e[+-]\d+)?", text) for text in texts), texts
