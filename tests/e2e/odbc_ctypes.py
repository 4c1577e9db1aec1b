"""Raw ODBC calls through ctypes, for what pyodbc does not expose: exact return codes, buffer lengths and
diagnostic fields. `Odbc(path)` binds either the driver manager or the driver library itself."""

import ctypes
from ctypes import POINTER, byref, c_int16, c_int32, c_uint16, c_void_p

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

SQL_DIAG_RETURNCODE = 1
SQL_DIAG_NUMBER = 2
SQL_DIAG_SQLSTATE = 4
SQL_DIAG_NATIVE = 5
SQL_DIAG_MESSAGE_TEXT = 6
SQL_DIAG_CLASS_ORIGIN = 8
SQL_DIAG_SUBCLASS_ORIGIN = 9

DRIVER_MANAGER = "libodbc.so.2"


class Odbc:
    def __init__(self, library: str = DRIVER_MANAGER):
        self.lib = ctypes.CDLL(library)
        for name in ("SQLAllocHandle", "SQLFreeHandle", "SQLSetEnvAttr", "SQLDriverConnect", "SQLGetDiagRec",
                     "SQLGetDiagField", "SQLGetFunctions", "SQLExecDirect", "SQLConnect", "SQLDisconnect"):
            getattr(self.lib, name).restype = c_int16
        self.lib.SQLAllocHandle.argtypes = [c_int16, c_void_p, POINTER(c_void_p)]
        self.lib.SQLFreeHandle.argtypes = [c_int16, c_void_p]
        self.lib.SQLSetEnvAttr.argtypes = [c_void_p, c_int32, c_void_p, c_int32]
        self.lib.SQLDriverConnect.argtypes = [c_void_p, c_void_p, ctypes.c_char_p, c_int16, ctypes.c_char_p, c_int16,
                                              POINTER(c_int16), c_uint16]
        self.lib.SQLGetDiagRec.argtypes = [c_int16, c_void_p, c_int16, ctypes.c_char_p, POINTER(c_int32),
                                           ctypes.c_char_p, c_int16, POINTER(c_int16)]
        self.lib.SQLGetDiagField.argtypes = [c_int16, c_void_p, c_int16, c_int16, c_void_p, c_int16, POINTER(c_int16)]
        self.lib.SQLGetFunctions.argtypes = [c_void_p, c_uint16, POINTER(c_uint16)]
        self.lib.SQLExecDirect.argtypes = [c_void_p, ctypes.c_char_p, c_int32]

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
