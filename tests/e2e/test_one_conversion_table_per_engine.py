"""One conversion table for an engine's values, whatever transport carried them: the same cell read into the
same C type gives the same bytes and the same SQLSTATE on the paged results, the results stream (Arrow on DuckDB)
and the CSV result objects, as ODBC's conversion rules have it. Negative zero keeps its sign, the infinite
dates read as their names, years up to 32767 fit a date structure, and a time cut to whole seconds warns. A
nanosecond timestamp is a timestamp on every transport; a value that truncates to zero is a positive zero with
01S07, also into the unsigned types; a text read into a buffer with room for its terminator alone answers
01004 with its length; a text of two statements is refused before anything runs. The cells are the
engine's own values, as the service passes them on."""

import struct

import pytest

from value_cases import (SQL_C_BINARY, SQL_C_CHAR, SQL_C_DOUBLE, SQL_C_NUMERIC, SQL_C_TYPE_DATE, SQL_C_TYPE_TIME,
                         SQL_C_TYPE_TIMESTAMP, TRANSPORTS, case, run)

SQL_C_WCHAR = -8
SQL_C_BIT = -7
SQL_C_GUID = -11
SQL_C_SLONG = -16
SQL_C_ULONG = -18
SQL_C_UBIGINT = -27
SQL_C_UTINYINT = -28
SQL_C_INTERVAL_DAY_TO_SECOND = 110
INTEGERS = {SQL_C_SLONG: "<i", SQL_C_ULONG: "<I", SQL_C_UBIGINT: "<Q", SQL_C_UTINYINT: "<B"}

HUGEINT = "SELECT CAST('12345' AS HUGEINT)"
NANOSECONDS = "SELECT CAST('2024-01-01 00:00:00.123456789' AS TIMESTAMP_NS)"
TINY_NEGATIVE = "SELECT CAST('-0.000000001' AS DECIMAL(38,9))"
HALF_NEGATIVES = ["SELECT CAST(-0.5 AS DECIMAL(3,1))", "SELECT CAST('-0.5' AS VARCHAR)", "SELECT CAST(-0.5 AS DOUBLE)",
                  "SELECT CAST(-0.5 AS REAL)", TINY_NEGATIVE]


def numeric_struct(precision, scale, sign, magnitude):
    return ["numeric", precision, scale, sign, magnitude]


# (query, C type, buffer length, [SQLSTATE, value read], or those of each engine); a value of None: nothing is
# read.
CASES = [
    (HUGEINT, SQL_C_BINARY, 64, ["", numeric_struct(5, 0, 1, 12345)]),
    (HUGEINT, SQL_C_TYPE_DATE, 6, ["07006", None]),
    # The Trino-like engine's own text of a DOUBLE is what it reads as; the DuckDB engine's is the driver's.
    ("SELECT CAST('-0.0' AS DOUBLE)", SQL_C_CHAR, 16, {"trino": ["", "-0.0"], "duckdb": ["", "-0"]}),
    ("SELECT CAST('-0.0' AS DOUBLE)", SQL_C_DOUBLE, 8, ["", "-0.0"]),
    ("SELECT DATE 'infinity'", SQL_C_CHAR, 16, ["", "infinity"]),
    ("SELECT DATE '-infinity'", SQL_C_CHAR, 16, ["", "-infinity"]),
    # No date structure holds an infinite date: its name is no date's text.
    ("SELECT DATE 'infinity'", SQL_C_TYPE_DATE, 6, ["22018", None]),
    ("SELECT DATE '10000-01-01'", SQL_C_TYPE_DATE, 6, ["", [10000, 1, 1]]),
    ("SELECT DATE '32767-12-31'", SQL_C_TYPE_DATE, 6, ["", [32767, 12, 31]]),
    ("SELECT DATE '10000-01-01'", SQL_C_CHAR, 16, ["", "10000-01-01"]),
    ("SELECT TIMESTAMP '10000-01-01 12:00:00'", SQL_C_TYPE_TIMESTAMP, 16, ["", [10000, 1, 1, 12, 0, 0, 0]]),
    ("SELECT TIME '12:34:56.789'", SQL_C_TYPE_TIME, 6, ["01S07", [12, 34, 56]]),
    ("SELECT TIME '12:34:56'", SQL_C_TYPE_TIME, 6, ["", [12, 34, 56]]),
    # The Trino-like engine's timestamps are to the millisecond.
    (NANOSECONDS, SQL_C_BINARY, 64, {"trino": ["", [2024, 1, 1, 0, 0, 0, 123000000]],
                                     "duckdb": ["", [2024, 1, 1, 0, 0, 0, 123456789]]}),
    (NANOSECONDS, SQL_C_CHAR, 64, {"trino": ["", "2024-01-01 00:00:00.123"],
                                   "duckdb": ["", "2024-01-01 00:00:00.123456789"]}),
    *[(NANOSECONDS, c_type, 64, ["07006", None])
      for c_type in (SQL_C_SLONG, SQL_C_DOUBLE, SQL_C_NUMERIC, SQL_C_BIT, SQL_C_GUID, SQL_C_INTERVAL_DAY_TO_SECOND)],
    (TINY_NEGATIVE, SQL_C_NUMERIC, 19, ["01S07", numeric_struct(38, 0, 1, 0)]),
    *[(sql, c_type, 8, ["01S07", 0]) for sql in HALF_NEGATIVES
      for c_type in (SQL_C_ULONG, SQL_C_UTINYINT, SQL_C_UBIGINT, SQL_C_SLONG)],
    ("SELECT 'abc'", SQL_C_CHAR, 1, ["01004", ["", 3]]),
    ("SELECT 'abc'", SQL_C_WCHAR, 2, ["01004", ["", 6]]),
    ("SELECT 'abc'", SQL_C_WCHAR, 3, ["01004", ["", 6]]),
    # The engine's own values, as the service has them: a leading U+FEFF is part of the text, and a REAL
    # reads as its own shortest text, not as the double it widens to.
    ("SELECT chr(65279) || 'z'", SQL_C_BINARY, 16, ["", "efbbbf7a"]),
    ("SELECT CAST(0.1 AS REAL)", SQL_C_CHAR, 32, ["", "0.1"]),
    ("CREATE TEMP TABLE batch_of_two AS SELECT 1 AS a; SELECT count(*) FROM batch_of_two", SQL_C_CHAR, 16,
     ["execute", "42000"]),
    ("SELECT 7 ;  ", SQL_C_CHAR, 16, ["", "7"]),
]


@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


def decoded(c_type, data, indicator, state):
    if c_type in (SQL_C_CHAR, SQL_C_WCHAR):
        text = data[:len(data) // 2 * 2].decode("utf-16-le").split("\0")[0] if c_type == SQL_C_WCHAR else data.split(b"\0")[0].decode()
        # A cut text says how long it was.
        return [text, indicator] if state == "01004" else text
    if c_type in INTEGERS:
        return struct.unpack_from(INTEGERS[c_type], data)[0]
    if c_type == SQL_C_DOUBLE:
        return repr(struct.unpack("<d", data)[0])
    if c_type == SQL_C_TYPE_DATE:
        return list(struct.unpack("<hHH", data))
    if c_type == SQL_C_TYPE_TIME:
        return list(struct.unpack("<HHH", data))
    if c_type == SQL_C_TYPE_TIMESTAMP:
        return list(struct.unpack("<hHHHHHI", data))
    if indicator == 16:
        return list(struct.unpack("<hHHHHHI", data[:16]))
    if indicator == 19:
        precision, scale, sign = struct.unpack("<BbB", data[:3])
        return numeric_struct(precision, scale, sign, int.from_bytes(data[3:19], "little"))
    return data[:indicator].hex()


def outcome(c_type, answer):
    if answer["stage"] != "read":
        return [answer["stage"], answer["state"]]
    if answer["rc"] not in (0, 1):
        return [answer["state"], None]
    return [answer["state"], decoded(c_type, bytes.fromhex(answer["data"]), answer["indicator"], answer["state"])]


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_a_cell_converts_alike_on_every_transport(odbc_sandbox, service, transport):
    answers = run(odbc_sandbox, service, transport, [case(sql, c_type, length) for sql, c_type, length, _ in CASES])
    engine = transport.split("/")[0]
    read = {f"{sql} as {c_type} in {length}": outcome(c_type, answer)
            for (sql, c_type, length, _), answer in zip(CASES, answers)}
    assert read == {f"{sql} as {c_type} in {length}": expected[engine] if isinstance(expected, dict) else expected
                    for sql, c_type, length, expected in CASES}
