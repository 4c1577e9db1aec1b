"""Interval parameters reach the engine as intervals on every transport of both engines: a year-month or
day-to-second structure, or its ODBC text, bound for an interval column is the interval it holds; an interval
pairing the driver cannot send is refused when it is bound, not after the statement ran. Seconds keep the
fractional digits the engine's literal holds (microseconds on DuckDB, milliseconds on the Trino-like engine), and
digits cut are told with 01S07 naming the parameter, as for a timestamp."""

import struct

import pytest

from conftest import DRIVER_MESSAGE_PREFIX
from value_cases import SQL_C_CHAR, SQL_VARCHAR, TRANSPORTS, TRINO_TRANSPORTS, case, run, transport_string

THIS_FILE = __file__

SQL_IS_YEAR_TO_MONTH = 7
SQL_IS_DAY = 3
SQL_IS_DAY_TO_SECOND = 10
SQL_INTERVAL_DAY = 103
SQL_INTERVAL_HOUR = 104
SQL_INTERVAL_YEAR_TO_MONTH = 107
SQL_INTERVAL_DAY_TO_SECOND = 110


def interval(kind, negative, *fields):
    """SQL_INTERVAL_STRUCT: interval_type, interval_sign, then the union's five 32-bit fields."""
    return struct.pack("<ih2x5I", kind, 1 if negative else 0, *(list(fields) + [0] * 5)[:5]).hex()


def parameter(c_type, sql_type, data, precision=0, size=0):
    return [c_type, sql_type, size, precision, data, None]


# (C type, SQL type, buffer, the text of 2024-01-01 plus the parameter, or [stage, SQLSTATE])
CASES = [
    (SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND, interval(SQL_IS_DAY_TO_SECOND, False, 1, 2, 3, 4, 500000),
     "2024-01-02 02:03:04.5"),
    (SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND, interval(SQL_IS_DAY_TO_SECOND, True, 1, 2, 3, 4, 500000),
     "2023-12-30 21:56:55.5"),
    (SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND, interval(SQL_IS_DAY_TO_SECOND, False, 0, 26, 0, 0, 0),
     "2024-01-02 02:00:00"),
    (SQL_INTERVAL_YEAR_TO_MONTH, SQL_INTERVAL_YEAR_TO_MONTH, interval(SQL_IS_YEAR_TO_MONTH, False, 1, 2),
     "2025-03-01 00:00:00"),
    (SQL_INTERVAL_YEAR_TO_MONTH, SQL_INTERVAL_YEAR_TO_MONTH, interval(SQL_IS_YEAR_TO_MONTH, True, 1, 2),
     "2022-11-01 00:00:00"),
    (SQL_C_CHAR, SQL_INTERVAL_DAY_TO_SECOND, b"1 02:03:04.5".hex(), "2024-01-02 02:03:04.5"),
    (SQL_C_CHAR, SQL_INTERVAL_YEAR_TO_MONTH, b"1-2".hex(), "2025-03-01 00:00:00"),
    (SQL_INTERVAL_DAY, SQL_INTERVAL_DAY_TO_SECOND, interval(SQL_IS_DAY, False, 3), ["bind", "HYC00"]),
    (SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_HOUR, interval(SQL_IS_DAY_TO_SECOND, False, 0, 3), ["bind", "HYC00"]),
    (SQL_INTERVAL_YEAR_TO_MONTH, SQL_INTERVAL_DAY_TO_SECOND, interval(SQL_IS_YEAR_TO_MONTH, False, 1, 2),
     ["bind", "07006"]),
    # A fraction counts microseconds: a million or more is refused, whatever type it is sent as (it was sent
    # as 0 s, 0.5 s and 0.705032 s).
    *[(SQL_INTERVAL_DAY_TO_SECOND, sql_type, interval(SQL_IS_DAY_TO_SECOND, False, 0, 0, 0, 0, fraction),
       ["execute", "22015"])
      for fraction in (1000000, 1500000, 5000000) for sql_type in (SQL_INTERVAL_DAY_TO_SECOND, SQL_VARCHAR)],
    (SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND, interval(SQL_IS_DAY_TO_SECOND, False, 0, 0, 0, 0, 999000),
     "2024-01-01 00:00:00.999"),
]

SQL_C_TYPE_TIMESTAMP = 93
SQL_TYPE_DATE = 91
SQL_TYPE_TIME = 92
SQL_TYPE_TIMESTAMP = 93


def timestamp(fraction):
    return struct.pack("<hHHHHHI", 2024, 1, 1, 0, 0, 0, fraction).hex()


@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


def outcome(answer):
    if answer["stage"] != "read" or answer["rc"] not in (0, 1):
        return [answer["stage"], answer["state"]]
    data = bytes.fromhex(answer["data"])
    return data[:data.index(0)].decode()


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_an_interval_parameter_is_the_interval_it_holds(odbc_sandbox, service, transport):
    cases = [case("SELECT CAST(TIMESTAMP '2024-01-01 00:00:00' + ? AS VARCHAR)", SQL_C_CHAR, 64,
                  parameter(c_type, sql_type, data, 6, 64 if sql_type == SQL_VARCHAR else 0))
             for c_type, sql_type, data, _ in CASES]
    answers = [outcome(answer) for answer in run(odbc_sandbox, service, transport, cases)]
    assert answers == [expected for _, _, _, expected in CASES]


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_a_timestamp_fraction_beyond_a_second_is_refused_whatever_it_is_sent_as(odbc_sandbox, service, transport):
    sql_types = (SQL_TYPE_TIMESTAMP, SQL_VARCHAR, SQL_TYPE_DATE, SQL_TYPE_TIME)
    cases = [case("SELECT CAST(? AS VARCHAR)", SQL_C_CHAR, 64,
                  parameter(SQL_C_TYPE_TIMESTAMP, sql_type, timestamp(fraction), 0, 64 if sql_type == SQL_VARCHAR else 0))
             for sql_type in sql_types for fraction in (999999999, 1000000000)]
    answers = [outcome(answer) for answer in run(odbc_sandbox, service, transport, cases)]
    assert answers[1::2] == [["execute", "22007"]] * len(sql_types)


def interval_answers(connection_string, bindings):
    """[return code, SQLSTATE, message, the text the engine made of 2024-01-01 plus the interval] of each binding
    (C type, SQL type, column size, decimal digits, value hex)."""
    from odbc_ctypes import Odbc
    from test_values_are_stored_as_the_application_gave_them import _execute
    odbc = Odbc()
    with odbc.connected(connection_string) as dbc:
        return [_execute(odbc, dbc, "SELECT CAST(TIMESTAMP '2024-01-01 00:00:00' + ? AS VARCHAR)",
                         [(c_type, sql_type, size, digits, bytes.fromhex(value))], read=True)
                for c_type, sql_type, size, digits, value in bindings]


# 1 day 02:00:03 and a fraction, as a structure and as its text: (binding, fraction the text reads back with).
INTERVAL_FRACTIONS = [
    ((SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND, 0, 6,
      interval(SQL_IS_DAY_TO_SECOND, False, 1, 2, 0, 3, 456789)), ".456789"),
    ((SQL_C_CHAR, SQL_INTERVAL_DAY_TO_SECOND, 0, 6, b"1 02:00:03.456789".hex()), ".456789"),
    ((SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND, 0, 6,
      interval(SQL_IS_DAY_TO_SECOND, False, 1, 2, 0, 3, 456000)), ".456"),
]


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_an_interval_fraction_cut_to_the_engines_digits_is_told(odbc_sandbox, service, transport):
    answers = odbc_sandbox.call(THIS_FILE, "interval_answers", transport_string(service, transport),
                                [binding for binding, _ in INTERVAL_FRACTIONS])
    cut = (DRIVER_MESSAGE_PREFIX + "Fractional data truncated while performing conversion. Parameter 1 is sent "
           "with 3 fractional digits of its seconds, all the engine's literal holds.")
    if transport in TRINO_TRANSPORTS:
        expected = [[1, "01S07", cut, "2024-01-02 02:00:03.456"], [1, "01S07", cut, "2024-01-02 02:00:03.456"],
                    [0, "", "", "2024-01-02 02:00:03.456"]]
    else:
        expected = [[0, "", "", f"2024-01-02 02:00:03{fraction}"] for _, fraction in INTERVAL_FRACTIONS]
    assert answers == expected
