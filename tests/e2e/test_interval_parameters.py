"""Interval parameters reach the engine as intervals on every transport of both engines: a year-month or
day-to-second structure, or its ODBC text, bound for an interval column is the interval it holds; an interval
pairing the driver cannot send is refused when it is bound, not after the statement ran."""

import struct

import pytest

from value_cases import SQL_C_CHAR, TRANSPORTS, case, run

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


def parameter(c_type, sql_type, data, precision=0):
    return [c_type, sql_type, 0, precision, data, None]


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
]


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
    cases = [case("SELECT CAST(TIMESTAMP '2024-01-01 00:00:00' + ? AS VARCHAR)", SQL_C_CHAR, 64, parameter(c_type, sql_type, data, 6))
             for c_type, sql_type, data, _ in CASES]
    answers = [outcome(answer) for answer in run(odbc_sandbox, service, transport, cases)]
    assert answers == [expected for _, _, _, expected in CASES]
