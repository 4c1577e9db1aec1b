"""Catalog functions of the driver through unixODBC against the local service: SQLTables, SQLColumns and
SQLGetTypeInfo over DuckDB's own catalog with the ODBC 3 and ODBC 2 layouts, search patterns with their
escape, the empty primary-key and statistics results, the catalog-service fallback for a denied catalog,
and SQLGetInfo."""

import contextlib
import json
import re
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
            if function == "query":
                cursor.execute(arguments["sql"])
                answers.append({"rows": [list(row) for row in cursor.fetchall()]})
                continue
            if function == "getinfo":
                answers.append({"value": connection.getinfo(arguments["info_type"])})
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
    """SQLGetInfo of each info type through the driver manager with a 4096-byte buffer: per type the return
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
        buffer = ctypes.create_string_buffer(b"\xee" * 4096, 4096)
        length = c_int16(-99)
        rc = odbc.lib.SQLGetInfo(dbc, info_type, buffer, 4096, ctypes.byref(length))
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


@pytest.mark.parametrize("workgroup", ["duckdb", "trino"])
def test_a_table_made_from_the_create_params_of_type_info_keeps_its_values(odbc_sandbox, service, workgroup):
    [type_info] = run_calls(odbc_sandbox, service, ["getTypeInfo", {}], Workgroup=workgroup)
    create_params = {row[0]: row[5] for row in type_info["rows"]}
    assert create_params["decimal"] == "precision,scale"
    # A tool writes each type's parameters after its name. Array, map and struct name families of types,
    # each made with its element types rather than with parameters.
    arguments = {None: "", "precision,scale": "(10,5)", "length": "(20)"}
    columns = [f"c_{name.replace(' ', '_')} {name}{arguments[params]}" for name, params in create_params.items()
               if name not in ("array", "map", "struct")]
    with scratch_schema(odbc_sandbox, service, "made"):
        made, inserted, read = run_calls(
            odbc_sandbox, service,
            ["execute", {"sql": f"CREATE TABLE ZuroDataCatalog.made.t ({', '.join(columns)})"}],
            ["execute", {"sql": "INSERT INTO ZuroDataCatalog.made.t (c_decimal, c_varchar) VALUES (1.23456, 'x')"}],
            ["query", {"sql": "SELECT CAST(c_decimal AS VARCHAR), c_varchar FROM ZuroDataCatalog.made.t"}],
            Workgroup=workgroup, ResultFetcher="GetQueryResults")
    assert made == {"done": True}, columns
    assert inserted == {"done": True}
    assert read == {"rows": [["1.23456", "x"]]}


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


def header_constants():
    """{name: number} of every SQL_ constant the driver manager's headers define as a number or as another
    such constant (SQL_CATALOG_LOCATION is SQL_QUALIFIER_LOCATION)."""
    definitions = {}
    for header in ("/usr/include/sql.h", "/usr/include/sqlext.h"):
        with open(header) as text:
            for name, value in re.findall(r"^#define\s+(SQL_\w+)\s+(SQL_\w+|\d+)\b", text.read(), re.MULTILINE):
                definitions.setdefault(name, value)

    def resolve(value):
        while value in definitions:
            value = definitions[value]
        return int(value) if value.isdigit() else None

    return {name: number for name in definitions if (number := resolve(name)) is not None}


# The type ODBC's reference of SQLGetInfo gives each information type the driver answers (the ODBC 2 ones as
# the ODBC 2 reference gives them): the width of the answer is the caller's variable, so a wider write
# overruns it. SQL_ODBC_VER and SQL_DM_VER are left out: the driver manager answers them itself.
INFO_TYPES_BY_ODBC_TYPE = {
    "SQLUSMALLINT": """SQL_ACTIVE_ENVIRONMENTS SQL_CATALOG_LOCATION SQL_CONCAT_NULL_BEHAVIOR SQL_CORRELATION_NAME
        SQL_CURSOR_COMMIT_BEHAVIOR SQL_CURSOR_ROLLBACK_BEHAVIOR SQL_FILE_USAGE SQL_GROUP_BY SQL_IDENTIFIER_CASE
        SQL_MAX_CATALOG_NAME_LEN SQL_MAX_COLUMN_NAME_LEN SQL_MAX_COLUMNS_IN_GROUP_BY SQL_MAX_COLUMNS_IN_INDEX
        SQL_MAX_COLUMNS_IN_ORDER_BY SQL_MAX_COLUMNS_IN_SELECT SQL_MAX_COLUMNS_IN_TABLE SQL_MAX_CONCURRENT_ACTIVITIES
        SQL_MAX_CURSOR_NAME_LEN SQL_MAX_DRIVER_CONNECTIONS SQL_MAX_IDENTIFIER_LEN SQL_MAX_PROCEDURE_NAME_LEN
        SQL_MAX_SCHEMA_NAME_LEN SQL_MAX_TABLE_NAME_LEN SQL_MAX_TABLES_IN_SELECT SQL_MAX_USER_NAME_LEN
        SQL_NON_NULLABLE_COLUMNS SQL_NULL_COLLATION SQL_QUOTED_IDENTIFIER_CASE SQL_TXN_CAPABLE""",
    "SQLSMALLINT": "SQL_ODBC_API_CONFORMANCE SQL_ODBC_SAG_CLI_CONFORMANCE SQL_ODBC_SQL_CONFORMANCE",
    "SQLUINTEGER": """SQL_AGGREGATE_FUNCTIONS SQL_ALTER_DOMAIN SQL_ALTER_TABLE SQL_ASYNC_DBC_FUNCTIONS SQL_ASYNC_MODE
        SQL_ASYNC_NOTIFICATION SQL_BATCH_ROW_COUNT SQL_BATCH_SUPPORT SQL_BOOKMARK_PERSISTENCE SQL_CATALOG_USAGE
        SQL_CONVERT_BIGINT SQL_CONVERT_BINARY SQL_CONVERT_BIT SQL_CONVERT_CHAR SQL_CONVERT_DATE SQL_CONVERT_DECIMAL
        SQL_CONVERT_DOUBLE SQL_CONVERT_FLOAT SQL_CONVERT_GUID SQL_CONVERT_INTEGER SQL_CONVERT_INTERVAL_DAY_TIME
        SQL_CONVERT_INTERVAL_YEAR_MONTH SQL_CONVERT_LONGVARBINARY SQL_CONVERT_LONGVARCHAR SQL_CONVERT_NUMERIC
        SQL_CONVERT_REAL SQL_CONVERT_SMALLINT SQL_CONVERT_TIME SQL_CONVERT_TIMESTAMP SQL_CONVERT_TINYINT
        SQL_CONVERT_VARBINARY SQL_CONVERT_VARCHAR SQL_CONVERT_WCHAR SQL_CONVERT_WLONGVARCHAR SQL_CONVERT_WVARCHAR
        SQL_CONVERT_FUNCTIONS SQL_CREATE_ASSERTION SQL_CREATE_CHARACTER_SET SQL_CREATE_COLLATION SQL_CREATE_DOMAIN
        SQL_CREATE_SCHEMA SQL_CREATE_TABLE SQL_CREATE_TRANSLATION SQL_CREATE_VIEW SQL_CURSOR_SENSITIVITY
        SQL_DATETIME_LITERALS SQL_DDL_INDEX SQL_DEFAULT_TXN_ISOLATION SQL_DRIVER_AWARE_POOLING_SUPPORTED
        SQL_DROP_ASSERTION SQL_DROP_CHARACTER_SET SQL_DROP_COLLATION SQL_DROP_DOMAIN SQL_DROP_SCHEMA SQL_DROP_TABLE
        SQL_DROP_TRANSLATION SQL_DROP_VIEW SQL_DYNAMIC_CURSOR_ATTRIBUTES1 SQL_DYNAMIC_CURSOR_ATTRIBUTES2
        SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1 SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2 SQL_GETDATA_EXTENSIONS
        SQL_INDEX_KEYWORDS SQL_INFO_SCHEMA_VIEWS SQL_INSERT_STATEMENT SQL_KEYSET_CURSOR_ATTRIBUTES1
        SQL_KEYSET_CURSOR_ATTRIBUTES2 SQL_MAX_ASYNC_CONCURRENT_STATEMENTS SQL_MAX_BINARY_LITERAL_LEN
        SQL_MAX_CHAR_LITERAL_LEN SQL_MAX_INDEX_SIZE SQL_MAX_ROW_SIZE SQL_MAX_STATEMENT_LEN SQL_NUMERIC_FUNCTIONS
        SQL_ODBC_INTERFACE_CONFORMANCE SQL_OJ_CAPABILITIES SQL_PARAM_ARRAY_ROW_COUNTS SQL_PARAM_ARRAY_SELECTS
        SQL_SCHEMA_USAGE SQL_SCROLL_OPTIONS SQL_SQL_CONFORMANCE SQL_SQL92_DATETIME_FUNCTIONS
        SQL_SQL92_FOREIGN_KEY_DELETE_RULE SQL_SQL92_FOREIGN_KEY_UPDATE_RULE SQL_SQL92_GRANT
        SQL_SQL92_NUMERIC_VALUE_FUNCTIONS SQL_SQL92_PREDICATES SQL_SQL92_RELATIONAL_JOIN_OPERATORS SQL_SQL92_REVOKE
        SQL_SQL92_ROW_VALUE_CONSTRUCTOR SQL_SQL92_STRING_FUNCTIONS SQL_SQL92_VALUE_EXPRESSIONS
        SQL_STANDARD_CLI_CONFORMANCE SQL_STATIC_CURSOR_ATTRIBUTES1 SQL_STATIC_CURSOR_ATTRIBUTES2 SQL_STRING_FUNCTIONS
        SQL_SUBQUERIES SQL_SYSTEM_FUNCTIONS SQL_TIMEDATE_ADD_INTERVALS SQL_TIMEDATE_DIFF_INTERVALS
        SQL_TIMEDATE_FUNCTIONS SQL_TXN_ISOLATION_OPTION SQL_UNION""",
    "SQLINTEGER": """SQL_FETCH_DIRECTION SQL_LOCK_TYPES SQL_POS_OPERATIONS SQL_POSITIONED_STATEMENTS
        SQL_SCROLL_CONCURRENCY SQL_STATIC_SENSITIVITY""",
    "text": """SQL_ACCESSIBLE_PROCEDURES SQL_ACCESSIBLE_TABLES SQL_CATALOG_NAME SQL_CATALOG_NAME_SEPARATOR
        SQL_CATALOG_TERM SQL_COLLATION_SEQ SQL_COLUMN_ALIAS SQL_DATA_SOURCE_NAME SQL_DATA_SOURCE_READ_ONLY
        SQL_DATABASE_NAME SQL_DBMS_NAME SQL_DBMS_VER SQL_DESCRIBE_PARAMETER SQL_DRIVER_NAME SQL_DRIVER_ODBC_VER
        SQL_DRIVER_VER SQL_EXPRESSIONS_IN_ORDERBY SQL_IDENTIFIER_QUOTE_CHAR SQL_INTEGRITY SQL_KEYWORDS
        SQL_LIKE_ESCAPE_CLAUSE SQL_MAX_ROW_SIZE_INCLUDES_LONG SQL_MULT_RESULT_SETS SQL_MULTIPLE_ACTIVE_TXN
        SQL_NEED_LONG_DATA_LEN SQL_ORDER_BY_COLUMNS_IN_SELECT SQL_OUTER_JOINS SQL_PROCEDURE_TERM SQL_PROCEDURES
        SQL_ROW_UPDATES SQL_SCHEMA_TERM SQL_SEARCH_PATTERN_ESCAPE SQL_SERVER_NAME SQL_SPECIAL_CHARACTERS
        SQL_TABLE_TERM SQL_USER_NAME SQL_XOPEN_CLI_YEAR""",
}
ODBC_TYPE_FORMATS = {"SQLUSMALLINT": "<H", "SQLSMALLINT": "<h", "SQLUINTEGER": "<I", "SQLINTEGER": "<i"}


def values_of(groups):
    """{info type name: value} from {value: "names"}."""
    return {name: value for value, names in groups.items() for name in names.split()}


# The answers that do not depend on the engine (the engine's masks, keywords and version are only held to
# their width).
FIXED_INFO_VALUES = values_of({
    0: """SQL_BOOKMARK_PERSISTENCE SQL_MAX_INDEX_SIZE SQL_MAX_ROW_SIZE SQL_MAX_STATEMENT_LEN SQL_MAX_CHAR_LITERAL_LEN
        SQL_ALTER_DOMAIN SQL_BATCH_ROW_COUNT SQL_BATCH_SUPPORT SQL_CREATE_ASSERTION SQL_CREATE_CHARACTER_SET
        SQL_CREATE_COLLATION SQL_CREATE_DOMAIN SQL_CREATE_TRANSLATION SQL_CREATE_VIEW SQL_DROP_ASSERTION
        SQL_DROP_CHARACTER_SET SQL_DROP_COLLATION SQL_DROP_DOMAIN SQL_DROP_TRANSLATION SQL_DROP_VIEW
        SQL_DYNAMIC_CURSOR_ATTRIBUTES1 SQL_DYNAMIC_CURSOR_ATTRIBUTES2 SQL_INDEX_KEYWORDS SQL_INFO_SCHEMA_VIEWS
        SQL_KEYSET_CURSOR_ATTRIBUTES1 SQL_KEYSET_CURSOR_ATTRIBUTES2 SQL_SQL92_FOREIGN_KEY_DELETE_RULE
        SQL_SQL92_FOREIGN_KEY_UPDATE_RULE SQL_SQL92_NUMERIC_VALUE_FUNCTIONS SQL_STATIC_CURSOR_ATTRIBUTES1
        SQL_STATIC_CURSOR_ATTRIBUTES2 SQL_DDL_INDEX SQL_CURSOR_SENSITIVITY SQL_ASYNC_MODE
        SQL_MAX_ASYNC_CONCURRENT_STATEMENTS SQL_ASYNC_DBC_FUNCTIONS SQL_DRIVER_AWARE_POOLING_SUPPORTED
        SQL_ASYNC_NOTIFICATION SQL_POSITIONED_STATEMENTS
        SQL_MAX_DRIVER_CONNECTIONS SQL_MAX_CONCURRENT_ACTIVITIES SQL_ODBC_SAG_CLI_CONFORMANCE
        SQL_CONCAT_NULL_BEHAVIOR SQL_MAX_COLUMN_NAME_LEN SQL_MAX_CURSOR_NAME_LEN SQL_MAX_PROCEDURE_NAME_LEN
        SQL_MAX_CATALOG_NAME_LEN SQL_MAX_TABLE_NAME_LEN SQL_TXN_CAPABLE SQL_NON_NULLABLE_COLUMNS SQL_FILE_USAGE
        SQL_MAX_COLUMNS_IN_GROUP_BY SQL_MAX_COLUMNS_IN_INDEX SQL_MAX_COLUMNS_IN_ORDER_BY SQL_MAX_COLUMNS_IN_SELECT
        SQL_MAX_COLUMNS_IN_TABLE SQL_MAX_TABLES_IN_SELECT SQL_MAX_USER_NAME_LEN SQL_ACTIVE_ENVIRONMENTS""",
    # SQL_POS_OPERATIONS: SQL_POS_POSITION; SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2: SQL_CA2_READ_ONLY_CONCURRENCY.
    1: """SQL_DEFAULT_TXN_ISOLATION SQL_SCROLL_OPTIONS SQL_TXN_ISOLATION_OPTION SQL_POS_OPERATIONS SQL_SQL_CONFORMANCE
        SQL_CREATE_SCHEMA SQL_CREATE_TABLE SQL_DROP_TABLE SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2
        SQL_ODBC_INTERFACE_CONFORMANCE SQL_CURSOR_COMMIT_BEHAVIOR SQL_CURSOR_ROLLBACK_BEHAVIOR SQL_CATALOG_LOCATION
        SQL_FETCH_DIRECTION SQL_SCROLL_CONCURRENCY SQL_ODBC_SQL_CONFORMANCE""",
    # SQL_CA1_NEXT, SQL_CA1_LOCK_NO_CHANGE and SQL_CA1_POS_POSITION.
    0x241: "SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1",
    2: """SQL_CORRELATION_NAME SQL_PARAM_ARRAY_ROW_COUNTS SQL_STANDARD_CLI_CONFORMANCE SQL_GROUP_BY SQL_LOCK_TYPES
        SQL_ODBC_API_CONFORMANCE""",
    3: "SQL_UNION SQL_PARAM_ARRAY_SELECTS SQL_STATIC_SENSITIVITY",
    # Identifiers, quoted or not, are found whatever their case and kept as they were written
    # (SQL_IC_MIXED); NULLs sort last (SQL_NC_END).
    4: "SQL_IDENTIFIER_CASE SQL_QUOTED_IDENTIFIER_CASE SQL_NULL_COLLATION",
    5: "SQL_SCHEMA_USAGE SQL_CATALOG_USAGE SQL_DATETIME_LITERALS",
    6: "SQL_SQL92_STRING_FUNCTIONS",
    7: "SQL_DROP_SCHEMA SQL_SQL92_DATETIME_FUNCTIONS SQL_INSERT_STATEMENT",
    15: "SQL_GETDATA_EXTENSIONS SQL_SQL92_ROW_VALUE_CONSTRUCTOR SQL_SQL92_VALUE_EXPRESSIONS",
    16: "SQL_SQL92_GRANT SQL_SQL92_REVOKE",
    31: "SQL_SUBQUERIES",
    64: "SQL_ALTER_TABLE",
    127: "SQL_OJ_CAPABILITIES SQL_AGGREGATE_FUNCTIONS",
    255: "SQL_MAX_IDENTIFIER_LEN",
    256: "SQL_MAX_SCHEMA_NAME_LEN",
    346: "SQL_SQL92_RELATIONAL_JOIN_OPERATORS",
    32767: "SQL_MAX_BINARY_LITERAL_LEN",
    "": "SQL_DATA_SOURCE_NAME SQL_PROCEDURE_TERM SQL_USER_NAME",
    "Velarin Lumara ODBC Driver": "SQL_DRIVER_NAME",
    "4.0.0.0": "SQL_DRIVER_VER",
    "03.80": "SQL_DRIVER_ODBC_VER",
    "Velarin Lumara": "SQL_SERVER_NAME SQL_DBMS_NAME",
    "\\": "SQL_SEARCH_PATTERN_ESCAPE",
    "ZuroDataCatalog": "SQL_DATABASE_NAME",
    '"': "SQL_IDENTIFIER_QUOTE_CHAR",
    "schema": "SQL_SCHEMA_TERM",
    ".": "SQL_CATALOG_NAME_SEPARATOR",
    "catalog": "SQL_CATALOG_TERM",
    "table": "SQL_TABLE_TERM",
    "1995": "SQL_XOPEN_CLI_YEAR",
    "UTF-8_BINARY": "SQL_COLLATION_SEQ",
    "Y": """SQL_ACCESSIBLE_TABLES SQL_ACCESSIBLE_PROCEDURES SQL_EXPRESSIONS_IN_ORDERBY SQL_OUTER_JOINS
        SQL_COLUMN_ALIAS SQL_ORDER_BY_COLUMNS_IN_SELECT SQL_LIKE_ESCAPE_CLAUSE SQL_CATALOG_NAME""",
    # Both engines take CREATE TABLE and INSERT: the data source is not read-only.
    "N": """SQL_DATA_SOURCE_READ_ONLY SQL_ROW_UPDATES SQL_PROCEDURES SQL_MULT_RESULT_SETS SQL_MULTIPLE_ACTIVE_TXN
        SQL_INTEGRITY SQL_MAX_ROW_SIZE_INCLUDES_LONG SQL_NEED_LONG_DATA_LEN SQL_DESCRIBE_PARAMETER""",
})


@pytest.mark.parametrize("workgroup", ["primary", "trino"])
def test_every_get_info_answer_has_the_width_odbc_gives_its_type(odbc_sandbox, service, workgroup):
    constants = header_constants()
    typed = {name: odbc_type for odbc_type, names in INFO_TYPES_BY_ODBC_TYPE.items() for name in names.split()}
    assert set(FIXED_INFO_VALUES) <= set(typed)
    answers = odbc_sandbox.call(THIS_FILE, "raw_info_answers",
                                service_text(service, Catalog="ZuroDataCatalog", Workgroup=workgroup),
                                sorted(constants[name] for name in typed))
    wrong = {}
    for name, odbc_type in typed.items():
        answer = answers[str(constants[name])]
        if answer[0] != 0:
            wrong[name] = answer
            continue
        _, length, written = answer
        written = bytes.fromhex(written)
        expected = FIXED_INFO_VALUES.get(name)
        if odbc_type == "text":
            text = written[:length]
            got = (length, written[length:length + 1], text.decode() if expected is not None else None)
            want = (len(expected.encode()) if expected is not None else length, b"\0", expected)
        else:
            size = struct.calcsize(ODBC_TYPE_FORMATS[odbc_type])
            # Only the answer's own bytes are written: the byte after them keeps the buffer's filler.
            value = struct.unpack(ODBC_TYPE_FORMATS[odbc_type], written[:size])[0]
            got = (length, written[size:size + 1], value if expected is not None else None)
            want = (size, b"\xee", expected)
        if got != want:
            wrong[name] = {"got": got, "want": want}
    assert wrong == {}


SQL_IC_MIXED = 4


@pytest.mark.parametrize("workgroup", ["primary", "trino"])
def test_identifier_case_and_read_only_answers_say_what_the_engine_does(odbc_sandbox, service, workgroup):
    import pyodbc
    with scratch_schema(odbc_sandbox, service, "cases"):
        info = [["getinfo", {"info_type": info_type}] for info_type in
                (pyodbc.SQL_QUOTED_IDENTIFIER_CASE, pyodbc.SQL_IDENTIFIER_CASE, pyodbc.SQL_DATA_SOURCE_READ_ONLY)]
        answers = run_calls(odbc_sandbox, service, *info,
                            ["execute", {"sql": 'SELECT "NAME", "Id" FROM people'}],
                            ["execute", {"sql": 'CREATE TABLE ZuroDataCatalog.cases."MiXed" (x INTEGER)'}],
                            ["execute", {"sql": 'INSERT INTO ZuroDataCatalog.cases."mixed" VALUES (1)'}],
                            ["tables", {"catalog": "ZuroDataCatalog", "schema": "cases"}], Workgroup=workgroup,
                            ResultFetcher="GetQueryResults")
    quoted_case, unquoted_case, read_only, select, create, insert, tables = answers
    # A quoted name is found whatever its case, and a table keeps the case it was made with: SQL_IC_MIXED.
    assert select == {"done": True}
    assert [row[2] for row in tables["rows"]] == ["MiXed"]
    assert quoted_case == unquoted_case == {"value": SQL_IC_MIXED}
    # Tables are made and written: the data source is not read-only.
    assert create == insert == {"done": True}
    assert read_only == {"value": False}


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
