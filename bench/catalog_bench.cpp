// Catalog calls as an application sees them: through unixODBC's driver manager (libodbc), which loads the
// built driver, against the local Lumara service with a catalog of 1,000 tables of 20 columns each, the
// catalog scripts/bench-peers.sh compares with the peer drivers (made, and read by the service, by the
// catalog-service module's wide-catalog control before the first measurement). It times SQLTables over
// every table of every catalog and SQLColumns of one table, each on its first call of the process (cold: the
// process-wide catalog listing is still empty) and again (warm), and SQLTables of the catalogs alone, which
// the process-wide listing answers once it is filled. Schemas and tables are listed from the service on
// every call, warm or cold: only the catalog list is kept across calls. Beside them it prints the service's
// own share: the same query-service requests (every ListTableMetadata page of the wide schema, one
// GetTableMetadata) sent by a plain HTTPS client (libcurl with its built-in SigV4). Each line gives its rows
// and the rows per CPU-second of the whole process.
//
// The connection string comes from LUMARA_BENCH_CONNECTION (scripts/bench-transports.sh with
// LUMARA_BENCH_PROGRAM=catalog_bench starts the service, registers the driver and sets it); without it the
// program reports that it has nothing to measure.

#include "odbc_bench_session.h"
#include "signed_service_client.h"

#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using bench::BaseConnection;
using bench::Check;
using bench::ConnectionValues;
using bench::OdbcSession;

constexpr const char* kWideCatalog = "wide_catalog";
constexpr const char* kWideSchema = "wide";
constexpr const char* kOneTable = "t_00500";
constexpr int kTables = 1000;
constexpr int kColumns = 20;

// The benchmark's session: catalog calls on one connection, each answer fetched whole.
class Session : public OdbcSession {
public:
    using OdbcSession::OdbcSession;

    // SQLTables with the arguments (null for none), every row fetched with its table name; answers the rows.
    int64_t Tables(const char* catalog, const char* schema, const char* table) {
        SQLFreeStmt(Statement(), SQL_CLOSE);
        Check(SQLTables(Statement(), Text(catalog), SQL_NTS, Text(schema), SQL_NTS, Text(table), SQL_NTS, nullptr, 0),
              SQL_HANDLE_STMT, Statement(), "SQLTables");
        return FetchAll(3);
    }

    int64_t Columns(const char* catalog, const char* schema, const char* table) {
        SQLFreeStmt(Statement(), SQL_CLOSE);
        Check(SQLColumns(Statement(), Text(catalog), SQL_NTS, Text(schema), SQL_NTS, Text(table), SQL_NTS, nullptr, 0),
              SQL_HANDLE_STMT, Statement(), "SQLColumns");
        return FetchAll(4);
    }

private:
    static SQLCHAR* Text(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

    int64_t FetchAll(SQLUSMALLINT name_column) {
        SQLCHAR name[1025];
        SQLLEN length = 0;
        Check(SQLBindCol(Statement(), name_column, SQL_C_CHAR, name, sizeof name, &length), SQL_HANDLE_STMT, Statement(),
              "SQLBindCol");
        int64_t rows = 0;
        SQLRETURN result;
        while ((result = SQLFetch(Statement())) != SQL_NO_DATA) {
            Check(result, SQL_HANDLE_STMT, Statement(), "SQLFetch");
            ++rows;
        }
        SQLFreeStmt(Statement(), SQL_UNBIND);
        return rows;
    }

};

// The query service reached without the driver, asked for the same listings as the driver asks for them.
class RawServiceClient : public bench::SignedServiceClient {
public:
    // Every ListTableMetadata page of the schema with the expression the driver sends for the table pattern
    // "%"; answers the tables listed.
    int64_t ListAllTables(const char* catalog, const char* schema) {
        int64_t tables = 0;
        std::string token;
        do {
            std::string request = std::string(R"({"CatalogName":")") + catalog + R"(","DatabaseName":")" + schema +
                                  R"(","Expression":".*","WorkGroup":")" + workgroup_ + '"';
            if (!token.empty()) request += R"(,"NextToken":")" + token + '"';
            const std::string& page = Call("ListTableMetadata", request + "}");
            for (size_t at = page.find(R"("TableType")"); at != std::string::npos;
                 at = page.find(R"("TableType")", at + 1)) {
                ++tables;
            }
            token = TextMember(page, "NextToken");
        } while (!token.empty());
        return tables;
    }

    void GetTable(const char* catalog, const char* schema, const char* table) {
        Call("GetTableMetadata", std::string(R"({"CatalogName":")") + catalog + R"(","DatabaseName":")" + schema +
                                     R"(","TableName":")" + table + R"(","WorkGroup":")" + workgroup_ + R"("})");
    }
};

std::unique_ptr<Session> session;
std::unique_ptr<RawServiceClient> raw;

// Rows of one call, and rows per CPU-second of the whole process (the benchmarks measure the process's CPU
// time, so a driver thread would count too).
void ReportRows(benchmark::State& state, int64_t rows_per_call, int64_t rows_in_total) {
    state.counters["rows"] = static_cast<double>(rows_per_call);
    state.counters["rows_per_cpu_second"] =
        benchmark::Counter(static_cast<double>(rows_in_total), benchmark::Counter::kIsRate);
}

void BM_AllTables(benchmark::State& state) {
    int64_t rows = 0;
    int64_t total = 0;
    for (auto _ : state) total += rows = session->Tables("%", "%", "%");
    ReportRows(state, rows, total);
}

void BM_OneTableColumns(benchmark::State& state) {
    int64_t rows = 0;
    int64_t total = 0;
    for (auto _ : state) total += rows = session->Columns(kWideCatalog, kWideSchema, kOneTable);
    ReportRows(state, rows, total);
}

void BM_Catalogs(benchmark::State& state) {
    int64_t rows = 0;
    int64_t total = 0;
    for (auto _ : state) total += rows = session->Tables(SQL_ALL_CATALOGS, "", "");
    ReportRows(state, rows, total);
}

void BM_ServiceListTables(benchmark::State& state) {
    int64_t tables = 0;
    int64_t total = 0;
    for (auto _ : state) total += tables = raw->ListAllTables(kWideCatalog, kWideSchema);
    ReportRows(state, tables, total);
}

void BM_ServiceGetTable(benchmark::State& state) {
    for (auto _ : state) raw->GetTable(kWideCatalog, kWideSchema, kOneTable);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (BaseConnection().empty()) {
        std::printf("LUMARA_BENCH_CONNECTION is not set: nothing to measure (see scripts/bench-transports.sh)\n");
        return 0;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    raw = std::make_unique<RawServiceClient>();
    raw->Control("catalog_service/wide-catalog", R"({"catalog":")" + std::string(kWideCatalog) + R"(","schema":")" +
                                                     kWideSchema + R"(","tables":)" + std::to_string(kTables) +
                                                     R"(,"columns":)" + std::to_string(kColumns) + "}");
    // The catalog service is the local service too: sub-catalogs are listed from it. Connection caching lets
    // the catalog calls keep the catalog list process-wide, the one listing the driver keeps across calls.
    session = std::make_unique<Session>(BaseConnection() + ";LedraEndpointOverride=" +
                                        ConnectionValues(BaseConnection())["EndpointOverride"] +
                                        ";EnableConnectionCaching=1");

    // Registered in this order so that the cold runs are the first catalog calls of the process.
    benchmark::RegisterBenchmark("SQLTables/AllTables/Cold", BM_AllTables)
        ->Iterations(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SQLColumns/OneTable/Cold", BM_OneTableColumns)
        ->Iterations(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SQLTables/AllTables/Warm", BM_AllTables)
        ->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SQLColumns/OneTable/Warm", BM_OneTableColumns)
        ->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SQLTables/Catalogs/Warm", BM_Catalogs)
        ->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Service/ListTableMetadata/WideSchema", BM_ServiceListTables)
        ->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Service/GetTableMetadata/OneTable", BM_ServiceGetTable)
        ->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    session.reset();
    raw.reset();
    curl_global_cleanup();
    return 0;
}
