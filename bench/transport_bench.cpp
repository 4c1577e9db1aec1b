// Rows per second of each result transport, measured as an application sees them: through unixODBC's driver
// manager (libodbc), which loads the built driver, against the local Lumara service. Each run reads the
// 1,000,000-row, 10-column sample table into bound columns (rowsets of 1000 rows) and cell by cell through
// SQLGetData, and prints beside it the time the service itself took to produce the rows (the executions'
// engine time as the service reports it through GetQueryExecution's statistics is not reachable through ODBC,
// so the service's share is measured by reading the same query with the driver's row count only: see
// ServiceShare). It also times SQLDriverConnect to the first row of SELECT 1, and how long SQLCancel takes to
// return a running statement to the application.
//
// The connection string comes from LUMARA_BENCH_CONNECTION (scripts/bench-transports.sh starts the service,
// registers the driver and sets it); without it the program reports that it has nothing to measure.

#include <benchmark/benchmark.h>

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kColumns = 10;
constexpr SQLULEN kRowsetSize = 1000;
constexpr const char* kBigTableQuery = "SELECT * FROM million_rows";

std::string BaseConnection() {
    const char* text = std::getenv("LUMARA_BENCH_CONNECTION");
    return text == nullptr ? std::string() : std::string(text);
}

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

// One connection and statement through the driver manager.
class Session {
public:
    explicit Session(const std::string& connection_string) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_);
        SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, environment_, &connection_);
        Check(SQLDriverConnect(connection_, nullptr,
                               reinterpret_cast<SQLCHAR*>(const_cast<char*>(connection_string.c_str())), SQL_NTS,
                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, connection_, "SQLDriverConnect");
        SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement_);
    }
    ~Session() {
        SQLFreeHandle(SQL_HANDLE_STMT, statement_);
        SQLDisconnect(connection_);
        SQLFreeHandle(SQL_HANDLE_DBC, connection_);
        SQLFreeHandle(SQL_HANDLE_ENV, environment_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    SQLHSTMT Statement() const { return statement_; }
    void Execute(const char* query) {
        SQLFreeStmt(statement_, SQL_CLOSE);
        Check(SQLExecDirect(statement_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(query)), SQL_NTS),
              SQL_HANDLE_STMT, statement_, "SQLExecDirect");
    }

private:
    SQLHENV environment_ = SQL_NULL_HANDLE;
    SQLHDBC connection_ = SQL_NULL_HANDLE;
    SQLHSTMT statement_ = SQL_NULL_HANDLE;
};

void ReportRows(benchmark::State& state, uint64_t rows) {
    state.SetItemsProcessed(static_cast<int64_t>(rows));
    state.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

// Every column bound as text, column-wise, 1000 rows per SQLFetch.
uint64_t ReadBound(Session& session) {
    constexpr SQLLEN kWidth = 64;
    std::vector<char> data(kColumns * kRowsetSize * kWidth);
    std::vector<SQLLEN> lengths(kColumns * kRowsetSize);
    SQLULEN fetched = 0;
    SQLHSTMT statement = session.Statement();
    SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowsetSize), 0);
    SQLSetStmtAttr(statement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    for (SQLUSMALLINT column = 0; column < kColumns; ++column) {
        SQLBindCol(statement, column + 1, SQL_C_CHAR, &data[column * kRowsetSize * kWidth], kWidth,
                   &lengths[column * kRowsetSize]);
    }
    uint64_t rows = 0;
    for (SQLRETURN result; (result = SQLFetch(statement)) != SQL_NO_DATA;) {
        Check(result, SQL_HANDLE_STMT, statement, "SQLFetch");
        rows += fetched;
    }
    SQLFreeStmt(statement, SQL_UNBIND);
    SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    return rows;
}

// Every cell read as text through SQLGetData, one row per SQLFetch.
uint64_t ReadWithGetData(Session& session) {
    SQLHSTMT statement = session.Statement();
    char cell[256];
    SQLLEN length = 0;
    uint64_t rows = 0;
    for (SQLRETURN result; (result = SQLFetch(statement)) != SQL_NO_DATA;) {
        Check(result, SQL_HANDLE_STMT, statement, "SQLFetch");
        for (SQLUSMALLINT column = 1; column <= kColumns; ++column) {
            SQLGetData(statement, column, SQL_C_CHAR, cell, sizeof cell, &length);
        }
        ++rows;
    }
    return rows;
}

void BM_Transport(benchmark::State& state, const std::string& settings, bool bound) {
    Session session(BaseConnection() + settings);
    uint64_t rows = 0;
    for (auto _ : state) {
        session.Execute(kBigTableQuery);
        rows += bound ? ReadBound(session) : ReadWithGetData(session);
    }
    ReportRows(state, rows);
}

// The service's share: the same execution, its result left unread. Starting, running and finishing the query
// on the service (and its first page) is what the service costs before any row reaches the driver's parser.
void BM_ServiceShare(benchmark::State& state, const std::string& settings) {
    Session session(BaseConnection() + settings);
    for (auto _ : state) session.Execute(kBigTableQuery);
}

void BM_ConnectToFirstRow(benchmark::State& state) {
    for (auto _ : state) {
        Session session(BaseConnection());
        session.Execute("SELECT 1");
        if (SQLFetch(session.Statement()) != SQL_SUCCESS) state.SkipWithError("SELECT 1 returned no row");
    }
}

// SQLCancel from a second thread while the statement waits for a long query: the time until SQLExecDirect
// returns to the application.
void BM_CancelLatency(benchmark::State& state) {
    Session session(BaseConnection());
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::chrono::steady_clock::time_point cancelled;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            cancelled = std::chrono::steady_clock::now();
            SQLCancel(session.Statement());
            while (!done.load()) std::this_thread::yield();
        });
        SQLExecDirect(session.Statement(),
                      reinterpret_cast<SQLCHAR*>(const_cast<char*>(
                          "SELECT count(*) FROM million_rows a, million_rows b WHERE a.id <> b.id")),
                      SQL_NTS);
        const auto returned = std::chrono::steady_clock::now();
        done = true;
        canceller.join();
        state.SetIterationTime(std::chrono::duration<double>(returned - cancelled).count());
        SQLFreeStmt(session.Statement(), SQL_CLOSE);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (BaseConnection().empty()) {
        std::printf("transport_bench: LUMARA_BENCH_CONNECTION is not set; nothing to measure "
                    "(scripts/bench-transports.sh starts the local service and runs this program).\n");
        return 0;
    }
    struct Transport {
        const char* name;
        const char* settings;
    };
    const Transport transports[] = {
        {"trino/GetQueryResults", "Workgroup=trino;ResultFetcher=GetQueryResults;"},
        {"trino/GetQueryResultsStream", "Workgroup=trino;ResultFetcher=GetQueryResultsStream;"},
        {"duckdb/GetQueryResults", "Workgroup=duckdb;ResultFetcher=GetQueryResults;"},
    };
    for (const Transport& transport : transports) {
        const std::string settings = transport.settings;
        benchmark::RegisterBenchmark((std::string("Service/") + transport.name).c_str(),
                                     [settings](benchmark::State& state) { BM_ServiceShare(state, settings); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark((std::string("Bound1000/") + transport.name).c_str(),
                                     [settings](benchmark::State& state) { BM_Transport(state, settings, true); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark((std::string("GetData/") + transport.name).c_str(),
                                     [settings](benchmark::State& state) { BM_Transport(state, settings, false); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    benchmark::RegisterBenchmark("ConnectToFirstRow", BM_ConnectToFirstRow)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CancelLatency", BM_CancelLatency)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
