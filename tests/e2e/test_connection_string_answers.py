"""What a connect answers about the connection string it was given, as an application meets it: lengths the
driver cannot read, values too long to be settings, keys the driver does not know."""

import pytest

from conftest import DRIVER_NAME, driver_library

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


# ---- tests --------------------------------------------------------------------------------------------------

def test_a_negative_length_other_than_nts_is_hy090(odbc_sandbox):
    answers = odbc_sandbox.call(THIS_FILE, "direct_connects_with_lengths", str(driver_library()), [-1, -5, -32768])
    for call, length, rc, record in answers:
        assert (rc, record) == (-1, ["HY090", "Invalid string or buffer length"]), (call, length)
