// A program whose own exit handler calls the driver: its main thread meets a failed connect and reads a row, then
// registers the handler, which does the same on new connections, and ends by exit() or by returning from main. The
// C library's exit destroys the main thread's per-thread objects before it runs the handlers.
//
//   exit_handler_calls <library> <connection string where nothing listens> <connection string> <query>
//                      <exit|return>
//
// <library> is what the program calls: the driver manager ("libodbc.so.2") or the driver's own library, as an
// application linking the driver does. The row is the query's first, fetched into bound columns: its first column
// as wide text, its second as a numeric structure. Prints one line for each time: where it was, the failed
// connect's return code and SQLSTATE, then the return codes of the execute, the two binds and the fetch, the wide
// text as UTF-8 and the numeric structure (precision/scale/sign/magnitude in hex).
#include "odbc_functions.h"

#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static SQLHENV environment;
static const char* unreachable_text;
static const char* connection_text;
static const char* query;

static void PrintUtf8(const SQLWCHAR* units, SQLLEN bytes) {
    for (SQLLEN at = 0; at < bytes / (SQLLEN)sizeof(SQLWCHAR); ++at) {
        const unsigned unit = units[at];
        if (unit < 0x80) {
            putchar((int)unit);
        } else if (unit < 0x800) {
            printf("%c%c", 0xC0 | (unit >> 6), 0x80 | (unit & 0x3F));
        } else {
            printf("%c%c%c", 0xE0 | (unit >> 12), 0x80 | ((unit >> 6) & 0x3F), 0x80 | (unit & 0x3F));
        }
    }
}

static void CallTheDriver(const char* where) {
    SQLHDBC connection;
    SQLHSTMT statement;
    SQLCHAR state[6] = "-";
    SQLCHAR message[1024];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    AllocHandle(SQL_HANDLE_DBC, environment, &connection);
    const SQLRETURN failed = DriverConnect(connection, NULL, (SQLCHAR*)unreachable_text, SQL_NTS, NULL, 0, NULL,
                                           SQL_DRIVER_NOPROMPT);
    GetDiagRec(SQL_HANDLE_DBC, connection, 1, state, &native, message, sizeof message, &length);
    FreeHandle(SQL_HANDLE_DBC, connection);
    printf("%s: connect %d %s", where, failed, (const char*)state);

    SQLWCHAR text[128];
    SQLLEN text_bytes = 0;
    SQL_NUMERIC_STRUCT number;
    SQLLEN number_bytes = 0;
    memset(&number, 0, sizeof number);
    AllocHandle(SQL_HANDLE_DBC, environment, &connection);
    if (!SQL_SUCCEEDED(DriverConnect(connection, NULL, (SQLCHAR*)connection_text, SQL_NTS, NULL, 0, NULL,
                                     SQL_DRIVER_NOPROMPT))) {
        printf(", no connection to the service\n");
        exit(3);
    }
    AllocHandle(SQL_HANDLE_STMT, connection, &statement);
    const SQLRETURN executed = ExecDirect(statement, (SQLCHAR*)query, SQL_NTS);
    const SQLRETURN bound_text = BindCol(statement, 1, SQL_C_WCHAR, text, sizeof text, &text_bytes);
    const SQLRETURN bound_number = BindCol(statement, 2, SQL_C_NUMERIC, &number, sizeof number, &number_bytes);
    const SQLRETURN fetched = Fetch(statement);
    FreeHandle(SQL_HANDLE_STMT, statement);
    Disconnect(connection);
    FreeHandle(SQL_HANDLE_DBC, connection);
    printf(", row %d %d %d %d ", executed, bound_text, bound_number, fetched);
    if (SQL_SUCCEEDED(fetched)) PrintUtf8(text, text_bytes);
    printf(" %d/%d/%d/", number.precision, number.scale, number.sign);
    for (size_t at = 0; at < sizeof number.val; ++at) printf("%02x", number.val[at]);
    printf("\n");
    fflush(stdout);
}

static void CallTheDriverAtExit(void) {
    CallTheDriver("at exit");
    FreeHandle(SQL_HANDLE_ENV, environment);
}

int main(int argc, char** argv) {
    if (argc != 6 || (strcmp(argv[5], "exit") != 0 && strcmp(argv[5], "return") != 0)) return 2;
    BindOdbcFunctions(argv[1]);
    unreachable_text = argv[2];
    connection_text = argv[3];
    query = argv[4];

    AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    SetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    CallTheDriver("in main");
    // Registered after the first call into the driver: it runs before the exit handlers the driver registered.
    atexit(CallTheDriverAtExit);
    if (strcmp(argv[5], "exit") == 0) exit(0);
    return 0;
}
