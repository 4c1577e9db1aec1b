"""A process that forks after it used the driver, as a Python program does when it starts a pool of workers
(multiprocessing's default start on Linux) or a C program that forks children: each child connects anew and
works as a new process would, and the parent's own work goes on untouched."""

import json
import uuid

import pytest

from test_query_execution import TRANSPORTS, connection_string

THIS_FILE = __file__
COUNT_QUERY = "SELECT count(*) FROM million_rows WHERE id < 500"
# Long enough for a loaded two-core machine; a child that waits past it has hung.
CHILD_QUERY_TIMEOUT_SECONDS = 10
POOL_WAIT_SECONDS = 60


def count_rows(connection_string):
    """One pool task: a connection of its own, one query, its single cell."""
    import pyodbc
    with pyodbc.connect(connection_string, autocommit=True) as connection:
        connection.timeout = CHILD_QUERY_TIMEOUT_SECONDS
        return connection.cursor().execute(COUNT_QUERY).fetchone()[0]


def count_in_a_forked_pool(connection_string, tasks):
    """The parent reads a result, then a pool of two forked workers maps `tasks` counts, each connecting anew;
    then the parent counts again on its own connection. The counts, parent's first and last."""
    import multiprocessing
    import sys
    import types
    import pyodbc
    # The pool hands its workers the task by name: this file was loaded from its path, under a name no import
    # finds, so the name is made to lead to the task.
    named = types.ModuleType(__name__)
    named.count_rows = count_rows
    sys.modules.setdefault(__name__, named)
    with pyodbc.connect(connection_string, autocommit=True) as connection:
        connection.timeout = CHILD_QUERY_TIMEOUT_SECONDS
        before = connection.cursor().execute(COUNT_QUERY).fetchone()[0]
        with multiprocessing.get_context("fork").Pool(2) as pool:
            counted = pool.map_async(count_rows, [connection_string] * tasks).get(POOL_WAIT_SECONDS)
        after = connection.cursor().execute(COUNT_QUERY).fetchone()[0]
    return [before, *counted, after]


@pytest.mark.parametrize("transport", ["duckdb/GetQueryResultStream", "trino/GetQueryResultsStream",
                                       "duckdb/GetQueryResults"])
def test_pool_workers_forked_after_a_query_each_run_their_own(odbc_sandbox, service, transport):
    counts = odbc_sandbox.call(THIS_FILE, "count_in_a_forked_pool", connection_string(service, TRANSPORTS[transport]),
                               4)
    assert counts == [500] * 6


def insert_from_forked_children(connection_string, table, children):
    """The parent makes `table` and queries it; then `children` children, one after another, each insert one
    row through a connection of their own (the same statement each time) and tell their row count by their exit
    status. Then the parent counts the rows on its own connection."""
    import os
    import pyodbc
    with pyodbc.connect(connection_string, autocommit=True) as connection:
        connection.timeout = CHILD_QUERY_TIMEOUT_SECONDS
        connection.cursor().execute(f"CREATE OR REPLACE TABLE {table} (n INTEGER)")
        connection.cursor().execute(f"SELECT count(*) FROM {table}").fetchone()
        told = []
        for _ in range(children):
            pid = os.fork()
            if pid == 0:
                status = 100
                try:
                    with pyodbc.connect(connection_string, autocommit=True) as own:
                        own.timeout = CHILD_QUERY_TIMEOUT_SECONDS
                        status = own.cursor().execute(f"INSERT INTO {table} VALUES (1)").rowcount
                except Exception as error:  # noqa: BLE001 - the child's failure is told through its status
                    print(error, flush=True)
                finally:
                    os._exit(status)
            _, wait_status = os.waitpid(pid, 0)
            told.append(os.waitstatus_to_exitcode(wait_status))
        stored = connection.cursor().execute(f"SELECT count(*) FROM {table}").fetchone()[0]
        connection.cursor().execute(f"DROP TABLE {table}")
    return {"told": told, "stored": stored}


def test_forked_children_each_send_their_own_request_tokens(odbc_sandbox, service):
    result = odbc_sandbox.call(THIS_FILE, "insert_from_forked_children",
                               connection_string(service, "Workgroup=duckdb;ResultFetcher=GetQueryResults"),
                               "rows_of_forked_children_" + uuid.uuid4().hex[:12], 3)
    assert result == {"told": [1, 1, 1], "stored": 3}
    tokens = [json.loads(entry["body"]).get("ClientRequestToken") for entry in service.requests()
              if entry["target"] == "VelarinLumara.StartQueryExecution"]
    # The parent's create, its three counts and drop, and the children's three inserts.
    assert len(tokens) == 7 and len(set(tokens)) == 7, tokens
