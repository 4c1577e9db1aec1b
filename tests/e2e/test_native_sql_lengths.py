"""SQLNativeSql and SQLNativeSqlW through unixODBC, on text whose UTF-8 bytes, UTF-16 units and characters all
differ in number ("é" is two bytes, "😀" four bytes and a surrogate pair): the wide form counts its buffer and
the length it reports in characters (UTF-16 units), the ANSI form in bytes; a cut output is terminated, warns
01004 and reports the whole length; a null output buffer reports the length alone."""

import pytest

from test_query_execution import connection_string

THIS_FILE = __file__
# An escape sequence, so that the text is translated, around characters of two and four UTF-8 bytes.
SQL = "SELECT {fn CONCAT('é', '😀')} AS x WHERE 'ü😀' <> ''"


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def native_sql(connection_string, sql, wide, buffer_length, null_buffer):
    """[return code, SQLSTATE of the first record, reported length, the output's units up to the terminator
    (hex), the unit after them (hex)] of one SQLNativeSql or SQLNativeSqlW call."""
    import ctypes
    from ctypes import POINTER, byref, c_int32, c_void_p
    from odbc_ctypes import Odbc, SQL_HANDLE_DBC, SQL_NTS

    odbc = Odbc()
    dbc = odbc.alloc(SQL_HANDLE_DBC, odbc.environment())
    assert odbc.driver_connect(dbc, connection_string) in (0, 1), odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    function = odbc.lib.SQLNativeSqlW if wide else odbc.lib.SQLNativeSql
    function.restype = ctypes.c_int16
    function.argtypes = [c_void_p, c_void_p, c_int32, c_void_p, c_int32, POINTER(c_int32)]
    unit = 2 if wide else 1
    # SQL_NTS: the text ends at a whole terminator, two zero bytes for the wide form (the buffer adds one byte).
    text = ctypes.create_string_buffer(sql.encode("utf-16-le") + b"\0" if wide else sql.encode("utf-8"))
    # Room beyond the buffer length, filled with a mark, shows a write past it.
    out = ctypes.create_string_buffer(b"\xEE" * (max(buffer_length, 0) * unit + 8))
    length = c_int32(-7)
    rc = function(dbc, text, SQL_NTS, None if null_buffer else out, buffer_length, byref(length))
    state = odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)[1] if rc in (1, -1) else ""
    raw = out.raw
    end = next((i for i in range(0, len(raw), unit) if raw[i:i + unit] == b"\0" * unit), len(raw))
    odbc.lib.SQLDisconnect(dbc)
    return [rc, state, length.value, raw[:end].hex(), raw[end + unit:end + 2 * unit].hex()]


# ---- tests ----------------------------------------------------------------------------------------------------

@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


@pytest.mark.parametrize("wide", [True, False], ids=["wide", "ansi"])
def test_native_sql_counts_its_lengths_in_characters_of_its_form(odbc_sandbox, service, wide):
    settings = connection_string(service, "Workgroup=duckdb")
    encoding, unit = ("utf-16-le", 2) if wide else ("utf-8", 1)

    def call(buffer_length, null_buffer=False):
        return odbc_sandbox.call(THIS_FILE, "native_sql", settings, SQL, wide, buffer_length, null_buffer)

    rc, state, length, whole_hex, _ = call(400)
    translated = bytes.fromhex(whole_hex).decode(encoding)
    assert [rc, state] == [0, ""]
    assert "{fn" not in translated and "é" in translated and "😀" in translated
    expected = translated.encode(encoding)
    full_length = len(expected) // unit
    # The translation keeps characters whose counts differ in bytes and in UTF-16 units.
    assert len(translated.encode("utf-8")) != len(translated.encode("utf-16-le")) // 2 != len(translated)
    assert length == full_length

    # A buffer of ten characters of the form takes nine and the terminator, whatever their size in bytes.
    rc, state, length, cut_hex, after = call(10)
    assert [rc, state, length] == [1, "01004", full_length]
    assert bytes.fromhex(cut_hex) == expected[:9 * unit]
    assert after == "ee" * unit, "written past the terminator"

    assert call(0, null_buffer=True)[:3] == [0, "", full_length]
    assert call(full_length)[:3] == [1, "01004", full_length]
    assert call(full_length + 1)[:4] == [0, "", full_length, expected.hex()]
