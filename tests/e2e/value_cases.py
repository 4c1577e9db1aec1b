"""Cells read and parameters sent through unixODBC with ctypes, as a C application does, on every transport
of both engines: one connection per transport runs a list of cases, each a statement with bound parameters
whose first cell is read with SQLGetData into a C type and buffer of the case's choosing.

A case is {"sql": text, "params": [[c_type, sql_type, column_size, decimal_digits, buffer hex, indicator]],
"c_type": target, "length": buffer length, "every_row": optional}; an indicator of None sends the buffer's length. Its answer is
{"stage": the call that failed or "read", "rc", "state", "indicator", "data": buffer hex}. The buffer is
filled with 0xEE before the read, so bytes the driver did not write show. A case with "every_row" reads the
first cell of every row and answers a list, ended by the failed fetch if one failed."""

from test_query_execution import connection_string

THIS_FILE = __file__

# Work group and ResultFetcher of each transport: the paged results, the results stream (DuckDB's is Arrow)
# and the CSV result objects of a work group that keeps its results in object storage.
TRANSPORTS = {
    "trino/paged": "Workgroup=trino;ResultFetcher=GetQueryResults",
    "trino/stream": "Workgroup=trino;ResultFetcher=GetQueryResultsStream",
    "trino/csv": "Workgroup=trino-bucket;ResultFetcher=Strova",
    "duckdb/paged": "Workgroup=duckdb;ResultFetcher=GetQueryResults",
    "duckdb/arrow": "Workgroup=duckdb;ResultFetcher=GetQueryResultStream",
    "duckdb/csv": "Workgroup=duckdb-bucket;ResultFetcher=Strova",
}
TRINO_TRANSPORTS = [name for name in TRANSPORTS if name.startswith("trino/")]
DUCKDB_TRANSPORTS = [name for name in TRANSPORTS if name.startswith("duckdb/")]

SQL_C_CHAR = 1
SQL_C_BINARY = -2
SQL_C_DOUBLE = 8
SQL_C_FLOAT = 7
SQL_C_NUMERIC = 2
SQL_C_TYPE_DATE = 91
SQL_C_TYPE_TIME = 92
SQL_C_TYPE_TIMESTAMP = 93
SQL_CHAR = 1
SQL_VARCHAR = 12
SQL_DOUBLE = 8
SQL_REAL = 7
SQL_VARBINARY = -3


def transport_string(service, transport):
    return connection_string(service, f"{TRANSPORTS[transport]};StrovaEndpointOverride={service.url}")


def run(odbc_sandbox, service, transport, cases):
    """The answers of `cases` on one transport, in order."""
    return odbc_sandbox.call(THIS_FILE, "run_cases", transport_string(service, transport), cases)


def case(sql, c_type, length, *params, every_row=False):
    return {"sql": sql, "params": [list(param) for param in params], "c_type": c_type, "length": length,
            "every_row": every_row}


def text_of(answer):
    """The characters a SQL_C_CHAR read wrote (up to the terminating zero), or the answer's SQLSTATE."""
    if answer["stage"] != "read" or answer["rc"] not in (0, 1):
        return answer["state"]
    data = bytes.fromhex(answer["data"])
    return data[:data.index(0)].decode()


def bytes_of(answer):
    """The bytes a SQL_C_BINARY read wrote, or [rc, SQLSTATE] when it failed."""
    if answer["stage"] != "read" or answer["rc"] not in (0, 1) or answer["indicator"] < 0:
        return [answer["rc"], answer["state"]]
    return bytes.fromhex(answer["data"])[:answer["indicator"]]


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def _state(odbc, handle_type, handle, rc):
    return odbc.diag_rec(handle_type, handle, 1)[1] if rc not in (0, 100) else ""


def _run_case(odbc, dbc, case):
    import ctypes
    from odbc_ctypes import SQL_HANDLE_STMT, SQL_NTS
    stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
    kept = []
    try:
        for number, (c_type, sql_type, size, digits, data, indicator) in enumerate(case["params"], start=1):
            raw = bytes.fromhex(data)
            buffer = ctypes.create_string_buffer(raw, max(len(raw), 1))
            length = ctypes.c_int64(len(raw) if indicator is None else indicator)
            kept += [buffer, length]
            rc = odbc.lib.SQLBindParameter(stmt, number, 1, c_type, sql_type, size, digits, buffer, len(raw),
                                           ctypes.byref(length))
            if rc not in (0, 1):
                return {"stage": "bind", "rc": rc, "state": _state(odbc, SQL_HANDLE_STMT, stmt, rc)}
        rc = odbc.lib.SQLExecDirect(stmt, case["sql"].encode(), SQL_NTS)
        if rc not in (0, 1):
            return {"stage": "execute", "rc": rc, "state": _state(odbc, SQL_HANDLE_STMT, stmt, rc)}
        rows = []
        while True:
            rc = odbc.lib.SQLFetch(stmt)
            if rc == 100 and case.get("every_row"):
                return rows
            if rc not in (0, 1):
                answer = {"stage": "fetch", "rc": rc, "state": _state(odbc, SQL_HANDLE_STMT, stmt, rc)}
                return rows + [answer] if case.get("every_row") else answer
            buffer = ctypes.create_string_buffer(b"\xee" * case["length"], max(case["length"], 1))
            indicator = ctypes.c_int64(-999)
            rc = odbc.lib.SQLGetData(stmt, 1, case["c_type"], buffer, case["length"], ctypes.byref(indicator))
            answer = {"stage": "read", "rc": rc, "state": _state(odbc, SQL_HANDLE_STMT, stmt, rc),
                      "indicator": indicator.value, "data": buffer.raw[:case["length"]].hex()}
            if not case.get("every_row"):
                return answer
            rows.append(answer)
    finally:
        odbc.lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt)


def run_cases(connection_string, cases):
    from odbc_ctypes import SQL_HANDLE_DBC, Odbc
    odbc = Odbc()
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    assert odbc.driver_connect(dbc, connection_string) == 0, odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    try:
        return [_run_case(odbc, dbc, case) for case in cases]
    finally:
        odbc.lib.SQLDisconnect(dbc)
