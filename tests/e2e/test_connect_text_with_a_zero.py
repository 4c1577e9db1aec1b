"""A connect text given with an explicit length that holds a zero character with more text behind it is
refused with HY090 by every connect function, ANSI and wide: the application, the driver manager and the
log read the text as a C string, so what follows the zero would be taken unseen. A zero that only ends the
text (its terminator counted in the length) is read as the end."""

import pytest

from conftest import SCRIPTED_DRIVER_NAME, scripted_driver_library

THIS_FILE = __file__
DRIVER = "DRIVER={" + SCRIPTED_DRIVER_NAME + "};"
VALUES = "ZuroRegion=us-east-1;UID=u;PWD=p;"


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def connect(function, texts, library=None):
    """Each (texts, length) through `function` of unixODBC (or of the library named): the return code and the
    first record's SQLSTATE and message. Texts are Python strings; wide functions get them as UTF-16."""
    import ctypes
    from ctypes import byref, c_int16

    from odbc_ctypes import SQL_HANDLE_DBC, SQL_NTS, Odbc, connect_function

    odbc = Odbc(library) if library else Odbc()
    wide = function.endswith("W")
    call = connect_function(odbc.lib, function)

    def encoded(text):
        if wide:
            units = text.encode("utf-16-le")
            return ctypes.create_string_buffer(units + b"\0\0", len(units) + 2)
        return ctypes.create_string_buffer(text.encode() + b"\0", len(text.encode()) + 1)

    env = odbc.environment()
    answers = []
    for parts, length in texts:
        dbc = odbc.alloc(SQL_HANDLE_DBC, env)
        out = ctypes.create_string_buffer(8192)
        out_length = c_int16(0)
        buffers = [encoded(part) for part in parts]
        if function.startswith("SQLConnect"):
            # (data source, user, password): the last one carries the length under test.
            lengths = [SQL_NTS] * (len(buffers) - 1) + [length]
            arguments = []
            for buffer, given in zip(buffers, lengths):
                arguments += [buffer, given]
            rc = call(dbc, *arguments)
        elif function.startswith("SQLDriverConnect"):
            rc = call(dbc, None, buffers[0], length, out, 4096 if wide else 8192, byref(out_length), 0)
        else:
            rc = call(dbc, buffers[0], length, out, 4096 if wide else 8192, byref(out_length))
        record = odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
        answers.append([rc, record[1], record[3]])
        odbc.lib.SQLDisconnect(dbc)
        odbc.lib.SQLFreeHandle(SQL_HANDLE_DBC, dbc)
    odbc.lib.SQLFreeHandle(1, env)
    return answers


# ---- tests --------------------------------------------------------------------------------------------------

# unixODBC hands SQLDriverConnect's string on as the application gave it, and SQLBrowseConnect's (like
# SQLConnect's texts) cut at the first zero: the driver's own rule is met through the driver manager for
# the first and by an application that loads the driver itself for the others.
@pytest.mark.parametrize("function, direct", [("SQLDriverConnect", False), ("SQLDriverConnectW", False),
                                              ("SQLBrowseConnect", True), ("SQLBrowseConnectW", True)])
def test_a_connection_string_with_text_behind_a_zero_is_hy090(odbc_sandbox, function, direct):
    planted = DRIVER + VALUES + "Catalog=\0;SessionToken=planted"
    terminated = DRIVER + VALUES + "\0"
    padded = DRIVER + VALUES + "\0\0\0"
    answers = odbc_sandbox.call(THIS_FILE, "connect", function, [
        [[planted], len(planted)],
        [[terminated], len(terminated)],
        [[padded], len(padded)],
    ], str(scripted_driver_library()) if direct else None)
    assert answers[0][:2] == [-1, "HY090"] and answers[0][2].endswith("Invalid string or buffer length"), answers[0]
    # The terminator counted in the length, or zeros padding the text to its buffer, end it as SQL_NTS would.
    assert [answer[0] for answer in answers[1:]] == [0, 0], answers


@pytest.mark.parametrize("function", ["SQLConnect", "SQLConnectW"])
def test_a_password_with_text_behind_a_zero_is_hy090(odbc_sandbox, function):
    odbc_sandbox.add_data_source("Zeroed", Driver=SCRIPTED_DRIVER_NAME, ZuroRegion="us-east-1")
    planted = "p\0;SessionToken=planted"
    answers = odbc_sandbox.call(THIS_FILE, "connect", function, [
        [["Zeroed", "u", planted], len(planted)],
        [["Zeroed", "u", "p\0"], 2],
    ], str(scripted_driver_library()))
    assert answers[0][:2] == [-1, "HY090"] and answers[0][2].endswith("Invalid string or buffer length"), answers[0]
    assert answers[1][0] == 0, answers[1]
