"""One description per column of the sample database's every-type table: every result transport of an engine
describes each column alike (SQLDescribeCol and SQLColAttribute), and SQLColumns types it as the results do."""

import pytest

from test_query_execution import connection_string

THIS_FILE = __file__

# Work group and ResultFetcher of every transport of each engine.
TRANSPORTS = {
    "duckdb": ["Workgroup=duckdb;ResultFetcher=GetQueryResults", "Workgroup=duckdb;ResultFetcher=GetQueryResultStream",
               "Workgroup=duckdb-bucket;ResultFetcher=Strova"],
    "trino": ["Workgroup=trino;ResultFetcher=GetQueryResults", "Workgroup=trino;ResultFetcher=GetQueryResultsStream",
              "Workgroup=trino-bucket;ResultFetcher=Strova"],
}
# The SQLColAttribute fields compared, by their SQL_DESC_ names.
FIELDS = {"TYPE": 1002, "CONCISE_TYPE": 2, "DATETIME_INTERVAL_CODE": 1007, "CASE_SENSITIVE": 12, "UNSIGNED": 8,
          "PRECISION": 1005, "SCALE": 1006, "LENGTH": 1003, "OCTET_LENGTH": 1013, "DISPLAY_SIZE": 6,
          "NUM_PREC_RADIX": 32, "FIXED_PREC_SCALE": 9, "TYPE_NAME": 14}
SQL_INTERVAL = 10
SQL_INTERVAL_DAY_TO_SECOND = 110
SQL_CODE_DAY_TO_SECOND = 10


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def describe(text, sql):
    """Per result column: SQLDescribeCol's type, size and digits, and the SQLColAttribute fields."""
    import ctypes
    from ctypes import POINTER, byref, c_int16, c_int64, c_uint16, c_uint64, c_void_p
    from odbc_ctypes import Odbc, SQL_HANDLE_DBC, SQL_HANDLE_STMT, SQL_NTS

    odbc = Odbc()
    lib = odbc.lib
    lib.SQLColAttribute.restype = c_int16
    lib.SQLColAttribute.argtypes = [c_void_p, c_uint16, c_uint16, c_void_p, c_int16, POINTER(c_int16),
                                    POINTER(c_int64)]
    dbc = odbc.alloc(SQL_HANDLE_DBC, odbc.environment())
    assert odbc.driver_connect(dbc, text) in (0, 1), odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
    assert lib.SQLExecDirect(stmt, sql.encode(), SQL_NTS) in (0, 1), odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
    count = c_int16(0)
    lib.SQLNumResultCols(stmt, byref(count))
    columns = {}
    for number in range(1, count.value + 1):
        name = ctypes.create_string_buffer(128)
        sql_type, digits, nullable, size = c_int16(), c_int16(), c_int16(), c_uint64()
        assert lib.SQLDescribeCol(stmt, number, name, 128, None, byref(sql_type), byref(size), byref(digits),
                                  byref(nullable)) == 0
        column = {"described": [sql_type.value, size.value, digits.value]}
        for field, identifier in FIELDS.items():
            text_value = ctypes.create_string_buffer(256)
            numeric = c_int64(0)
            assert lib.SQLColAttribute(stmt, number, identifier, text_value, 256, None, byref(numeric)) == 0
            column[field] = text_value.value.decode() if field == "TYPE_NAME" else numeric.value
        columns[name.value.decode()] = column
    lib.SQLFreeHandle(3, stmt)
    lib.SQLDisconnect(dbc)
    return columns


def catalog_columns(text, table):
    """Per column of the table, SQLColumns' DATA_TYPE, SQL_DATA_TYPE and SQL_DATETIME_SUB."""
    import pyodbc
    with pyodbc.connect(text, autocommit=True) as connection:
        rows = connection.cursor().columns(table=table, catalog="ZuroDataCatalog", schema="default").fetchall()
        return {row.column_name: [row.data_type, row.sql_data_type, row.sql_datetime_sub] for row in rows}


# ---- tests ----------------------------------------------------------------------------------------------------


@pytest.mark.parametrize("engine", sorted(TRANSPORTS))
def test_every_transport_and_sqlcolumns_describe_each_column_alike(odbc_sandbox, service, engine):
    described = {}
    for transport in TRANSPORTS[engine]:
        text = connection_string(service, f"{transport};StrovaEndpointOverride={service.url}")
        described[transport] = odbc_sandbox.call(THIS_FILE, "describe", text, "SELECT * FROM all_types")
    first, *others = TRANSPORTS[engine]
    differing = {(transport, column, field): (described[first][column][field], value)
                 for transport in others for column, fields in described[transport].items()
                 for field, value in fields.items() if described[first][column][field] != value}
    assert differing == {}

    results = described[first]
    catalog = odbc_sandbox.call(THIS_FILE, "catalog_columns",
                                connection_string(service, f"Workgroup={engine};LedraEndpointOverride={service.url}"),
                                "all_types")
    assert list(catalog) == list(results)
    typed_otherwise = {
        column: {"SQLColumns": types,
                 "results": [fields["CONCISE_TYPE"], fields["TYPE"], fields["DATETIME_INTERVAL_CODE"] or None]}
        for column, types in catalog.items() for fields in [results[column]]
        if types != [fields["CONCISE_TYPE"], fields["TYPE"], fields["DATETIME_INTERVAL_CODE"] or None]}
    assert typed_otherwise == {}

    # The engine compares text byte by byte ('a' = 'A' is false): a character column is case-sensitive.
    assert results["varchar_col"]["CASE_SENSITIVE"] == 1
    if engine == "trino":
        # An interval column has the verbose type SQL_INTERVAL, its concise type and its interval code.
        interval = results["interval_col"]
        assert [interval["TYPE"], interval["CONCISE_TYPE"], interval["DATETIME_INTERVAL_CODE"]] == [
            SQL_INTERVAL, SQL_INTERVAL_DAY_TO_SECOND, SQL_CODE_DAY_TO_SECOND]
