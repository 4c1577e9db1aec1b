"""Catalog functions of the driver through unixODBC against the local service: SQLTables, SQLColumns and
SQLGetTypeInfo over DuckDB's own catalog with the ODBC 3 and ODBC 2 layouts, search patterns with their
escape, the empty primary-key and statistics results, the catalog-service fallback for a denied catalog,
and SQLGetInfo."""

import pytest

from test_service_connect import connection_string

THIS_FILE = __file__

TABLES_ODBC3 = ["table_cat", "table_schem", "table_name", "table_type", "remarks"]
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
            getattr(cursor, function)(**arguments)
            answers.append({"columns": [column[0] for column in cursor.description],
                            "rows": [[value if not isinstance(value, bytes) else value.hex() for value in row]
                                     for row in cursor.fetchall()]})
        except pyodbc.Error as error:
            answers.append({"error": error.args[0]})
        finally:
            cursor.close()
    connection.close()
    return answers


def run_calls(odbc_sandbox, local_service, *calls, **overrides):
    return odbc_sandbox.call(THIS_FILE, "catalog_calls", service_text(local_service, **overrides), list(calls))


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
