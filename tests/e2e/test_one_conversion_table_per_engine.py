"""One conversion table for an engine's values, whatever transport carried them: the same cell read into the
same C type gives the same bytes and the same SQLSTATE on the paged results, the results stream (Arrow on DuckDB)
and the CSV result objects, as ODBC's conversion rules have it. Negative zero keeps its sign, the infinite
dates read as their names, years up to 32767 fit a date structure, and a time cut to whole seconds warns."""

import struct

import pytest

from value_cases import (SQL_C_BINARY, SQL_C_CHAR, SQL_C_DOUBLE, SQL_C_TYPE_DATE, SQL_C_TYPE_TIME,
                         SQL_C_TYPE_TIMESTAMP, TRANSPORTS, case, run)

HUGEINT = "SELECT CAST('12345' AS HUGEINT)"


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
]


@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


def decoded(c_type, data, indicator):
    if c_type == SQL_C_CHAR:
        return data[:data.index(0)].decode()
    if c_type == SQL_C_DOUBLE:
        return repr(struct.unpack("<d", data)[0])
    if c_type == SQL_C_TYPE_DATE:
        return list(struct.unpack("<hHH", data))
    if c_type == SQL_C_TYPE_TIME:
        return list(struct.unpack("<HHH", data))
    if c_type == SQL_C_TYPE_TIMESTAMP:
        return list(struct.unpack("<hHHHHHI", data))
    if indicator == 19:
        precision, scale, sign = struct.unpack("<BbB", data[:3])
        return numeric_struct(precision, scale, sign, int.from_bytes(data[3:19], "little"))
    return data[:indicator].hex()


def outcome(c_type, answer):
    if answer["stage"] != "read":
        return [answer["stage"], answer["state"]]
    if answer["rc"] not in (0, 1):
        return [answer["state"], None]
    return [answer["state"], decoded(c_type, bytes.fromhex(answer["data"]), answer["indicator"])]


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_a_cell_converts_alike_on_every_transport(odbc_sandbox, service, transport):
    answers = run(odbc_sandbox, service, transport, [case(sql, c_type, length) for sql, c_type, length, _ in CASES])
    engine = transport.split("/")[0]
    read = {f"{sql} as {c_type}": outcome(c_type, answer) for (sql, c_type, _, _), answer in zip(CASES, answers)}
    assert read == {f"{sql} as {c_type}": expected[engine] if isinstance(expected, dict) else expected
                    for sql, c_type, _, expected in CASES}
