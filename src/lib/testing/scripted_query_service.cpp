/*
 * Plays back executions queued by the test in place of a real query service. ExecuteQuery takes
 * the next one, records the request, and then throws, polls until it is stopped, or keeps the
 * execution in finished_; OpenResult later builds an in-memory result from that. An execution
 * therefore has to finish before its result is opened. One mutex guards the queue, the records and
 * the running flag, because a test may script, inspect or wait from another thread while a
 * statement executes.
 */
#include "src/lib/testing/scripted_query_service.h"

#include "src/lib/core/sql_exception.h"
#include "src/lib/odbc_handles/result_transport_registry.h"
#include "src/lib/odbc_handles/statement.h"

#include "sdk/clients/lumara/lumara_client.h"
#include "sdk/clients/lumara/lumara_results.h"

#include <chrono>
#include <thread>

namespace testing_support {

namespace {

// The service is polled in slices of this much simulated time, so a time-out costs no real waiting.
constexpr std::chrono::milliseconds kPollSlice{100};
// A test that forgets to cancel must not hang the suite.
constexpr std::chrono::seconds kRunawayLimit{30};

}  // namespace

// Done here too, so a service created directly by a test works without the scripted connect.
ScriptedQueryService::ScriptedQueryService() {
    InstallScriptedResultTransports();
}

ScriptedQueryService::~ScriptedQueryService() = default;

// Executions are used up in the order they were queued, one per ExecuteQuery call.
void ScriptedQueryService::Script(ScriptedExecution execution) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_.push_back(std::move(execution));
}

void ScriptedQueryService::ExecuteQuery(QueryContext& query) {
    ScriptedExecution execution;
    std::string execution_id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before anything can fail, so Received() also lists executions that threw.
        received_.push_back({query.query, query.execution_parameters, query.query_timeout, query.metadata_only});
        // With nothing queued the default-constructed execution stays in place, so a test need not
        // script queries whose outcome it does not care about.
        if (!script_.empty()) {
            execution = std::move(script_.front());
            script_.pop_front();
        }
        execution_id = "execution-" + std::to_string(next_execution_number_++);
    }
    // Thrown before the query is touched, so a failed start leaves its execution id and page token
    // as they were. The number has been used up all the same.
    if (execution.failure) std::rethrow_exception(execution.failure);
    query.query_execution_id = execution_id;
    query.next_token.clear();
    // Runs without the mutex held, so the hook may itself call Script() or Received() without a
    // deadlock.
    if (execution.during_execution) execution.during_execution();

    if (execution.runs_until_stopped) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            running_ = true;
        }
        running_changed_.notify_all();
        const auto started = std::chrono::steady_clock::now();
        std::chrono::milliseconds simulated{0};
        // Called before each throw below, so that a later WaitUntilRunning() does not take an
        // ended execution for a running one. No notification is needed, since waiters only wait
        // for the flag to become true.
        const auto stop_running = [this] {
            std::lock_guard<std::mutex> lock(mutex_);
            running_ = false;
        };
        while (true) {
            // Checked ahead of the time-out, so a cancel wins when both apply. ODBC 2 applications
            // get the older S1 states instead of the HY ones.
            if (query.IsCancelRequested()) {
                stop_running();
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    stopped_.push_back(execution_id);
                }
                ThrowSqlException("Operation canceled", odbc_version_ == 2 ? "S1008" : "HY008");
            }
            // A time-out of 0 means no limit. With query_timeout 2, twenty rounds of 100 ms reach
            // 2000 ms and the error follows after roughly 20 sleeps of 1 ms instead of two
            // seconds.
            if (query.query_timeout != 0 && simulated >= std::chrono::seconds(query.query_timeout)) {
                stop_running();
                ThrowSqlException("Timeout expired", odbc_version_ == 2 ? "S1T00" : "HYT00");
            }
            // Measured in real time, unlike the time-out, because with query_timeout 0 the
            // simulated clock would never end the loop.
            if (std::chrono::steady_clock::now() - started > kRunawayLimit) {
                stop_running();
                ThrowSqlException("Scripted execution was never stopped", "HY000");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            simulated += kPollSlice;
        }
    }

    query.statement_type = execution.statement_type;
    query.output_location = execution.output_location;
    query.encryption_option = execution.encryption_option;
    // Only an execution that completes gets here; one that failed or was stopped leaves the
    // earlier finished_ in place.
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = std::move(execution);
}

std::unique_ptr<ResultSetFetcherBase> ScriptedQueryService::OpenResult(ResultTransportId transport, QueryContext& query,
                                                                       Statement& statement) {
    ScriptedExecution result;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        opened_.push_back(transport);
        // Copied, not moved, so the same result can be opened again, for example on another
        // transport after the first one failed.
        if (finished_) result = *finished_;
    }
    // The failure is tied to one transport: others still open the result, which lets a test
    // exercise a fallback. The attempt has already been recorded in opened_.
    if (result.open_fails_on == transport && result.open_failure) std::rethrow_exception(result.open_failure);
    Descriptor& ird = statement.GetDescriptor(Descriptor::Kind::kImplementationRow);
    // A scripted row count takes precedence over columns and rows, which are ignored in that case.
    if (result.affected_rows) {
        return InMemoryResultFetcher::ForUpdateCount(&query, ird, statement.GetEngine(), *result.affected_rows);
    }
    // Describing a prepared statement reads the columns only.
    if (query.metadata_only) result.rows.clear();
    return std::make_unique<InMemoryResultFetcher>(&query, ird, statement.GetEngine(), std::move(result.columns),
                                                   std::move(result.rows));
}

// Rows reach the statement through the in-memory fetcher, so no page is ever fetched from this
// service. This and the three operations below throw so that a real transport asking for data is
// noticed.
ResultPageOutcome ScriptedQueryService::FetchResultBlock(QueryContext&, uint64_t) {
    ThrowSqlException("Not a scripted request", "HY000");
}

ResultPageOutcome ScriptedQueryService::FetchResultBlock(QueryContext&) {
    ThrowSqlException("Not a scripted request", "HY000");
}

void ScriptedQueryService::FetchResultPageText(QueryContext&, std::string&) {
    ThrowSqlException("Not a scripted request", "HY000");
}

ResultStreamResponse ScriptedQueryService::OpenResultBlockStream(QueryContext&) {
    ThrowSqlException("Not a scripted request", "HY000");
}

std::vector<ReceivedExecution> ScriptedQueryService::Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

// Holds the ids of cancelled executions only; those ended by a time-out or the runaway limit are
// not added.
std::vector<std::string> ScriptedQueryService::Stopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

std::vector<ResultTransportId> ScriptedQueryService::OpenedTransports() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return opened_;
}

// Lets a test cancel at a moment when the execution is known to be polling. It returns at once if
// one is already running, and waits without limit if none ever starts, so use it with
// runs_until_stopped.
void ScriptedQueryService::WaitUntilRunning() {
    std::unique_lock<std::mutex> lock(mutex_);
    running_changed_.wait(lock, [this] { return running_; });
}

void InstallScriptedResultTransports() {
    // A local static is initialized once, even when threads race for it, so the factories are
    // attached a single time per process however many services are created.
    static const bool installed = [] {
        for (const ResultTransportId transport :
             {ResultTransportId::kGetQueryResults, ResultTransportId::kGetQueryResultsStream,
              ResultTransportId::kStrova, ResultTransportId::kGetQueryResultStream}) {
            // The factory outlives the loop, so it captures its transport by value and passes it
            // on, which is how OpenResult knows which one was chosen.
            ResultTransportRegistry::Instance().AttachFactory(
                transport, [transport](QueryContext& query, Statement& statement, IResultService& results) {
                    // OpenResult is reached through the concrete class, so a connection with
                    // another kind of result service fails here with HY000.
                    auto* scripted = dynamic_cast<ScriptedQueryService*>(&results);
                    if (scripted == nullptr) ThrowSqlException("Not a scripted result service", "HY000");
                    return scripted->OpenResult(transport, query, statement);
                });
        }
        return true;
    }();
    static_cast<void>(installed);
}

}  // namespace testing_support
