"""Raw ODBC calls through ctypes, for what pyodbc does not expose: exact return codes, buffer lengths and
diagnostic fields. `Odbc(path)` binds either the driver manager or the driver library itself, with the
prototype of every ODBC function the tests call (`declare` gives them to any loaded library)."""

import contextlib
import ctypes
from ctypes import POINTER, byref, c_char_p, c_int16, c_int32, c_int64, c_uint16, c_uint64, c_void_p

SQL_SUCCESS = 0
SQL_SUCCESS_WITH_INFO = 1
SQL_NO_DATA = 100
SQL_ERROR = -1
SQL_INVALID_HANDLE = -2
SQL_NTS = -3

SQL_HANDLE_ENV = 1
SQL_HANDLE_DBC = 2
SQL_HANDLE_STMT = 3
SQL_HANDLE_DESC = 4

SQL_ATTR_ODBC_VERSION = 200
SQL_OV_ODBC3 = 3
SQL_DRIVER_NOPROMPT = 0

SQL_NULL_DATA = -1
SQL_C_CHAR = 1
SQL_C_WCHAR = -8
SQL_C_SLONG = -16
SQL_C_DOUBLE = 8

SQL_ATTR_ROW_BIND_TYPE = 5
SQL_ATTR_ROWS_FETCHED_PTR = 26
SQL_ATTR_ROW_ARRAY_SIZE = 27

SQL_DIAG_RETURNCODE = 1
SQL_DIAG_NUMBER = 2
SQL_DIAG_SQLSTATE = 4
SQL_DIAG_NATIVE = 5
SQL_DIAG_MESSAGE_TEXT = 6
SQL_DIAG_CLASS_ORIGIN = 8
SQL_DIAG_SUBCLASS_ORIGIN = 9

DRIVER_MANAGER = "libodbc.so.2"

# The argument types of the ODBC functions the tests call (64-bit SQLLEN and SQLULEN). Output buffers of
# varying type, and lengths the tests pass as arrays or byref(), are plain pointers. Every one returns SQLRETURN.
PROTOTYPES = {
    "SQLAllocHandle": [c_int16, c_void_p, POINTER(c_void_p)],
    "SQLFreeHandle": [c_int16, c_void_p],
    "SQLSetEnvAttr": [c_void_p, c_int32, c_void_p, c_int32],
    "SQLGetEnvAttr": [c_void_p, c_int32, c_void_p, c_int32, POINTER(c_int32)],
    "SQLConnect": [c_void_p, c_char_p, c_int16, c_char_p, c_int16, c_char_p, c_int16],
    "SQLDriverConnect": [c_void_p, c_void_p, c_char_p, c_int16, c_char_p, c_int16, POINTER(c_int16), c_uint16],
    "SQLBrowseConnect": [c_void_p, c_char_p, c_int16, c_char_p, c_int16, POINTER(c_int16)],
    "SQLDisconnect": [c_void_p],
    "SQLEndTran": [c_int16, c_void_p, c_int16],
    "SQLTransact": [c_void_p, c_void_p, c_uint16],
    "SQLSetConnectAttr": [c_void_p, c_int32, c_void_p, c_int32],
    "SQLGetConnectAttr": [c_void_p, c_int32, c_void_p, c_int32, POINTER(c_int32)],
    "SQLGetDiagRec": [c_int16, c_void_p, c_int16, c_char_p, POINTER(c_int32), c_char_p, c_int16, POINTER(c_int16)],
    "SQLGetDiagField": [c_int16, c_void_p, c_int16, c_int16, c_void_p, c_int16, POINTER(c_int16)],
    "SQLGetFunctions": [c_void_p, c_uint16, POINTER(c_uint16)],
    "SQLGetInfo": [c_void_p, c_uint16, c_void_p, c_int16, POINTER(c_int16)],
    "SQLExecDirect": [c_void_p, c_char_p, c_int32],
    "SQLPrepare": [c_void_p, c_char_p, c_int32],
    "SQLExecute": [c_void_p],
    "SQLBindParameter": [c_void_p, c_uint16, c_int16, c_int16, c_int16, c_uint64, c_int16, c_void_p, c_int64,
                         POINTER(c_int64)],
    "SQLParamData": [c_void_p, POINTER(c_void_p)],
    "SQLPutData": [c_void_p, c_void_p, c_int64],
    "SQLRowCount": [c_void_p, POINTER(c_int64)],
    "SQLNumResultCols": [c_void_p, POINTER(c_int16)],
    "SQLDescribeCol": [c_void_p, c_uint16, c_char_p, c_int16, POINTER(c_int16), POINTER(c_int16), POINTER(c_uint64),
                       POINTER(c_int16), POINTER(c_int16)],
    "SQLBindCol": [c_void_p, c_uint16, c_int16, c_void_p, c_int64, c_void_p],
    "SQLFetch": [c_void_p],
    "SQLGetData": [c_void_p, c_uint16, c_int16, c_void_p, c_int64, POINTER(c_int64)],
    "SQLCloseCursor": [c_void_p],
    "SQLMoreResults": [c_void_p],
    "SQLFreeStmt": [c_void_p, c_uint16],
    "SQLCancel": [c_void_p],
    "SQLSetStmtAttr": [c_void_p, c_int32, c_void_p, c_int32],
    "SQLGetStmtAttr": [c_void_p, c_int32, c_void_p, c_int32, c_void_p],
    "SQLSetCursorName": [c_void_p, c_char_p, c_int16],
    "SQLGetCursorName": [c_void_p, c_char_p, c_int16, POINTER(c_int16)],
    "SQLGetDescField": [c_void_p, c_int16, c_int16, c_void_p, c_int32, POINTER(c_int32)],
    "SQLSetDescField": [c_void_p, c_int16, c_int16, c_void_p, c_int32],
    "SQLGetDescRec": [c_void_p, c_int16, c_char_p, c_int16, POINTER(c_int16), POINTER(c_int16), POINTER(c_int16),
                      POINTER(c_int64), POINTER(c_int16), POINTER(c_int16), POINTER(c_int16)],
    "SQLSetDescRec": [c_void_p, c_int16, c_int16, c_int16, c_int64, c_int16, c_int16, c_void_p, c_void_p, c_void_p],
    "SQLCopyDesc": [c_void_p, c_void_p],
    "SQLTables": [c_void_p] + [c_char_p, c_int16] * 4,
    "SQLColumns": [c_void_p] + [c_char_p, c_int16] * 4,
    "SQLGetTypeInfo": [c_void_p, c_int16],
}


def declare(lib):
    """Gives the loaded library the prototype of every ODBC function it exports that the tests call."""
    for name, argtypes in PROTOTYPES.items():
        function = getattr(lib, name, None)
        if function is not None:
            function.restype = c_int16
            function.argtypes = argtypes
    return lib


def connect_function(lib, name: str):
    """The connect function `name` of the library (SQLConnect, SQLDriverConnect or SQLBrowseConnect, or its wide
    form), declared with its texts as plain pointers: narrow or UTF-16 buffers alike."""
    function = getattr(lib, name)
    function.restype = c_int16
    if name.startswith("SQLConnect"):
        function.argtypes = [c_void_p, c_void_p, c_int16, c_void_p, c_int16, c_void_p, c_int16]
    elif name.startswith("SQLDriverConnect"):
        function.argtypes = [c_void_p, c_void_p, c_void_p, c_int16, c_void_p, c_int16, POINTER(c_int16), c_uint16]
    else:
        function.argtypes = [c_void_p, c_void_p, c_int16, c_void_p, c_int16, POINTER(c_int16)]
    return function


# The installer's functions and the driver's set-up entry points, which return BOOL or RETCODE.
INSTALLER_PROTOTYPES = {
    "SQLConfigDataSource": (ctypes.c_int, [c_void_p, c_uint16, c_char_p, c_char_p]),
    "SQLInstallerError": (c_int16, [c_uint16, POINTER(ctypes.c_uint32), c_char_p, c_uint16, POINTER(c_uint16)]),
    "ConfigDSN": (ctypes.c_int, [c_void_p, c_uint16, c_void_p, c_void_p]),
    "ConfigDSNW": (ctypes.c_int, [c_void_p, c_uint16, c_void_p, c_void_p]),
}


def declare_installer(lib):
    """Gives the loaded installer (or driver set-up) library the prototypes of its functions the tests call."""
    for name, (restype, argtypes) in INSTALLER_PROTOTYPES.items():
        function = getattr(lib, name, None)
        if function is not None:
            function.restype = restype
            function.argtypes = argtypes
    return lib


class Odbc:
    def __init__(self, library: str = DRIVER_MANAGER):
        self.lib = declare(ctypes.CDLL(library))

    def alloc(self, handle_type: int, parent=None):
        handle = c_void_p()
        rc = self.lib.SQLAllocHandle(handle_type, parent, byref(handle))
        assert rc == SQL_SUCCESS, f"SQLAllocHandle({handle_type}) returned {rc}"
        return handle

    def environment(self):
        env = self.alloc(SQL_HANDLE_ENV)
        assert self.lib.SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, c_void_p(SQL_OV_ODBC3), 0) == SQL_SUCCESS
        return env

    def driver_connect(self, dbc, connection_string: str) -> int:
        return self.lib.SQLDriverConnect(dbc, None, connection_string.encode(), SQL_NTS, None, 0, None,
                                         SQL_DRIVER_NOPROMPT)

    @contextlib.contextmanager
    def connected(self, connection_string: str):
        """A connection of a fresh environment, connected (the connect must succeed); disconnected and freed,
        then its environment, in ODBC's order, at the end."""
        env = self.environment()
        dbc = self.alloc(SQL_HANDLE_DBC, env)
        assert self.driver_connect(dbc, connection_string) == SQL_SUCCESS, self.diag_rec(SQL_HANDLE_DBC, dbc, 1)
        try:
            yield dbc
        finally:
            self.lib.SQLDisconnect(dbc)
            self.lib.SQLFreeHandle(SQL_HANDLE_DBC, dbc)
            self.lib.SQLFreeHandle(SQL_HANDLE_ENV, env)

    def diag_rec(self, handle_type: int, handle, number: int, buffer_length: int = 1024):
        """(return code, SQLSTATE, native error, message, reported message length)."""
        state = ctypes.create_string_buffer(6)
        message = ctypes.create_string_buffer(max(buffer_length, 1))
        native = c_int32(0)
        length = c_int16(0)
        rc = self.lib.SQLGetDiagRec(handle_type, handle, number, state, byref(native), message, buffer_length,
                                    byref(length))
        return rc, state.value.decode(), native.value, message.value.decode(), length.value

    def diag_field_int(self, handle_type: int, handle, number: int, identifier: int, ctype=c_int32):
        value = ctype(0)
        rc = self.lib.SQLGetDiagField(handle_type, handle, number, identifier, byref(value), 0, None)
        return rc, value.value

    def diag_field_text(self, handle_type: int, handle, number: int, identifier: int, buffer_length: int = 256):
        text = ctypes.create_string_buffer(max(buffer_length, 1))
        length = c_int16(0)
        rc = self.lib.SQLGetDiagField(handle_type, handle, number, identifier, text, buffer_length, byref(length))
        return rc, text.value.decode(), length.value
