"""A statement text reaches the service as the application wrote it, on every transport of both engines,
prepared (and described) or run directly: a statement ended by ";" and comments, as scripts and tools end
them, runs as written; a text of two statements is refused, as is narrow text that is not UTF-8, which the
service would run with other characters in it; both before anything is sent. UTF-8 of every length runs byte
for byte."""

import json

import pytest

from value_cases import TRANSPORTS, transport_string

THIS_FILE = __file__

EMOJI = "\U0001F600"
# (statement text, what its first cell reads as text, or the SQLSTATE of its refusal)
CASES = [
    (b"SELECT 1; -- done", "1"),
    (b"SELECT 1;\n-- end\n", "1"),
    (b"SELECT 1; /* end */ ", "1"),
    (b"SELECT ';' AS a; -- ;", ";"),
    (b"SELECT 'x; -- y' AS a", "x; -- y"),
    (b"SELECT 1; -- done\nSELECT 2", "42000"),
    (b"SELECT 1; SELECT 2 -- two", "42000"),
    (f"SELECT 'M\u00fcller {EMOJI}' AS a".encode(), f"M\u00fcller {EMOJI}"),
    (b"SELECT 'a\xffb' AS a", "22021"),
    (b"SELECT '\xe9t\xe9' AS a", "22021"),
]


@pytest.fixture
def service(local_service):
    local_service.reset()
    return local_service


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def run_texts(connection_string, texts):
    """For each text (hex), [run directly, prepared and described then executed]: the first cell as UTF-8 text,
    or the SQLSTATE of the call that failed."""
    import ctypes
    from odbc_ctypes import SQL_C_CHAR, SQL_HANDLE_STMT, Odbc

    odbc = Odbc()
    lib = odbc.lib

    def first_cell(stmt):
        if lib.SQLFetch(stmt) not in (0, 1):
            return "fetch " + odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1]
        buffer = ctypes.create_string_buffer(64)
        indicator = ctypes.c_int64(0)
        lib.SQLGetData(stmt, 1, SQL_C_CHAR, buffer, 64, ctypes.byref(indicator))
        return buffer.value.decode()

    def run(dbc, text, prepared):
        stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
        try:
            if prepared:
                columns = ctypes.c_int16(0)
                for call in (lambda: lib.SQLPrepare(stmt, text, len(text)),
                             lambda: lib.SQLNumResultCols(stmt, ctypes.byref(columns)), lambda: lib.SQLExecute(stmt)):
                    if call() not in (0, 1):
                        return odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1]
            elif lib.SQLExecDirect(stmt, text, len(text)) not in (0, 1):
                return odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)[1]
            return first_cell(stmt)
        finally:
            lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)

    with odbc.connected(connection_string) as dbc:
        return [[run(dbc, bytes.fromhex(text), prepared) for prepared in (False, True)] for text in texts]


# ---- tests ----------------------------------------------------------------------------------------------------

@pytest.mark.parametrize("transport", TRANSPORTS)
def test_a_statement_text_runs_as_written_or_is_refused_before_sending(odbc_sandbox, service, transport):
    answers = odbc_sandbox.call(THIS_FILE, "run_texts", transport_string(service, transport),
                                [text.hex() for text, _ in CASES])
    assert {text.decode(errors="backslashreplace"): answer for (text, _), answer in zip(CASES, answers)} == \
        {text.decode(errors="backslashreplace"): [expected, expected] for text, expected in CASES}

    sent = [json.loads(entry["body"]).get("QueryString", "") for entry in service.requests()
            if (entry.get("target") or "").endswith("StartQueryExecution")]
    for text, expected in CASES:
        ran = [query for query in sent if query == text.decode(errors="replace")]
        # Run directly and executed once prepared, as written; a refused text not at all.
        assert len(ran) == (0 if expected in ("42000", "22021") else 2), (text, sent)
