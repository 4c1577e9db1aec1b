"""Dates and times as the application gave them, on every transport of both engines. A date, time or timestamp
structure whose fields name no date or time of day (year 0 or before, month 0 or 13, day 0 or 32, 2019-02-29, hour
24, minute 60, second 62) is refused with 22008 naming the parameter and the field, before anything is sent: the
engine would store year 0 as a date before year 1 and hour 24 as the next day without a word. So is such a value
given as text or wide text (February 30, hour 24), or as a structure's bytes bound as SQL_C_BINARY, whole or in
pieces; text that is no date at all answers 22018. Year 0, which SQL text can still store, reads back alike on
every transport. A time keeps the digits the engine's times hold: microseconds on DuckDB, milliseconds on the
Trino-like engine (told with 01S07 when digits are cut)."""

import struct

import pytest

from conftest import DRIVER_MESSAGE_PREFIX
from value_cases import DUCKDB_TRANSPORTS, TRANSPORTS, TRINO_TRANSPORTS, case, run, text_of, transport_string

THIS_FILE = __file__

SQL_C_BINARY = -2
SQL_C_CHAR = 1
SQL_C_WCHAR = -8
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


def piecewise_answers(connection_string, sql, bindings):
    """[return code, SQLSTATE, message] of `sql` run with its one parameter sent at execution, in the pieces of
    each binding (C type, SQL type, column size, decimal digits, [piece hex])."""
    import ctypes
    from odbc_ctypes import SQL_HANDLE_STMT, SQL_NTS, Odbc
    odbc = Odbc()
    answers = []
    with odbc.connected(connection_string) as dbc:
        for c_type, sql_type, size, digits, pieces in bindings:
            stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
            try:
                token = ctypes.create_string_buffer(8)
                at_exec = ctypes.c_int64(-2)  # SQL_DATA_AT_EXEC
                assert odbc.lib.SQLBindParameter(stmt, 1, 1, c_type, sql_type, size, digits, token, 0,
                                                 ctypes.byref(at_exec)) == 0
                assert odbc.lib.SQLExecDirect(stmt, sql.encode(), SQL_NTS) == 99
                pointer = ctypes.c_void_p()
                assert odbc.lib.SQLParamData(stmt, ctypes.byref(pointer)) == 99
                for piece in pieces:
                    raw = ctypes.create_string_buffer(bytes.fromhex(piece), len(piece) // 2)
                    assert odbc.lib.SQLPutData(stmt, raw, len(piece) // 2) == 0
                rc = odbc.lib.SQLParamData(stmt, ctypes.byref(pointer))
                _, state, _, message, _ = odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1) if rc != 0 else (0, "", 0, "", 0)
                answers.append([rc, state, message])
            finally:
                odbc.lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
    return answers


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


def date(year, month, day):
    return struct.pack("<hHH", year, month, day).hex()


def time(hour, minute, second):
    return struct.pack("<HHH", hour, minute, second).hex()


def overflow(rule):
    return [-1, "22008", f"{DRIVER_MESSAGE_PREFIX}Datetime field overflow. Parameter 1 has {rule}.", None]


YEAR_ZERO_RULE = "year 0; the years of a date start at 1"
NOT_A_VALUE = [-1, "22018", f"{DRIVER_MESSAGE_PREFIX}Invalid character value for cast specification.", None]
# (binding, answer) of a value that came as text, wide text or a structure's bytes: each names no moment, as the
# structures above do (year 0000 text was stored as 1 BC; bytes were never checked: year -44 stored as 45 BC,
# hour 24 as the next day, a fraction beyond a second cut to its rest), beside values that are moments.
NOT_MOMENTS_BY_ANOTHER_ROAD = [
    ((SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 29, 0, b"0000-01-01 00:00:00".hex()), overflow(YEAR_ZERO_RULE)),
    ((SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, b"0000-01-01".hex()), overflow(YEAR_ZERO_RULE)),
    ((SQL_C_WCHAR, SQL_TYPE_TIMESTAMP, 29, 0, "0000-01-01 00:00:00".encode("utf-16-le").hex()),
     overflow(YEAR_ZERO_RULE)),
    ((SQL_C_WCHAR, SQL_TYPE_DATE, 10, 0, "0000-06-30".encode("utf-16-le").hex()), overflow(YEAR_ZERO_RULE)),
    ((SQL_C_BINARY, SQL_TYPE_TIMESTAMP, 29, 9, timestamp(0, 1, 1)), overflow(YEAR_ZERO_RULE)),
    ((SQL_C_BINARY, SQL_TYPE_TIMESTAMP, 29, 9, timestamp(-44, 3, 15)),
     overflow("year -44; the years of a date start at 1")),
    ((SQL_C_BINARY, SQL_TYPE_TIMESTAMP, 29, 9, timestamp(2020, 1, 1, 24)), overflow("hour 24; hours are 0 to 23")),
    ((SQL_C_BINARY, SQL_TYPE_TIMESTAMP, 29, 9, timestamp(2020, 1, 1, 0, 0, 0, 1_500_000_000)),
     [-1, "22007", f"{DRIVER_MESSAGE_PREFIX}Invalid datetime format", None]),
    ((SQL_C_BINARY, SQL_TYPE_DATE, 10, 0, date(0, 1, 1)), overflow(YEAR_ZERO_RULE)),
    ((SQL_C_BINARY, SQL_TYPE_TIME, 8, 0, time(24, 0, 0)), overflow("hour 24; hours are 0 to 23")),
    # Text of a date's shape with a field out of range: February 30, month 13, hour 24, minute 60 (each answered
    # 22018, naming neither the parameter nor the field).
    ((SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, b"2020-02-30".hex()), overflow("day 30; 2020-02 has 29 days")),
    ((SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 29, 0, b"2020-13-01 00:00:00".hex()), overflow("month 13; months are 1 to 12")),
    ((SQL_C_CHAR, SQL_TYPE_TIME, 8, 0, b"24:00:00".hex()), overflow("hour 24; hours are 0 to 23")),
    ((SQL_C_WCHAR, SQL_TYPE_TIMESTAMP, 29, 0, "2020-01-01 10:60:00".encode("utf-16-le").hex()),
     overflow("minute 60; minutes are 0 to 59")),
    ((SQL_C_WCHAR, SQL_TYPE_DATE, 10, 0, "2020-02-30".encode("utf-16-le").hex()),
     overflow("day 30; 2020-02 has 29 days")),
    ((SQL_C_WCHAR, SQL_TYPE_TIME, 8, 0, "24:00:00".encode("utf-16-le").hex()), overflow("hour 24; hours are 0 to 23")),
    # Text that is no date at all, or no date of the kind asked for, is still no value of it.
    ((SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, b"2020-02-3O".hex()), NOT_A_VALUE),
    ((SQL_C_WCHAR, SQL_TYPE_TIMESTAMP, 29, 0, "next Tuesday".encode("utf-16-le").hex()), NOT_A_VALUE),
    ((SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, b"24:00:00".hex()), NOT_A_VALUE),
    ((SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, b"0001-01-01".hex()), [0, "", "", "0001-01-01"]),
    ((SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 29, 0, b"2024-02-29 23:59:59".hex()), [0, "", "", "2024-02-29 23:59:59"]),
    ((SQL_C_BINARY, SQL_TYPE_DATE, 10, 0, date(2024, 2, 29)), [0, "", "", "2024-02-29"]),
    ((SQL_C_BINARY, SQL_TYPE_TIME, 8, 0, time(23, 59, 59)), [0, "", "", "23:59:59"]),
]


def halves(value):
    """The hex of a value's bytes in two pieces, split between bytes."""
    middle = len(value) // 4 * 2
    return [value[:middle], value[middle:]]


# The same values sent at execution in two pieces.
NOT_MOMENTS_IN_PIECES = [
    ((SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 29, 0, halves(b"0000-01-01 00:00:00".hex())), overflow(YEAR_ZERO_RULE)[:3]),
    ((SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 29, 0, halves(b"2020-02-30 12:00:00".hex())),
     overflow("day 30; 2020-02 has 29 days")[:3]),
    ((SQL_C_CHAR, SQL_TYPE_TIME, 8, 0, halves(b"23:60:00".hex())), overflow("minute 60; minutes are 0 to 59")[:3]),
    ((SQL_C_BINARY, SQL_TYPE_TIMESTAMP, 29, 9, halves(timestamp(0, 1, 1))), overflow(YEAR_ZERO_RULE)[:3]),
    ((SQL_C_BINARY, SQL_TYPE_DATE, 10, 0, halves(date(-44, 3, 15))),
     overflow("year -44; the years of a date start at 1")[:3]),
]


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_a_value_that_names_no_moment_is_refused_by_whatever_road_it_came(odbc_sandbox, service, transport):
    connection_string = transport_string(service, transport)
    before = len(service.requests())
    answers = odbc_sandbox.call(THIS_FILE, "bound_answers", connection_string, "SELECT CAST(? AS VARCHAR) AS v",
                                [binding for binding, _ in NOT_MOMENTS_BY_ANOTHER_ROAD])
    assert answers == [answer for _, answer in NOT_MOMENTS_BY_ANOTHER_ROAD]
    pieces = odbc_sandbox.call(THIS_FILE, "piecewise_answers", connection_string, "SELECT CAST(? AS VARCHAR) AS v",
                               [binding for binding, _ in NOT_MOMENTS_IN_PIECES])
    assert pieces == [answer for _, answer in NOT_MOMENTS_IN_PIECES]
    started = [entry for entry in service.requests()[before:]
               if (entry.get("target") or "").endswith("StartQueryExecution")]
    assert len(started) == len([answer for _, answer in NOT_MOMENTS_BY_ANOTHER_ROAD if answer[0] == 0])


def texts_through_pyodbc(connection_string, bindings):
    """What "SELECT CAST(? AS VARCHAR) AS v" reads with each text sent through pyodbc as the SQL type its input size
    names (pyodbc binds a str as wide text), or [SQLSTATE, message] of its refusal."""
    import pyodbc
    answers = []
    with pyodbc.connect(connection_string, autocommit=True) as connection:
        cursor = connection.cursor()
        for sql_type, size, text in bindings:
            cursor.setinputsizes([(sql_type, size, 0)])
            try:
                answers.append(cursor.execute("SELECT CAST(? AS VARCHAR) AS v", text).fetchone()[0])
            except pyodbc.Error as error:
                answers.append(list(error.args))
    return answers


def refused(state, message):
    return [state, f"[{state}] {DRIVER_MESSAGE_PREFIX}{message} (0) (SQLExecDirectW)"]


# What a pyodbc program meets when it names the type of a text: the field out of range, named.
@pytest.mark.parametrize("transport", ["trino/paged", "duckdb/arrow"])
def test_a_text_of_a_date_out_of_range_through_pyodbc_names_its_field(odbc_sandbox, service, transport):
    answers = odbc_sandbox.call(THIS_FILE, "texts_through_pyodbc", transport_string(service, transport),
                                [(SQL_TYPE_DATE, 10, "2020-02-30"), (SQL_TYPE_TIMESTAMP, 19, "2020-01-01 24:00:00"),
                                 (SQL_TYPE_DATE, 10, "someday"), (SQL_TYPE_DATE, 10, "2020-02-29")])
    assert answers == [
        refused("22008", "Datetime field overflow. Parameter 1 has day 30; 2020-02 has 29 days."),
        refused("22008", "Datetime field overflow. Parameter 1 has hour 24; hours are 0 to 23."),
        refused("22018", "Invalid character value for cast specification."),
        "2020-02-29",
    ]
