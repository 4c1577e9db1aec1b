"""A parameter reaches the engine as the value the application bound, on every transport of both engines: the
driver sends binary and decimal values as the engine's own literals, and the local service reads each
literal as the engine it stands for reads it (a Trino-like X'...' is bytes, not the text 'x...'; a
DECIMAL '...' keeps every digit, not DuckDB's DECIMAL(18,3) of the same words). A value that is not what its
C type says (a bit of 2, narrow text that is not UTF-8) is refused before anything is sent, where it was
sent as another value. A decimal keeps every digit the application gave, whatever scale its binding declares
(a binding that names no scale declares 0): the column's own type keeps or rounds them, as it would the same
digits in SQL text. Beyond the 38 digits a decimal holds, zeros are dropped and a longer value is sent within 38
digits, with 01S07 naming the parameter, so that a column of fewer digits rounds the value as given."""

import json
import struct
import uuid

import pytest

from conftest import DRIVER_MESSAGE_PREFIX
from value_cases import (SQL_C_BINARY, SQL_C_CHAR, SQL_C_DOUBLE, SQL_C_NUMERIC, SQL_VARBINARY, SQL_VARCHAR, TRANSPORTS,
                         bytes_of, case, run, text_of, transport_string)

THIS_FILE = __file__

SQL_DECIMAL = 3
SQL_NUMERIC = 2
SQL_C_BIT = -7
SQL_BIT = -7
SQL_INTEGER = 4
SQL_C_WCHAR = -8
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


def stored_decimals(connection_string, table, bindings, column="DECIMAL(10,4)"):
    """[return code, SQLSTATE, message] of inserting each binding (C type, SQL type, column size, decimal digits,
    value hex) into a column of the type, and the texts the column then holds, in insert order."""
    from odbc_ctypes import Odbc
    from test_values_are_stored_as_the_application_gave_them import _execute, _texts
    odbc = Odbc()
    with odbc.connected(connection_string) as dbc:
        assert _execute(odbc, dbc, f"CREATE TABLE {table} (k INTEGER, v {column})")[0] == 0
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


def decimals_through_pyodbc(connection_string, table, texts):
    """Each text inserted as a Python Decimal into a DECIMAL(38,36) column through pyodbc (which binds it as text
    for SQL_NUMERIC, with the size and scale of its digits): [SQLSTATE, message] of each failed insert, or the
    messages of one that went, and the texts the column then holds."""
    import decimal
    import pyodbc
    with pyodbc.connect(connection_string, autocommit=True) as connection:
        cursor = connection.cursor()
        cursor.execute(f"CREATE TABLE {table} (k INTEGER, v DECIMAL(38,36))")
        try:
            answers = []
            for key, text in enumerate(texts):
                try:
                    cursor.execute(f"INSERT INTO {table} VALUES (?, ?)", key, decimal.Decimal(text))
                    answers.append([list(message) for message in cursor.messages])
                except pyodbc.Error as error:
                    answers.append([error.args[0], error.args[1]])
            stored = [row[0] for row in cursor.execute(f"SELECT CAST(v AS VARCHAR) FROM {table} ORDER BY k")]
            return {"inserts": answers, "stored": stored}
        finally:
            cursor.execute(f"DROP TABLE {table}")


ONE_AND_A_HALF = "1.5" + "0" * 40
ZERO_FRACTION = "0." + "0" * 39
LONG_VALUE = "12.3456789012345678901234567890123456789"
def rounded(number, digits=36):
    return (DRIVER_MESSAGE_PREFIX + f"Data converted with truncation of fractional digits. Parameter {number} is sent "
            f"rounded to {digits} fractional digits; a decimal holds at most 38 digits.")



# Each bound for a DECIMAL(38,36) column: (binding, what the insert answers, the text the column holds). Zeros beyond
# the 38 digits a decimal holds carry no digit: the value goes as it is, where it was refused with 22001 (with the
# scale 0 a binding gives when it names none) or 22003 (with a scale that describes it). A value of 39 digits or more
# whose whole digits fit is sent within 38 with 01S07 naming the parameter, where it was refused with 22003: cut
# toward zero (the column keeps as many fractional digits as are sent, 36 for two whole digits), and never carried
# into a whole digit past the declared ones (9.999... described as (39,38) was refused). Whole digits beyond the
# declared ones stay refused.
DECIMALS_BEYOND_38_DIGITS = [
    ((SQL_C_CHAR, SQL_DECIMAL, 10, 0, ONE_AND_A_HALF.encode().hex()), [0, "", ""], "1.5" + "0" * 35),
    ((SQL_C_CHAR, SQL_DECIMAL, 42, 41, ONE_AND_A_HALF.encode().hex()), [0, "", ""], "1.5" + "0" * 35),
    ((SQL_C_WCHAR, SQL_NUMERIC, 10, 0, ONE_AND_A_HALF.encode("utf-16-le").hex()), [0, "", ""], "1.5" + "0" * 35),
    ((SQL_C_CHAR, SQL_DECIMAL, 10, 0, b"0e-50".hex()), [0, "", ""], "0." + "0" * 36),
    ((SQL_C_CHAR, SQL_DECIMAL, 10, 0, ZERO_FRACTION.encode().hex()), [0, "", ""], "0." + "0" * 36),
    ((SQL_C_NUMERIC, SQL_DECIMAL, 10, 0, numeric(38, 50, 0)), [0, "", ""], "0." + "0" * 36),
    ((SQL_C_NUMERIC, SQL_DECIMAL, 39, 38, numeric(38, 38, 15 * 10 ** 37)), [0, "", ""], "1.5" + "0" * 35),
    ((SQL_C_CHAR, SQL_DECIMAL, 39, 37, LONG_VALUE.encode().hex()), [1, "01S07", rounded(1)],
     "12.345678901234567890123456789012345678"),
    ((SQL_C_DOUBLE, SQL_DECIMAL, 10, 0, struct.pack("<d", 12.5).hex()), [0, "", ""], "12.5" + "0" * 35),
    ((SQL_C_CHAR, SQL_DECIMAL, 39, 38, ("9." + "9" * 38).encode().hex()), [1, "01S07", rounded(1, 37)],
     "10." + "0" * 36),
    ((SQL_C_CHAR, SQL_DECIMAL, 40, 1, ("1" + "0" * 38 + ".5").encode().hex()),
     [-1, "22003", DRIVER_MESSAGE_PREFIX + "Numeric value out of range."], None),
]


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_a_decimal_of_more_digits_than_a_decimal_holds_is_sent_within_them(odbc_sandbox, service, transport):
    table = "decimals_beyond_38_" + uuid.uuid4().hex[:12]
    answer = odbc_sandbox.call(THIS_FILE, "stored_decimals", transport_string(service, transport), table,
                               [binding for binding, _, _ in DECIMALS_BEYOND_38_DIGITS], "DECIMAL(38,36)")
    assert answer["inserts"] == [inserted for _, inserted, _ in DECIMALS_BEYOND_38_DIGITS]
    assert answer["stored"] == [stored for _, inserted, stored in DECIMALS_BEYOND_38_DIGITS if inserted[0] != -1]


# What a pyodbc program meets: a Decimal of 1.5 and 40 zeros, or of zeros only, is stored as the value it is, and one
# of 39 digits rounded, with the warning among the insert's messages.
@pytest.mark.parametrize("transport", ["trino/paged", "duckdb/arrow"])
def test_a_python_decimal_beyond_38_digits_is_stored(odbc_sandbox, service, transport):
    table = "python_decimals_" + uuid.uuid4().hex[:12]
    answer = odbc_sandbox.call(THIS_FILE, "decimals_through_pyodbc", transport_string(service, transport), table,
                               [ONE_AND_A_HALF, "0e-50", ZERO_FRACTION, LONG_VALUE])
    assert answer == {"inserts": [[], [], [], [["[01S07] (0)", rounded(2)]]],
                      "stored": ["1.5" + "0" * 35, "0." + "0" * 36, "0." + "0" * 36,
                                 "12.345678901234567890123456789012345678"]}


def stored_through_pyodbc(connection_string, table, cases):
    """Each (column type, value, input size) of `cases` inserted through pyodbc into a column of that type of its own
    row: a Python Decimal (bound by pyodbc as text described by its own digits), or text given the input size
    (SQL type, column size, decimal digits). The messages of each insert, and the text each column then holds."""
    import decimal
    import pyodbc
    with pyodbc.connect(connection_string, autocommit=True) as connection:
        cursor = connection.cursor()
        columns = ", ".join(f"c{number} {column}" for number, (column, _, _) in enumerate(cases))
        cursor.execute(f"CREATE TABLE {table} (k INTEGER, {columns})")
        try:
            messages = []
            for number, (_, value, input_size) in enumerate(cases):
                if input_size:
                    cursor.setinputsizes([(pyodbc.SQL_INTEGER, 0, 0), tuple(input_size)])
                cursor.execute(f"INSERT INTO {table} (k, c{number}) VALUES (?, ?)", number,
                               value if input_size else decimal.Decimal(value))
                messages.append([state for state, _ in cursor.messages])
                cursor.setinputsizes(None)
            texts = ", ".join(f"CAST(c{number} AS VARCHAR)" for number in range(len(cases)))
            stored = [row[0] for row in cursor.execute(f"SELECT COALESCE({texts}) FROM {table} ORDER BY k")]
            return {"messages": messages, "stored": stored}
        finally:
            cursor.execute(f"DROP TABLE {table}")


SQL_TYPE_TIME = 92
SQL_TYPE_TIMESTAMP = 93
NINES = "9" * 36
# (column, value, input size for text, what the column holds). A decimal of more than 38 digits is rounded once, by
# its column: rounded to 38 digits first, 2.4999...95 was stored as 3, 1.00004999...95 as 1.0001, and 9.999... and
# 0.999... (which pyodbc describes as (39,38) and (39,39)) were refused with 22003. A timestamp or time given as text
# for a binding of 0 decimal digits keeps the digits DuckDB holds, where it was cut to whole seconds.
STORED_THROUGH_PYODBC = [
    ("DECIMAL(38,0)", "2.4" + NINES + "5", None, "2"),
    ("INTEGER", "2.4" + NINES + "5", None, "2"),
    ("DECIMAL(18,4)", "1.00004" + NINES[4:] + "5", None, "1.0000"),
    ("DECIMAL(38,4)", "9.99" + NINES + "9", None, "10.0000"),
    ("DECIMAL(38,37)", "9.99" + NINES + "9", None, "9.9" + NINES),
    ("DECIMAL(10,2)", "0.99" + NINES + "9", None, "1.00"),
    ("DECIMAL(38,37)", "0.99" + NINES + "9", None, "1." + "0" * 37),
    ("TIMESTAMP", "2020-02-28 10:00:00.123456", (SQL_TYPE_TIMESTAMP, 23, 0), "2020-02-28 10:00:00.123456"),
    ("TIME", "10:00:00.123456", (SQL_TYPE_TIME, 8, 0), "10:00:00.123456"),
]


def test_values_pyodbc_sends_are_stored_as_their_columns_round_them(odbc_sandbox, service):
    table = "stored_through_pyodbc_" + uuid.uuid4().hex[:12]
    answer = odbc_sandbox.call(THIS_FILE, "stored_through_pyodbc", transport_string(service, "duckdb/arrow"), table,
                               [case[:3] for case in STORED_THROUGH_PYODBC])
    assert answer["stored"] == [stored for *_, stored in STORED_THROUGH_PYODBC]
    assert answer["messages"] == [["[01S07] (0)"] if size is None else [] for _, _, size, _ in STORED_THROUGH_PYODBC]
