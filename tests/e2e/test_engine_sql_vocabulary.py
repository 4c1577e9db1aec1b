"""What an application learns of each engine's SQL through unixODBC: SQLNativeSql gives the engine's text of
ODBC escapes ({d}, {oj}, {limit}, {fn ...}) and refuses a function the engine lacks with that engine's SQLSTATE;
SQLGetInfo gives the engine-dependent answers (version, keywords, special characters, the function, interval,
predicate and conversion masks), the function masks naming exactly what the translation accepts; a statement
with SQL_ATTR_NOSCAN on sends its escapes to the service as written."""

import pytest

from test_query_execution import connection_string

THIS_FILE = __file__

SQL_DBMS_VER = 18
SQL_KEYWORDS = 89
SQL_SPECIAL_CHARACTERS = 94
SQL_CONVERT_FUNCTIONS = 48
SQL_NUMERIC_FUNCTIONS = 49
SQL_STRING_FUNCTIONS = 50
SQL_SYSTEM_FUNCTIONS = 51
SQL_TIMEDATE_FUNCTIONS = 52
SQL_CONVERT_CHAR = 56
SQL_CONVERT_VARCHAR = 70
SQL_TIMEDATE_ADD_INTERVALS = 109
SQL_TIMEDATE_DIFF_INTERVALS = 110
SQL_CONVERT_WCHAR = 122
SQL_CONVERT_WVARCHAR = 126
SQL_SQL92_PREDICATES = 160
SQL_CONVERT_GUID = 173
SQL_ATTR_NOSCAN = 2
SQL_NOSCAN_ON = 1

TEXT_INFO = [SQL_DBMS_VER, SQL_KEYWORDS, SQL_SPECIAL_CHARACTERS]
MASK_INFO = [SQL_CONVERT_FUNCTIONS, SQL_NUMERIC_FUNCTIONS, SQL_STRING_FUNCTIONS, SQL_SYSTEM_FUNCTIONS,
             SQL_TIMEDATE_FUNCTIONS, SQL_CONVERT_CHAR, SQL_CONVERT_VARCHAR, SQL_TIMEDATE_ADD_INTERVALS,
             SQL_TIMEDATE_DIFF_INTERVALS, SQL_CONVERT_WCHAR, SQL_CONVERT_WVARCHAR, SQL_SQL92_PREDICATES,
             SQL_CONVERT_GUID]

# Escapes as the application writes them, with each engine's text of them.
BOTH = {
    "SELECT {d '2024-01-31'}, {t '10:11:12'}, {ts '2024-01-31 10:11:12.5'}":
        "SELECT DATE '2024-01-31', TIME '10:11:12', TIMESTAMP '2024-01-31 10:11:12.5'",
    "SELECT * FROM {oj a LEFT OUTER JOIN b ON a.x = b.x}": "SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x",
    "SELECT * FROM t {limit 5}": "SELECT * FROM t LIMIT 5",
    "SELECT '{fn x}', /* {oj} */ ? -- {t}": "SELECT '{fn x}', /* {oj} */ ? -- {t}",
    "SELECT {fn CURDATE}": "SELECT CURRENT_DATE",
    "x LIKE 'a\\_%' {escape '\\'}": "x LIKE 'a\\_%' ESCAPE '\\'",
}
TRANSLATIONS = {
    "trino": {**BOTH,
              "SELECT {fn ucase(name)}": "SELECT UPPER(name)",
              "SELECT {fn LOCATE('b',s)}": "SELECT STRPOS(s, 'b')",
              "SELECT {fn RAND()}": "SELECT RANDOM()"},
    "duckdb": {**BOTH,
               "SELECT {fn ucase(name)}": "SELECT UCASE(name)",
               "SELECT {fn NOW}": "SELECT NOW()::TIMESTAMP",
               "SELECT {fn LOG(x)}": "SELECT LN(x)",
               "SELECT {'k': 1}": "SELECT {'k': 1}"},
}


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def engine_answers(connection_string, texts, text_info, mask_info):
    """{"native": {text: [return code, SQLSTATE, translated text or message]}, "text": {type: answer},
    "mask": {type: answer}} of one connection."""
    import ctypes
    from ctypes import POINTER, byref, c_int16, c_int32, c_uint32, c_void_p
    from odbc_ctypes import Odbc, SQL_HANDLE_DBC, SQL_NTS

    odbc = Odbc()
    dbc = odbc.alloc(SQL_HANDLE_DBC, odbc.environment())
    assert odbc.driver_connect(dbc, connection_string) in (0, 1), odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    native = odbc.lib.SQLNativeSql
    native.restype = c_int16
    native.argtypes = [c_void_p, c_void_p, c_int32, c_void_p, c_int32, POINTER(c_int32)]
    get_info = odbc.lib.SQLGetInfo
    get_info.restype = c_int16
    get_info.argtypes = [c_void_p, ctypes.c_uint16, c_void_p, c_int16, POINTER(c_int16)]

    answers = {"native": {}, "text": {}, "mask": {}}
    for text in texts:
        out = ctypes.create_string_buffer(4096)
        length = c_int32(0)
        rc = native(dbc, text.encode(), SQL_NTS, out, len(out), byref(length))
        if rc == 0:
            answers["native"][text] = [rc, "", out.value.decode()]
        else:
            record = odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
            answers["native"][text] = [rc, record[1], record[3]]
    for info_type in text_info:
        out = ctypes.create_string_buffer(4096)
        length = c_int16(0)
        rc = get_info(dbc, info_type, out, len(out), byref(length))
        answers["text"][str(info_type)] = [rc, out.value.decode()]
    for info_type in mask_info:
        mask = c_uint32(0xDEADBEEF)
        rc = get_info(dbc, info_type, byref(mask), 4, None)
        answers["mask"][str(info_type)] = [rc, mask.value]
    odbc.lib.SQLDisconnect(dbc)
    return answers


def execute_scanned_and_unscanned(connection_string, sql):
    """Runs the text as it is, then with SQL_ATTR_NOSCAN on directly and prepared; [the return codes, the
    SQLNativeSql text of it]."""
    import ctypes
    from ctypes import POINTER, byref, c_int16, c_int32, c_void_p
    from odbc_ctypes import Odbc, SQL_HANDLE_DBC, SQL_HANDLE_STMT, SQL_NTS

    odbc = Odbc()
    dbc = odbc.alloc(SQL_HANDLE_DBC, odbc.environment())
    assert odbc.driver_connect(dbc, connection_string) in (0, 1), odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    codes = []
    for no_scan, prepared in ((False, False), (True, False), (True, True)):
        stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
        if no_scan:
            assert odbc.lib.SQLSetStmtAttr(stmt, SQL_ATTR_NOSCAN, c_void_p(SQL_NOSCAN_ON), 0) == 0
        if prepared:
            assert odbc.lib.SQLPrepare(stmt, sql.encode(), SQL_NTS) == 0
            codes.append(odbc.lib.SQLExecute(stmt))
        else:
            codes.append(odbc.lib.SQLExecDirect(stmt, sql.encode(), SQL_NTS))
        odbc.lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
    # SQLNativeSql translates whatever the scan setting of the statements.
    out = ctypes.create_string_buffer(1024)
    length = c_int32(0)
    native = odbc.lib.SQLNativeSql
    native.restype = c_int16
    native.argtypes = [c_void_p, c_void_p, c_int32, c_void_p, c_int32, POINTER(c_int32)]
    assert native(dbc, sql.encode(), SQL_NTS, out, len(out), byref(length)) == 0
    odbc.lib.SQLDisconnect(dbc)
    return [codes, out.value.decode()]


# ---- tests --------------------------------------------------------------------------------------------------


DUCKDB_KEYWORDS = ("ANALYSE,ANALYZE,ANTI,ARRAY,ASOF,ASYMMETRIC,BINARY,CONCURRENTLY,DO,FREEZE,GLOB,ILIKE,ISNULL,"
                   "LAMBDA,LATERAL,LIMIT,NOTNULL,OFFSET,PIVOT,PIVOT_LONGER,PIVOT_WIDER,PLACING,POSITIONAL,QUALIFY,"
                   "RETURNING,SEMI,SHOW,SIMILAR,SUMMARIZE,SYMMETRIC,TABLESAMPLE,UNPACK,UNPIVOT,VARIADIC,VERBOSE,"
                   "WINDOW")
EXPECTED_TEXTS = {
    "trino": {SQL_DBMS_VER: "03.00.0000", SQL_KEYWORDS: "", SQL_SPECIAL_CHARACTERS: ""},
    "duckdb": {SQL_DBMS_VER: "04.00.0000", SQL_KEYWORDS: DUCKDB_KEYWORDS, SQL_SPECIAL_CHARACTERS: "$"},
}
EXPECTED_MASKS = {
    "trino": {SQL_NUMERIC_FUNCTIONS: 0xFFFFFF, SQL_STRING_FUNCTIONS: 0xF75FFF, SQL_TIMEDATE_FUNCTIONS: 0x1FFFFF,
              SQL_SYSTEM_FUNCTIONS: 4, SQL_CONVERT_FUNCTIONS: 3, SQL_TIMEDATE_ADD_INTERVALS: 0x1FF,
              SQL_TIMEDATE_DIFF_INTERVALS: 0x1FF, SQL_SQL92_PREDICATES: 0x3F07, SQL_CONVERT_GUID: 0x1E00F01},
    "duckdb": {SQL_NUMERIC_FUNCTIONS: 0xFFFFFF, SQL_STRING_FUNCTIONS: 0xFD7FDF, SQL_TIMEDATE_FUNCTIONS: 0x1FFFFF,
               SQL_SYSTEM_FUNCTIONS: 4, SQL_CONVERT_FUNCTIONS: 3, SQL_TIMEDATE_ADD_INTERVALS: 0x1FF,
               SQL_TIMEDATE_DIFF_INTERVALS: 0x1FF, SQL_SQL92_PREDICATES: 0x3E07, SQL_CONVERT_GUID: 0},
}
# SQL_FN_STR_ASCII and SQL_FN_STR_SOUNDEX: the first is absent from the Trino-like engine's table, the second
# marked unsupported in DuckDB's, so neither engine may claim what it refuses.
REFUSED = {"trino": ("SELECT {fn ASCII(s)}", "HY000", 0x2000), "duckdb": ("SELECT {fn SOUNDEX(s)}", "HYC00", 0x20000)}


@pytest.mark.parametrize("engine", ["trino", "duckdb"])
def test_each_engine_translates_escapes_and_answers_its_own_information(odbc_sandbox, service, engine):
    refused_text, refused_state, refused_bit = REFUSED[engine]
    texts = list(TRANSLATIONS[engine]) + ["SELECT {fn NOSUCH(1)}", refused_text]
    answers = odbc_sandbox.call(THIS_FILE, "engine_answers", connection_string(service, f"Workgroup={engine}"),
                                texts, TEXT_INFO, MASK_INFO)

    native = answers["native"]
    assert {text: native[text] for text in TRANSLATIONS[engine]} == {
        text: [0, "", translated] for text, translated in TRANSLATIONS[engine].items()}
    state = "HY000" if engine == "trino" else "HYC00"
    assert native["SELECT {fn NOSUCH(1)}"][:2] == [-1, state]
    assert "The function \"NOSUCH\" is not supported at position 11" in native["SELECT {fn NOSUCH(1)}"][2]
    assert native[refused_text][:2] == [-1, refused_state]

    texts_by_type = {int(key): value for key, value in answers["text"].items()}
    assert texts_by_type == {info_type: [0, text] for info_type, text in EXPECTED_TEXTS[engine].items()}
    masks = {int(key): value for key, value in answers["mask"].items()}
    assert all(rc == 0 for rc, _ in masks.values()), masks
    masks = {key: value for key, (_, value) in masks.items()}
    assert {key: masks[key] for key in EXPECTED_MASKS[engine]} == EXPECTED_MASKS[engine]
    assert masks[SQL_CONVERT_WCHAR] == masks[SQL_CONVERT_CHAR]
    assert masks[SQL_CONVERT_WVARCHAR] == masks[SQL_CONVERT_VARCHAR]
    assert masks[SQL_STRING_FUNCTIONS] & refused_bit == 0


@pytest.mark.parametrize("engine, translated", [("trino", "SELECT UPPER('a') AS x"),
                                                ("duckdb", "SELECT UCASE('a') AS x")])
def test_no_scan_sends_the_escapes_as_written(odbc_sandbox, service, engine, translated):
    import json

    sql = "SELECT {fn UCASE('a')} AS x"
    before = len(service.requests())
    _, native = odbc_sandbox.call(THIS_FILE, "execute_scanned_and_unscanned",
                                  connection_string(service, f"Workgroup={engine}"), sql)
    sent = [json.loads(entry["body"]).get("QueryString") for entry in service.requests()[before:]
            if entry.get("target") == "VelarinLumara.StartQueryExecution"]
    assert sent == [translated, sql, sql]
    assert native == translated
