"""Catalog functions of the driver through unixODBC against the local service: SQLTables, SQLColumns and
SQLGetTypeInfo over DuckDB's own catalog with the ODBC 3 and ODBC 2 layouts, search patterns with their
escape, the empty primary-key and statistics results, the catalog-service fallback for a denied catalog,
and SQLGetInfo."""

import contextlib
import json
import struct

import pytest

from test_service_connect import connection_string

THIS_FILE = __file__

TABLES_ODBC3 = ["table_cat", "table_schem", "table_name", "table_type", "remarks"]
TABLES_ODBC2 = ["TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "TABLE_TYPE", "REMARKS"]
COLUMNS_ODBC2 = ["TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "PRECISION",
                 "LENGTH", "SCALE", "RADIX", "NULLABLE", "REMARKS"]
TYPE_INFO_ODBC2 = ["TYPE_NAME", "DATA_TYPE", "PRECISION", "LITERAL_PREFIX", "LITERAL_SUFFIX", "CREATE_PARAMS",
                   "NULLABLE", "CASE_SENSITIVE", "SEARCHABLE", "UNSIGNED_ATTRIBUTE", "MONEY", "AUTO_INCREMENT",
                   "LOCAL_TYPE_NAME", "MINIMUM_SCALE", "MAXIMUM_SCALE"]
TYPE_INFO_ODBC3 = ["type_name", "data_type", "column_size", "literal_prefix", "literal_suffix", "create_params",
                   "nullable", "case_sensitive", "searchable", "unsigned_attribute", "fixed_prec_scale",
                   "auto_unique_value", "local_type_name", "minimum_scale", "maximum_scale", "sql_data_type",
                   "sql_datetime_sub", "num_prec_radix", "interval_precision"]
SUB_CATALOG = "remote/sales"
COLUMNS_ODBC3 = ["table_cat", "table_schem", "table_name", "column_name", "data_type", "type_name", "column_size",
                 "buffer_length", "decimal_digits", "num_prec_radix", "nullable", "remarks", "column_def",
                 "sql_data_type", "sql_datetime_sub", "char_octet_length", "ordinal_position", "is_nullable"]


def service_text(local_service, **overrides) -> str:
    values = {**local_service.connection_values(), "Workgroup": "primary",
              "LedraEndpointOverride": local_service.url}
    values.update(overrides)
    return connection_string({key: value for key, value in values.items() if value is not None})


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def catalog_calls(text, calls):
    """Runs each (function, keyword arguments) of pyodbc's catalog calls; per call the column names and rows
    as lists, or the error's SQLSTATE."""
    import pyodbc

    connection = pyodbc.connect(text, autocommit=True)
    answers = []
    for function, arguments in calls:
        cursor = connection.cursor()
        try:
            if function == "execute":
                cursor.execute(arguments["sql"])
                answers.append({"done": True})
                continue
            if function == "set_attr":
                # A connection attribute; the connection's later statements take it over.
                connection.set_attr(arguments["attribute"], arguments["value"])
                answers.append({"done": True})
                continue
            getattr(cursor, function)(**arguments)
            answers.append({"columns": [column[0] for column in cursor.description],
                            "rows": [[value if not isinstance(value, bytes) else value.hex() for value in row]
                                     for row in cursor.fetchall()]})
        except pyodbc.Error as error:
            answers.append({"error": error.args[0], "message": error.args[1]})
        finally:
            cursor.close()
    connection.close()
    return answers


def odbc2_layouts(text):
    """The result column names of SQLTables, SQLColumns and SQLGetTypeInfo for an ODBC 2 application."""
    import ctypes
    from ctypes import c_int16, c_void_p, c_char_p
    from odbc_ctypes import SQL_ATTR_ODBC_VERSION, SQL_HANDLE_DBC, SQL_HANDLE_ENV, SQL_HANDLE_STMT, Odbc

    odbc = Odbc()
    env = odbc.alloc(SQL_HANDLE_ENV)
    assert odbc.lib.SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, c_void_p(2), 0) == 0
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    assert odbc.driver_connect(dbc, text) == 0, odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)

    def names():
        count = c_int16(0)
        assert odbc.lib.SQLNumResultCols(stmt, ctypes.byref(count)) == 0
        result = []
        for number in range(1, count.value + 1):
            name = ctypes.create_string_buffer(64)
            assert odbc.lib.SQLDescribeCol(stmt, number, name, 64, None, None, None, None, None) == 0
            result.append(name.value.decode())
        odbc.lib.SQLCloseCursor(stmt)
        return result

    def text_arguments(*values):
        arguments = []
        for value in values:
            arguments += [value.encode(), -3] if value is not None else [None, 0]
        return arguments

    layouts = {}
    assert odbc.lib.SQLTables(stmt, *text_arguments("ZuroDataCatalog", "sales", "%", None)) == 0
    layouts["tables"] = names()
    assert odbc.lib.SQLColumns(stmt, *text_arguments("ZuroDataCatalog", "sales", "orders", "%")) == 0
    layouts["columns"] = names()
    assert odbc.lib.SQLGetTypeInfo(stmt, 0) == 0
    layouts["type_info"] = names()
    odbc.lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
    odbc.lib.SQLDisconnect(dbc)
    return layouts


def tables_description(text):
    """(name, SQL type, column size, nullable) of each result column of an ODBC 3 application's SQLTables."""
    import ctypes
    from ctypes import c_int16, c_void_p, c_char_p
    from odbc_ctypes import SQL_HANDLE_DBC, SQL_HANDLE_STMT, Odbc

    odbc = Odbc()
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    assert odbc.driver_connect(dbc, text) == 0, odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
    assert odbc.lib.SQLTables(stmt, b"ZuroDataCatalog", -3, b"sales", -3, b"%", -3, None, 0) == 0
    count = c_int16(0)
    assert odbc.lib.SQLNumResultCols(stmt, ctypes.byref(count)) == 0
    described = []
    for number in range(1, count.value + 1):
        name = ctypes.create_string_buffer(64)
        sql_type, digits, nullable = c_int16(0), c_int16(0), c_int16(0)
        size = ctypes.c_uint64(0)
        assert odbc.lib.SQLDescribeCol(stmt, number, name, 64, None, ctypes.byref(sql_type), ctypes.byref(size),
                                       ctypes.byref(digits), ctypes.byref(nullable)) == 0
        described.append([name.value.decode(), sql_type.value, size.value, nullable.value])
    odbc.lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
    odbc.lib.SQLDisconnect(dbc)
    return described


def info_answers(text):
    """SQLGetInfo answers of a connection: a few fixed ones through pyodbc, and the SQLSTATEs of info types
    the driver does not answer."""
    import ctypes
    from ctypes import c_int16, c_void_p
    from odbc_ctypes import SQL_HANDLE_DBC, Odbc
    import pyodbc

    connection = pyodbc.connect(text, autocommit=True)
    answers = {"escape": connection.getinfo(pyodbc.SQL_SEARCH_PATTERN_ESCAPE),
               "driver_odbc_ver": connection.getinfo(pyodbc.SQL_DRIVER_ODBC_VER),
               "catalog_separator": connection.getinfo(pyodbc.SQL_CATALOG_NAME_SEPARATOR),
               "quote": connection.getinfo(pyodbc.SQL_IDENTIFIER_QUOTE_CHAR)}
    connection.close()

    odbc = Odbc()
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    assert odbc.driver_connect(dbc, text) == 0
    buffer = ctypes.create_string_buffer(256)
    for info_type in (20000, 9999):
        rc = odbc.lib.SQLGetInfo(dbc, info_type, buffer, 256, None)
        answers[str(info_type)] = [rc, odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)[1] if rc == -1 else ""]
    odbc.lib.SQLDisconnect(dbc)
    return answers


def raw_info_answers(text, info_types):
    """SQLGetInfo of each info type through the driver manager with a 256-byte buffer: per type the return
    code, then the reported length and the bytes written (hex), or the SQLSTATE of the refusal."""
    import ctypes
    from ctypes import c_int16, c_void_p
    from odbc_ctypes import SQL_HANDLE_DBC, Odbc

    odbc = Odbc()
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    assert odbc.driver_connect(dbc, text) == 0, odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    answers = {}
    for info_type in info_types:
        buffer = ctypes.create_string_buffer(b"\xee" * 256, 256)
        length = c_int16(-99)
        rc = odbc.lib.SQLGetInfo(dbc, info_type, buffer, 256, ctypes.byref(length))
        if rc == 0:
            answers[str(info_type)] = [rc, length.value, buffer.raw[:max(length.value, 0) + 1].hex()]
        else:
            answers[str(info_type)] = [rc, odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)[1]]
    odbc.lib.SQLDisconnect(dbc)
    return answers


def run_ddl(odbc_sandbox, local_service, *statements):
    """Runs each statement (paged results: these tests are about catalogs, not result transports); answers
    whether all of them succeeded."""
    answers = run_calls(odbc_sandbox, local_service, *[["execute", {"sql": sql}] for sql in statements],
                        ResultFetcher="GetQueryResults")
    return all(answer == {"done": True} for answer in answers)


def run_calls(odbc_sandbox, local_service, *calls, **overrides):
    return odbc_sandbox.call(THIS_FILE, "catalog_calls", service_text(local_service, **overrides), list(calls))


@contextlib.contextmanager
def made_in_duckdb(odbc_sandbox, local_service, made, dropped):
    """Runs the statements `made` before the body of the `with` and `dropped` after it, whatever happened in
    it; the service's fault switches are reset first, so that nothing the body denied stops the drop."""
    try:
        assert run_ddl(odbc_sandbox, local_service, *made)
        yield
    finally:
        local_service.reset()
        run_ddl(odbc_sandbox, local_service, dropped)


def scratch_schema(odbc_sandbox, local_service, schema, *made):
    """A schema of ZuroDataCatalog made with the statements (each with a {schema} to fill) for one test."""
    qualified = f"ZuroDataCatalog.{schema}"
    return made_in_duckdb(odbc_sandbox, local_service,
                          [f"CREATE SCHEMA {qualified}", *[text.format(schema=qualified) for text in made]],
                          f"DROP SCHEMA IF EXISTS {qualified} CASCADE")


def attached_sub_catalog(odbc_sandbox, local_service, *made):
    """The sub-catalog attached to DuckDB with the statements (each with a {catalog} to fill) for one test."""
    quoted = '"' + SUB_CATALOG + '"'
    return made_in_duckdb(odbc_sandbox, local_service,
                          [f"ATTACH ':memory:' AS {quoted}", *[text.format(catalog=quoted) for text in made]],
                          f"DETACH DATABASE IF EXISTS {quoted}")


@pytest.fixture
def service(local_service):
    local_service.reset()
    yield local_service
    local_service.reset()


# ---- tests --------------------------------------------------------------------------------------------------

def test_tables_of_a_schema_list_duckdb_tables_and_views(odbc_sandbox, service):
    [answer] = run_calls(odbc_sandbox, service,
                         ["tables", {"catalog": "ZuroDataCatalog", "schema": "sales"}])
    assert answer["columns"] == TABLES_ODBC3
    rows = sorted(answer["rows"], key=lambda row: row[2])
    assert rows == [["ZuroDataCatalog", "sales", "customers", "TABLE", None],
                    ["ZuroDataCatalog", "sales", "order_totals", "VIEW", None],
                    ["ZuroDataCatalog", "sales", "orders", "TABLE", None]]


def test_odbc3_layouts_of_columns_type_info_primary_keys_and_statistics(odbc_sandbox, service):
    columns, type_info, primary_keys, statistics = run_calls(
        odbc_sandbox, service,
        ["columns", {"catalog": "ZuroDataCatalog", "schema": "default", "table": "people"}],
        ["getTypeInfo", {}],
        ["primaryKeys", {"catalog": "ZuroDataCatalog", "schema": "default", "table": "people"}],
        ["statistics", {"catalog": "ZuroDataCatalog", "schema": "default", "table": "people"}])
    assert columns["columns"] == COLUMNS_ODBC3
    # (COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE, DECIMAL_DIGITS, SQL_DATETIME_SUB, ORDINAL_POSITION)
    assert [[row[3], row[4], row[5], row[6], row[8], row[14], row[16]] for row in columns["rows"]] == [
        ["id", 4, "integer", 10, 0, None, 1],
        ["name", 12, "string", 255, None, None, 2],
        ["birth_date", 91, "date", 10, None, 1, 3],
        ["height_m", 3, "decimal", 4, 2, None, 4]]
    assert {row[0] for row in columns["rows"]} == {"ZuroDataCatalog"}
    assert {row[17] for row in columns["rows"]} == {"YES"}

    assert type_info["columns"] == TYPE_INFO_ODBC3
    data_types = {row[1] for row in type_info["rows"]}
    assert {-7, -6, 5, 4, -5, 7, 8, 3, 91, 93, -3, 1, 12} <= data_types
    # An ODBC 3 application sees dates and timestamps under their ODBC 3 codes only, each type once.
    assert not {9, 10, 11} & data_types
    assert len({(row[0], row[1]) for row in type_info["rows"]}) == len(type_info["rows"])

    assert primary_keys == {"columns": ["table_cat", "table_schem", "table_name", "column_name", "key_seq",
                                        "pk_name"], "rows": []}
    assert statistics == {"columns": ["table_cat", "table_schem", "table_name", "non_unique", "index_qualifier",
                                      "index_name", "type", "ordinal_position", "column_name", "asc_or_desc",
                                      "cardinality", "pages", "filter_condition"], "rows": []}


def test_duckdb_column_types_reach_their_odbc_types(odbc_sandbox, service):
    [answer] = run_calls(odbc_sandbox, service,
                         ["columns", {"catalog": "ZuroDataCatalog", "schema": "default", "table": "all_types"}])
    types = {row[3]: (row[4], row[5]) for row in answer["rows"]}
    assert types["tiny_col"] == (-6, "tinyint")
    assert types["big_col"] == (-5, "bigint")
    assert types["double_col"] == (8, "double")
    assert types["real_col"] == (7, "float")
    assert types["bool_col"] == (-7, "boolean")
    assert types["time_col"] == (92, "time")
    assert types["timestamp_col"] == (93, "timestamp")
    assert types["blob_col"] == (-3, "varbinary")
    assert types["decimal_col"] == (3, "decimal")
    assert [row[16] for row in answer["rows"]] == list(range(1, 27))


@pytest.mark.parametrize("workgroup", ["duckdb", "trino"])
def test_type_info_comes_by_data_type_and_has_every_type_columns_report(odbc_sandbox, service, workgroup):
    type_info, columns = run_calls(
        odbc_sandbox, service, ["getTypeInfo", {}],
        ["columns", {"catalog": "ZuroDataCatalog", "schema": "default", "table": "all_types"}], Workgroup=workgroup)
    data_types = [row[1] for row in type_info["rows"]]
    assert data_types == sorted(data_types)
    # Within one code the closest type comes first.
    assert [row[0] for row in type_info["rows"] if row[1] == 12][0] == "varchar"
    sizes = {}
    for row in type_info["rows"]:
        sizes.setdefault(row[1], row[2])
    # (DATA_TYPE, COLUMN_SIZE) of each column; the type-info row of that type has the same size unless the
    # column has a length of its own.
    described = {row[3]: (row[4], row[6]) for row in columns["rows"]}
    assert {data_type for data_type, _ in described.values()} <= set(sizes)
    assert described["time_col"] == (92, sizes[92])
    assert described["date_col"] == (91, sizes[91])


def test_odbc2_applications_see_the_odbc2_column_names(odbc_sandbox, service):
    layouts = odbc_sandbox.call(THIS_FILE, "odbc2_layouts", service_text(service))
    assert layouts["tables"] == TABLES_ODBC2
    assert layouts["columns"] == COLUMNS_ODBC2
    assert layouts["type_info"] == TYPE_INFO_ODBC2


def test_search_patterns_with_wildcards_and_their_escape(odbc_sandbox, service):
    with scratch_schema(odbc_sandbox, service, "patterns", "CREATE TABLE {schema}.a_c (id INTEGER)",
                        "CREATE TABLE {schema}.abc (id INTEGER)", "CREATE TABLE {schema}.xyz (id INTEGER)"):
        def names(table, schema_pattern="patterns"):
            return ["tables", {"catalog": "ZuroDataCatalog", "schema": schema_pattern, "table": table}]

        percent, underscore, escaped, schema_wildcard, column_escape = run_calls(
            odbc_sandbox, service, names("a%"), names("a_c"), names("a\\_c"), names("a\\_c", "pat_ern%"),
            ["columns", {"catalog": "ZuroDataCatalog", "schema": "patterns", "table": "a\\_c", "column": "i_"}])
        assert sorted(row[2] for row in percent["rows"]) == ["a_c", "abc"]
        assert sorted(row[2] for row in underscore["rows"]) == ["a_c", "abc"]
        assert [row[2] for row in escaped["rows"]] == ["a_c"]
        assert [row[:3] for row in schema_wildcard["rows"]] == [["ZuroDataCatalog", "patterns", "a_c"]]
        assert [(row[2], row[3]) for row in column_escape["rows"]] == [("a_c", "id")]


def test_names_match_whatever_their_case_and_the_columns_catalog_is_a_name(odbc_sandbox, service):
    # SQL_IDENTIFIER_CASE is SQL_IC_MIXED: case does not count, in patterns as in names.
    def tables(catalog, schema, table):
        return ["tables", {"catalog": catalog, "schema": schema, "table": table}]

    def columns(catalog, table, column=None):
        return ["columns", {"catalog": catalog, "schema": "default", "table": table, "column": column}]

    upper, prefix, odd_case, column, percent, absent, named, final_escape = run_calls(
        odbc_sandbox, service, tables("ZuroDataCatalog", "default", "PEOPLE"),
        tables("ZuroDataCatalog", "default", "Peo%"), tables("zurodatacatalog", "DEFAULT", "people"),
        columns("ZuroDataCatalog", "people", "NAME"), columns("%", "people"), columns(None, "people", "name"),
        columns("ZURODATACATALOG", "PEOPLE", "n_me"), tables("ZuroDataCatalog", "default", "people\\"))
    assert [row[:4] for row in upper["rows"]] == [["ZuroDataCatalog", "default", "people", "TABLE"]]
    assert sorted(row[2] for row in prefix["rows"]) == ["people", "people_born_before_1900"]
    assert [row[:3] for row in odd_case["rows"]] == [["ZuroDataCatalog", "default", "people"]]
    assert [(row[2], row[3]) for row in column["rows"]] == [("people", "name")]
    # SQLColumns takes its catalog literally: "%" names no catalog; no catalog at all means every catalog.
    assert percent["rows"] == []
    assert [row[:4] for row in absent["rows"]] == [["ZuroDataCatalog", "default", "people", "name"]]
    assert [row[:4] for row in named["rows"]] == [["ZuroDataCatalog", "default", "people", "name"]]
    # A pattern ending in the escape character names a backslash; the listing says so instead of failing.
    assert final_escape == {"columns": TABLES_ODBC3, "rows": []}


def ledra_targets(service):
    return [entry for entry in service.requests() if str(entry.get("target", "")).startswith("ZUROLedra.")]


def test_a_denied_sub_catalog_is_listed_through_the_catalog_service(odbc_sandbox, service):
    with attached_sub_catalog(odbc_sandbox, service, "CREATE SCHEMA {catalog}.crm",
                              "CREATE TABLE {catalog}.crm.leads (id BIGINT, source VARCHAR)"):
        service.control("POST", "query/deny-catalog", {"catalog": SUB_CATALOG})
        tables, columns, denied_plain = run_calls(
            odbc_sandbox, service,
            ["tables", {"catalog": SUB_CATALOG, "schema": "%", "table": "%"}],
            ["columns", {"catalog": SUB_CATALOG, "schema": "crm", "table": "leads"}],
            ["tables", {"catalog": "ZuroDataCatalog", "schema": "sales", "table": "orders"}])
        assert [row[:4] for row in tables["rows"]] == [[SUB_CATALOG, "crm", "leads", "TABLE"]]
        assert [(row[3], row[4]) for row in columns["rows"]] == [("id", -5), ("source", 12)]
        assert [row[2] for row in denied_plain["rows"]] == ["orders"]

        calls = ledra_targets(service)
        assert {entry["target"] for entry in calls} >= {"ZUROLedra.GetDatabases", "ZUROLedra.GetTables"}
        assert all(entry["verification"]["ok"] for entry in calls)
        assert all(json.loads(entry["body"])["CatalogId"] == SUB_CATALOG for entry in calls
                   if entry["target"] != "ZUROLedra.GetCatalogs")


def test_a_denied_catalog_without_the_catalog_service_lists_nothing_and_fails_nothing(odbc_sandbox, service):
    service.control("POST", "query/deny-catalog", {"catalog": "analytics"})
    [answer] = run_calls(odbc_sandbox, service, ["tables", {"catalog": "%", "schema": "%", "table": "%"}])
    catalogs = {row[0] for row in answer["rows"]}
    assert "ZuroDataCatalog" in catalogs
    assert "analytics" not in catalogs
    assert ledra_targets(service) == [] or {entry["target"] for entry in ledra_targets(service)} == {
        "ZUROLedra.GetCatalogs"}


def test_get_info_answers_and_refusals(odbc_sandbox, service):
    answers = odbc_sandbox.call(THIS_FILE, "info_answers", service_text(service))
    assert answers["escape"] == "\\"
    assert answers["driver_odbc_ver"] == "03.80"
    assert answers["catalog_separator"] == "."
    assert answers["quote"] == '"'
    assert answers["20000"] == [-1, "HYC00"]
    assert answers["9999"] == [-1, "HY096"]


def info_table(width, groups):
    """{info type: (width, value)} from {value: [info types]}."""
    return {info_type: (width, value) for value, info_types in groups.items() for info_type in info_types}


# Every fixed SQLGetInfo answer of the driver with the width it is written in: "u32"/"i32" four bytes,
# "u16"/"i16" two, text NUL-terminated. SQL_ODBC_VER (10) is left out: the driver manager answers it with its
# own version.
FIXED_INFO_ANSWERS = {
    **info_table("u32", {
        0: [82, 102, 104, 105, 108, 117, 120, 121, 127, 128, 129, 130, 133, 134, 136, 137, 138, 139, 142, 143,
            144, 145, 148, 149, 150, 151, 156, 157, 159, 167, 168, 170, 10001, 10021, 10022, 10023,
            10024, 10025],
        # SQL_POS_OPERATIONS (79): SQL_POS_POSITION. SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1 (146): SQL_CA1_NEXT,
        # SQL_CA1_LOCK_NO_CHANGE and SQL_CA1_POS_POSITION; ...ATTRIBUTES2 (147): SQL_CA2_READ_ONLY_CONCURRENCY.
        1: [26, 44, 72, 79, 118, 131, 132, 141, 147, 152], 0x241: [146], 2: [74, 153, 166], 3: [96, 154], 5: [91, 92, 119], 6: [164],
        7: [140, 155, 172], 15: [81, 163, 165], 16: [158, 162], 31: [95], 64: [86], 127: [115, 169],
        346: [161], 32767: [112]}),
    **info_table("u16", {
        0: [0, 1, 12, 22, 30, 31, 33, 34, 35, 46, 75, 84, 97, 98, 99, 100, 101, 106, 107, 116],
        1: [23, 24, 114], 2: [88], 3: [93], 4: [28, 85], 255: [10005], 256: [32]}),
    **info_table("text", {
        "": [2, 40, 47], "Velarin Lumara ODBC Driver": [6], "4.0.0.0": [7], "03.80": [77],
        "Velarin Lumara": [13, 17], "\\": [14], "ZuroDataCatalog": [16], '"': [29], "schema": [39], ".": [41],
        "catalog": [42], "table": [45], "1995": [10000], "UTF-8_BINARY": [10004],
        "Y": [19, 20, 25, 27, 38, 87, 90, 113, 10003], "N": [11, 21, 36, 37, 73, 103, 111, 10002]}),
    **info_table("i32", {1: [8, 43], 2: [78], 0: [80], 3: [83]}),
    **info_table("i16", {2: [9], 1: [15]}),
}


def test_every_fixed_get_info_answer_in_its_own_width(odbc_sandbox, service):
    answers = odbc_sandbox.call(THIS_FILE, "raw_info_answers", service_text(service, Catalog="ZuroDataCatalog"),
                                sorted(FIXED_INFO_ANSWERS))
    formats = {"u32": "<I", "i32": "<i", "u16": "<H", "i16": "<h"}
    wrong = {}
    for info_type, (width, expected) in FIXED_INFO_ANSWERS.items():
        answer = answers[str(info_type)]
        if answer[0] != 0:
            wrong[info_type] = answer
            continue
        _, length, written = answer
        written = bytes.fromhex(written)
        if width == "text":
            got = (length, written)
            want = (len(expected), expected.encode() + b"\0")
        else:
            size = struct.calcsize(formats[width])
            # Only the answer's own bytes are written: the byte after them keeps the buffer's filler.
            got = (length, struct.unpack(formats[width], written[:size])[0], written[size:size + 1])
            want = (size, expected, b"\xee")
        if got != want:
            wrong[info_type] = {"got": got, "want": want}
    assert wrong == {}


def test_get_info_refuses_handles_and_driver_specific_ranges_as_not_implemented(odbc_sandbox, service):
    # The handle info types (SQL_DRIVER_HDESC and its kin) never reach the driver through the driver manager,
    # which reads a handle from the caller's buffer for them.
    refused = [1750, 16384, 24000, 32767]
    answers = odbc_sandbox.call(THIS_FILE, "raw_info_answers", service_text(service), refused + [9999, 32768, 500])
    assert {info_type: answers[str(info_type)] for info_type in refused} == {
        info_type: [-1, "HYC00"] for info_type in refused}
    assert [answers[key] for key in ("9999", "32768", "500")] == [[-1, "HY096"]] * 3


SQL_ATTR_METADATA_ID = 10014


def test_identifier_arguments_are_taken_literally_without_case(odbc_sandbox, service):
    with scratch_schema(odbc_sandbox, service, "idents", 'CREATE TABLE {schema}."a\\b" (id INTEGER)',
                        "CREATE TABLE {schema}.a_b (id INTEGER)", "CREATE TABLE {schema}.axb (id INTEGER)",
                        'CREATE TABLE {schema}."My Table" ("Col_1" INTEGER, colx1 INTEGER)'):
        def tables(table):
            return ["tables", {"catalog": "ZuroDataCatalog", "schema": "IDENTS", "table": table}]

        answers = run_calls(odbc_sandbox, service, ["set_attr", {"attribute": SQL_ATTR_METADATA_ID, "value": 1}],
                            tables("A\\B"), tables("a_b"), tables('"My Table" '), tables("a%"),
                            ["columns", {"catalog": "ZuroDataCatalog", "schema": "idents", "table": "my table",
                                         "column": "COL_1"}])
        backslash, underscore, quoted, percent, column = answers[1:]
        # A name holding a backslash is found although the argument is kept with its backslash doubled.
        assert [row[:3] for row in backslash["rows"]] == [["ZuroDataCatalog", "idents", "a\\b"]]
        # "_" and "%" are plain characters here, and case does not count.
        assert [row[2] for row in underscore["rows"]] == ["a_b"]
        assert percent["rows"] == []
        # Double quotes delimit the name; what stands outside them is dropped.
        assert [row[2] for row in quoted["rows"]] == ["My Table"]
        assert [(row[2], row[3]) for row in column["rows"]] == [("My Table", "Col_1")]


def test_tables_of_a_query_listed_catalog_come_from_show_tables_filtered_by_the_pattern(odbc_sandbox, service):
    with scratch_schema(odbc_sandbox, service, "shown", "CREATE TABLE {schema}.a_c (id INTEGER)",
                        "CREATE TABLE {schema}.abc (id INTEGER)", "CREATE TABLE {schema}.b (id INTEGER)",
                        "CREATE VIEW {schema}.a_view AS SELECT 1 AS one"):
        service.control("POST", "query/catalog-type", {"catalog": "ZuroDataCatalog", "type": "RUNEL"})
        before = len(service.requests())

        def tables(table):
            return ["tables", {"catalog": "ZuroDataCatalog", "schema": "shown", "table": table}]

        every, escaped, wildcard = run_calls(odbc_sandbox, service, tables("%"), tables("a\\_c"), tables("a_c"),
                                             UseQueryToListTables="1")
        # SHOW TABLES tells no views apart: every name is a table, sorted by name.
        assert [row[1:4] for row in every["rows"]] == [["shown", name, "TABLE"] for name in
                                                       ("a_c", "a_view", "abc", "b")]
        assert [row[2] for row in escaped["rows"]] == ["a_c"]
        assert [row[2] for row in wildcard["rows"]] == ["a_c", "abc"]
        targets = [entry.get("target") for entry in service.requests()[before:]]
        assert "VelarinLumara.ListTableMetadata" not in targets
        assert "VelarinLumara.StartQueryExecution" in targets


def test_listings_of_several_pages_keep_every_table_and_list_the_views_after_them(odbc_sandbox, service):
    catalog, schema, count = "paging_catalog", "many", 120
    names = [f"t_{n:05d}" for n in range(count)]
    views = ["t_00001_view", "t_00060_view"]
    # Three pages of tables at the query service's 50 a page, a view on the first and on the second.
    service.control("POST", "catalog_service/wide-catalog",
                    {"catalog": catalog, "schema": schema, "tables": count, "columns": 2})
    with made_in_duckdb(odbc_sandbox, service,
                        [f"CREATE VIEW {catalog}.{schema}.{view} AS SELECT 1 AS c_00" for view in views],
                        f"DETACH DATABASE IF EXISTS {catalog}"):

        def tables(table_type=None):
            return ["tables", {"catalog": catalog, "schema": schema, "table": "%", "tableType": table_type}]

        every, only_views, only_tables, columns = run_calls(
            odbc_sandbox, service, tables(), tables("VIEW"), tables("'TABLE'"),
            ["columns", {"catalog": catalog, "schema": "m%", "table": "%", "column": "c\\_01"}])
        assert [(row[2], row[3]) for row in every["rows"]] == [(name, "TABLE") for name in names] + [
            (view, "VIEW") for view in views]
        assert [row[2] for row in only_views["rows"]] == views
        assert [row[2] for row in only_tables["rows"]] == names
        assert [(row[2], row[3], row[16]) for row in columns["rows"]] == [(name, "c_01", 2) for name in names]
        # Each of the four calls read the schema's three pages, the last two with their continuation token.
        continuations = [json.loads(entry["body"]) for entry in service.requests()
                         if entry.get("target") == "VelarinLumara.ListTableMetadata"]
        assert len([body for body in continuations if "NextToken" in body]) >= 2 * 4


@pytest.mark.parametrize("wide", [False, True])
def test_wide_string_setting_describes_catalog_text_columns_as_wide(odbc_sandbox, service, wide):
    text = service_text(service, UseWCharForStringTypes="1" if wide else None)
    varchar, wvarchar = 12, -9
    text_type = wvarchar if wide else varchar
    assert odbc_sandbox.call(THIS_FILE, "tables_description", text) == [
        ["TABLE_CAT", text_type, 1024, 1], ["TABLE_SCHEM", text_type, 256, 1], ["TABLE_NAME", text_type, 1024, 0],
        ["TABLE_TYPE", text_type, 32, 1], ["REMARKS", text_type, 254, 1]]
    [columns] = run_calls(odbc_sandbox, service,
                          ["columns", {"catalog": "ZuroDataCatalog", "schema": "default", "table": "people",
                                       "column": "name"}],
                          UseWCharForStringTypes="1" if wide else None)
    # (DATA_TYPE, COLUMN_SIZE, BUFFER_LENGTH, SQL_DATA_TYPE, CHAR_OCTET_LENGTH) of a string column of 255.
    octets = 4 * 255 if wide else 255
    assert [[row[4], row[6], row[7], row[13], row[15]] for row in columns["rows"]] == [
        [text_type, 255, octets, text_type, octets]]


def test_catalog_schema_and_table_type_enumerations(odbc_sandbox, service):
    catalogs, schemas, table_types = run_calls(
        odbc_sandbox, service,
        ["tables", {"catalog": "%", "schema": "", "table": ""}],
        ["tables", {"catalog": "", "schema": "%", "table": ""}],
        ["tables", {"catalog": "", "schema": "", "table": "", "tableType": "%"}],
        Catalog="ZuroDataCatalog")
    assert catalogs["columns"] == schemas["columns"] == table_types["columns"] == TABLES_ODBC3
    assert {"ZuroDataCatalog", "analytics"} <= {row[0] for row in catalogs["rows"]}
    assert all(row[1:] == [None] * 4 for row in catalogs["rows"])
    # Only the schemas of the connection's catalog, with no catalog named beside them.
    assert {"default", "sales"} <= {row[1] for row in schemas["rows"]}
    assert all(row[0] is None and row[2:] == [None] * 3 for row in schemas["rows"])
    assert table_types["rows"] == [[None, None, None, "TABLE", None], [None, None, None, "VIEW", None]]


def test_a_denied_sub_catalog_is_read_page_by_page_from_the_catalog_service(odbc_sandbox, service):
    schemas = ["crm", "erp", "web"]
    leads = [f"lead_{n}" for n in range(5)]
    with attached_sub_catalog(odbc_sandbox, service, *[f"CREATE SCHEMA {{catalog}}.{schema}" for schema in schemas],
                              *[f"CREATE TABLE {{catalog}}.crm.{name} (id BIGINT)" for name in leads]):
        service.control("POST", "query/deny-catalog", {"catalog": SUB_CATALOG})
        service.control("POST", "catalog_service/page-size", {"size": 2})
        before = len(service.requests())
        listed_schemas, listed_tables = run_calls(
            odbc_sandbox, service, ["tables", {"catalog": "", "schema": "%", "table": ""}],
            ["tables", {"catalog": SUB_CATALOG, "schema": "crm", "table": "lead%"}], Catalog=SUB_CATALOG)
        assert [row[1] for row in listed_schemas["rows"]] == schemas
        assert [row[2] for row in listed_tables["rows"]] == leads

        requests = [(entry["target"], json.loads(entry["body"])) for entry in service.requests()[before:]
                    if entry.get("target") in ("ZUROLedra.GetDatabases", "ZUROLedra.GetTables",
                                               "VelarinLumara.ListDatabases", "VelarinLumara.ListTableMetadata")]
        # The query service is asked for the first page only; the catalog service's own tokens come back to it
        # without the driver's prefix, two schemas and two tables a page. The table listing reads the schemas'
        # second page after the tables of crm.
        assert [(target, "NextToken" in body) for target, body in requests] == [
            ("VelarinLumara.ListDatabases", False), ("ZUROLedra.GetDatabases", False),
            ("ZUROLedra.GetDatabases", True),
            ("VelarinLumara.ListDatabases", False), ("ZUROLedra.GetDatabases", False),
            ("VelarinLumara.ListTableMetadata", False), ("ZUROLedra.GetTables", False),
            ("ZUROLedra.GetTables", True), ("ZUROLedra.GetTables", True), ("ZUROLedra.GetDatabases", True)]
        assert not any(body.get("NextToken", "").startswith("ledra:") for _, body in requests)
