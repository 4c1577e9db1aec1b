#pragma once

// A query service and result service for unit tests: each execution plays the next scripted answer, and
// its result is served from memory through the result transports, as the real transports would serve it.

#include "src/lib/engine/result_transport.h"
#include "src/lib/query/query_context.h"
#include "src/lib/query/query_service.h"
#include "src/lib/transports/column_info.h"
#include "src/lib/transports/in_memory_result_fetcher.h"
#include "src/lib/transports/result_service.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class Statement;

namespace testing_support {

// One scripted answer of the query service.
struct ScriptedExecution {
    // A result with rows (the default) ...
    std::vector<ColumnInfo> columns;
    std::vector<InMemoryResultFetcher::Row> rows;
    // ... or, when set, a result without a cursor that changed this many rows.
    std::optional<int64_t> affected_rows;
    ServiceStatementType statement_type = ServiceStatementType::kDml;
    std::string output_location;
    int32_t encryption_option = 0;
    // Thrown by ExecuteQuery instead of finishing (a refused start or a failed execution).
    std::exception_ptr failure;
    // Runs on the executing thread while the execution is under way, before it finishes.
    std::function<void()> during_execution;
    // The execution never finishes on its own: it ends only when it is cancelled or its timeout passes.
    bool runs_until_stopped = false;
    // Thrown when the result is opened through this transport (an unreadable result object, say).
    std::optional<ResultTransportId> open_fails_on;
    std::exception_ptr open_failure;
};

// The record as the service received it.
struct ReceivedExecution {
    std::string query;
    std::vector<std::string> execution_parameters;
    uint64_t query_timeout = 0;
    bool metadata_only = false;
};

class ScriptedQueryService : public IQueryService, public IResultService {
public:
    ScriptedQueryService();
    ~ScriptedQueryService() override;

    // Answers the next execution. Executions beyond the script answer a result of no columns and no rows.
    void Script(ScriptedExecution execution);
    // The ODBC version whose SQLSTATEs the time-out and cancel errors use.
    void SetOdbcVersion(int64_t version) { odbc_version_ = version; }

    void ExecuteQuery(QueryContext& query) override;
    // Results are opened through the scripted transports only; the service's own page requests are refused.
    ResultPageOutcome FetchResultBlock(QueryContext& query, uint64_t max_rows) override;
    ResultPageOutcome FetchResultBlock(QueryContext& query) override;
    void FetchResultPageText(QueryContext& query, std::string& body) override;
    ResultStreamResponse OpenResultBlockStream(QueryContext& query) override;
    int32_t GetConfiguredPageSize() const override { return 1000; }

    std::vector<ReceivedExecution> Received() const;
    // Execution ids the service was asked to stop.
    std::vector<std::string> Stopped() const;
    // The transports results were opened through, in order.
    std::vector<ResultTransportId> OpenedTransports() const;
    // Blocks until an execution that runs until stopped has started.
    void WaitUntilRunning();

    // The fetcher of the last finished execution's result, opened through the transport.
    std::unique_ptr<ResultSetFetcherBase> OpenResult(ResultTransportId transport, QueryContext& query,
                                                     Statement& statement);

private:
    mutable std::mutex mutex_;
    std::condition_variable running_changed_;
    std::deque<ScriptedExecution> script_;
    std::vector<ReceivedExecution> received_;
    std::vector<std::string> stopped_;
    std::vector<ResultTransportId> opened_;
    std::optional<ScriptedExecution> finished_;
    uint64_t next_execution_number_ = 1;
    int64_t odbc_version_ = 3;
    bool running_ = false;
};

// Attaches, for the transports this build registers, factories that open results from a
// ScriptedQueryService handed to the statement as its result service. Idempotent.
void InstallScriptedResultTransports();

}  // namespace testing_support
