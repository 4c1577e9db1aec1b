// One run of what an application does through unixODBC, measured from outside the driver: the harness that
// scripts/bench-peers.sh starts as a new process for every figure, for our driver and for the peer drivers
// alike (psqlODBC, SQLite ODBC), so every driver is measured by the same code. It prints one line of
// "name=value" figures; client CPU is the whole process's (getrusage: user and system time of every thread,
// the driver's loading and start-up included), wall time runs from the start of main.
//
// A run that reads a result also prints the wall time from SQLExecDirect to the first SQLFetch's return.
//
//   odbc_harness bound CONNECTION QUERY     every row in bound rowsets of 1000, every column as text
//   odbc_harness getdata CONNECTION QUERY   one row per SQLFetch, every cell read as text through SQLGetData
//   odbc_harness rows CONNECTION QUERY      one row per SQLFetch and nothing read: the getdata run less the
//                                           SQLGetData calls, so the difference is what the cells cost
//   odbc_harness first-row CONNECTION       from the first ODBC call (environment handle) through
//                                           SQLDriverConnect to the first row of SELECT 1
//   odbc_harness small-queries CONNECTION COUNT
//                                           COUNT times SELECT 1 on one connection (executed, fetched, closed):
//                                           client CPU and wall time per query
//   odbc_harness catalog CONNECTION CATALOG SCHEMA TABLE
//                                           SQLTables over every table of CATALOG.SCHEMA and SQLColumns of
//                                           TABLE, each on its first call and warm ("-" passes a null name)
//   odbc_harness pieces CONNECTION QUERY char|wchar|binary
//                                           the first cell of the first row read through SQLGetData in pieces
//                                           of 4096 bytes as SQL_C_CHAR, SQL_C_WCHAR or SQL_C_BINARY, as
//                                           pyodbc reads a long value; also the CPU and wall time of the
//                                           pieces alone
//   odbc_harness rollback-close CONNECTION COUNT
//                                           COUNT cycles of what a binding that rolls back before it disconnects
//                                           does: connect, SELECT 1, SQLEndTran(SQL_ROLLBACK), then disconnect
//                                           and free the handles only when the rollback succeeded (its close
//                                           fails otherwise and the connection stays open); the resident set's
//                                           growth per cycle, after a few warm cycles

#include "process_clock.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bench::CpuSeconds;
using bench::PeakRssMegabytes;
using bench::WallSeconds;

constexpr SQLULEN kRowsetSize = 1000;
constexpr SQLLEN kCellWidth = 64;
constexpr int kWarmCalls = 5;

std::string Diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {};
    SQLCHAR message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length))) return {};
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
}

void Check(SQLRETURN result, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
    if (!SQL_SUCCEEDED(result)) throw std::runtime_error(std::string(what) + " failed: " + Diagnostic(type, handle));
}

SQLCHAR* Text(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

// A null name for "-", the text otherwise.
SQLCHAR* Name(const char* text) { return std::strcmp(text, "-") == 0 ? nullptr : Text(text); }

// One environment, connection and statement, opened by the constructor and closed by the destructor.
class Connection {
public:
    explicit Connection(const char* connection_string) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_);
        SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, environment_, &connection_);
        Check(SQLDriverConnect(connection_, nullptr, Text(connection_string), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, connection_, "SQLDriverConnect");
        Check(SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement_), SQL_HANDLE_DBC, connection_, "SQLAllocHandle");
    }
    ~Connection() {
        SQLFreeHandle(SQL_HANDLE_STMT, statement_);
        SQLDisconnect(connection_);
        SQLFreeHandle(SQL_HANDLE_DBC, connection_);
        SQLFreeHandle(SQL_HANDLE_ENV, environment_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    SQLHSTMT Statement() const { return statement_; }

    void Execute(const char* query) {
        Check(SQLExecDirect(statement_, Text(query), SQL_NTS), SQL_HANDLE_STMT, statement_, "SQLExecDirect");
    }

    SQLRETURN Fetch() {
        const SQLRETURN result = SQLFetch(statement_);
        if (result != SQL_NO_DATA) Check(result, SQL_HANDLE_STMT, statement_, "SQLFetch");
        return result;
    }

    SQLSMALLINT ResultColumns() {
        SQLSMALLINT columns = 0;
        Check(SQLNumResultCols(statement_, &columns), SQL_HANDLE_STMT, statement_, "SQLNumResultCols");
        return columns;
    }

private:
    SQLHENV environment_ = SQL_NULL_HANDLE;
    SQLHDBC connection_ = SQL_NULL_HANDLE;
    SQLHSTMT statement_ = SQL_NULL_HANDLE;
};

// Wall-clock seconds of the first SQLFetch's return, set once by the readers below.
double first_fetch_wall = 0;

void NoteFetch() {
    if (first_fetch_wall == 0) first_fetch_wall = WallSeconds();
}

uint64_t ReadBound(Connection& connection) {
    const SQLSMALLINT columns = connection.ResultColumns();
    std::vector<char> data(static_cast<size_t>(columns) * kRowsetSize * kCellWidth);
    std::vector<SQLLEN> lengths(static_cast<size_t>(columns) * kRowsetSize);
    SQLULEN fetched = 0;
    SQLHSTMT statement = connection.Statement();
    SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowsetSize), 0);
    SQLSetStmtAttr(statement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    for (SQLSMALLINT column = 0; column < columns; ++column) {
        Check(SQLBindCol(statement, static_cast<SQLUSMALLINT>(column + 1), SQL_C_CHAR,
                         &data[static_cast<size_t>(column) * kRowsetSize * kCellWidth], kCellWidth,
                         &lengths[static_cast<size_t>(column) * kRowsetSize]),
              SQL_HANDLE_STMT, statement, "SQLBindCol");
    }
    uint64_t rows = 0;
    while (connection.Fetch() != SQL_NO_DATA) {
        NoteFetch();
        rows += fetched;
    }
    return rows;
}

uint64_t ReadWithGetData(Connection& connection, bool read_cells) {
    const SQLSMALLINT columns = read_cells ? connection.ResultColumns() : 0;
    SQLHSTMT statement = connection.Statement();
    char cell[256];
    SQLLEN length = 0;
    uint64_t rows = 0;
    while (connection.Fetch() != SQL_NO_DATA) {
        NoteFetch();
        for (SQLUSMALLINT column = 1; column <= columns; ++column) {
            Check(SQLGetData(statement, column, SQL_C_CHAR, cell, sizeof cell, &length), SQL_HANDLE_STMT, statement,
                  "SQLGetData");
        }
        ++rows;
    }
    return rows;
}

// Whole-process figures of a run that reads a result.
int RunFetch(const std::string& mode, const char* connection_string, const char* query, double wall_start) {
    const double cpu_at_start = CpuSeconds();
    Connection connection(connection_string);
    const double connected_cpu = CpuSeconds();
    const double execute_wall = WallSeconds();
    connection.Execute(query);
    const uint64_t rows = mode == "bound" ? ReadBound(connection) : ReadWithGetData(connection, mode == "getdata");
    const double fetched_cpu = CpuSeconds();
    const double wall = WallSeconds() - wall_start;
    const double first_row_ms = first_fetch_wall == 0 ? 0 : (first_fetch_wall - execute_wall) * 1e3;
    std::printf("mode=%s rows=%llu cpu_s=%.4f connect_cpu_ms=%.2f query_cpu_s=%.4f wall_s=%.4f first_row_ms=%.1f "
                "peak_rss_mb=%.1f\n",
                mode.c_str(), static_cast<unsigned long long>(rows), fetched_cpu, (connected_cpu - cpu_at_start) * 1e3,
                fetched_cpu - connected_cpu, wall, first_row_ms, PeakRssMegabytes());
    return 0;
}

int RunFirstRow(const char* connection_string, double wall_start) {
    const double cpu_at_start = CpuSeconds();
    double cpu_at_first_row = 0;
    double wall_at_first_row = 0;
    {
        Connection connection(connection_string);
        connection.Execute("SELECT 1");
        if (connection.Fetch() != SQL_SUCCESS) throw std::runtime_error("SELECT 1 returned no row");
        cpu_at_first_row = CpuSeconds();
        wall_at_first_row = WallSeconds() - wall_start;
    }
    std::printf("mode=first-row first_row_cpu_ms=%.2f process_cpu_ms=%.2f first_row_wall_ms=%.2f peak_rss_mb=%.1f\n",
                (cpu_at_first_row - cpu_at_start) * 1e3, cpu_at_first_row * 1e3, wall_at_first_row * 1e3,
                PeakRssMegabytes());
    return 0;
}

int RunSmallQueries(const char* connection_string, int count) {
    Connection connection(connection_string);
    const double cpu_start = CpuSeconds();
    const double wall_start = WallSeconds();
    for (int query = 0; query < count; ++query) {
        connection.Execute("SELECT 1");
        while (connection.Fetch() != SQL_NO_DATA) {
        }
        Check(SQLFreeStmt(connection.Statement(), SQL_CLOSE), SQL_HANDLE_STMT, connection.Statement(), "SQLFreeStmt");
    }
    std::printf("mode=small-queries queries=%d cpu_ms_per_query=%.3f wall_ms_per_query=%.3f peak_rss_mb=%.1f\n", count,
                (CpuSeconds() - cpu_start) * 1e3 / count, (WallSeconds() - wall_start) * 1e3 / count,
                PeakRssMegabytes());
    return 0;
}

// CPU milliseconds of one catalog call with its whole answer fetched (the name column bound); `rows` is set
// to the rows it answered.
template <typename Call>
double CatalogCallMs(Connection& connection, SQLUSMALLINT name_column, Call call, uint64_t& rows) {
    SQLHSTMT statement = connection.Statement();
    SQLCHAR name[1025];
    SQLLEN length = 0;
    const double start = CpuSeconds();
    SQLFreeStmt(statement, SQL_CLOSE);
    call(statement);
    Check(SQLBindCol(statement, name_column, SQL_C_CHAR, name, sizeof name, &length), SQL_HANDLE_STMT, statement,
          "SQLBindCol");
    rows = 0;
    while (connection.Fetch() != SQL_NO_DATA) ++rows;
    const double spent = (CpuSeconds() - start) * 1e3;
    SQLFreeStmt(statement, SQL_UNBIND);
    return spent;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int RunCatalog(const char* connection_string, const char* catalog, const char* schema, const char* table) {
    Connection connection(connection_string);
    const auto tables = [&](SQLHSTMT statement) {
        Check(SQLTables(statement, Name(catalog), SQL_NTS, Name(schema), SQL_NTS, Text("%"), SQL_NTS, nullptr, 0),
              SQL_HANDLE_STMT, statement, "SQLTables");
    };
    const auto columns = [&](SQLHSTMT statement) {
        Check(SQLColumns(statement, Name(catalog), SQL_NTS, Name(schema), SQL_NTS, Text(table), SQL_NTS, nullptr, 0),
              SQL_HANDLE_STMT, statement, "SQLColumns");
    };
    uint64_t table_rows = 0;
    uint64_t column_rows = 0;
    const double tables_cold = CatalogCallMs(connection, 3, tables, table_rows);
    const double columns_cold = CatalogCallMs(connection, 4, columns, column_rows);
    std::vector<double> tables_warm;
    std::vector<double> columns_warm;
    for (int call = 0; call < kWarmCalls; ++call) {
        tables_warm.push_back(CatalogCallMs(connection, 3, tables, table_rows));
        columns_warm.push_back(CatalogCallMs(connection, 4, columns, column_rows));
    }
    std::printf("mode=catalog tables=%llu tables_cold_cpu_ms=%.3f tables_warm_cpu_ms=%.3f columns=%llu "
                "columns_cold_cpu_ms=%.3f columns_warm_cpu_ms=%.3f\n",
                static_cast<unsigned long long>(table_rows), tables_cold, Median(tables_warm),
                static_cast<unsigned long long>(column_rows), columns_cold, Median(columns_warm));
    return 0;
}

constexpr SQLLEN kPieceBytes = 4096;

int RunPieces(const char* connection_string, const char* query, const std::string& type, double wall_start) {
    SQLSMALLINT c_type = SQL_C_CHAR;
    SQLLEN terminator = 1;
    if (type == "wchar") {
        c_type = SQL_C_WCHAR;
        terminator = 2;
    } else if (type == "binary") {
        c_type = SQL_C_BINARY;
        terminator = 0;
    } else if (type != "char") {
        throw std::runtime_error("no C type " + type);
    }
    Connection connection(connection_string);
    const double connected_cpu = CpuSeconds();
    const double execute_wall = WallSeconds();
    connection.Execute(query);
    if (connection.Fetch() != SQL_SUCCESS) throw std::runtime_error("the query returned no row");
    NoteFetch();
    SQLHSTMT statement = connection.Statement();
    std::vector<char> piece(static_cast<size_t>(kPieceBytes));
    SQLLEN length = 0;
    uint64_t pieces = 0;
    uint64_t bytes = 0;
    const double pieces_cpu = CpuSeconds();
    const double pieces_wall = WallSeconds();
    SQLRETURN result;
    while ((result = SQLGetData(statement, 1, c_type, piece.data(), kPieceBytes, &length)) != SQL_NO_DATA) {
        Check(result, SQL_HANDLE_STMT, statement, "SQLGetData");
        ++pieces;
        // A cut piece is full; the last holds what its length says.
        bytes += static_cast<uint64_t>(result == SQL_SUCCESS_WITH_INFO ? kPieceBytes - terminator : length);
    }
    const double done_cpu = CpuSeconds();
    const double done_wall = WallSeconds();
    const double first_row_ms = (first_fetch_wall - execute_wall) * 1e3;
    std::printf("mode=pieces ctype=%s pieces=%llu bytes=%llu cpu_s=%.4f query_cpu_s=%.4f wall_s=%.4f "
                "first_row_ms=%.1f pieces_cpu_s=%.4f pieces_wall_s=%.4f peak_rss_mb=%.1f\n",
                type.c_str(), static_cast<unsigned long long>(pieces), static_cast<unsigned long long>(bytes),
                done_cpu, done_cpu - connected_cpu, done_wall - wall_start, first_row_ms, done_cpu - pieces_cpu,
                done_wall - pieces_wall, PeakRssMegabytes());
    return 0;
}

// The resident set now, in kilobytes (VmRSS of /proc/self/status).
long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            long kilobytes = 0;
            status >> kilobytes;
            return kilobytes;
        }
    }
    throw std::runtime_error("no VmRSS in /proc/self/status");
}

// One cycle; true when the rollback succeeded and the connection was closed.
bool RollBackThenClose(SQLHENV environment, const char* connection_string) {
    SQLHDBC connection = SQL_NULL_HANDLE;
    Check(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection), SQL_HANDLE_ENV, environment, "SQLAllocHandle");
    Check(SQLDriverConnect(connection, nullptr, Text(connection_string), SQL_NTS, nullptr, 0, nullptr,
                           SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, connection, "SQLDriverConnect");
    SQLHSTMT statement = SQL_NULL_HANDLE;
    Check(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement), SQL_HANDLE_DBC, connection, "SQLAllocHandle");
    Check(SQLExecDirect(statement, Text("SELECT 1"), SQL_NTS), SQL_HANDLE_STMT, statement, "SQLExecDirect");
    while (SQLFetch(statement) == SQL_SUCCESS) {
    }
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, connection, SQL_ROLLBACK))) return false;
    SQLDisconnect(connection);
    SQLFreeHandle(SQL_HANDLE_DBC, connection);
    return true;
}

int RunRollbackClose(const char* connection_string, int count) {
    constexpr int kWarmCycles = 10;
    SQLHENV environment = SQL_NULL_HANDLE;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    for (int cycle = 0; cycle < kWarmCycles; ++cycle) RollBackThenClose(environment, connection_string);
    const long rss_start = ResidentKilobytes();
    int left_open = 0;
    for (int cycle = 0; cycle < count; ++cycle) {
        if (!RollBackThenClose(environment, connection_string)) ++left_open;
    }
    const long rss_end = ResidentKilobytes();
    std::printf("mode=rollback-close cycles=%d left_open=%d rss_start_kb=%ld rss_end_kb=%ld rss_kb_per_cycle=%.2f\n",
                count, left_open, rss_start, rss_end, static_cast<double>(rss_end - rss_start) / count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const double wall_start = WallSeconds();
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if ((mode == "bound" || mode == "getdata" || mode == "rows") && argc == 4) {
            return RunFetch(mode, argv[2], argv[3], wall_start);
        }
        if (mode == "first-row" && argc == 3) return RunFirstRow(argv[2], wall_start);
        if (mode == "small-queries" && argc == 4 && std::atoi(argv[3]) > 0) {
            return RunSmallQueries(argv[2], std::atoi(argv[3]));
        }
        if (mode == "catalog" && argc == 6) return RunCatalog(argv[2], argv[3], argv[4], argv[5]);
        if (mode == "pieces" && argc == 5) return RunPieces(argv[2], argv[3], argv[4], wall_start);
        if (mode == "rollback-close" && argc == 4 && std::atoi(argv[3]) > 0) {
            return RunRollbackClose(argv[2], std::atoi(argv[3]));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "odbc_harness %s: %s\n", mode.c_str(), error.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: odbc_harness bound|getdata|rows CONNECTION QUERY\n"
                 "       odbc_harness first-row CONNECTION\n"
                 "       odbc_harness small-queries CONNECTION COUNT\n"
                 "       odbc_harness catalog CONNECTION CATALOG SCHEMA TABLE\n"
                 "       odbc_harness pieces CONNECTION QUERY char|wchar|binary\n"
                 "       odbc_harness rollback-close CONNECTION COUNT\n");
    return 2;
}
