"""Connecting through unixODBC: malformed connection strings and the diagnostics an application reads back."""

import glob
import os

import pytest

from conftest import DRIVER_NAME

THIS_FILE = __file__
BASE = "DRIVER={" + DRIVER_NAME + "};"


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def pyodbc_connect_errors(connection_strings):
    import pyodbc

    errors = []
    for text in connection_strings:
        try:
            pyodbc.connect(text, autocommit=True)
            errors.append(None)
        except pyodbc.Error as error:
            errors.append(list(error.args))
    return errors


def diagnostics_after_failed_connect(connection_string, short_buffer):
    from odbc_ctypes import (SQL_DIAG_NUMBER, SQL_DIAG_RETURNCODE, SQL_DIAG_SQLSTATE,
                             SQL_DIAG_MESSAGE_TEXT, SQL_HANDLE_DBC, Odbc)
    import ctypes

    odbc = Odbc()
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    result = {"connect": odbc.driver_connect(dbc, connection_string)}
    result["record"] = odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    result["truncated"] = odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1, short_buffer)
    result["record_0"] = odbc.diag_rec(SQL_HANDLE_DBC, dbc, 0)[0]
    result["record_2"] = odbc.diag_rec(SQL_HANDLE_DBC, dbc, 2)[0]
    result["number"] = odbc.diag_field_int(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_NUMBER)
    result["returncode"] = odbc.diag_field_int(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_RETURNCODE, ctypes.c_int16)
    result["sqlstate_field"] = odbc.diag_field_text(SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_SQLSTATE)
    result["message_field"] = odbc.diag_field_text(SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_MESSAGE_TEXT)
    result["message_field_short"] = odbc.diag_field_text(SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_MESSAGE_TEXT, short_buffer)
    result["record_after_reads"] = odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    odbc.lib.SQLFreeHandle(SQL_HANDLE_DBC, dbc)
    odbc.lib.SQLFreeHandle(1, env)
    return result


# ---- tests --------------------------------------------------------------------------------------------------

@pytest.mark.parametrize(
    "tail, sqlstate, message",
    [
        ("A=1;  ;B=2", "HY000", "Parsing error: key couldn't be found!"),
        ("A;B=1", "HY000", "Parsing error: key couldn't be found!"),
        ("PWD={a;b", "HY000", "Parsing error: brace couldn't be found!"),
        ("A={x} y", "HY000", "Parsing error: semicolon couldn't be found!"),
        # Well formed: the parse passes and the connect stops at the first missing setting.
        ("Workgroup={a;b}}c}", "HY000", "Required connection parameter is missing: ZuroRegion"),
    ],
)
def test_malformed_connection_strings_give_the_parser_diagnostic(odbc_sandbox, tail, sqlstate, message):
    [error] = odbc_sandbox.call(THIS_FILE, "pyodbc_connect_errors", [BASE + tail])
    assert error is not None
    assert error[0] == sqlstate
    assert message in error[1]


def test_a_data_source_is_found_and_its_connect_reports_the_missing_region(odbc_sandbox):
    odbc_sandbox.add_data_source("LumaraDsn", Workgroup="primary")
    [error] = odbc_sandbox.call(THIS_FILE, "pyodbc_connect_errors", ["DSN=LumaraDsn;UID=someone;PWD=p"])
    assert error[0] == "HY000"
    assert "Required connection parameter is missing: ZuroRegion" in error[1]


def test_diagnostics_read_back_with_truncation_ranges_and_header_fields(odbc_sandbox):
    message = "Parsing error: key couldn't be found!"
    result = odbc_sandbox.call(THIS_FILE, "diagnostics_after_failed_connect", BASE + "A;B=1", 10)
    assert result["connect"] == -1
    rc, state, native, text, length = result["record"]
    assert (rc, state, native) == (0, "HY000", 0)
    assert text.endswith(message)
    full_length = len(text)
    assert length == full_length

    rc, state, _, text, length = result["truncated"]
    assert rc == 1  # SQL_SUCCESS_WITH_INFO: the message was cut
    assert text == result["record"][3][:9]
    assert length == full_length

    assert result["record_0"] == -1
    assert result["record_2"] == 100
    assert result["number"] == [0, 1]
    # The driver manager keeps its own copy of the records and answers the header itself.
    assert result["returncode"][0] == 0
    assert result["sqlstate_field"][:2] == [0, "HY000"]
    assert result["message_field"][1].endswith(message)
    rc, text, length = result["message_field_short"]
    assert rc == 1 and length == full_length and len(text) == 9
    assert result["record_after_reads"] == result["record"]


def test_driver_log_holds_the_connect_and_never_the_password(odbc_sandbox, tmp_path):
    log_dir = tmp_path / "logs"
    log_dir.mkdir()
    odbc_sandbox.set_driver_values(LogLevel="TRACE", LogPath=str(log_dir))
    odbc_sandbox.call(THIS_FILE, "pyodbc_connect_errors", [BASE + "UID=log-user-7;PWD={pa;ss}"])
    files = glob.glob(os.path.join(log_dir, "lumara_tid*_0.log"))
    assert len(files) == 1
    text = open(files[0], encoding="utf-8").read()
    assert "SQLDriverConnectW: Processing database connection request" in text
    assert "Attempting driver connection with connection string" in text
    assert "pa;ss" not in text
    assert "log-user-7" not in text
    assert oct(os.stat(files[0]).st_mode & 0o777) == "0o600"
