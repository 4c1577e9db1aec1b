"""The connections to the service that the driver keeps open between requests, for the next connection of the
process to take over, are closed once the application frees its last environment: a process that is done with
ODBC keeps no socket to the service. An environment allocated afterwards connects and runs queries as before."""

from pathlib import Path

from test_query_execution import connection_string

THIS_FILE = Path(__file__).resolve()


# ---- work run inside the sandboxed child --------------------------------------------------------------------

def sockets_to(port):
    """How many sockets of this process are TCP connections to `port` on this machine."""
    import os
    inodes = set()
    for name in os.listdir("/proc/self/fd"):
        try:
            target = os.readlink(f"/proc/self/fd/{name}")
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    count = 0
    for table in ("/proc/self/net/tcp", "/proc/self/net/tcp6"):
        with open(table) as lines:
            next(lines)
            for line in lines:
                fields = line.split()
                remote_port = int(fields[2].rsplit(":", 1)[1], 16)
                if remote_port == port and fields[9] in inodes:
                    count += 1
    return count


def query_in_a_fresh_environment(odbc, text):
    """Allocates an environment, connects, reads the first cell of `query`, and frees everything again."""
    import ctypes
    from odbc_ctypes import SQL_C_SLONG, SQL_HANDLE_DBC, SQL_HANDLE_ENV, SQL_HANDLE_STMT, SQL_NTS, SQL_SUCCESS
    env = odbc.environment()
    dbc = odbc.alloc(SQL_HANDLE_DBC, env)
    assert odbc.driver_connect(dbc, text) == SQL_SUCCESS, odbc.diag_rec(SQL_HANDLE_DBC, dbc, 1)
    stmt = odbc.alloc(SQL_HANDLE_STMT, dbc)
    assert odbc.lib.SQLExecDirect(stmt, b"SELECT 41 + 1 AS answer", SQL_NTS) == SQL_SUCCESS, \
        odbc.diag_rec(SQL_HANDLE_STMT, stmt, 1)
    assert odbc.lib.SQLFetch(stmt) == SQL_SUCCESS
    value = ctypes.c_int32(0)
    assert odbc.lib.SQLGetData(stmt, 1, SQL_C_SLONG, ctypes.byref(value), 4, None) == SQL_SUCCESS
    assert odbc.lib.SQLFreeHandle(SQL_HANDLE_STMT, stmt) == SQL_SUCCESS
    assert odbc.lib.SQLDisconnect(dbc) == SQL_SUCCESS
    assert odbc.lib.SQLFreeHandle(SQL_HANDLE_DBC, dbc) == SQL_SUCCESS
    assert odbc.lib.SQLFreeHandle(SQL_HANDLE_ENV, env) == SQL_SUCCESS
    return value.value


def sockets_left_by_each_environment(text, port):
    """Runs a query in a fresh environment twice; after each, the count of sockets to the service: [answers,
    sockets left open]."""
    from odbc_ctypes import Odbc
    odbc = Odbc()
    answers, left = [], []
    for _ in range(2):
        answers.append(query_in_a_fresh_environment(odbc, text))
        left.append(sockets_to(port))
    return [answers, left]


# ---- tests ----------------------------------------------------------------------------------------------------

def test_no_connection_to_the_service_stays_open_once_the_last_environment_is_freed(odbc_sandbox, local_service):
    local_service.reset()
    answers, left = odbc_sandbox.call(THIS_FILE, "sockets_left_by_each_environment",
                                      connection_string(local_service), local_service.port)
    assert answers == [42, 42]
    assert left == [0, 0]

