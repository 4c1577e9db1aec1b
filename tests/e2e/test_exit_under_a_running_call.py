"""A program that ends while one of its threads is still inside the driver: a query it cancelled, a query that
still runs, a fetch waiting for the rest of its result. The interpreter does not wait for a daemon thread, so the
process runs its exit (the library's static destructors among it) while the call goes on; the call must touch
nothing the exit freed, and the process must end with the program's own status.

The program runs under the sanitized driver with the sanitizer's reports written to files (sanitized_runs.py). A
small preloaded library makes the exit take a few seconds after the static destructors (as a program's own exit
work may), so that the call's next step reliably falls inside it."""

import subprocess

import pytest
import sanitized_runs
from conftest import PYTHON
from test_identity_provider_flows import IDP_PASSWORD, IDP_USER, saml_values
from test_query_execution import connection_string
from test_service_connect import connection_string as service_connection_string

# A query the service keeps running until it is stopped, or until the service is reset after the test
# (hold_queries): a query that ran for minutes kept the service's cores busy all that time.
HELD_QUERY = "SELECT 'held' AS state"
ROWS_QUERY = "SELECT x, 'row ' || x AS label FROM range(200000) t(x)"
SHORT_QUERY = "SELECT 1 AS one, 'two' AS two"
ARROW = "Workgroup=duckdb;ResultFetcher=GetQueryResultStream"
# The Arrow stream stops sending after its first bytes for longer than the program takes to begin its exit,
# and goes on while the exit still runs.
STALLED_STREAM = {"batchRows": 500, "stallAfterBytes": 30000, "stallMs": 3000}
EXIT_LINGERS_SECONDS = 6

# The daemon thread says when it is inside the driver; the main thread then does what the case names and
# returns, which ends the interpreter with the thread still in its call.
PROGRAM = """
import sys, threading, time
import pyodbc

case, connection_text, query = sys.argv[1:4]
cursor = pyodbc.connect(connection_text, autocommit=True).cursor()
inside = threading.Event()


def run():
    try:
        if case == "fetching":
            cursor.execute(query)
            cursor.fetchone()
            inside.set()
            while cursor.fetchmany(100):
                pass
        elif case == "one-after-another":
            while True:
                cursor.execute(query).fetchall()
                inside.set()
        else:
            inside.set()
            cursor.execute(query).fetchall()
    except pyodbc.Error:
        pass


threading.Thread(target=run, daemon=True).start()
inside.wait()
# Long enough for the execute to wait on its query, or for the fetch to reach the stalled part of the stream.
time.sleep(2)
if case == "cancelled":
    cursor.cancel()
print("leaving", flush=True)
"""

SLOW_EXIT_SOURCE = """
#include <unistd.h>
// Runs after every static destructor of the libraries loaded later, the driver among them.
__attribute__((destructor)) static void LingerAtExit() { sleep(%d); }
""" % EXIT_LINGERS_SECONDS


def hold_queries(service) -> None:
    """Every query the service starts from now on stays running, taking no CPU time, until it is stopped or the
    service is reset."""
    service.control("POST", "query/timing", {"runningMs": 3600000})


def sanitized_environment(environment: dict, folder, helper_programs) -> dict:
    """The sanitized driver's environment with the slow exit preloaded after the sanitizer runtimes."""
    slow_exit = helper_programs.build("g++", SLOW_EXIT_SOURCE, "libslow_exit.so", "-shared", "-fPIC")
    return sanitized_runs.sanitized_environment(environment, folder, preload=[slow_exit])


def assert_clean_exit(completed, folder) -> None:
    """No sanitizer report, and the program's own output and status."""
    sanitized_runs.assert_no_sanitizer_report(completed, folder)
    assert (completed.returncode, completed.stdout) == (0, "leaving\n"), completed.stderr


EXITS = [
    pytest.param("cancelled", "", HELD_QUERY, False, id="after-a-cancel"),
    pytest.param("running", "", HELD_QUERY, False, id="while-a-query-runs"),
    pytest.param("fetching", ARROW, ROWS_QUERY, False, id="while-a-fetch-waits"),
    # Short queries: the one under way at the exit ends inside it, reading its answer and describing its columns.
    pytest.param("one-after-another", "", SHORT_QUERY, False, id="while-short-queries-run"),
    # The call logs each step, into a log the exit closes.
    pytest.param("cancelled", "", HELD_QUERY, True, id="after-a-cancel-logged"),
    pytest.param("running", "", HELD_QUERY, True, id="while-a-query-runs-logged"),
    pytest.param("fetching", ARROW, ROWS_QUERY, True, id="while-a-fetch-waits-logged"),
]


@pytest.mark.parametrize("case, settings, query, logged", EXITS)
def test_the_process_ends_cleanly_under_a_call_still_in_the_driver(odbc_sandbox, service, helper_programs, tmp_path,
                                                                    case, settings, query, logged):
    if logged:
        (tmp_path / "log").mkdir(mode=0o700)
        odbc_sandbox.set_driver_values(LogLevel="TRACE", LogPath=tmp_path / "log", UseZuroLogger=1)
    if case == "fetching":
        service.control("POST", "arrow-stream/options", STALLED_STREAM)
    if query == HELD_QUERY:
        hold_queries(service)
    environment = sanitized_environment(odbc_sandbox.environ(), tmp_path, helper_programs)
    completed = subprocess.run([PYTHON, "-c", PROGRAM, case, connection_string(service, settings), query],
                               env=environment, capture_output=True, text=True, timeout=120)
    assert_clean_exit(completed, tmp_path)


# The C programs' connection: the environment and a connection to `text`, or "no connection" on stderr.
CONNECT_SOURCE = r"""
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>

static int Connect(const char* text, SQLHENV* environment, SQLHDBC* connection) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, environment);
    SQLSetEnvAttr(*environment, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, *environment, connection);
    if (!SQL_SUCCEEDED(SQLDriverConnect(*connection, NULL, (SQLCHAR*)text, SQL_NTS, NULL, 0, NULL,
                                        SQL_DRIVER_NOPROMPT))) {
        fprintf(stderr, "no connection\n");
        return 0;
    }
    return 1;
}
"""

# A C program's thread keeps calling into the driver all through the exit (the interpreter's threads stop at
# their next call): it makes the call the second argument names, over and over, each on a new handle.
CALLER_SOURCE = CONNECT_SOURCE + r"""
#include <sql.h>
#include <sqlext.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static SQLHDBC connection;
static int listing_catalogs;
static volatile int started;

static void* Run(void* unused) {
    (void)unused;
    for (;;) {
        SQLHSTMT statement;
        SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement);
        if (listing_catalogs) {
            SQLTables(statement, (SQLCHAR*)SQL_ALL_CATALOGS, SQL_NTS, (SQLCHAR*)"", 0, (SQLCHAR*)"", 0, NULL, 0);
        } else {
            SQLExecDirect(statement, (SQLCHAR*)"SELECT 1 AS one", SQL_NTS);
        }
        SQLFetch(statement);
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        started = 1;
    }
    return NULL;
}

int main(int argc, char** argv) {
    SQLHENV environment;
    pthread_t thread;
    if (argc != 3) return 2;
    listing_catalogs = strcmp(argv[2], "catalogs") == 0;
    if (!Connect(argv[1], &environment, &connection)) return 3;
    pthread_create(&thread, NULL, Run, NULL);
    while (!started) usleep(10000);
    sleep(1);
    printf("leaving\n");
    return 0;
}
"""


def built_c_program(helper_programs, source_text: str):
    """The C program of `source_text`, built against unixODBC."""
    return helper_programs.build("gcc", source_text, "caller", "-lodbc", "-lpthread")


@pytest.mark.parametrize("call, settings", [
    ("query", ""),
    # The catalogs listed once for every connection of the process, from a cache of the process's.
    ("catalogs", "EnableConnectionCaching=1"),
])
def test_a_program_whose_thread_goes_on_calling_ends_cleanly(odbc_sandbox, service, helper_programs, tmp_path, call,
                                                             settings):
    caller = built_c_program(helper_programs, CALLER_SOURCE)
    environment = sanitized_environment(odbc_sandbox.environ(), tmp_path, helper_programs)
    completed = subprocess.run([str(caller), connection_string(service, settings), call], env=environment,
                               capture_output=True, text=True, timeout=120)
    assert_clean_exit(completed, tmp_path)


# A thread that allocates a statement once the exit has run the driver's exit handlers: the program's own exit
# hook, registered before the driver was loaded, runs after them, lets the thread go and waits for its answers.
ALLOCATOR_SOURCE = CONNECT_SOURCE + r"""
#include <sql.h>
#include <sqlext.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static SQLHDBC connection;
static atomic_int exiting;
static atomic_int answered;
static SQLRETURN allocated = -99;
static SQLRETURN freed = -99;

static void* AllocateDuringTheExit(void* unused) {
    (void)unused;
    while (!atomic_load(&exiting)) usleep(1000);
    SQLHSTMT statement = SQL_NULL_HANDLE;
    allocated = SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement);
    freed = SQLFreeHandle(SQL_HANDLE_STMT, statement);
    atomic_store(&answered, 1);
    for (;;) pause();
    return NULL;
}

static void LetTheThreadAllocate(void) {
    atomic_store(&exiting, 1);
    for (int wait = 0; wait < 3000 && !atomic_load(&answered); ++wait) usleep(10000);
    printf("during the exit: allocated %d, freed %d\n", allocated, freed);
}

int main(int argc, char** argv) {
    SQLHENV environment;
    pthread_t thread;
    if (argc != 2) return 2;
    atexit(LetTheThreadAllocate);
    if (!Connect(argv[1], &environment, &connection)) return 3;
    pthread_create(&thread, NULL, AllocateDuringTheExit, NULL);
    printf("leaving\n");
    return 0;
}
"""


def test_a_statement_allocated_during_the_exit_is_allocated_and_freed(odbc_sandbox, service, helper_programs,
                                                                      tmp_path):
    allocator = built_c_program(helper_programs, ALLOCATOR_SOURCE)
    completed = subprocess.run([str(allocator), connection_string(service)],
                               env=sanitized_runs.sanitized_environment(odbc_sandbox.environ(), tmp_path),
                               capture_output=True, text=True, timeout=120)
    sanitized_runs.assert_no_sanitizer_report(completed, tmp_path)
    assert (completed.returncode, completed.stdout) == (0, "leaving\nduring the exit: allocated 0, freed 0\n"), \
        completed.stderr


# A C program's thread connects and disconnects, over and over, all through the exit: each connection reads the
# SDK's configuration and credentials cache; a sign-in through an identity provider also builds a token-service
# client with the SDK's default credential sources.
CONNECTOR_SOURCE = r"""
#include <sql.h>
#include <sqlext.h>
#include <pthread.h>
#include <stdio.h>
#include <unistd.h>

static SQLHENV environment;
static const char* connection_text;
static volatile int connected;

static void* Run(void* unused) {
    (void)unused;
    for (;;) {
        SQLHDBC connection;
        SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection);
        if (SQL_SUCCEEDED(SQLDriverConnect(connection, NULL, (SQLCHAR*)connection_text, SQL_NTS, NULL, 0, NULL,
                                           SQL_DRIVER_NOPROMPT))) {
            connected = 1;
            SQLDisconnect(connection);
        }
        SQLFreeHandle(SQL_HANDLE_DBC, connection);
    }
    return NULL;
}

int main(int argc, char** argv) {
    pthread_t thread;
    if (argc != 2) return 2;
    connection_text = argv[1];
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    pthread_create(&thread, NULL, Run, NULL);
    for (int waited_ms = 0; !connected; waited_ms += 10) {
        if (waited_ms == 30000) {
            fprintf(stderr, "no connection\n");
            return 3;
        }
        usleep(10000);
    }
    sleep(1);
    printf("leaving\n");
    return 0;
}
"""


def adfs_sign_in(service) -> str:
    return service_connection_string(saml_values(service, AuthenticationType="ADFS", UID=IDP_USER, PWD=IDP_PASSWORD,
                                                 idp_host="127.0.0.1", idp_port=str(service.port),
                                                 partner_spid="urn:velarin:sp"))


@pytest.mark.parametrize("connection_text", [connection_string, adfs_sign_in], ids=["static-keys", "adfs-sign-in"])
def test_a_program_whose_thread_goes_on_connecting_ends_cleanly(odbc_sandbox, service, helper_programs, tmp_path,
                                                                connection_text):
    connector = built_c_program(helper_programs, CONNECTOR_SOURCE)
    environment = sanitized_environment(odbc_sandbox.environ(), tmp_path, helper_programs)
    completed = subprocess.run([str(connector), connection_text(service)], env=environment,
                               capture_output=True, text=True, timeout=120)
    assert_clean_exit(completed, tmp_path)
