// One thread fetches a result while another frees what it fetches from: the statement, the connection's
// statements by SQLDisconnect, the connection itself, or the explicit row descriptor the fetch writes the rows by.
//
//   free_during_a_fetch <library> <connection string> <query> <rowset size>
//                       <free-statement|disconnect|free-connection|free-descriptor> [<query time-out>]
//
// <library> is what the program calls: the driver manager ("libodbc.so.2") or the driver's own library, as an
// application linking the driver does. The free is made while the fetch waits for the service inside SQLFetch (the
// test holds one of the service's answers back). The process runs on one processor, and the waiting fetch is put
// at the lowest priority there is (SCHED_IDLE) for the free, so that a thread it wakes runs at once: a free that
// waits for the fetch's statement lock runs the moment the fetch lets the lock go, before the fetch has returned.
// Once the free has answered, the fetch goes on at its own priority. With a query time-out (seconds) shorter than
// the service holds its answer, the fetch ends by the time-out instead. The fetching thread reads its statement's
// records once its last fetch has returned, as its caller would: they are the fetch's own. Prints one line per
// outcome.
#define _GNU_SOURCE
#include "odbc_functions.h"

#include <pthread.h>
#include <sched.h>
#include <sql.h>
#include <sqlext.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static SQLHSTMT statement;
// The statement's row descriptor, allocated by the program; null when the statement has its own.
static SQLHDESC row_descriptor;
static SQLULEN rowset_size;
static SQLULEN query_timeout;
// The SQLSTATEs of the records the fetching thread read after its last fetch, or "-" for none.
static char fetch_states[64] = "-";
static atomic_int fetcher_id;
static atomic_int fetching;
static atomic_int fetch_ended;
static long rows_fetched;
static SQLRETURN last_fetch;

static const char* SqlState(SQLSMALLINT type, SQLHANDLE handle) {
    static SQLCHAR state[6];
    SQLCHAR message[512];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(GetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length))) return "-";
    return (const char*)state;
}

static void ReadStates(SQLSMALLINT type, SQLHANDLE handle, char* states, size_t size) {
    SQLCHAR state[6];
    SQLCHAR message[512];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    size_t used = 0;
    for (SQLSMALLINT record = 1; used + 7 < size; ++record) {
        if (!SQL_SUCCEEDED(GetDiagRec(type, handle, record, state, &native, message, sizeof message, &length))) break;
        used += (size_t)snprintf(states + used, size - used, "%s%s", used > 0 ? " " : "", (const char*)state);
    }
    if (used == 0) snprintf(states, size, "-");
}

static void* FetchAll(void* unused) {
    (void)unused;
    SQLINTEGER* values = calloc(rowset_size, sizeof *values);
    SQLLEN* indicators = calloc(rowset_size, sizeof *indicators);
    SQLULEN fetched = 0;
    if (row_descriptor != SQL_NULL_HANDLE) SetStmtAttr(statement, SQL_ATTR_APP_ROW_DESC, row_descriptor, 0);
    SetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rowset_size, 0);
    SetStmtAttr(statement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    BindCol(statement, 1, SQL_C_SLONG, values, sizeof *values, indicators);
    atomic_store(&fetcher_id, (int)syscall(SYS_gettid));
    atomic_store(&fetching, 1);
    for (;;) {
        last_fetch = Fetch(statement);
        if (!SQL_SUCCEEDED(last_fetch)) break;
        rows_fetched += (long)fetched;
    }
    ReadStates(SQL_HANDLE_STMT, statement, fetch_states, sizeof fetch_states);
    atomic_store(&fetch_ended, 1);
    free(values);
    free(indicators);
    return NULL;
}

// The fetching thread sleeps: between its fetch calls it never does, so it waits inside one.
static int FetcherSleeps(void) {
    char path[64];
    char text[512];
    snprintf(path, sizeof path, "/proc/self/task/%d/stat", atomic_load(&fetcher_id));
    FILE* file = fopen(path, "r");
    if (file == NULL) return 0;
    const size_t length = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[length] = '\0';
    const char* after_name = strrchr(text, ')');
    return after_name != NULL && after_name[1] == ' ' && after_name[2] == 'S';
}

static SQLRETURN FreeWhat(const char* what, SQLHDBC connection) {
    if (strcmp(what, "free-statement") == 0) return FreeHandle(SQL_HANDLE_STMT, statement);
    if (strcmp(what, "disconnect") == 0) return Disconnect(connection);
    if (strcmp(what, "free-connection") == 0) return FreeHandle(SQL_HANDLE_DBC, connection);
    if (strcmp(what, "free-descriptor") == 0) return FreeHandle(SQL_HANDLE_DESC, row_descriptor);
    exit(2);
}

static void RunOnOneProcessor(void) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) exit(2);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) exit(2);
        return;
    }
    exit(2);
}

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) return 2;
    const char* what = argv[5];
    rowset_size = (SQLULEN)strtoul(argv[4], NULL, 10);
    if (argc == 7) query_timeout = (SQLULEN)strtoul(argv[6], NULL, 10);
    // Every thread the driver starts later inherits the one processor.
    RunOnOneProcessor();
    BindOdbcFunctions(argv[1]);

    SQLHENV environment;
    SQLHDBC connection;
    AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    SetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    AllocHandle(SQL_HANDLE_DBC, environment, &connection);
    if (!SQL_SUCCEEDED(DriverConnect(connection, NULL, (SQLCHAR*)argv[2], SQL_NTS, NULL, 0, NULL,
                                     SQL_DRIVER_NOPROMPT))) {
        printf("connect %s\n", SqlState(SQL_HANDLE_DBC, connection));
        return 3;
    }
    AllocHandle(SQL_HANDLE_STMT, connection, &statement);
    const int frees_descriptor = strcmp(what, "free-descriptor") == 0;
    if (frees_descriptor) AllocHandle(SQL_HANDLE_DESC, connection, &row_descriptor);
    // The statement's result is read under the time-out it was executed with.
    if (query_timeout > 0) SetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)query_timeout, 0);
    if (!SQL_SUCCEEDED(ExecDirect(statement, (SQLCHAR*)argv[3], SQL_NTS))) {
        printf("execute %s\n", SqlState(SQL_HANDLE_STMT, statement));
        return 3;
    }

    pthread_t fetcher;
    pthread_create(&fetcher, NULL, FetchAll, NULL);
    while (!atomic_load(&fetching) || !FetcherSleeps()) {
        if (atomic_load(&fetch_ended)) {
            printf("the fetch ended before the free could meet it\n");
            return 4;
        }
        usleep(1000);
    }

    struct sched_param priority = {0};
    if (sched_setscheduler(atomic_load(&fetcher_id), SCHED_IDLE, &priority) != 0) {
        perror("SCHED_IDLE");
        return 2;
    }
    const SQLRETURN answer = FreeWhat(what, connection);
    // Back to the policy every thread starts with (a process without the privilege keeps it idle).
    sched_setscheduler(atomic_load(&fetcher_id), SCHED_OTHER, &priority);
    const SQLSMALLINT answered_type = strcmp(what, "free-statement") == 0 ? SQL_HANDLE_STMT
                                      : frees_descriptor                  ? SQL_HANDLE_DESC
                                                                          : SQL_HANDLE_DBC;
    const SQLHANDLE answered = answered_type == SQL_HANDLE_STMT   ? statement
                               : answered_type == SQL_HANDLE_DESC ? row_descriptor
                                                                  : connection;
    printf("free %d %s\n", answer, answer == SQL_ERROR ? SqlState(answered_type, answered) : "-");
    fflush(stdout);

    pthread_join(fetcher, NULL);
    printf("fetch %d rows %ld records %s\n", last_fetch, rows_fetched, fetch_states);

    // Once the fetch has returned, the free goes through; the handle it took answers as an unknown one.
    if (answer == SQL_ERROR) printf("again %d\n", FreeWhat(what, connection));
    if (frees_descriptor) {
        SQLSMALLINT count = 0;
        printf("freed descriptor %d\n", GetDescField(row_descriptor, 0, SQL_DESC_COUNT, &count, 0, NULL));
    } else {
        printf("freed statement %d\n", Fetch(statement));
    }
    if (strcmp(what, "free-connection") != 0) {
        if (strcmp(what, "disconnect") != 0) Disconnect(connection);
        FreeHandle(SQL_HANDLE_DBC, connection);
    }
    FreeHandle(SQL_HANDLE_ENV, environment);
    return 0;
}
