"""What a connect answers about the connection string it was given, as an application meets it: lengths the
driver cannot read, values too long to be settings, keys the driver does not know."""

import pytest

from conftest import DRIVER_MESSAGE_PREFIX, DRIVER_NAME, driver_library

THIS_FILE = __file__
BASE = "DRIVER={" + DRIVER_NAME + "};"


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def direct_connects_with_lengths(library, lengths):
    """SQLDriverConnect and SQLConnect of the driver itself (the driver manager refuses these lengths before
    the driver sees them), each with one length: the return code and the first record."""
    from odbc_ctypes import SQL_HANDLE_DBC, SQL_NTS, Odbc

    odbc = Odbc(library)
    env = odbc.environment()
    text = b"ZuroRegion=us-east-1;UID=u;PWD=p"
    answers = []
    for length in lengths:
        for call in ("SQLDriverConnect", "SQLConnect"):
            dbc = odbc.alloc(SQL_HANDLE_DBC, env)
            if call == "SQLDriverConnect":
                rc = odbc.lib.SQLDriverConnect(dbc, None, text, length, None, 0, None, 0)
            else:
                rc = odbc.lib.SQLConnect(dbc, b"dsn", SQL_NTS, b"u", SQL_NTS, b"p", length)
            answers.append([call, length, rc, odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)[1:4:2]])
            odbc.lib.SQLFreeHandle(SQL_HANDLE_DBC, dbc)
    odbc.lib.SQLFreeHandle(1, env)
    return answers


HUGE = "<1 MiB of x>"


def pyodbc_connect_errors(connection_strings):
    """Each string's pyodbc error, HUGE standing for 1 MiB of "x" (too long for a command line)."""
    import pyodbc

    errors = []
    for text in connection_strings:
        text = text.replace(HUGE, "x" * (1 << 20))
        try:
            pyodbc.connect(text, autocommit=True, timeout=10).close()
            errors.append(None)
        except pyodbc.Error as error:
            errors.append(list(error.args))
    return errors


def ctypes_connect(connection_string):
    """One SQLDriverConnect (pyodbc tries a failed connect twice)."""
    from odbc_ctypes import SQL_HANDLE_DBC, Odbc

    odbc = Odbc()
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    rc = odbc.driver_connect(dbc, connection_string)
    odbc.lib.SQLFreeHandle(SQL_HANDLE_DBC, dbc)
    odbc.lib.SQLFreeHandle(1, env)
    return rc


# ---- tests --------------------------------------------------------------------------------------------------

def test_a_negative_length_other_than_nts_is_hy090(odbc_sandbox):
    answers = odbc_sandbox.call(THIS_FILE, "direct_connects_with_lengths", str(driver_library()), [-1, -5, -32768])
    for call, length, rc, record in answers:
        assert (rc, record) == (-1, ["HY090", DRIVER_MESSAGE_PREFIX + "Invalid string or buffer length"]), (call, length)


def test_a_value_too_long_for_a_setting_is_named_as_too_long(odbc_sandbox):
    """A 1 MiB password (a file pasted in place of its name) is refused before anything signs in with it; a
    data source's value that the installer cut is refused, not used cut."""
    odbc_sandbox.add_data_source("HugeToken", ZuroRegion="us-east-1", SessionToken="x" * (1 << 20))
    okta = BASE + "ZuroRegion=us-east-1;AuthenticationType=Okta;idp_host=127.0.0.1;idp_port=1;app_id=a;app_name=b;"
    errors = odbc_sandbox.call(THIS_FILE, "pyodbc_connect_errors", [
        okta + "UID=u;PWD=" + HUGE,
        BASE + "ZuroRegion=us-east-1;UID=u;PWD={" + HUGE + "}",
        "DSN=HugeToken;UID=u;PWD=p",
    ])
    assert errors[0][0] == "HY000" and "The value of PWD is too long: 1048576 bytes, at most 32767" in errors[0][1]
    assert errors[1][0] == "HY000" and "The value of PWD is too long: 1048576 bytes" in errors[1][1]
    # The installer keeps the first 999 characters of a line and drops the rest without a word.
    assert errors[2][0] == "HY000"
    assert "The value of SessionToken in data source 'HugeToken' is too long to be read whole" in errors[2][1]
    assert all("x" * 64 not in error[1] for error in errors)


def test_the_missing_key_message_names_the_unknown_keys_given(odbc_sandbox):
    """A misspelt key reads as unknown, and the key it was meant to be reads as missing: the message says
    both, its own text first."""
    odbc_sandbox.add_data_source("Misspelt", ZuroRegoin="us-east-1", Workgroup="primary")
    errors = odbc_sandbox.call(THIS_FILE, "pyodbc_connect_errors", [
        BASE + "ZuroRegoin=us-east-1;UID=u;PWD=p;Wrokgroup=w",
        BASE + "ZuroRegion=us-east-1;UID=u;PASSWORD=p",
        BASE + "UID=u;PWD=p",
        "DSN=Misspelt;UID=u;PWD=p",
    ])
    assert errors[0][0] == "HY000"
    assert ("Required connection parameter is missing: ZuroRegion; the connection string also gave keys the "
            "driver does not read: Wrokgroup, ZuroRegoin") in errors[0][1]
    assert "Required connection parameter is missing: PWD; the connection string also gave keys the driver does " \
           "not read: PASSWORD" in errors[1][1]
    # A data source is read key by key; its entries the driver does not read are listed from the file.
    assert ("Required connection parameter is missing: ZuroRegion; data source 'Misspelt' also holds keys the "
            "driver does not read: ZuroRegoin") in errors[3][1]
    # Nothing unknown: the message alone, as before.
    assert errors[2][1].split("] ", 1)[1].startswith(
        DRIVER_MESSAGE_PREFIX + "Required connection parameter is missing: ZuroRegion (")


@pytest.mark.parametrize("level", ["ERROR", "WARN", "TRACE"])
def test_an_unknown_key_is_a_warn_line_at_every_level_that_logs(odbc_sandbox, tmp_path, level):
    log_dir = tmp_path / "logs"
    log_dir.mkdir()
    odbc_sandbox.set_driver_values(LogLevel=level, LogPath=str(log_dir))
    odbc_sandbox.call(THIS_FILE, "ctypes_connect", BASE + "ZuroRegoin=us-east-1;UID=u;PWD=p")
    text = "".join(path.read_text(encoding="utf-8") for path in log_dir.glob("lumara_tid*.log"))
    warn_lines = [line for line in text.splitlines() if ": WARN: " in line and "ZuroRegoin" in line]
    assert len(warn_lines) == 1, text
    assert warn_lines[0].endswith("Connection string key the driver does not read: ZuroRegoin ")
