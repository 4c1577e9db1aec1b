"""Every column of every catalog function's result has the SQL type ODBC documents for it, in the ODBC 3 and
the ODBC 2 layout (NUM_PREC_RADIX and RADIX are SMALLINT, say, and SQLGetTypeInfo's NUM_PREC_RADIX INTEGER);
and a zero-length name or search pattern matches only empty names, so nothing, where a null one matches
every name."""

import pytest

from test_catalog import service_text

THIS_FILE = __file__
V, C, S, I = 12, 1, 5, 4  # SQL_VARCHAR, SQL_CHAR, SQL_SMALLINT, SQL_INTEGER

# (ODBC 3 name, ODBC 2 name when it differs, type), from ODBC's reference of each function's result set.
TABLE_NAME_COLUMNS = [("TABLE_CAT", "TABLE_QUALIFIER", V), ("TABLE_SCHEM", "TABLE_OWNER", V), ("TABLE_NAME", None, V)]
DOCUMENTED = {
    "SQLTables": TABLE_NAME_COLUMNS + [("TABLE_TYPE", None, V), ("REMARKS", None, V)],
    "SQLColumns": TABLE_NAME_COLUMNS + [
        ("COLUMN_NAME", None, V), ("DATA_TYPE", None, S), ("TYPE_NAME", None, V), ("COLUMN_SIZE", "PRECISION", I),
        ("BUFFER_LENGTH", "LENGTH", I), ("DECIMAL_DIGITS", "SCALE", S), ("NUM_PREC_RADIX", "RADIX", S),
        ("NULLABLE", None, S), ("REMARKS", None, V), ("COLUMN_DEF", None, V), ("SQL_DATA_TYPE", None, S),
        ("SQL_DATETIME_SUB", None, S), ("CHAR_OCTET_LENGTH", None, I), ("ORDINAL_POSITION", None, I),
        ("IS_NULLABLE", None, V)],
    "SQLGetTypeInfo": [
        ("TYPE_NAME", None, V), ("DATA_TYPE", None, S), ("COLUMN_SIZE", "PRECISION", I), ("LITERAL_PREFIX", None, V),
        ("LITERAL_SUFFIX", None, V), ("CREATE_PARAMS", None, V), ("NULLABLE", None, S), ("CASE_SENSITIVE", None, S),
        ("SEARCHABLE", None, S), ("UNSIGNED_ATTRIBUTE", None, S), ("FIXED_PREC_SCALE", "MONEY", S),
        ("AUTO_UNIQUE_VALUE", "AUTO_INCREMENT", S), ("LOCAL_TYPE_NAME", None, V), ("MINIMUM_SCALE", None, S),
        ("MAXIMUM_SCALE", None, S), ("SQL_DATA_TYPE", None, S), ("SQL_DATETIME_SUB", None, S),
        ("NUM_PREC_RADIX", None, I), ("INTERVAL_PRECISION", None, S)],
    "SQLStatistics": TABLE_NAME_COLUMNS + [
        ("NON_UNIQUE", None, S), ("INDEX_QUALIFIER", None, V), ("INDEX_NAME", None, V), ("TYPE", None, S),
        ("ORDINAL_POSITION", "SEQ_IN_INDEX", S), ("COLUMN_NAME", None, V), ("ASC_OR_DESC", "COLLATION", C),
        ("CARDINALITY", None, I), ("PAGES", None, I), ("FILTER_CONDITION", None, V)],
    "SQLSpecialColumns": [
        ("SCOPE", None, S), ("COLUMN_NAME", None, V), ("DATA_TYPE", None, S), ("TYPE_NAME", None, V),
        ("COLUMN_SIZE", "PRECISION", I), ("BUFFER_LENGTH", "LENGTH", I), ("DECIMAL_DIGITS", "SCALE", S),
        ("PSEUDO_COLUMN", None, S)],
    "SQLPrimaryKeys": TABLE_NAME_COLUMNS + [("COLUMN_NAME", None, V), ("KEY_SEQ", None, S), ("PK_NAME", None, V)],
    "SQLForeignKeys": [
        ("PKTABLE_CAT", "PKTABLE_QUALIFIER", V), ("PKTABLE_SCHEM", "PKTABLE_OWNER", V), ("PKTABLE_NAME", None, V),
        ("PKCOLUMN_NAME", None, V), ("FKTABLE_CAT", "FKTABLE_QUALIFIER", V), ("FKTABLE_SCHEM", "FKTABLE_OWNER", V),
        ("FKTABLE_NAME", None, V), ("FKCOLUMN_NAME", None, V), ("KEY_SEQ", None, S), ("UPDATE_RULE", None, S),
        ("DELETE_RULE", None, S), ("FK_NAME", None, V), ("PK_NAME", None, V), ("DEFERRABILITY", None, S)],
    # NUM_INPUT_PARAMS and its two neighbours are reserved ("N/A"); the driver answers INTEGER there.
    "SQLProcedures": [
        ("PROCEDURE_CAT", "PROCEDURE_QUALIFIER", V), ("PROCEDURE_SCHEM", "PROCEDURE_OWNER", V),
        ("PROCEDURE_NAME", None, V), ("NUM_INPUT_PARAMS", None, I), ("NUM_OUTPUT_PARAMS", None, I),
        ("NUM_RESULT_SETS", None, I), ("REMARKS", None, V), ("PROCEDURE_TYPE", None, S)],
    "SQLProcedureColumns": [
        ("PROCEDURE_CAT", "PROCEDURE_QUALIFIER", V), ("PROCEDURE_SCHEM", "PROCEDURE_OWNER", V),
        ("PROCEDURE_NAME", None, V), ("COLUMN_NAME", None, V), ("COLUMN_TYPE", None, S), ("DATA_TYPE", None, S),
        ("TYPE_NAME", None, V), ("COLUMN_SIZE", "PRECISION", I), ("BUFFER_LENGTH", "LENGTH", I),
        ("DECIMAL_DIGITS", "SCALE", S), ("NUM_PREC_RADIX", "RADIX", S), ("NULLABLE", None, S), ("REMARKS", None, V),
        ("COLUMN_DEF", None, V), ("SQL_DATA_TYPE", None, S), ("SQL_DATETIME_SUB", None, S),
        ("CHAR_OCTET_LENGTH", None, I), ("ORDINAL_POSITION", None, I), ("IS_NULLABLE", None, V)],
    "SQLColumnPrivileges": TABLE_NAME_COLUMNS + [
        ("COLUMN_NAME", None, V), ("GRANTOR", None, V), ("GRANTEE", None, V), ("PRIVILEGE", None, V),
        ("IS_GRANTABLE", None, V)],
    "SQLTablePrivileges": TABLE_NAME_COLUMNS + [
        ("GRANTOR", None, V), ("GRANTEE", None, V), ("PRIVILEGE", None, V), ("IS_GRANTABLE", None, V)],
}

ODBC2_COLUMN_COUNTS = {"SQLColumns": 12, "SQLGetTypeInfo": 15}

# The name arguments of each function after the statement (None: a null pointer), and its other arguments.
CALLS = {
    "SQLTables": (["ZuroDataCatalog", "sales", "orders", None], []),
    "SQLColumns": (["ZuroDataCatalog", "sales", "orders", "%"], []),
    "SQLGetTypeInfo": ([], [0]),
    "SQLStatistics": (["ZuroDataCatalog", "sales", "orders"], [0, 0]),
    "SQLSpecialColumns": (["ZuroDataCatalog", "sales", "orders"], [1, 0, 1]),
    "SQLPrimaryKeys": (["ZuroDataCatalog", "sales", "orders"], []),
    "SQLForeignKeys": (["ZuroDataCatalog", "sales", "orders", None, None, None], []),
    "SQLProcedures": ([None, None, "%"], []),
    "SQLProcedureColumns": ([None, None, "%", "%"], []),
    "SQLColumnPrivileges": (["ZuroDataCatalog", "sales", "orders", "%"], []),
    "SQLTablePrivileges": (["ZuroDataCatalog", "sales", "orders"], []),
}


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def _connect(text, odbc_version):
    import ctypes
    from odbc_ctypes import SQL_ATTR_ODBC_VERSION, SQL_HANDLE_DBC, SQL_HANDLE_ENV, SQL_HANDLE_STMT, Odbc
    odbc = Odbc()
    env = odbc.alloc(SQL_HANDLE_ENV)
    assert odbc.lib.SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, ctypes.c_void_p(odbc_version), 0) == 0
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    assert odbc.driver_connect(dbc, text) == 0, odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    return odbc, odbc.alloc(SQL_HANDLE_STMT, dbc)


def _call(odbc, stmt, function, names, others):
    """The catalog function's return code; names as text (None: a null pointer), then the other arguments."""
    import ctypes
    arguments = []
    types = [ctypes.c_void_p]
    for name in names:
        arguments += [name.encode() if name is not None else None, -3 if name is not None else 0]
        types += [ctypes.c_char_p, ctypes.c_int16]
    # SQLSpecialColumns takes its identifier type before the names.
    leading = others[:1] if function == "SQLSpecialColumns" else []
    trailing = others[1:] if function == "SQLSpecialColumns" else others
    types = types[:1] + [ctypes.c_uint16] * len(leading) + types[1:] + [ctypes.c_uint16] * len(trailing)
    entry = getattr(odbc.lib, function)
    entry.argtypes = types
    entry.restype = ctypes.c_int16
    return entry(stmt, *leading, *arguments, *trailing)


def described_columns(text, odbc_version, calls):
    """[name, SQL type] of each result column of each call."""
    import ctypes
    from odbc_ctypes import SQL_HANDLE_STMT
    odbc, stmt = _connect(text, odbc_version)
    answers = {}
    for function, (names, others) in calls.items():
        assert _call(odbc, stmt, function, names, others) == 0, (function, odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1))
        count = ctypes.c_int16(0)
        assert odbc.lib.SQLNumResultCols(stmt, ctypes.byref(count)) == 0
        columns = []
        for number in range(1, count.value + 1):
            name = ctypes.create_string_buffer(64)
            data_type = ctypes.c_int16(0)
            assert odbc.lib.SQLDescribeCol(stmt, number, name, 64, None, ctypes.byref(data_type), None, None,
                                           None) == 0
            columns.append([name.value.decode(), data_type.value])
        odbc.lib.SQLFreeStmt(stmt, 0)
        answers[function] = columns
    return answers


def rows_of_calls(text, calls):
    """The number of rows each (function, names) call answers, or its SQLSTATE."""
    from odbc_ctypes import SQL_HANDLE_STMT
    odbc, stmt = _connect(text, 3)
    counts = []
    for function, names in calls:
        rc = _call(odbc, stmt, function, names, [])
        if rc != 0:
            counts.append(odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1])
            continue
        rows = 0
        while odbc.lib.SQLFetch(stmt) == 0:
            rows += 1
        odbc.lib.SQLFreeStmt(stmt, 0)
        counts.append(rows)
    return counts


# ---- tests ----------------------------------------------------------------------------------------------------

@pytest.mark.parametrize("odbc_version", [3, 2])
def test_every_catalog_result_column_has_its_documented_type(odbc_sandbox, local_service, odbc_version):
    local_service.reset()
    answers = odbc_sandbox.call(THIS_FILE, "described_columns", service_text(local_service), odbc_version, CALLS)
    for function, columns in DOCUMENTED.items():
        expected = [[odbc2 if odbc_version == 2 and odbc2 else odbc3, data_type]
                    for odbc3, odbc2, data_type in columns]
        # Their ODBC 2 results end before the columns ODBC 3 added.
        expected = expected[:ODBC2_COLUMN_COUNTS.get(function)] if odbc_version == 2 else expected
        # pyodbc and others match the names in any case; the driver's ODBC 3 names may be in lower case.
        assert [[name.upper(), data_type] for name, data_type in answers[function]] == expected, function


NAME_CASES = {
    # (function, names, rows expected): a null pattern is every name, a zero-length one none.
    "tables, null table": ("SQLTables", ["ZuroDataCatalog", "sales", None, None], "some"),
    "tables, empty table": ("SQLTables", ["ZuroDataCatalog", "sales", "", None], 0),
    "tables, empty schema": ("SQLTables", ["ZuroDataCatalog", "", "%", None], 0),
    "columns, null column": ("SQLColumns", ["ZuroDataCatalog", "sales", "orders", None], "some"),
    "columns, empty column": ("SQLColumns", ["ZuroDataCatalog", "sales", "orders", ""], 0),
    "columns, empty table": ("SQLColumns", ["ZuroDataCatalog", "sales", "", "%"], 0),
    "columns, empty schema": ("SQLColumns", ["ZuroDataCatalog", "", "orders", "%"], 0),
}


def test_a_zero_length_name_matches_nothing_and_a_null_one_everything(odbc_sandbox, local_service):
    local_service.reset()
    counts = odbc_sandbox.call(THIS_FILE, "rows_of_calls", service_text(local_service),
                               [(function, names) for function, names, _ in NAME_CASES.values()])
    for (case, (_, _, expected)), count in zip(NAME_CASES.items(), counts):
        if expected == "some":
            assert isinstance(count, int) and count > 0, (case, count)
        else:
            assert count == expected, (case, count)
