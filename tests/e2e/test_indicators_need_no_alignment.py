"""Lengths and indicators live in the application's memory, aligned as the application laid it out: a binding may
pack them beside its values (pyodbc's fast_executemany packs each row's indicator right after the row's value),
so a SQLLEN there need not sit on an 8-byte boundary. The driver reads and writes them without assuming one:
parameter indicators bound alone or in packed rows, and a bound column's indicator and octet-length pointers, on
every transport. Under the sanitized driver a read that assumed alignment stops the process (UBSan's misaligned
load)."""

import uuid

import pytest

from value_cases import TRANSPORTS, transport_string

THIS_FILE = __file__

SQL_C_CHAR = 1
SQL_C_SLONG = -16
SQL_VARCHAR = 12
SQL_INTEGER = 4
SQL_NULL_DATA = -1
SQL_NTS = -3
SQL_ATTR_PARAM_BIND_TYPE = 18
SQL_ATTR_PARAM_BIND_OFFSET_PTR = 17
SQL_ATTR_ROW_BIND_OFFSET_PTR = 23
SQL_ATTR_ROWS_FETCHED_PTR = 26
SQL_ATTR_APP_ROW_DESC = 10010
SQL_DESC_OCTET_LENGTH_PTR = 1004


@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def misaligned_reads(connection_string, table):
    """What the engine got and what the application read, with every indicator, length and offset off an 8-byte
    boundary: a parameter's indicator (a text, then NULL); three rows of parameters packed row by row (two
    integers, then the second's indicator; the middle one NULL), each inserted by its bind offset; the rows read
    back into a bound column whose indicator and octet-length pointers are separate, with the rows-fetched count
    and the row bind offset misaligned too."""
    import ctypes
    import struct
    from odbc_ctypes import SQL_HANDLE_DESC, SQL_HANDLE_STMT, Odbc
    odbc = Odbc()
    lib = odbc.lib
    arena = ctypes.create_string_buffer(256)
    base = ctypes.addressof(arena)
    assert base % 8 == 0

    def at(offset):
        return ctypes.c_void_p(base + offset)

    def length_pointer(offset):
        return ctypes.cast(at(offset), ctypes.POINTER(ctypes.c_int64))

    def put_length(offset, value):
        arena[offset:offset + 8] = struct.pack("<q", value)

    def length_at(offset):
        return struct.unpack("<q", arena[offset:offset + 8])[0]

    def state(stmt, rc):
        return odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1] if rc not in (0, 100) else ""

    def statement(dbc):
        return odbc.alloc(SQL_HANDLE_STMT, dbc)

    answers = {}
    with odbc.connected(connection_string) as dbc:
        stmt = statement(dbc)
        try:
            # One parameter, its indicator at offset 9.
            arena[0:3] = b"abc"
            assert lib.SQLBindParameter(stmt, 1, 1, SQL_C_CHAR, SQL_VARCHAR, 16, 0, at(0), 16, length_pointer(9)) == 0
            read = []
            for indicator in (3, SQL_NULL_DATA):
                put_length(9, indicator)
                rc = lib.SQLExecDirect(stmt, b"SELECT CAST(? AS VARCHAR) AS v", SQL_NTS)
                cell = ctypes.create_string_buffer(16)
                got = ctypes.c_int64(0)
                text = None
                if rc == 0 and lib.SQLFetch(stmt) == 0:
                    assert lib.SQLGetData(stmt, 1, SQL_C_CHAR, cell, 16, ctypes.byref(got)) == 0
                    text = cell.value.decode() if got.value != SQL_NULL_DATA else None
                read.append([rc, state(stmt, rc), text])
                lib.SQLFreeStmt(stmt, 0)
            answers["parameter"] = read
        finally:
            lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)

        stmt = statement(dbc)
        try:
            assert lib.SQLExecDirect(stmt, f"CREATE TABLE {table} (k INTEGER, v INTEGER)".encode(), SQL_NTS) == 0
            # Rows of 24 bytes from offset 36, as a binding packs them: a key and a value of 4 bytes each, then
            # the value's indicator at offset 44, 68 and 92; each row sent by its bind offset.
            row = 24
            for number, value in enumerate([7, None, 9]):
                start = 36 + number * row
                arena[start:start + 8] = struct.pack("<ii", number + 1, value or 0)
                put_length(start + 8, SQL_NULL_DATA if value is None else 4)
            # The bind offset itself at offset 17.
            assert lib.SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_TYPE, ctypes.c_void_p(row), 0) == 0
            assert lib.SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, at(17), 0) == 0
            assert lib.SQLBindParameter(stmt, 1, 1, SQL_C_SLONG, SQL_INTEGER, 0, 0, at(36), 0, None) == 0
            assert lib.SQLBindParameter(stmt, 2, 1, SQL_C_SLONG, SQL_INTEGER, 0, 0, at(40), 0, length_pointer(44)) == 0
            inserts = []
            for number in range(3):
                put_length(17, number * row)
                rc = lib.SQLExecDirect(stmt, f"INSERT INTO {table} VALUES (?, ?)".encode(), SQL_NTS)
                inserts.append([rc, state(stmt, rc)])
            answers["packed rows"] = inserts
        finally:
            lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)

        stmt = statement(dbc)
        try:
            rc = lib.SQLExecDirect(stmt, f"SELECT CAST(v AS VARCHAR) FROM {table} ORDER BY k".encode(), SQL_NTS)
            assert rc == 0, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
            # The indicator at offset 161, the octet length apart from it at offset 177.
            assert lib.SQLBindCol(stmt, 1, SQL_C_CHAR, at(192), 16, at(161)) == 0
            ard = ctypes.c_void_p()
            assert lib.SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, ctypes.byref(ard), 0, None) == 0
            assert lib.SQLSetDescField(ard, 1, SQL_DESC_OCTET_LENGTH_PTR, at(177), 0) == 0, \
                odbc.diag_rec(SQL_HANDLE_DESC, ard, 1)
            # The rows fetched at offset 145, the row bind offset (0) at offset 153.
            put_length(153, 0)
            assert lib.SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, at(145), 0) == 0
            assert lib.SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, at(153), 0) == 0
            rows = []
            while True:
                put_length(161, 12345)
                put_length(177, 12345)
                put_length(145, 12345)
                rc = lib.SQLFetch(stmt)
                if rc == 100:
                    break
                indicator = length_at(161)
                text = arena[192:208].split(b"\0")[0].decode() if indicator != SQL_NULL_DATA else None
                rows.append([rc, state(stmt, rc), length_at(145), indicator, length_at(177), text])
            answers["bound column"] = rows
            lib.SQLFreeStmt(stmt, 0)
            lib.SQLExecDirect(stmt, f"DROP TABLE {table}".encode(), SQL_NTS)
        finally:
            lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
    return answers


def fast_executemany_with_none(connection_string, table):
    """Rows holding a None inserted by pyodbc's fast_executemany, which packs each row's indicator after its
    value, then the rows read back."""
    import pyodbc
    with pyodbc.connect(connection_string, autocommit=True) as connection:
        cursor = connection.cursor()
        cursor.execute(f"CREATE TABLE {table} (k INTEGER, v VARCHAR, n INTEGER)")
        try:
            cursor.fast_executemany = True
            # One row a call: the driver takes no parameter arrays.
            for row in [(1, "one", 10), (2, None, None), (3, "three", None), (4, None, 40)]:
                cursor.executemany(f"INSERT INTO {table} VALUES (?, ?, ?)", [row])
            return [list(row) for row in cursor.execute(f"SELECT k, v, n FROM {table} ORDER BY k").fetchall()]
        finally:
            cursor.execute(f"DROP TABLE {table}")


# ---- tests ----------------------------------------------------------------------------------------------------

@pytest.mark.parametrize("transport", TRANSPORTS)
def test_indicators_and_lengths_off_their_alignment_are_read_and_written(odbc_sandbox, service, transport):
    table = "misaligned_" + uuid.uuid4().hex[:12]
    answers = odbc_sandbox.call(THIS_FILE, "misaligned_reads", transport_string(service, transport), table)
    assert answers == {
        "parameter": [[0, "", "abc"], [0, "", None]],
        "packed rows": [[0, ""]] * 3,
        # A bound column with a separate octet-length pointer: the length goes there, and the indicator says
        # 0 (or SQL_NULL_DATA, which leaves the length alone).
        "bound column": [[0, "", 1, 0, 1, "7"], [0, "", 1, SQL_NULL_DATA, 12345, None], [0, "", 1, 0, 1, "9"]],
    }


@pytest.mark.parametrize("transport", ["trino/paged", "duckdb/arrow"])
def test_pyodbc_fast_executemany_stores_rows_holding_none(odbc_sandbox, service, transport):
    table = "fast_many_" + uuid.uuid4().hex[:12]
    assert odbc_sandbox.call(THIS_FILE, "fast_executemany_with_none", transport_string(service, transport),
                             table) == [[1, "one", 10], [2, None, None], [3, "three", None], [4, None, 40]]
