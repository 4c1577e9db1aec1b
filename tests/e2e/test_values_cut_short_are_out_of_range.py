"""A number, date or time read into a character buffer too short for its whole digits is "22003" on every
transport of both engines, as ODBC's conversion rules have it; only a cut fraction is "01004" with the text that
fits. A HUGEINT of 39 digits read as SQL_C_NUMERIC, whose structure holds 38, is "22003" too."""

import pytest

from value_cases import SQL_C_CHAR, SQL_C_NUMERIC, TRANSPORTS, case, run

HUGEST = "170141183460469231731687303715884105727"

# (query, buffer length, SQLSTATE, the text that fits when the answer is 01004)
CHARACTER_CASES = [
    ("SELECT CAST(1234567.5 AS DOUBLE)", 5, "22003", None),
    ("SELECT CAST(1234567.5 AS DOUBLE)", 9, "01004", "1234567."),
    ("SELECT CAST(1234567.5 AS DECIMAL(10, 1))", 5, "22003", None),
    ("SELECT CAST(1234567.5 AS DECIMAL(10, 1))", 9, "01004", "1234567."),
    ("SELECT 1234567", 5, "22003", None),
    ("SELECT CAST('123456789012345678901234567890' AS HUGEINT)", 5, "22003", None),
    ("SELECT CAST(-1.5e300 AS DOUBLE)", 8, "22003", None),
    ("SELECT DATE '2024-02-29'", 8, "22003", None),
    ("SELECT DATE '2024-02-29'", 10, "22003", None),
    ("SELECT TIME '12:34:56.789'", 5, "22003", None),
    ("SELECT TIME '12:34:56.789'", 10, "01004", "12:34:56."),
    ("SELECT TIMESTAMP '2024-02-29 12:34:56.789'", 10, "22003", None),
    ("SELECT TIMESTAMP '2024-02-29 12:34:56.789'", 21, "01004", "2024-02-29 12:34:56."),
]

NUMERIC_CASES = [
    (f"SELECT CAST('{HUGEST}' AS HUGEINT)", "22003"),
    (f"SELECT CAST('-{HUGEST}' AS HUGEINT)", "22003"),
    ("SELECT CAST('99999999999999999999999999999999999999' AS HUGEINT)", ""),
]


@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


def outcome(answer):
    if answer["stage"] != "read":
        return [answer["stage"], answer["state"]]
    if answer["rc"] not in (0, 1):
        return [answer["state"], None]
    data = bytes.fromhex(answer["data"])
    return [answer["state"], data[:data.index(0)].decode()]


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_a_value_cut_short_into_characters(odbc_sandbox, service, transport):
    cases = [case(sql, SQL_C_CHAR, length) for sql, length, _, _ in CHARACTER_CASES]
    answers = [outcome(answer) for answer in run(odbc_sandbox, service, transport, cases)]
    expected = [[state, text] for _, _, state, text in CHARACTER_CASES]
    assert dict(zip([f"{sql} [{length}]" for sql, length, _, _ in CHARACTER_CASES], answers)) == \
        dict(zip([f"{sql} [{length}]" for sql, length, _, _ in CHARACTER_CASES], expected))


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_a_hugeint_beyond_38_digits_is_out_of_range_as_a_numeric(odbc_sandbox, service, transport):
    cases = [case(sql, SQL_C_NUMERIC, 19) for sql, _ in NUMERIC_CASES]
    states = [answer["state"] if answer["stage"] == "read" else answer["stage"]
              for answer in run(odbc_sandbox, service, transport, cases)]
    assert states == [state for _, state in NUMERIC_CASES]
