"""Parameters sent at execution through unixODBC: SQLExecute asks for the data, SQLParamData names each
parameter by the pointer the application bound, SQLPutData sends values in pieces, and the last SQLParamData
runs the statement with the assembled values. The values the driver sends are read back from its log."""

import glob
import os

from conftest import SCRIPTED_DRIVER_NAME
from odbc_ctypes import SQL_C_CHAR, SQL_C_WCHAR

THIS_FILE = __file__
SCRIPTED = "DRIVER={" + SCRIPTED_DRIVER_NAME + "};ZuroRegion=us-east-1;UID=key;PWD=secret;Workgroup=primary;"

SQL_NEED_DATA = 99
SQL_PARAM_INPUT = 1
SQL_VARCHAR = 12
SQL_WVARCHAR = -9
SQL_DATA_AT_EXEC = -2
SQL_LEN_DATA_AT_EXEC_OFFSET = -100


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def data_at_execution(connection_string):
    import ctypes
    from ctypes import POINTER, c_int16, c_int32, c_int64, c_uint16, c_uint64, c_void_p
    from odbc_ctypes import SQL_HANDLE_DBC, SQL_HANDLE_STMT, Odbc

    odbc = Odbc()
    lib = odbc.lib

    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    assert odbc.driver_connect(dbc, connection_string) == 0
    stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
    assert lib.SQLPrepare(stmt, b"INSERT INTO t VALUES (?, ?)", -3) == 0

    text_buffer = ctypes.create_string_buffer(8)
    wide_buffer = ctypes.create_string_buffer(8)
    text_length = c_int64(SQL_LEN_DATA_AT_EXEC_OFFSET)
    wide_length = c_int64(SQL_DATA_AT_EXEC)
    assert lib.SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 100, 0, text_buffer, 0,
                                ctypes.byref(text_length)) == 0
    assert lib.SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 100, 0, wide_buffer, 0,
                                ctypes.byref(wide_length)) == 0

    def param_data():
        token = c_void_p()
        rc = lib.SQLParamData(stmt, ctypes.byref(token))
        return rc, token.value

    def put(data: bytes):
        piece = ctypes.create_string_buffer(data, len(data))
        return lib.SQLPutData(stmt, piece, len(data))

    result = {"execute": lib.SQLExecute(stmt)}
    rc, token = param_data()
    result["first"] = [rc, token == ctypes.addressof(text_buffer)]
    result["pieces"] = [put(b"abc"), put(b"def")]
    rc, token = param_data()
    result["second"] = [rc, token == ctypes.addressof(wide_buffer)]
    # "a" and U+1F600 in UTF-16: the surrogate pair is split between the pieces, in the middle of a unit.
    wide = "a\U0001F600".encode("utf-16-le")
    result["wide_pieces"] = [put(wide[:3]), put(wide[3:])]
    result["run"] = param_data()[0]

    # The next execution asks for the values again.
    result["execute_again"] = lib.SQLExecute(stmt)
    result["again_first"] = param_data()[0]
    result["again_pieces"] = [put(b"x")]
    result["again_second"] = param_data()[0]
    result["again_wide"] = [put("y".encode("utf-16-le"))]
    result["again_run"] = param_data()[0]

    odbc.lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
    odbc.lib.SQLDisconnect(dbc)
    odbc.lib.SQLFreeHandle(SQL_HANDLE_DBC, dbc)
    odbc.lib.SQLFreeHandle(1, env)
    return result


# ---- tests --------------------------------------------------------------------------------------------------

def test_values_sent_at_execution_are_assembled_and_asked_for_at_every_execution(odbc_sandbox, tmp_path):
    log_dir = tmp_path / "logs"
    log_dir.mkdir()
    odbc_sandbox.set_driver_values(LogLevel="TRACE", LogPath=str(log_dir))
    result = odbc_sandbox.call(THIS_FILE, "data_at_execution", SCRIPTED)

    assert result["execute"] == SQL_NEED_DATA
    assert result["first"] == [SQL_NEED_DATA, True]
    assert result["pieces"] == [0, 0]
    assert result["second"] == [SQL_NEED_DATA, True]
    assert result["wide_pieces"] == [0, 0]
    # The scripted service answers a statement that changed no rows.
    assert result["run"] in (0, 100)
    assert result["execute_again"] == SQL_NEED_DATA
    assert result["again_first"] == SQL_NEED_DATA
    assert result["again_second"] == SQL_NEED_DATA
    assert result["again_run"] in (0, 100)

    text = "".join(open(name, encoding="utf-8").read() for name in glob.glob(os.path.join(log_dir, "*.log")))
    sent = [line.split("Execution parameter: ", 1)[1].strip() for line in text.splitlines()
            if "Execution parameter: " in line]
    assert sent == ["'abcdef'", "'a\U0001F600'", "'x'", "'y'"]
