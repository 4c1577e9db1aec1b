"""Dates and times as the application gave them, on every transport of both engines. A date, time or timestamp
structure whose fields name no date or time of day (year 0 or before, month 0 or 13, day 0 or 32, 2019-02-29, hour
24, minute 60, second 62) is refused with 22008 naming the parameter and the field, before anything is sent: the
engine would store year 0 as a date before year 1 and hour 24 as the next day without a word. Year 0, which SQL
text can still store, reads back alike on every transport. A time keeps the digits the engine's times hold:
microseconds on DuckDB, milliseconds on the Trino-like engine (told with 01S07 when digits are cut)."""

import struct

import pytest

from conftest import DRIVER_MESSAGE_PREFIX
from value_cases import DUCKDB_TRANSPORTS, TRANSPORTS, TRINO_TRANSPORTS, case, run, text_of, transport_string

THIS_FILE = __file__

SQL_C_CHAR = 1
SQL_C_TYPE_DATE = 91
SQL_C_TYPE_TIME = 92
SQL_C_TYPE_TIMESTAMP = 93
SQL_TYPE_DATE = 91
SQL_TYPE_TIME = 92
SQL_TYPE_TIMESTAMP = 93
SQL_VARCHAR = 12


@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def bound_answers(connection_string, sql, bindings):
    """[return code, SQLSTATE, message, the first cell as text (None when the run failed)] of `sql` run with each
    binding (C type, SQL type, column size, decimal digits, value hex) of its one parameter."""
    from odbc_ctypes import Odbc
    from test_values_are_stored_as_the_application_gave_them import _execute
    odbc = Odbc()
    with odbc.connected(connection_string) as dbc:
        return [_execute(odbc, dbc, sql, [(c_type, sql_type, size, digits, bytes.fromhex(value))], read=True)
                for c_type, sql_type, size, digits, value in bindings]


# ---- tests ----------------------------------------------------------------------------------------------------

def timestamp(year, month, day, hour=0, minute=0, second=0, fraction=0):
    return struct.pack("<hHHHHHI", year, month, day, hour, minute, second, fraction).hex()


# (binding, the field and the rule the refusal names)
NOT_MOMENTS = [
    ((SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9, timestamp(0, 1, 1)), "year 0; the years of a date start at 1"),
    ((SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9, timestamp(-1, 1, 1)), "year -1; the years of a date start at 1"),
    ((SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9, timestamp(2020, 0, 1)), "month 0; months are 1 to 12"),
    ((SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9, timestamp(2020, 13, 1)), "month 13; months are 1 to 12"),
    ((SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9, timestamp(2020, 1, 0)), "day 0; 2020-01 has 31 days"),
    ((SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9, timestamp(2020, 1, 32)), "day 32; 2020-01 has 31 days"),
    ((SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9, timestamp(2019, 2, 29)), "day 29; 2019-02 has 28 days"),
    ((SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9, timestamp(2020, 1, 1, 24)), "hour 24; hours are 0 to 23"),
    ((SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9, timestamp(2020, 1, 1, 0, 60)), "minute 60; minutes are 0 to 59"),
    ((SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9, timestamp(2020, 1, 1, 0, 0, 62)),
     "second 62; seconds are 0 to 59"),
    # Sent as text, as a date or as a time, the structure is no moment either.
    ((SQL_C_TYPE_TIMESTAMP, SQL_VARCHAR, 64, 0, timestamp(2020, 1, 1, 24)), "hour 24; hours are 0 to 23"),
    ((SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE, 10, 0, timestamp(0, 1, 1)), "year 0; the years of a date start at 1"),
    ((SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, struct.pack("<hHH", 0, 1, 1).hex()),
     "year 0; the years of a date start at 1"),
    ((SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, struct.pack("<hHH", 2019, 2, 29).hex()), "day 29; 2019-02 has 28 days"),
    ((SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 0, struct.pack("<HHH", 24, 0, 0).hex()), "hour 24; hours are 0 to 23"),
    ((SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 0, struct.pack("<HHH", 12, 0, 62).hex()), "second 62; seconds are 0 to 59"),
]


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_a_structure_that_names_no_date_or_time_is_refused_before_anything_is_sent(odbc_sandbox, service,
                                                                                    transport):
    before = len(service.requests())
    answers = odbc_sandbox.call(THIS_FILE, "bound_answers", transport_string(service, transport), "SELECT ? AS v",
                                [binding for binding, _ in NOT_MOMENTS])
    expected = [[-1, "22008", f"{DRIVER_MESSAGE_PREFIX}Datetime field overflow. Parameter 1 has {rule}.", None]
                for _, rule in NOT_MOMENTS]
    assert answers == expected
    started = [entry for entry in service.requests()[before:]
               if (entry.get("target") or "").endswith("StartQueryExecution")]
    assert started == []


# Year 0 (1 BC), which SQL text still stores, read as a structure and as text: the same on every transport of
# an engine. (Years before it the engine writes in its BC form, which no transport reads into a structure.)
YEAR_ZERO = ["SELECT TIMESTAMP '0000-01-01 00:00:00' AS t", "SELECT DATE '0000-03-01' AS d"]


def year_zero_reads(odbc_sandbox, service, transport):
    cases = [case(sql, c_type, length) for sql in YEAR_ZERO
             for c_type, length in [(SQL_C_CHAR, 64), (SQL_C_TYPE_TIMESTAMP, 16), (SQL_C_TYPE_DATE, 6)]]
    answers = run(odbc_sandbox, service, transport, cases)
    read = []
    for asked, answer in zip(cases, answers):
        if asked["c_type"] == SQL_C_CHAR:
            read.append(text_of(answer))
        elif answer["stage"] != "read" or answer["rc"] != 0:
            read.append(answer["state"])
        else:
            layout = "<hHHHHHI" if asked["c_type"] == SQL_C_TYPE_TIMESTAMP else "<hHH"
            read.append(list(struct.unpack(layout, bytes.fromhex(answer["data"])[:struct.calcsize(layout)])))
    return read


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_year_zero_reads_back_alike_on_every_transport(odbc_sandbox, service, transport):
    digits = ".000" if transport in TRINO_TRANSPORTS else ".000000"
    assert year_zero_reads(odbc_sandbox, service, transport) == [
        f"0000-01-01 00:00:00{digits}", [0, 1, 1, 0, 0, 0, 0], [0, 1, 1],
        "0000-03-01", [0, 3, 1, 0, 0, 0, 0], [0, 3, 1],
    ]


def fraction_message(digits):
    return (DRIVER_MESSAGE_PREFIX + "Fractional data truncated while performing conversion. Parameter 1 is sent "
            f"with {digits} fractional digits of its seconds, all the engine's literal holds.")


@pytest.mark.parametrize("transport", DUCKDB_TRANSPORTS + ["trino/paged"])
def test_a_time_keeps_the_digits_the_engines_times_hold(odbc_sandbox, service, transport):
    times = ["03:04:05.123456", "03:04:05.123", "03:04:05"]
    answers = odbc_sandbox.call(THIS_FILE, "bound_answers", transport_string(service, transport),
                                "SELECT CAST(? AS VARCHAR) AS t",
                                [(SQL_C_CHAR, SQL_TYPE_TIME, 15, 6, text.encode().hex()) for text in times])
    if transport in DUCKDB_TRANSPORTS:
        assert answers == [[0, "", "", text] for text in times]
    else:
        assert answers == [[1, "01S07", fraction_message(3), "03:04:05.123"], [0, "", "", "03:04:05.123"],
                           [0, "", "", "03:04:05"]]
