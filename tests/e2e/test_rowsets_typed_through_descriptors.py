"""A rowset of fixed-length C types lands row by row whichever way the application typed its ARD records:
SQLBindCol, SQLBindCol followed by the type fields (as ODBC reads a numeric of a chosen precision and scale),
descriptor fields alone, SQLSetDescRec with a length of 0, or SQLCopyDesc of records typed by fields;
column-wise and row-wise, through unixODBC, on the paged and the Arrow transports."""

import pytest

from test_query_execution import connection_string

THIS_FILE = __file__
TRANSPORTS = {
    "paged": "Workgroup=duckdb;ResultFetcher=GetQueryResults",
    "arrow": "Workgroup=duckdb;ResultFetcher=GetQueryResultStream",
}
ROWS = 4
QUERY = (f"SELECT CAST(x + 1.25 AS DECIMAL(10,2)) AS d, CAST(x AS DOUBLE) + 0.5 AS f, CAST(x AS INTEGER) AS i, "
         f"TIMESTAMP '2024-01-01 10:20:30' + x * INTERVAL 1 DAY AS t FROM range({ROWS}) AS r(x) ORDER BY x")
TYPINGS = ["SQLBindCol", "SQLBindCol, then the type fields", "fields alone", "SQLSetDescRec", "SQLCopyDesc"]


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def fetch_with_every_typing(text):
    """{"typing, layout": [rows fetched, row statuses, per row [[value, indicator] per column]]}."""
    import ctypes
    from ctypes import addressof, byref, c_byte, c_double, c_int16, c_int32, c_int64, c_ubyte, c_uint16, c_uint32
    from ctypes import c_uint64, c_void_p, sizeof
    from odbc_ctypes import SQL_C_DOUBLE, SQL_C_SLONG, SQL_HANDLE_DESC, SQL_HANDLE_STMT, SQL_NTS
    from odbc_ctypes import Odbc

    SQL_C_NUMERIC, SQL_C_TYPE_TIMESTAMP, SQL_DATETIME, SQL_CODE_TIMESTAMP = 2, 93, 9, 3
    SQL_DESC_TYPE, SQL_DESC_CONCISE_TYPE, SQL_DESC_DATETIME_INTERVAL_CODE = 1002, 2, 1007
    SQL_DESC_PRECISION, SQL_DESC_SCALE, SQL_DESC_DATA_PTR = 1005, 1006, 1010
    SQL_DESC_INDICATOR_PTR, SQL_DESC_OCTET_LENGTH_PTR = 1009, 1004
    SQL_ATTR_APP_ROW_DESC, SQL_ATTR_ROW_BIND_TYPE, SQL_ATTR_ROW_ARRAY_SIZE = 10010, 5, 27
    SQL_ATTR_ROW_STATUS_PTR, SQL_ATTR_ROWS_FETCHED_PTR, SQL_UNBIND, SQL_CLOSE = 25, 26, 2, 0

    class Numeric(ctypes.Structure):
        _fields_ = [("precision", c_ubyte), ("scale", c_byte), ("sign", c_ubyte), ("val", c_ubyte * 16)]

    class Timestamp(ctypes.Structure):
        _fields_ = [("year", c_int16), ("month", c_uint16), ("day", c_uint16), ("hour", c_uint16),
                    ("minute", c_uint16), ("second", c_uint16), ("fraction", c_uint32)]

    class Row(ctypes.Structure):
        _fields_ = [("d", Numeric), ("d_length", c_int64), ("f", c_double), ("f_length", c_int64),
                    ("i", c_int32), ("i_length", c_int64), ("t", Timestamp), ("t_length", c_int64)]

    # Per column: name, concise type, SQL_DESC_TYPE, its interval code, precision, scale, element type.
    columns = [("d", SQL_C_NUMERIC, SQL_C_NUMERIC, 0, 10, 2, Numeric),
               ("f", SQL_C_DOUBLE, SQL_C_DOUBLE, 0, 0, 0, c_double),
               ("i", SQL_C_SLONG, SQL_C_SLONG, 0, 0, 0, c_int32),
               ("t", SQL_C_TYPE_TIMESTAMP, SQL_DATETIME, SQL_CODE_TIMESTAMP, 0, 0, Timestamp)]

    def shown(value):
        if isinstance(value, Numeric):
            return [value.precision, value.scale, value.sign, int.from_bytes(bytes(value.val), "little")]
        if isinstance(value, Timestamp):
            return [value.year, value.month, value.day, value.hour, value.minute, value.second, value.fraction]
        return value

    odbc = Odbc()
    with odbc.connected(text) as dbc:
        stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)

        def check(rc, handle_type=SQL_HANDLE_STMT, handle=stmt):
            assert rc == 0, odbc.diag_rec(handle_type, handle, 1)

        def set_field(descriptor, record, field, value):
            pointer = value if isinstance(value, c_void_p) else c_void_p(value)
            check(odbc.lib.SQLSetDescField(descriptor, record, field, pointer, 0), SQL_HANDLE_DESC, descriptor)

        def type_by_fields(descriptor, record, column, data, length):
            _, concise, _, _, precision, scale, _ = column
            set_field(descriptor, record, SQL_DESC_CONCISE_TYPE, concise)
            if concise == SQL_C_NUMERIC:
                set_field(descriptor, record, SQL_DESC_PRECISION, precision)
                set_field(descriptor, record, SQL_DESC_SCALE, scale)
            set_field(descriptor, record, SQL_DESC_INDICATOR_PTR, length)
            set_field(descriptor, record, SQL_DESC_OCTET_LENGTH_PTR, length)
            set_field(descriptor, record, SQL_DESC_DATA_PTR, data)

        def type_record(typing, ard, source, record, column, data, length):
            _, concise, verbose, subtype, precision, scale, _ = column
            if typing.startswith("SQLBindCol"):
                check(odbc.lib.SQLBindCol(stmt, record, concise, data, 0, length))
                if typing != "SQLBindCol":
                    set_field(ard, record, SQL_DESC_TYPE, verbose)
                    if subtype:
                        set_field(ard, record, SQL_DESC_DATETIME_INTERVAL_CODE, subtype)
                if concise == SQL_C_NUMERIC:
                    set_field(ard, record, SQL_DESC_PRECISION, precision)
                    set_field(ard, record, SQL_DESC_SCALE, scale)
                if typing != "SQLBindCol":
                    set_field(ard, record, SQL_DESC_DATA_PTR, data)
            elif typing == "fields alone":
                type_by_fields(ard, record, column, data, length)
            elif typing == "SQLSetDescRec":
                check(odbc.lib.SQLSetDescRec(ard, record, verbose, subtype, 0, precision, scale, data, length, length),
                      SQL_HANDLE_DESC, ard)
            else:
                type_by_fields(source, record, column, data, length)

        def fetch(typing, row_wise):
            if row_wise:
                rows = (Row * ROWS)()
                ctypes.memset(rows, 0x5A, sizeof(rows))
                base = addressof(rows)
                buffers = [(c_void_p(base + getattr(Row, name).offset),
                            c_void_p(base + getattr(Row, name + "_length").offset)) for name, *_ in columns]
            else:
                arrays = [((column[-1] * ROWS)(), (c_int64 * ROWS)()) for column in columns]
                for data, lengths in arrays:
                    ctypes.memset(data, 0x5A, sizeof(data))
                    ctypes.memset(lengths, 0x5A, sizeof(lengths))
                buffers = [(c_void_p(addressof(data)), c_void_p(addressof(lengths))) for data, lengths in arrays]
            check(odbc.lib.SQLExecDirect(stmt, QUERY.encode(), SQL_NTS))
            ard = c_void_p()
            check(odbc.lib.SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, byref(ard), 0, None))
            source = odbc.alloc(SQL_HANDLE_DESC, dbc) if typing == "SQLCopyDesc" else None
            for record, (column, (data, length)) in enumerate(zip(columns, buffers), start=1):
                type_record(typing, ard, source, record, column, data, length)
            if source is not None:
                check(odbc.lib.SQLCopyDesc(source, ard), SQL_HANDLE_DESC, ard)
                odbc.lib.SQLFreeHandle(SQL_HANDLE_DESC, source)
            fetched = c_uint64(0)
            statuses = (c_uint16 * ROWS)()
            check(odbc.lib.SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, c_void_p(ROWS), 0))
            check(odbc.lib.SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, c_void_p(sizeof(Row) if row_wise else 0), 0))
            check(odbc.lib.SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, byref(fetched), 0))
            check(odbc.lib.SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, statuses, 0))
            check(odbc.lib.SQLFetch(stmt))
            if row_wise:
                cells = [[[shown(getattr(row, name)), getattr(row, name + "_length")] for name, *_ in columns]
                         for row in rows]
            else:
                cells = [[[shown(data[n]), lengths[n]] for data, lengths in arrays] for n in range(ROWS)]
            odbc.lib.SQLFreeStmt(stmt, SQL_CLOSE)
            odbc.lib.SQLFreeStmt(stmt, SQL_UNBIND)
            return [fetched.value, list(statuses), cells]

        seen = {f"{typing}, {layout}": fetch(typing, layout == "row-wise")
                for layout in ("column-wise", "row-wise") for typing in TYPINGS}
        odbc.lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
        return seen


# ---- tests ----------------------------------------------------------------------------------------------------

def expected_row(x):
    return [[[10, 2, 1, 125 + 100 * x], 19], [x + 0.5, 8], [x, 4], [[2024, 1, x + 1, 10, 20, 30, 0], 16]]


@pytest.mark.parametrize("transport", TRANSPORTS)
def test_every_typing_of_the_records_fills_every_row(odbc_sandbox, service, transport):
    seen = odbc_sandbox.call(THIS_FILE, "fetch_with_every_typing", connection_string(service, TRANSPORTS[transport]))
    rowset = [ROWS, [0] * ROWS, [expected_row(x) for x in range(ROWS)]]
    assert seen == {f"{typing}, {layout}": rowset for layout in ("column-wise", "row-wise") for typing in TYPINGS}
