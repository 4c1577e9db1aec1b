"""Parameter values are stored as the application gave them, or it is told why not, on every transport of both
engines. Bytes bound as SQL_C_BINARY for a character column are the characters they are when they are text
(never the engine's escaped text of them); bytes that cannot be text (not UTF-8, or holding a zero byte) go as
the binary literal they are, so that a binary column stores them byte for byte: a binding that cannot learn a
marker's type binds every binary value for SQL_VARCHAR. A timestamp whose fraction has more digits than the
engine's literal holds is sent cut, with SQL_SUCCESS_WITH_INFO and 01S07 naming the parameter; one that fits goes
with SQL_SUCCESS; one sent to a character column is its text with every digit of its fraction. A wide text with a surrogate standing alone answers 22021, as
narrow text that is not UTF-8 does, on every wide entry (catalog names, attributes, connection strings)."""

import random
import uuid

import pytest

from conftest import DRIVER_MESSAGE_PREFIX
from value_cases import TRANSPORTS, transport_string

THIS_FILE = __file__

SQL_C_BINARY = -2
SQL_C_CHAR = 1
SQL_C_WCHAR = -8
SQL_C_TYPE_TIMESTAMP = 93
SQL_CHAR = 1
SQL_VARCHAR = 12
SQL_LONGVARCHAR = -1
SQL_WVARCHAR = -9
SQL_WLONGVARCHAR = -10
SQL_TYPE_TIMESTAMP = 93
SQL_DATA_AT_EXEC = -2
CHARACTER_TYPES = {"CHAR": SQL_CHAR, "VARCHAR": SQL_VARCHAR, "LONGVARCHAR": SQL_LONGVARCHAR,
                   "WVARCHAR": SQL_WVARCHAR, "WLONGVARCHAR": SQL_WLONGVARCHAR}


@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def _execute(odbc, dbc, sql, bindings=(), read=False):
    """[return code, SQLSTATE, message] of one statement run with the bound parameters (C type, SQL type,
    column size, decimal digits, value bytes), or of the wide text `sql` given as UTF-16 units; with `read`, the
    first cell as text after them (None when the run failed)."""
    import ctypes
    from odbc_ctypes import SQL_HANDLE_STMT, SQL_NTS
    stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
    kept = []
    try:
        for number, (c_type, sql_type, size, digits, value) in enumerate(bindings, start=1):
            buffer = ctypes.create_string_buffer(value, max(len(value), 1))
            length = ctypes.c_int64(len(value))
            kept += [buffer, length]
            assert odbc.lib.SQLBindParameter(stmt, number, 1, c_type, sql_type, size, digits, buffer, len(value),
                                             ctypes.byref(length)) == 0, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
        if isinstance(sql, list):
            units = (ctypes.c_uint16 * (len(sql) + 1))(*sql, 0)
            rc = odbc.lib.SQLExecDirectW(stmt, units, SQL_NTS)
        else:
            rc = odbc.lib.SQLExecDirect(stmt, sql.encode(), SQL_NTS)
        _, state, _, message, _ = odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1) if rc != 0 else (0, "", 0, "", 0)
        answer = [rc, state, message]
        if read:
            text = None
            if rc in (0, 1) and odbc.lib.SQLFetch(stmt) == 0:
                cell = ctypes.create_string_buffer(256)
                indicator = ctypes.c_int64(0)
                assert odbc.lib.SQLGetData(stmt, 1, SQL_C_CHAR, cell, 256, ctypes.byref(indicator)) == 0
                text = cell.value.decode()
            answer.append(text)
        return answer
    finally:
        odbc.lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)


def _texts(odbc, dbc, sql):
    """The first column of every row of `sql`, read as SQL_C_CHAR and decoded."""
    import ctypes
    from odbc_ctypes import SQL_HANDLE_STMT, SQL_NTS
    stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
    try:
        assert odbc.lib.SQLExecDirect(stmt, sql.encode(), SQL_NTS) == 0, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
        rows = []
        while odbc.lib.SQLFetch(stmt) == 0:
            buffer = ctypes.create_string_buffer(256)
            indicator = ctypes.c_int64(0)
            assert odbc.lib.SQLGetData(stmt, 1, SQL_C_CHAR, buffer, 256, ctypes.byref(indicator)) == 0
            rows.append(buffer.value.decode())
        return rows
    finally:
        odbc.lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)


def stored_bytes(connection_string, table, sql_types, values, sizes):
    """For each SQL type, each value (hex) and each column size, bound as SQL_C_BINARY for that type: the
    insert's [return code, SQLSTATE, message], then the texts the table holds, in insert order."""
    from odbc_ctypes import Odbc
    odbc = Odbc()
    with odbc.connected(connection_string) as dbc:
        assert _execute(odbc, dbc, f"CREATE TABLE {table} (k INTEGER, v VARCHAR)")[0] == 0
        try:
            inserts = []
            for sql_type in sql_types:
                for value in values:
                    for size in sizes:
                        key = len(inserts)
                        inserts.append(_execute(odbc, dbc, f"INSERT INTO {table} VALUES ({key}, ?)",
                                                [(SQL_C_BINARY, sql_type, size, 0, bytes.fromhex(value))]))
            return {"inserts": inserts, "stored": _texts(odbc, dbc, f"SELECT v FROM {table} ORDER BY k")}
        finally:
            _execute(odbc, dbc, f"DROP TABLE {table}")


def timestamp_answers(connection_string, fractions, sql_type=SQL_TYPE_TIMESTAMP, size=29, digits=9):
    """For each fraction (nanoseconds) of 2024-01-02 03:04:05 bound as a SQL_TIMESTAMP_STRUCT for a parameter
    of the SQL type (by default TIMESTAMP(29, 9)): [return code, SQLSTATE, message, the text the engine got]."""
    import struct
    from odbc_ctypes import Odbc
    odbc = Odbc()
    with odbc.connected(connection_string) as dbc:
        return [_execute(odbc, dbc, "SELECT CAST(? AS VARCHAR) AS t",
                         [(SQL_C_TYPE_TIMESTAMP, sql_type, size, digits,
                           struct.pack("<hHHHHHI", 2024, 1, 2, 3, 4, 5, fraction))], read=True)
                for fraction in fractions]


def pyodbc_datetimes(connection_string, moments):
    """For each datetime (ISO text) run through pyodbc: the diagnostic messages of the run and the text the
    engine got."""
    import datetime as dt
    import pyodbc
    answers = []
    with pyodbc.connect(connection_string, autocommit=True) as connection:
        cursor = connection.cursor()
        for moment in moments:
            cursor.execute("SELECT CAST(? AS VARCHAR) AS t", dt.datetime.fromisoformat(moment))
            answers.append({"messages": [list(message) for message in cursor.messages],
                            "text": cursor.fetchone()[0]})
    return answers


def texts_that_are_not_text(connection_string):
    """[return code, SQLSTATE, message] of a wide parameter with a lone surrogate (bound whole, and sent in
    pieces), a wide statement text with one, and narrow parameter bytes that are not UTF-8 bound as text for a
    binary column."""
    import ctypes
    from odbc_ctypes import SQL_HANDLE_STMT, SQL_NTS, Odbc
    odbc = Odbc()
    lone = b"a\x00\x3d\xd8"  # "a" and a high surrogate, in UTF-16LE
    with odbc.connected(connection_string) as dbc:
        answers = {"bound": _execute(odbc, dbc, "SELECT ?", [(SQL_C_WCHAR, SQL_WVARCHAR, 16, 0, lone)]),
                   "statement": _execute(odbc, dbc, [ord(c) for c in "SELECT '"] + [0xDE00, ord("'")]),
                   "bytes as text": _execute(odbc, dbc, "SELECT ?", [(SQL_C_CHAR, -3, 16, 0, b"\x89PNG")])}
        stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
        try:
            token = ctypes.create_string_buffer(8)
            at_exec = ctypes.c_int64(SQL_DATA_AT_EXEC)
            assert odbc.lib.SQLBindParameter(stmt, 1, 1, SQL_C_WCHAR, SQL_WVARCHAR, 16, 0, token, 0,
                                             ctypes.byref(at_exec)) == 0
            assert odbc.lib.SQLExecDirect(stmt, b"SELECT ?", SQL_NTS) == 99
            pointer = ctypes.c_void_p()
            assert odbc.lib.SQLParamData(stmt, ctypes.byref(pointer)) == 99
            piece = ctypes.create_string_buffer(lone, len(lone))
            assert odbc.lib.SQLPutData(stmt, piece, len(lone)) == 0
            rc = odbc.lib.SQLParamData(stmt, ctypes.byref(pointer))
            _, state, _, message, _ = odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
            answers["pieces"] = [rc, state, message]
        finally:
            odbc.lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
    return answers


def wide_names_that_are_not_text(connection_string):
    """[return code, SQLSTATE, message] of every wide entry that takes a name or a text, given one with a high
    surrogate standing alone: each catalog function (its table name), SQLSetConnectAttrW (the current
    catalog) and SQLDriverConnectW (a value of the connection string)."""
    import ctypes
    from odbc_ctypes import SQL_HANDLE_DBC, SQL_HANDLE_STMT, SQL_NTS, Odbc
    odbc = Odbc()
    lib = odbc.lib
    lone = (ctypes.c_uint16 * 4)(ord("t"), 0xD83D, ord("x"), 0)
    name = ctypes.cast(lone, ctypes.c_void_p)
    plain = ctypes.cast((ctypes.c_uint16 * 2)(ord("a"), 0), ctypes.c_void_p)
    # Each catalog function with its arguments around the table name.
    calls = {
        "SQLTablesW": [None, 0, None, 0, name, SQL_NTS, None, 0],
        "SQLColumnsW": [None, 0, None, 0, name, SQL_NTS, None, 0],
        "SQLPrimaryKeysW": [None, 0, None, 0, name, SQL_NTS],
        "SQLStatisticsW": [None, 0, None, 0, name, SQL_NTS, 1, 0],
        "SQLSpecialColumnsW": [1, None, 0, None, 0, name, SQL_NTS, 0, 1],
        "SQLTablePrivilegesW": [None, 0, None, 0, name, SQL_NTS],
        "SQLColumnPrivilegesW": [None, 0, None, 0, name, SQL_NTS, None, 0],
        "SQLProceduresW": [None, 0, None, 0, name, SQL_NTS],
        "SQLProcedureColumnsW": [None, 0, None, 0, name, SQL_NTS, None, 0],
        "SQLForeignKeysW": [None, 0, None, 0, name, SQL_NTS, None, 0, None, 0, plain, SQL_NTS],
    }
    answers = {}
    with odbc.connected(connection_string) as dbc:
        for function, arguments in calls.items():
            stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
            try:
                call = getattr(lib, function)
                call.restype = ctypes.c_int16
                call.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p if argument is None or argument is name or
                                                     argument is plain else ctypes.c_int16 for argument in arguments]
                rc = call(stmt, *arguments)
                answers[function] = [rc] + list(odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1:4:2])
            finally:
                lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
        lib.SQLSetConnectAttrW.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p, ctypes.c_int32]
        lib.SQLSetConnectAttrW.restype = ctypes.c_int16
        rc = lib.SQLSetConnectAttrW(dbc, 109, name, SQL_NTS)  # SQL_ATTR_CURRENT_CATALOG
        answers["SQLSetConnectAttrW"] = [rc] + list(odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)[1:4:2])
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    try:
        text = [ord(c) for c in connection_string + ";Catalog=t"] + [0xD83D, 0]
        units = (ctypes.c_uint16 * len(text))(*text)
        lib.SQLDriverConnectW.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int16,
                                          ctypes.c_void_p, ctypes.c_int16, ctypes.c_void_p, ctypes.c_uint16]
        lib.SQLDriverConnectW.restype = ctypes.c_int16
        rc = lib.SQLDriverConnectW(dbc, None, units, SQL_NTS, None, 0, None, 0)
        answers["SQLDriverConnectW"] = [rc] + list(odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)[1:4:2])
        if rc in (0, 1):
            lib.SQLDisconnect(dbc)
    finally:
        lib.SQLFreeHandle(SQL_HANDLE_DBC, dbc)
        lib.SQLFreeHandle(1, env)
    return answers


# ---- tests ----------------------------------------------------------------------------------------------------

STORED = [b"caf\xc3\xa9", b"a\tb", b"back\\slash \\x41", b"it's", "😀 ünï".encode()]


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_bytes_bound_for_a_character_column_are_stored_as_their_characters(odbc_sandbox, service, transport):
    table = "bytes_as_text_" + uuid.uuid4().hex[:12]
    answer = odbc_sandbox.call(THIS_FILE, "stored_bytes", transport_string(service, transport), table,
                               list(CHARACTER_TYPES.values()), [value.hex() for value in STORED], [64, 0])
    assert [insert[0] for insert in answer["inserts"]] == [0] * len(CHARACTER_TYPES) * len(STORED) * 2, \
        answer["inserts"]
    assert answer["stored"] == [value.decode() for value in STORED for _ in range(2)] * len(CHARACTER_TYPES)


# Bytes that cannot be text (not UTF-8, or holding a zero byte), bound as SQL_C_BINARY for SQL_VARCHAR as a
# binding that cannot learn a marker's type binds every binary value: they go as the binary literal they are, so
# that a binary column stores them byte for byte. With a column size of 0 too, which limits only SQL_C_CHAR text.
NOT_TEXT = {
    "every-byte": bytes(range(256)),
    "bom-zero-high": b"\xff\xfe\x00\x80",
    "jpeg-head": b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00",
    "zero-byte": b"a\x00b",
    "random": random.Random(85).randbytes(100_000),
}


def binary_round_trips(connection_string, table, names, sizes):
    """For each value of NOT_TEXT named and each column size, bound as SQL_C_BINARY for SQL_VARCHAR: [return code, SQLSTATE,
    message, the hex the engine got] of SELECT hex(CAST(? AS BLOB)), then [return code, SQLSTATE, message] of an
    insert into a BLOB column; and the hex of every stored value, in insert order."""
    import ctypes
    from odbc_ctypes import SQL_HANDLE_STMT, SQL_NTS, Odbc
    odbc = Odbc()

    def run(dbc, sql, value, size, read):
        stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
        try:
            raw = NOT_TEXT[value] if value is not None else b""
            buffer = ctypes.create_string_buffer(raw, max(len(raw), 1))
            length = ctypes.c_int64(len(raw))
            if value is not None:
                assert odbc.lib.SQLBindParameter(stmt, 1, 1, SQL_C_BINARY, SQL_VARCHAR, size, 0, buffer, len(raw),
                                                 ctypes.byref(length)) == 0, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
            rc = odbc.lib.SQLExecDirect(stmt, sql.encode(), SQL_NTS)
            _, state, _, message, _ = odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1) if rc != 0 else (0, "", 0, "", 0)
            if not read:
                return [rc, state, message]
            texts = []
            while rc in (0, 1) and odbc.lib.SQLFetch(stmt) == 0:
                cell = ctypes.create_string_buffer(2 * 100_000 + 1)
                indicator = ctypes.c_int64(0)
                assert odbc.lib.SQLGetData(stmt, 1, SQL_C_CHAR, cell, len(cell), ctypes.byref(indicator)) == 0
                texts.append(cell.value.decode().lower())
            return [rc, state, message, texts]
        finally:
            odbc.lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)

    with odbc.connected(connection_string) as dbc:
        assert run(dbc, f"CREATE TABLE {table} (k INTEGER, v BLOB)", None, 0, False)[0] == 0
        try:
            answers = []
            for value in names:
                for size in sizes:
                    answers.append(run(dbc, "SELECT hex(CAST(? AS BLOB))", value, size, True))
                    answers.append(run(dbc, f"INSERT INTO {table} VALUES ({len(answers)}, ?)", value, size, False))
            return {"answers": answers, "stored": run(dbc, f"SELECT hex(v) FROM {table} ORDER BY k", None, 0, True)[3]}
        finally:
            run(dbc, f"DROP TABLE {table}", None, 0, False)


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_bytes_that_cannot_be_text_are_stored_byte_for_byte_from_a_binding_that_binds_varchar(odbc_sandbox, service,
                                                                                            transport):
    table = "bytes_as_sent_" + uuid.uuid4().hex[:12]
    sizes = [0, 100_000]
    answer = odbc_sandbox.call(THIS_FILE, "binary_round_trips", transport_string(service, transport), table,
                               list(NOT_TEXT), sizes)
    answers = iter(answer["answers"])
    for name, value in NOT_TEXT.items():
        for size in sizes:
            assert next(answers) == [0, "", "", [value.hex()]], (name, size)
            assert next(answers) == [0, "", ""], (name, size)
    assert answer["stored"] == [value.hex() for value in NOT_TEXT.values() for _ in sizes]


CUT = "01S07"


def fraction_message(digits):
    return (DRIVER_MESSAGE_PREFIX + "Fractional data truncated while performing conversion. Parameter 1 is sent "
            f"with {digits} fractional digits of its seconds, all the engine's literal holds.")


def test_a_pyodbc_datetime_cut_to_milliseconds_is_told_on_the_trino_like_engine(odbc_sandbox, service):
    answers = odbc_sandbox.call(THIS_FILE, "pyodbc_datetimes", transport_string(service, "trino/paged"),
                                ["2024-01-02T03:04:05.123456", "2024-01-02T03:04:05.123000",
                                 "2024-01-02T03:04:05"])
    assert [answer["text"] for answer in answers] == ["2024-01-02 03:04:05.123", "2024-01-02 03:04:05.123",
                                                      "2024-01-02 03:04:05"]
    [[state, message]] = answers[0]["messages"]
    assert state.startswith(f"[{CUT}]") and message == fraction_message(3), answers[0]["messages"]
    assert answers[1]["messages"] == [] and answers[2]["messages"] == []


@pytest.mark.parametrize("transport", ["duckdb/paged", "duckdb/arrow", "duckdb/csv"])
def test_nanoseconds_cut_to_microseconds_are_told_on_duckdb(odbc_sandbox, service, transport):
    answers = odbc_sandbox.call(THIS_FILE, "timestamp_answers", transport_string(service, transport),
                                [123456789, 123456000, 0, 999])
    assert answers == [
        [1, CUT, fraction_message(6), "2024-01-02 03:04:05.123456"],
        [0, "", "", "2024-01-02 03:04:05.123456"],
        [0, "", "", "2024-01-02 03:04:05"],
        [1, CUT, fraction_message(6), "2024-01-02 03:04:05"],
    ]


@pytest.mark.parametrize("sql_type", [SQL_VARCHAR, SQL_WVARCHAR], ids=["VARCHAR", "WVARCHAR"])
@pytest.mark.parametrize("transport", ["trino/paged", "duckdb/arrow"])
def test_a_timestamp_for_a_character_column_is_sent_with_every_digit_of_its_fraction(odbc_sandbox, service,
                                                                                     transport, sql_type):
    answers = odbc_sandbox.call(THIS_FILE, "timestamp_answers", transport_string(service, transport),
                                [123456789, 123456000, 500000000, 0], sql_type, 64, 0)
    assert answers == [[0, "", "", "2024-01-02 03:04:05.123456789"], [0, "", "", "2024-01-02 03:04:05.123456"],
                       [0, "", "", "2024-01-02 03:04:05.5"], [0, "", "", "2024-01-02 03:04:05"]]


@pytest.mark.parametrize("transport", ["trino/stream", "duckdb/arrow"])
def test_text_that_is_not_text_is_22021_in_either_width(odbc_sandbox, service, transport):
    answers = odbc_sandbox.call(THIS_FILE, "texts_that_are_not_text", transport_string(service, transport))
    wide = "A wide text parameter is not UTF-16 (Lone high surrogate in UTF-16 input at unit 2)"
    expected = {
        "bound": wide,
        "pieces": wide,
        "statement": "The statement text is not UTF-16 (Lone low surrogate in UTF-16 input at unit 9)",
        "bytes as text": "Parameter 1 is not UTF-8 (Invalid UTF-8 lead byte at byte 1): the driver reads narrow "
                         "text as UTF-8; convert it, or send it as UTF-16 (SQL_C_WCHAR, or the functions whose "
                         "names end in W); bytes for a binary column go as SQL_C_BINARY.",
    }
    for name, message in expected.items():
        rc, state, got = answers[name]
        assert [rc, state] == [-1, "22021"], (name, answers[name])
        assert got.startswith(DRIVER_MESSAGE_PREFIX + message), (name, got)


# Names and texts given to the other wide entries meet the rule parameters and statement texts meet.
WIDE_SUBJECTS = {
    "SQLTablesW": "The table name", "SQLColumnsW": "The table name", "SQLPrimaryKeysW": "The table name",
    "SQLStatisticsW": "The table name", "SQLSpecialColumnsW": "The table name",
    "SQLTablePrivilegesW": "The table name", "SQLColumnPrivilegesW": "The table name",
    "SQLProceduresW": "The procedure name", "SQLProcedureColumnsW": "The procedure name",
    "SQLForeignKeysW": "The primary key's table name", "SQLSetConnectAttrW": "The attribute value",
}


@pytest.mark.parametrize("transport", ["trino/paged", "duckdb/arrow"])
def test_a_lone_surrogate_is_22021_on_every_wide_entry(odbc_sandbox, service, transport):
    answers = odbc_sandbox.call(THIS_FILE, "wide_names_that_are_not_text", transport_string(service, transport))
    lone = " is not UTF-16 (Lone high surrogate in UTF-16 input at unit 2): every surrogate of a wide text comes " \
           "with its other half."
    expected = {function: [-1, "22021", DRIVER_MESSAGE_PREFIX + subject + lone]
                for function, subject in WIDE_SUBJECTS.items()}
    rc, state, message = answers.pop("SQLDriverConnectW")
    assert answers == expected
    assert [rc, state] == [-1, "22021"] and message.startswith(
        DRIVER_MESSAGE_PREFIX + "The connection string is not UTF-16 (Lone high surrogate"), message
