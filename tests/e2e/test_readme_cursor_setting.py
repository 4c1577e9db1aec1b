"""The README's advice on cursors holds: the pyodbc connect it shows keeps unixODBC's cursor library out of
the process and reads rows through the driver's own cursor, while the settings it warns against load that
library between the program and the driver."""

import ast
import re
from pathlib import Path

import pytest

from test_query_execution import connection_string

THIS_FILE = __file__
README = Path(__file__).resolve().parents[2] / "README.md"


def readme_attrs_before():
    """The attrs_before of the README's pyodbc.connect example."""
    match = re.search(r'pyodbc\.connect\("<string>", attrs_before=(\{[^}]*\})\)', README.read_text())
    assert match, "the README shows no pyodbc.connect with attrs_before"
    return ast.literal_eval(match.group(1))


# PDO_ODBC's names for the values of SQL_ATTR_ODBC_CURSORS (its constants are ODBC's SQL_CUR_USE_*).
PDO_CURSOR_SETTINGS = {"ODBC_SQL_USE_ODBC": 0, "ODBC_SQL_USE_IF_NEEDED": 1, "ODBC_SQL_USE_DRIVER": 2}


def readme_pdo_setting():
    """The SQL_ATTR_ODBC_CURSORS value of the PDO_ODBC option the README gives."""
    match = re.search(r"PDO::ODBC_ATTR_USE_CURSOR_LIBRARY\s*=>\s*PDO::(ODBC_SQL_USE_\w+)", README.read_text())
    assert match, "the README shows no PDO_ODBC cursor option"
    return PDO_CURSOR_SETTINGS[match.group(1)]


def connect_and_read(conn, attrs_before):
    """[whether libodbccr is loaded, the rows read (or the failure's text)]."""
    import pyodbc
    connection = pyodbc.connect(conn, attrs_before={int(key): value for key, value in attrs_before.items()},
                                autocommit=True)
    try:
        rows = [list(row) for row in connection.cursor().execute("SELECT 7 UNION ALL SELECT 8").fetchall()]
    except pyodbc.Error as error:
        rows = str(error)
    loaded = "libodbccr" in Path("/proc/self/maps").read_text()
    connection.close()
    return [loaded, rows]


@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


def test_the_readme_connect_uses_the_drivers_cursors(odbc_sandbox, service):
    conn = connection_string(service, "Workgroup=duckdb")
    attrs = {str(key): value for key, value in readme_attrs_before().items()}
    assert odbc_sandbox.call(THIS_FILE, "connect_and_read", conn, attrs) == [False, [[7], [8]]]
    # SQL_CUR_USE_IF_NEEDED and SQL_CUR_USE_ODBC, which the README warns against.
    for setting in (1, 0):
        loaded, _ = odbc_sandbox.call(THIS_FILE, "connect_and_read", conn, {"110": setting})
        assert loaded, setting


def test_the_readme_pdo_option_uses_the_drivers_cursors(odbc_sandbox, service):
    """The option the README gives a PHP program is the setting that keeps the cursor library out."""
    conn = connection_string(service, "Workgroup=duckdb")
    setting = readme_pdo_setting()
    assert odbc_sandbox.call(THIS_FILE, "connect_and_read", conn, {"110": setting}) == [False, [[7], [8]]]
