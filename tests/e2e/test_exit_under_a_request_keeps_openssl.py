"""A program that ends while a request of the driver is under way: OpenSSL, which the request's TLS connection runs
on, must stay whole to the end. OpenSSL's own clean-up at exit frees its locks and tables while the driver's
threads still use them (a thread that formats a TLS error then locks a freed lock, and the process ends in
SIGSEGV); the driver, a library in another program's process, starts OpenSSL with that clean-up off.

The race itself is rare (a few exits in fifty). A small preloaded library stands in front of OpenSSL's clean-up
function and says on stderr when the exit calls it, then runs it: every exit that would clean OpenSSL up under a
running request says so. The program is a C one, which starts OpenSSL only through the driver (a Python program
has started it already when it imports pyodbc, whose hashlib starts it with the clean-up on)."""

import subprocess

from conftest import PYTHON
from test_exit_under_a_running_call import (CONNECT_SOURCE, HELD_QUERY, PROGRAM, assert_clean_exit, built_c_program,
                                            hold_queries, sanitized_environment)
from test_query_execution import connection_string

# A thread runs query after query on one statement, all through the exit: one of them is under way as it runs.
QUERIES_SOURCE = CONNECT_SOURCE + r"""
#include <sql.h>
#include <sqlext.h>
#include <pthread.h>
#include <stdio.h>
#include <unistd.h>

static SQLHSTMT statement;
static volatile int answered;

static void* Run(void* unused) {
    (void)unused;
    for (;;) {
        if (SQL_SUCCEEDED(SQLExecDirect(statement, (SQLCHAR*)"SELECT 1 AS one", SQL_NTS))) {
            SQLFetch(statement);
            answered = 1;
        }
        SQLCloseCursor(statement);
    }
    return NULL;
}

int main(int argc, char** argv) {
    SQLHENV environment;
    SQLHDBC connection;
    pthread_t thread;
    if (argc != 2) return 2;
    if (!Connect(argv[1], &environment, &connection)) return 3;
    SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement);
    pthread_create(&thread, NULL, Run, NULL);
    while (!answered) usleep(10000);
    sleep(1);
    printf("leaving\n");
    return 0;
}
"""

CLEAN_UP_RAN = "OpenSSL's clean-up ran"
CLEAN_UP_WATCH_SOURCE = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <unistd.h>

void OPENSSL_cleanup(void) {
    static const char line[] = "%s\n";
    (void)!write(2, line, sizeof line - 1);
    void (*cleanup)(void) = (void (*)(void))dlvsym(RTLD_NEXT, "OPENSSL_cleanup", "OPENSSL_3.0.0");
    if (cleanup != NULL) cleanup();
}
""" % CLEAN_UP_RAN


def test_openssl_is_not_cleaned_up_under_a_request_at_exit(odbc_sandbox, service, helper_programs, tmp_path):
    program = built_c_program(helper_programs, QUERIES_SOURCE)
    watch = helper_programs.build("gcc", CLEAN_UP_WATCH_SOURCE, "libclean_up_watch.so", "-shared", "-fPIC", "-ldl")
    environment = sanitized_environment(odbc_sandbox.environ(), tmp_path, helper_programs)
    environment["LD_PRELOAD"] += ":" + str(watch)
    completed = subprocess.run([str(program), connection_string(service)], env=environment, capture_output=True,
                               text=True, timeout=120)
    assert CLEAN_UP_RAN not in completed.stderr, completed.stderr
    assert_clean_exit(completed, tmp_path)



# Every poll of the query's state is answered late, once the program is inside its exit, and then cut without the
# TLS close: the request fails in OpenSSL, whose error texts are read through its locks.
POLL_ANSWERED_LATE_AND_CUT = {"target": "VelarinLumara.GetQueryExecution", "delayMs": 3000, "cutAfterBytes": 0,
                              "times": 0}
# OpenSSL's clean-up frees its locks and tables; with freed memory overwritten at once, a thread that enters OpenSSL
# after it meets garbage in place of a lock.
FREED_MEMORY_OVERWRITTEN = ":max_free_fill_size=1048576:free_fill_byte=165"


def test_a_python_program_that_started_openssl_first_ends_cleanly_under_a_request(odbc_sandbox, service,
                                                                                 helper_programs, tmp_path):
    """Python's import of pyodbc starts OpenSSL with its clean-up at exit on, before the driver is loaded: the
    clean-up runs after the driver's own exit step, from which on the driver's threads keep out of OpenSSL."""
    service.add_faults(POLL_ANSWERED_LATE_AND_CUT)
    hold_queries(service)
    environment = sanitized_environment(odbc_sandbox.environ(), tmp_path, helper_programs)
    environment["ASAN_OPTIONS"] += FREED_MEMORY_OVERWRITTEN
    completed = subprocess.run([PYTHON, "-c", PROGRAM, "running", connection_string(service), HELD_QUERY],
                               env=environment, capture_output=True, text=True, timeout=120)
    assert_clean_exit(completed, tmp_path)
