// Rows per second of each result transport, measured as an application sees them: through unixODBC's driver
// manager (libodbc), which loads the built driver, against the local Lumara service. Each run reads the
// 1,000,000-row, 10-column sample table into bound columns (rowsets of 1000 rows) and cell by cell through
// SQLGetData, through every transport: GetQueryResults pages, the GetQueryResultsStream stream, the Arrow result
// stream and the CSV result object of a work group that keeps its results in object storage.
//
// This is the secondary, in-process figure; the figures users compare (whole process, beside psqlODBC and
// SQLite ODBC, medians of alternating runs) come from scripts/bench-peers.sh. Beside each transport it prints
// a plain client's receive cost: the same query run and all its rows fetched through the same requests by a
// plain HTTPS client (libcurl, signing with its built-in SigV4) in this process, which only finds each page's
// continuation token and decodes nothing. That is client CPU, not the service's:
// plain_client_cpu_ms_per_1M_rows. driver_share_rows_per_cpu_second is rows per CPU-second once that receive
// cost is taken out of the driver's; it overstates what users get, as the driver's process pays the receive
// cost too, and the plain client subtracts different work per transport (a copy of each page or stream part,
// a byte count for the Arrow stream and the CSV object). It also times SQLDriverConnect to the first row of
// SELECT 1 (beside the plain client sending the same requests over a new connection), and how long SQLCancel
// takes to return a running statement to the application.
//
// The connection string comes from LUMARA_BENCH_CONNECTION (scripts/bench-transports.sh starts the service,
// registers the driver and sets it); without it the program reports that it has nothing to measure.

#include "odbc_bench_session.h"
#include "signed_service_client.h"

#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <malloc.h>
#include <time.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using bench::BaseConnection;
using bench::Check;
using bench::ConnectionValues;
using bench::OdbcSession;

constexpr int kColumns = 10;
constexpr SQLULEN kRowsetSize = 1000;
constexpr const char* kBigTableQuery = "SELECT * FROM million_rows";

// The benchmark's session: statements run one after another on one connection.
class Session : public OdbcSession {
public:
    using OdbcSession::OdbcSession;

    void Execute(const char* query) {
        SQLFreeStmt(Statement(), SQL_CLOSE);
        Check(SQLExecDirect(Statement(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(query)), SQL_NTS),
              SQL_HANDLE_STMT, Statement(), "SQLExecDirect");
    }
};

// The local service reached without the driver, asked for the same rows as the driver asks for them.
class RawServiceClient : public bench::SignedServiceClient {
public:
    using SignedServiceClient::SignedServiceClient;

    // Starts the query as the plain client does and keeps where its result object is written.
    std::string RunQuery(const char* query) {
        const std::string id = SignedServiceClient::RunQuery(query);
        output_location_ = TextMember(body_, "OutputLocation");
        return id;
    }

    // Every page of GetQueryResults, as the driver asks for them; answers the bytes received.
    uint64_t ReadPages(const std::string& id) {
        uint64_t bytes = 0;
        std::string token;
        do {
            std::string request = R"({"QueryExecutionId":")" + id + R"(","MaxResults":1000)";
            if (!token.empty()) request += R"(,"NextToken":")" + token + '"';
            const std::string& page = Call("GetQueryResults", request + "}");
            bytes += page.size();
            token = TextMember(page, "NextToken");
        } while (!token.empty());
        return bytes;
    }

    // Every part of the results stream, as the driver asks for them; answers the bytes received.
    uint64_t ReadStream(const std::string& id) {
        uint64_t bytes = 0;
        std::string token;
        do {
            std::string query = "?MaxResults=10000&QueryExecutionId=" + id;
            if (!token.empty()) query = "?MaxResults=10000&NextToken=" + token + "&QueryExecutionId=" + id;
            const std::string& part =
                Get(url_ + query, curl_slist_append(nullptr, "x-vlr-api-version: 2018-03-20"), "GetQueryResultsStream");
            bytes += part.size();
            // A part that leaves rows ends with a line holding only the continuation token.
            const std::string_view text = std::string_view(part).substr(0, part.find_last_not_of('\n') + 1);
            const std::string_view last = text.substr(text.rfind('\n') + 1);
            token = !last.empty() && last.front() != '{' ? std::string(last) : std::string();
        } while (!token.empty());
        return bytes;
    }

    // The CSV result object of the last query, read whole from the object store; answers the bytes received.
    uint64_t ReadResultObject() {
        const std::string scheme = "strova://";
        if (output_location_.rfind(scheme, 0) != 0) throw std::runtime_error("no result object: " + output_location_);
        SignAs(SigningFor("strova"));
        const uint64_t bytes = GetCounted(values_["StrovaEndpointOverride"] + "/" + output_location_.substr(scheme.size()),
                                          nullptr, "GetObject");
        SignAs(signing_);
        return bytes;
    }

private:
    std::string output_location_;
};

constexpr uint64_t kBigTableRows = 1000000;

// CPU seconds of the whole process: the driver's work on every thread it runs, whatever overlaps the wait.
double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Rows per second of wall time, and per second of this process's CPU time.
void ReportRows(benchmark::State& state, uint64_t rows, double cpu_seconds) {
    state.SetItemsProcessed(static_cast<int64_t>(rows));
    state.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    state.counters["rows_per_cpu_second"] = static_cast<double>(rows) / cpu_seconds;
}

// Bytes the process's heap hands out at present (small blocks and mapped large ones alike).
double HeapInUse() {
    const struct mallinfo2 heap = mallinfo2();
    return static_cast<double>(heap.uordblks + heap.hblkhd);
}

// The most the heap held while a result was open, sampled once per thousand rows.
struct HeapPeak {
    double most = HeapInUse();
    void Sample() { most = std::max(most, HeapInUse()); }
};

// Every column bound as text, column-wise, 1000 rows per SQLFetch.
uint64_t ReadBound(Session& session, HeapPeak& heap) {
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
        heap.Sample();
    }
    SQLFreeStmt(statement, SQL_UNBIND);
    SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    return rows;
}

// Every cell read as text through SQLGetData, one row per SQLFetch.
uint64_t ReadWithGetData(Session& session, HeapPeak& heap) {
    SQLHSTMT statement = session.Statement();
    char cell[256];
    SQLLEN length = 0;
    uint64_t rows = 0;
    for (SQLRETURN result; (result = SQLFetch(statement)) != SQL_NO_DATA;) {
        Check(result, SQL_HANDLE_STMT, statement, "SQLFetch");
        for (SQLUSMALLINT column = 1; column <= kColumns; ++column) {
            SQLGetData(statement, column, SQL_C_CHAR, cell, sizeof cell, &length);
        }
        if (++rows % 1000 == 0) heap.Sample();
    }
    return rows;
}

// CPU seconds per row the plain client spent on each transport's requests in this run, by transport name.
std::map<std::string, double>& PlainClientCpuPerRow() {
    static std::map<std::string, double> seconds;
    return seconds;
}

void BM_Transport(benchmark::State& state, const std::string& transport, const std::string& settings, bool bound) {
    Session session(BaseConnection() + settings);
    uint64_t rows = 0;
    HeapPeak heap;
    const double heap_before = heap.most;
    const double cpu_start = ProcessCpuSeconds();
    for (auto _ : state) {
        session.Execute(kBigTableQuery);
        rows += bound ? ReadBound(session, heap) : ReadWithGetData(session, heap);
    }
    const double cpu_seconds = ProcessCpuSeconds() - cpu_start;
    ReportRows(state, rows, cpu_seconds);
    // What the open result held at most, beside the result's size on the PlainClient line: a transport that reads
    // as it goes stays near one batch, page or block whatever the result's size.
    state.counters["open_result_heap_MB"] = (heap.most - heap_before) / (1 << 20);
    state.counters["cpu_ms_per_1M_rows"] = cpu_seconds / static_cast<double>(rows) * 1e9;
    const auto plain = PlainClientCpuPerRow().find(transport);
    if (plain == PlainClientCpuPerRow().end()) return;
    // What is left once the cost of receiving the same answers is taken out. A driver that receives more
    // cheaply than the plain client leaves nothing to take the difference of: no share is printed then.
    const double receive_seconds = plain->second * static_cast<double>(rows);
    state.counters["plain_client_cpu_ms_per_1M_rows"] = plain->second * 1e9;
    if (cpu_seconds > receive_seconds) {
        state.counters["driver_share_rows_per_cpu_second"] = static_cast<double>(rows) / (cpu_seconds - receive_seconds);
    }
}

// How a transport's rows travel, read by the plain client as the driver asks for them.
enum class ResultForm { kPages, kResultsStream, kArrowStream, kResultObject };

// The plain client's receive cost: the same query and the same result requests, the rows received and left
// undecoded (client CPU of this process).
void BM_PlainClient(benchmark::State& state, const std::string& transport, const std::string& settings,
                     ResultForm form) {
    RawServiceClient client(settings);
    uint64_t bytes = 0;
    const double cpu_start = ProcessCpuSeconds();
    for (auto _ : state) {
        const std::string id = client.RunQuery(kBigTableQuery);
        switch (form) {
            case ResultForm::kPages: bytes += client.ReadPages(id); break;
            case ResultForm::kResultsStream: bytes += client.ReadStream(id); break;
            case ResultForm::kArrowStream: bytes += client.ReadArrowStream(id); break;
            case ResultForm::kResultObject: bytes += client.ReadResultObject(); break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["result_MB"] = static_cast<double>(bytes) / static_cast<double>(state.iterations()) / (1 << 20);
    const double cpu_seconds = ProcessCpuSeconds() - cpu_start;
    const auto rows = kBigTableRows * state.iterations();
    ReportRows(state, rows, cpu_seconds);
    PlainClientCpuPerRow()[transport] = cpu_seconds / static_cast<double>(rows);
}

// The plain client's first row: the requests of the driver's connect and SELECT 1 on the default work
// group (its description, the query, its state, its result as the group's default transport, the Arrow
// stream), sent by the plain client over a new connection.
void BM_PlainClientFirstRow(benchmark::State& state) {
    const auto first_row = [] {
        RawServiceClient client(";Workgroup=primary");
        client.DescribeWorkGroup();
        client.ReadArrowStream(client.RunQuery("SELECT 1"));
    };
    // The service's first query of a run, and the client library's first connection, start up more than they
    // answer: that time is not the first row's.
    first_row();
    for (auto _ : state) first_row();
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
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (BaseConnection().empty()) {
        std::printf("transport_bench: LUMARA_BENCH_CONNECTION is not set; nothing to measure "
                    "(scripts/bench-transports.sh starts the local service and runs this program).\n");
        return 0;
    }
    struct Transport {
        const char* name;
        const char* settings;
        ResultForm form;
    };
    const Transport transports[] = {
        {"trino/GetQueryResults", ";Workgroup=trino;ResultFetcher=GetQueryResults", ResultForm::kPages},
        {"trino/GetQueryResultsStream", ";Workgroup=trino;ResultFetcher=GetQueryResultsStream",
         ResultForm::kResultsStream},
        {"duckdb/GetQueryResults", ";Workgroup=duckdb;ResultFetcher=GetQueryResults", ResultForm::kPages},
        // The local service writes the Arrow stream batch by batch as the driver reads it.
        {"duckdb/GetQueryResultStream", ";Workgroup=duckdb;ResultFetcher=GetQueryResultStream", ResultForm::kArrowStream},
        {"duckdb-bucket/Strova", ";Workgroup=duckdb-bucket;ResultFetcher=Strova", ResultForm::kResultObject},
    };
    for (const Transport& transport : transports) {
        const std::string name = transport.name;
        const std::string settings = transport.settings;
        const ResultForm form = transport.form;
        const auto once = [](benchmark::internal::Benchmark* run) {
            run->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
        };
        once(benchmark::RegisterBenchmark((std::string("PlainClient/") + transport.name).c_str(),
                                          [name, settings, form](benchmark::State& state) {
                                              BM_PlainClient(state, name, settings, form);
                                          }));
        once(benchmark::RegisterBenchmark((std::string("Bound1000/") + transport.name).c_str(),
                                          [name, settings](benchmark::State& state) {
                                              BM_Transport(state, name, settings, true);
                                          }));
        once(benchmark::RegisterBenchmark((std::string("GetData/") + transport.name).c_str(),
                                          [name, settings](benchmark::State& state) {
                                              BM_Transport(state, name, settings, false);
                                          }));
    }
    benchmark::RegisterBenchmark("PlainClient/ConnectToFirstRow", BM_PlainClientFirstRow)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("ConnectToFirstRow", BM_ConnectToFirstRow)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("CancelLatency", BM_CancelLatency)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
