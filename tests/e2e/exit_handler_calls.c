// A program whose own exit handler calls the driver: its main thread meets a failed connect, then registers the
// handler, which meets another failed connect on a new connection, and ends by exit() or by returning from main.
// The C library's exit destroys the main thread's per-thread objects before it runs the handlers.
//
//   exit_handler_calls <library> <connection string> <exit|return>
//
// <library> is what the program calls: the driver manager ("libodbc.so.2") or the driver's own library, as an
// application linking the driver does. The connection string names an endpoint where nothing listens. Prints one
// line per connect: where it was made, its return code and its first record's SQLSTATE.
#include "odbc_functions.h"

#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static SQLHENV environment;
static const char* connection_text;

static void ConnectOnce(const char* where) {
    SQLHDBC connection;
    SQLCHAR state[6] = "-";
    SQLCHAR message[1024];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    AllocHandle(SQL_HANDLE_DBC, environment, &connection);
    const SQLRETURN connected = DriverConnect(connection, NULL, (SQLCHAR*)connection_text, SQL_NTS, NULL, 0, NULL,
                                              SQL_DRIVER_NOPROMPT);
    GetDiagRec(SQL_HANDLE_DBC, connection, 1, state, &native, message, sizeof message, &length);
    FreeHandle(SQL_HANDLE_DBC, connection);
    printf("%s: connect %d %s\n", where, connected, (const char*)state);
    fflush(stdout);
}

static void ConnectAtExit(void) {
    ConnectOnce("at exit");
    FreeHandle(SQL_HANDLE_ENV, environment);
}

int main(int argc, char** argv) {
    if (argc != 4 || (strcmp(argv[3], "exit") != 0 && strcmp(argv[3], "return") != 0)) return 2;
    BindOdbcFunctions(argv[1]);
    connection_text = argv[2];

    AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    SetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    ConnectOnce("in main");
    // Registered after the first call into the driver: it runs before the exit handlers the driver registered.
    atexit(ConnectAtExit);
    if (strcmp(argv[3], "exit") == 0) exit(0);
    return 0;
}
