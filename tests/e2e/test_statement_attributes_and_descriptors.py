"""Statements and descriptors through unixODBC on a connection of the scripted driver: allocation, statement
attributes with their substitutions and refusals, cursor names, and explicit descriptors (fields, records,
the consistency check, SQLCopyDesc and installing one as a statement's row descriptor)."""

from conftest import SCRIPTED_DRIVER_NAME
from odbc_ctypes import SQL_ATTR_ROW_ARRAY_SIZE, SQL_C_DOUBLE, SQL_C_SLONG

THIS_FILE = __file__
CONNECT = "DRIVER={" + SCRIPTED_DRIVER_NAME + "};ZuroRegion=us-east-1;UID=key;PWD=secret;Workgroup=primary;"

SQL_ATTR_ASYNC_ENABLE = 4
SQL_ATTR_CURSOR_TYPE = 6
SQL_ATTR_CONCURRENCY = 7
SQL_ATTR_KEYSET_SIZE = 8
SQL_ATTR_USE_BOOKMARKS = 12
SQL_ATTR_ROW_NUMBER = 14
SQL_ATTR_CURSOR_SENSITIVITY = -2
SQL_ATTR_APP_ROW_DESC = 10010
SQL_ATTR_APP_PARAM_DESC = 10011
SQL_ATTR_IMP_ROW_DESC = 10012
SQL_ATTR_IMP_PARAM_DESC = 10013

SQL_DESC_ARRAY_SIZE = 20
SQL_DESC_CONCISE_TYPE = 2
SQL_DESC_COUNT = 1001
SQL_DESC_TYPE = 1002
SQL_DESC_OCTET_LENGTH = 1013
SQL_DESC_DATA_PTR = 1010
SQL_DESC_ALLOC_TYPE = 1099
SQL_INTERVAL = 10


# ---- work run inside the sandboxed child --------------------------------------------------------------------

class Session:
    """An environment, a connection of the scripted driver and a statement, through the driver manager."""

    def __init__(self, connection_string):
        import ctypes
        from ctypes import POINTER, c_int16, c_int32, c_void_p
        from odbc_ctypes import SQL_HANDLE_DBC, SQL_HANDLE_STMT, Odbc

        self.ctypes = ctypes
        self.odbc = Odbc()
        lib = self.odbc.lib
        self.lib = lib
        self.env = self.odbc.environment()
        self.dbc = self.odbc.alloc(SQL_HANDLE_DBC, self.env)
        self.connect = self.odbc.driver_connect(self.dbc, connection_string)
        self.stmt = self.odbc.alloc(SQL_HANDLE_STMT, self.dbc)

    def close(self):
        from odbc_ctypes import SQL_HANDLE_DBC, SQL_HANDLE_ENV

        self.lib.SQLDisconnect(self.dbc)
        self.lib.SQLFreeHandle(SQL_HANDLE_DBC, self.dbc)
        self.lib.SQLFreeHandle(SQL_HANDLE_ENV, self.env)

    def state(self, handle_type, handle):
        return self.odbc.diag_rec(handle_type, handle, 1)[1]

    def statement_state(self, stmt=None):
        from odbc_ctypes import SQL_HANDLE_STMT

        return self.state(SQL_HANDLE_STMT, stmt if stmt is not None else self.stmt)

    def set_attribute(self, attribute, value, stmt=None):
        """[return code, first SQLSTATE ("" without a record)]."""
        stmt = stmt if stmt is not None else self.stmt
        rc = self.lib.SQLSetStmtAttr(stmt, attribute, self.ctypes.c_void_p(value), 0)
        return [rc, self.statement_state(stmt) if rc != 0 else ""]

    def get_attribute(self, attribute, stmt=None):
        """[return code, value as an unsigned 64-bit number, first SQLSTATE on failure]."""
        stmt = stmt if stmt is not None else self.stmt
        value = self.ctypes.c_uint64(0)
        rc = self.lib.SQLGetStmtAttr(stmt, attribute, self.ctypes.byref(value), 0, None)
        return [rc, value.value, self.statement_state(stmt) if rc != 0 else ""]

    def descriptor_of(self, attribute, stmt=None):
        return self.get_attribute(attribute, stmt)[1]

    def cursor_name(self, stmt):
        name = self.ctypes.create_string_buffer(64)
        length = self.ctypes.c_int16(0)
        rc = self.lib.SQLGetCursorName(stmt, name, len(name), self.ctypes.byref(length))
        return [rc, name.value.decode(), length.value]

    def desc_field(self, desc, record, field, ctype):
        value = ctype(0)
        rc = self.lib.SQLGetDescField(desc, record, field, self.ctypes.byref(value), 0, None)
        return [rc, value.value]

    def set_desc_field(self, desc, record, field, value):
        from odbc_ctypes import SQL_HANDLE_DESC

        rc = self.lib.SQLSetDescField(desc, record, field, self.ctypes.c_void_p(value), 0)
        return [rc, self.state(SQL_HANDLE_DESC, desc) if rc != 0 else ""]


def statement_attributes(connection_string):
    from odbc_ctypes import SQL_HANDLE_STMT

    session = Session(connection_string)
    result = {"connect": session.connect}
    result["concurrency"] = session.set_attribute(SQL_ATTR_CONCURRENCY, 2)
    result["concurrency_read"] = session.get_attribute(SQL_ATTR_CONCURRENCY)[1]
    result["cursor_type_static"] = session.set_attribute(SQL_ATTR_CURSOR_TYPE, 3)
    result["cursor_type_message"] = session.odbc.diag_rec(SQL_HANDLE_STMT, session.stmt, 1)[3]
    result["cursor_type_9"] = session.set_attribute(SQL_ATTR_CURSOR_TYPE, 9)
    result["cursor_type_read"] = session.get_attribute(SQL_ATTR_CURSOR_TYPE)[1]
    result["async"] = session.set_attribute(SQL_ATTR_ASYNC_ENABLE, 1)
    result["insensitive"] = session.set_attribute(SQL_ATTR_CURSOR_SENSITIVITY, 1)
    result["insensitive_read"] = session.get_attribute(SQL_ATTR_CURSOR_SENSITIVITY)[1]
    result["sensitive"] = session.set_attribute(SQL_ATTR_CURSOR_SENSITIVITY, 2)
    result["bookmarks"] = session.set_attribute(SQL_ATTR_USE_BOOKMARKS, 1)
    result["keyset_set"] = session.set_attribute(SQL_ATTR_KEYSET_SIZE, 5)
    result["keyset_get"] = session.get_attribute(SQL_ATTR_KEYSET_SIZE)
    result["driver_specific"] = session.set_attribute(20000, 0)
    result["unknown"] = session.set_attribute(40000, 0)
    result["row_number"] = session.get_attribute(SQL_ATTR_ROW_NUMBER)
    result["row_array_size"] = session.set_attribute(SQL_ATTR_ROW_ARRAY_SIZE, 10)
    result["row_array_size_read"] = session.get_attribute(SQL_ATTR_ROW_ARRAY_SIZE)[1]
    ard = session.descriptor_of(SQL_ATTR_APP_ROW_DESC)
    result["ard_array_size"] = session.desc_field(ard, 0, SQL_DESC_ARRAY_SIZE, session.ctypes.c_uint64)
    result["descriptors_distinct"] = len({session.descriptor_of(a) for a in (
        SQL_ATTR_APP_ROW_DESC, SQL_ATTR_APP_PARAM_DESC, SQL_ATTR_IMP_ROW_DESC, SQL_ATTR_IMP_PARAM_DESC)})
    session.close()
    return result


def cursor_names(connection_string):
    from odbc_ctypes import SQL_HANDLE_STMT

    session = Session(connection_string)
    other = session.odbc.alloc(SQL_HANDLE_STMT, session.dbc)
    result = {"first": session.cursor_name(session.stmt), "second": session.cursor_name(other)}
    result["set"] = session.lib.SQLSetCursorName(session.stmt, b"C1", -3)
    result["first_after"] = session.cursor_name(session.stmt)
    result["second_after"] = session.cursor_name(other)
    short = session.ctypes.create_string_buffer(4)
    length = session.ctypes.c_int16(0)
    result["short"] = [session.lib.SQLGetCursorName(other, short, 4, session.ctypes.byref(length)),
                       short.value.decode(), length.value, session.statement_state(other)]
    session.close()
    return result


def explicit_descriptors(connection_string):
    import ctypes
    from odbc_ctypes import SQL_HANDLE_DESC, SQL_HANDLE_STMT

    session = Session(connection_string)
    lib = session.lib
    user = session.odbc.alloc(SQL_HANDLE_DESC, session.dbc)
    result = {
        "alloc_type": session.desc_field(user, 0, SQL_DESC_ALLOC_TYPE, ctypes.c_int16),
        "count": session.desc_field(user, 0, SQL_DESC_COUNT, ctypes.c_int16),
        "record_1": session.desc_field(user, 1, SQL_DESC_TYPE, ctypes.c_int16)[0],
        "concise_double": session.set_desc_field(user, 2, SQL_DESC_CONCISE_TYPE, SQL_C_DOUBLE),
        "count_after_write": session.desc_field(user, 0, SQL_DESC_COUNT, ctypes.c_int16)[1],
    }

    # The consistency check: an interval type without its code refuses a data pointer.
    data = ctypes.c_int32(0)
    result["interval_type"] = session.set_desc_field(user, 3, SQL_DESC_TYPE, SQL_INTERVAL)
    result["interval_data"] = session.set_desc_field(user, 3, SQL_DESC_DATA_PTR, ctypes.addressof(data))
    indicator = ctypes.c_int64(0)
    result["set_rec"] = lib.SQLSetDescRec(user, 1, SQL_C_SLONG, 0, 4, 0, 0, ctypes.addressof(data),
                                          ctypes.addressof(indicator), ctypes.addressof(indicator))
    kind = [ctypes.c_int16(0) for _ in range(5)]
    length = ctypes.c_int64(0)
    result["get_rec"] = [lib.SQLGetDescRec(user, 1, None, 0, None, ctypes.byref(kind[0]), ctypes.byref(kind[1]),
                                           ctypes.byref(length), ctypes.byref(kind[2]), ctypes.byref(kind[3]),
                                           ctypes.byref(kind[4])), kind[0].value, length.value]

    # SQLCopyDesc into the statement's row descriptor, and never into its implementation row descriptor.
    ard = session.descriptor_of(SQL_ATTR_APP_ROW_DESC)
    ird = session.descriptor_of(SQL_ATTR_IMP_ROW_DESC)
    result["copy"] = lib.SQLCopyDesc(user, ard)
    result["copied_count"] = session.desc_field(ard, 0, SQL_DESC_COUNT, ctypes.c_int16)[1]
    result["copied_type"] = session.desc_field(ard, 2, SQL_DESC_CONCISE_TYPE, ctypes.c_int16)[1]
    result["copied_alloc_type"] = session.desc_field(ard, 0, SQL_DESC_ALLOC_TYPE, ctypes.c_int16)[1]
    result["copy_to_ird"] = [lib.SQLCopyDesc(ard, ird), session.state(SQL_HANDLE_DESC, ird)]

    # Installed as the row descriptor, it answers for the statement until it is freed.
    result["install"] = session.set_attribute(SQL_ATTR_APP_ROW_DESC, user.value)
    result["installed_is_user"] = session.descriptor_of(SQL_ATTR_APP_ROW_DESC) == user.value
    session.set_attribute(SQL_ATTR_ROW_ARRAY_SIZE, 7)
    result["user_array_size"] = session.desc_field(user, 0, SQL_DESC_ARRAY_SIZE, ctypes.c_uint64)[1]
    result["install_ird"] = session.set_attribute(SQL_ATTR_APP_ROW_DESC, ird)
    other = session.odbc.alloc(SQL_HANDLE_STMT, session.dbc)
    result["install_others_ard"] = session.set_attribute(SQL_ATTR_APP_ROW_DESC,
                                                         session.descriptor_of(SQL_ATTR_APP_ROW_DESC, other))
    result["free_user"] = lib.SQLFreeHandle(SQL_HANDLE_DESC, user)
    result["back_to_implicit"] = session.descriptor_of(SQL_ATTR_APP_ROW_DESC) == ard
    session.close()
    return result


def foreign_descriptor(connection_string):
    """A descriptor of one connection offered to a statement of another."""
    from odbc_ctypes import SQL_HANDLE_DESC

    first = Session(connection_string)
    second = Session(connection_string)
    foreign = first.odbc.alloc(SQL_HANDLE_DESC, first.dbc)
    result = {"install": second.set_attribute(SQL_ATTR_APP_PARAM_DESC, foreign.value)}
    result["apd_unchanged"] = second.descriptor_of(SQL_ATTR_APP_PARAM_DESC) != foreign.value
    first.close()
    second.close()
    return result


def pyodbc_cursors(connection_string):
    import pyodbc

    connection = pyodbc.connect(connection_string, autocommit=True)
    cursors = [connection.cursor() for _ in range(3)]
    for cursor in cursors:
        cursor.close()
    connection.close()
    return {"cursors": len(cursors)}


# ---- tests --------------------------------------------------------------------------------------------------

def test_statement_attributes_with_their_substitutions(odbc_sandbox):
    result = odbc_sandbox.call(THIS_FILE, "statement_attributes", CONNECT)
    assert result["connect"] == 0
    assert result["concurrency"] == [1, "01S02"]
    assert result["concurrency_read"] == 1
    assert result["cursor_type_static"] == [1, "01S02"]
    assert result["cursor_type_message"].endswith("Option value changed: SQL_ATTR_CURSOR_TYPE (6)")
    assert result["cursor_type_9"] == [-1, "HY024"]
    assert result["cursor_type_read"] == 0
    assert result["async"] == [1, "01S02"]
    assert result["insensitive"] == [0, ""]
    assert result["insensitive_read"] == 1
    assert result["sensitive"] == [-1, "HYC00"]
    assert result["bookmarks"] == [-1, "HYC00"]
    assert result["keyset_set"] == [-1, "HYC00"]
    assert (result["keyset_get"][0], result["keyset_get"][2]) == (-1, "HY092")
    assert result["driver_specific"] == [-1, "HYC00"]
    assert result["unknown"] == [-1, "HY092"]
    assert (result["row_number"][0], result["row_number"][2]) == (-1, "24000")
    assert result["row_array_size"] == [0, ""]
    assert result["row_array_size_read"] == 10
    assert result["ard_array_size"] == [0, 10]
    assert result["descriptors_distinct"] == 4


def test_cursor_names(odbc_sandbox):
    result = odbc_sandbox.call(THIS_FILE, "cursor_names", CONNECT)
    assert result["first"] == [0, "LCURSOR", 7]
    assert result["second"] == [0, "LCURSOR", 7]
    assert result["set"] == 0
    assert result["first_after"] == [0, "C1", 2]
    assert result["second_after"] == [0, "LCURSOR", 7]
    assert result["short"] == [1, "LCU", 7, "01004"]


def test_explicit_descriptors(odbc_sandbox):
    result = odbc_sandbox.call(THIS_FILE, "explicit_descriptors", CONNECT)
    assert result["alloc_type"] == [0, 2]
    assert result["count"] == [0, 0]
    assert result["record_1"] == 100
    assert result["concise_double"] == [0, ""]
    assert result["count_after_write"] == 2
    assert result["interval_type"] == [0, ""]
    assert result["interval_data"] == [-1, "HY021"]
    assert result["set_rec"] == 0
    assert result["get_rec"] == [0, SQL_C_SLONG, 4]
    assert result["copy"] == 0
    assert result["copied_count"] == 3
    assert result["copied_type"] == SQL_C_DOUBLE
    assert result["copied_alloc_type"] == 1
    assert result["copy_to_ird"] == [-1, "HY016"]
    assert result["install"] == [0, ""]
    assert result["installed_is_user"]
    assert result["user_array_size"] == 7
    assert result["install_ird"] == [-1, "HY017"]
    assert result["install_others_ard"] == [-1, "HY017"]
    assert result["free_user"] == 0
    assert result["back_to_implicit"]


def test_a_descriptor_of_another_connection_is_refused(odbc_sandbox):
    result = odbc_sandbox.call(THIS_FILE, "foreign_descriptor", CONNECT)
    assert result["install"] == [-1, "HY024"]
    assert result["apd_unchanged"]


def test_pyodbc_allocates_statements(odbc_sandbox):
    assert odbc_sandbox.call(THIS_FILE, "pyodbc_cursors", CONNECT) == {"cursors": 3}
