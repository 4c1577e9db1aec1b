/*
 * Takes a statement from its start request to its end and reports each failure as an exception.
 * ExecuteQuery builds the request from the connection settings and the statement's record, stores
 * the returned execution id in that record and passes control to WaitForQueryExecution. That loop
 * polls until the execution succeeds, fails, is cancelled or runs past its limit. On success it
 * fills the record's result fields, which the failure paths leave as they were. The id must be in
 * the record before the wait begins, because the poll and stop requests are built from it.
 */
#include "src/lib/query/lumara_query_service.h"

#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/case_insensitive_less.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/engine/engine_router.h"
#include "src/lib/query/engine_capabilities.h"
#include "src/lib/query/query_context.h"
#include "src/lib/query/query_type.h"
#include "src/lib/query/request_stop.h"
#include "src/lib/query/service_error.h"
#include "src/lib/service_clients/lumara_api_client.h"

#include "sdk/clients/lumara/lumara_client.h"
#include "sdk/clients/lumara/lumara_enums.h"
#include "sdk/clients/lumara/lumara_requests.h"
#include "sdk/clients/lumara/lumara_results.h"
#include "sdk/clients/lumara/lumara_shapes.h"
#include "sdk/core/utils/json/json_serializer.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

namespace lumara::query {

// StartQueryExecution naming the engine that must run it: the service takes the extra top-level member.
class EngineVersionStartQueryExecutionRequest : public Zuro::Lumara::Model::StartQueryExecutionRequest {
public:
    explicit EngineVersionStartQueryExecutionRequest(std::string engine_version)
        : engine_version_(std::move(engine_version)) {}

    // The base class writes the complete body first and the extra member is added to that text, so
    // the other members stay under the base class's control.
    std::string SerializePayload() const override {
        return AddEngineVersionToPayload(StartQueryExecutionRequest::SerializePayload(), engine_version_);
    }

private:
    std::string engine_version_;
};

}  // namespace lumara::query

namespace {

namespace model = Zuro::Lumara::Model;
using Clock = std::chrono::steady_clock;

constexpr const char* kFunction = "LumaraQueryService";
constexpr const char* kClientErrorPrefix = "[VelarinLumara][LumaraClientError]: ";
// The service's "InvalidRequestException": a refused text is the application's syntax error.
constexpr int kInvalidRequestErrorType = 130;
// How long the request that stops an execution waits for its answer: the cancel or the time-out that sends it
// answers the application once it is done, and a service that does not answer is left to end the execution
// itself.
constexpr int64_t kStopRequestLimitMs = 1000;

// The cast cuts fractions off: 999.9 ms elapsed counts as 999, so a limit of 1000 is reached after
// a full second and not before. The steady clock keeps changes of the system time out of the
// measurement.
int64_t MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A failed or cancelled execution; its error type decides between a statement error and a general one.
[[noreturn]] void ThrowOnFailureResponse(const model::QueryExecutionStatus& status) {
    const model::LumaraError& error = status.GetLumaraError();
    const int32_t type = error.GetErrorType();
    // An execution can fail with a reason but no error message. With an empty message and the
    // reason "Query exhausted resources", the reason becomes the ExceptionMessage part.
    const std::string& message =
        error.GetErrorMessage().empty() ? status.GetStateChangeReason() : error.GetErrorMessage();
    // For these four types the message text decides the SQLSTATE, so type 1500 with a missing
    // table gives 42S02. Another type, such as 1000, gives HY000 whatever its message says.
    const bool statement_error = type == 40 || type == 1006 || type == 1500 || type == 1501;
    ThrowSqlException(
        std::string(kClientErrorPrefix) + "ErrorType: " + std::to_string(type) + ", ExceptionMessage: " + message,
        statement_error ? StatementErrorState(message) : "HY000", SQL_ERROR, type);
}

void ApplyResultEncryption(const ConnectionSettings& settings, model::ResultConfiguration& configuration) {
    const int32_t option = StringToEncryptionOpt(settings.GetAsString("StrovaOutputEncOption"));
    // Both an explicit NOT_SET and a text that matches no option arrive here as 0. The
    // configuration then goes out without an encryption member.
    if (option == 0) return;
    model::EncryptionConfiguration encryption;
    encryption.SetEncryptionOption(static_cast<model::EncryptionOption>(option));
    // The key belongs to the two KEMRA options. With SSE_STROVA a configured key is left out of
    // the request.
    if (option == static_cast<int32_t>(model::EncryptionOption::SSE_KEMRA) ||
        option == static_cast<int32_t>(model::EncryptionOption::CSE_KEMRA)) {
        encryption.SetKemraKey(settings.GetAsString("StrovaOutputEncKEMRAKey"));
    }
    configuration.SetEncryptionConfiguration(std::move(encryption));
}

void SaveQueryInformation(QueryContext& query, const model::QueryExecution& execution,
                          const lumara::query::syntax::SqlDialect& dialect) {
    const model::ResultConfiguration& result = execution.GetResultConfiguration();
    query.output_location = result.GetOutputLocation();
    const model::EncryptionConfiguration& encryption = result.GetEncryptionConfiguration();
    query.encryption_option = static_cast<int32_t>(encryption.GetEncryptionOption());
    query.encryption_key = encryption.GetKemraKey();
    // These flags keep "the service sent this member" apart from its value, which the two fields
    // above cannot show for a member that was missing.
    query.result_configuration_flags = {encryption.EncryptionOptionHasBeenSet(), encryption.KemraKeyHasBeenSet()};
    query.service_substatement_type = execution.GetSubstatementType();
    // Starts out equal to the service's own word, but may be replaced below, while
    // service_substatement_type keeps what the service said.
    query.substatement_type = execution.GetSubstatementType();
    // The cast relies on both enums giving the same number to the same statement type; a change to
    // either one has to keep them aligned.
    query.statement_type = static_cast<ServiceStatementType>(execution.GetStatementType());
    if (!IsKnownQueryType(query.substatement_type)) {
        LOG_INFO(kFunction, lumara::log_part::Concat("Service substatement type '", query.substatement_type,
                                                     "' is not mapped, classifying the statement text"));
        // For "INSERT INTO t VALUES (1)" reported as BRAND_NEW_KIND, the record ends up with the
        // substatement type INSERT.
        query.substatement_type = ClassifyStatementTypeFromQuery(query.query, dialect);
    }
}

}  // namespace

int32_t StringToEncryptionOpt(const std::string& text) {
    constexpr std::pair<const char*, model::EncryptionOption> kOptions[] = {
        {"NOT_SET", model::EncryptionOption::NOT_SET},
        {"CSE_KEMRA", model::EncryptionOption::CSE_KEMRA},
        {"SSE_KEMRA", model::EncryptionOption::SSE_KEMRA},
        {"SSE_STROVA", model::EncryptionOption::SSE_STROVA},
    };
    for (const auto& [name, option] : kOptions) {
        // "sse_kemra" matches the third entry and gives 2. An explicit NOT_SET also returns from
        // here, so it does not reach the error log below.
        if (CaseInsensitiveEquals(text, name)) return static_cast<int32_t>(option);
    }
    LOG_ERROR("StringToEncryptionOpt", "Valid configuration is not found.");
    return 0;
}

std::string AddEngineVersionToPayload(const std::string& payload, const std::string& engine_version) {
    // Without a version the payload is handed back unchanged, with no parsing or rewriting.
    if (engine_version.empty()) return payload;
    Zuro::Utils::Json::JsonValue body(payload);
    body.WithString("EngineVersion", engine_version);
    return body.View().WriteCompact();
}

// The default hook really sleeps on the calling thread. SetSleepHook can replace it before a query
// is run.
LumaraQueryService::LumaraQueryService(ILumaraApiClient& client, ConnectionSettings& settings)
    : client_(client),
      settings_(settings),
      sleep_([](int64_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }) {}

// When this throws during the start, the record's execution id stays empty; when it throws during
// the wait, the id of the started execution stays in the record.
void LumaraQueryService::ExecuteQuery(QueryContext& query) {
    // The statement's timeout counts from the start of the application's call (from here outside one), so the
    // time the start request takes counts against it, and what the call waits for after the execution too.
    const Clock::time_point start = lumara::query::WaitOrigin(query);
    const std::string workgroup = settings_.GetAsString("Workgroup");
    const std::string catalog = settings_.GetAsString("Catalog");
    LOG_INFO(kFunction, "Executing query, workgroup:", workgroup, "catalog:", catalog);
    LOG_TRACE(kFunction, "Query:", query.query);
    // An id left from the statement's previous execution names nothing of this one.
    query.query_execution_id.clear();

    {
        // The request holds a copy of the text: it goes before the wait, which may be long.
        lumara::query::EngineVersionStartQueryExecutionRequest request(settings_.GetAsString("EngineVersion"));
        request.SetQueryString(query.query);
        model::QueryExecutionContext context;
        // An override replaces catalog and database together, and its catalog is sent even when it
        // is the default one: "ZuroDataCatalog" with "sales" puts both names in the request.
        if (query.context_override) {
            context.SetCatalog(query.catalog_override);
            context.SetDatabase(query.schema_override);
        } else {
            // The service's default catalog is named by sending none.
            if (!CaseInsensitiveEquals(catalog, "ZuroDataCatalog")) context.SetCatalog(catalog);
            // Sent even when the setting is empty, in which case the body carries "Database":"".
            context.SetDatabase(settings_.GetAsString("Schema"));
        }
        request.SetQueryExecutionContext(std::move(context));
        model::ResultConfiguration result_configuration;
        if (!settings_.IsUnset("StrovaOutputLocation")) {
            result_configuration.SetOutputLocation(settings_.GetAsString("StrovaOutputLocation"));
        }
        ApplyResultEncryption(settings_, result_configuration);
        request.SetResultConfiguration(std::move(result_configuration));
        request.SetWorkGroup(workgroup);
        // Parameters travel as literals beside the text, never spliced into it.
        if (!query.execution_parameters.empty()) request.SetExecutionParameters(query.execution_parameters);
        // Read first, so that a malformed value fails the execution whether or not reuse is on.
        const int32_t reuse_max_age = settings_.GetAsInteger("ReusedResultMaxAgeInMinutes");
        if (settings_.GetAsBool("EnableResultReuse")) {
            model::ResultReuseByAgeConfiguration by_age;
            by_age.SetEnabled(true);
            by_age.SetMaxAgeInMinutes(reuse_max_age);
            model::ResultReuseConfiguration reuse;
            reuse.SetResultReuseByAgeConfiguration(std::move(by_age));
            request.SetResultReuseConfiguration(std::move(reuse));
        }

        // The start waits for the service as the polls do: until the statement's cancel or its time-out.
        const lumara::query::RequestDeadline deadline = lumara::query::WaitDeadline(query);
        // Has to be attached before the call, since it is what lets a cancel or the deadline end a
        // request already in flight. The same deadline is tested again after a failure to tell a
        // time-out from a refusal.
        lumara::query::StopOnCancelOrDeadline(request, query.cancel_flag, deadline);
        const auto outcome = client_.StartQueryExecution(request);
        // The order of the checks decides what the application sees. A request ended by the cancel
        // or the deadline also comes back as a failed outcome, so both are ruled out before the
        // service's error is reported.
        if (!outcome.IsSuccess()) {
            // The execution's id never came, so there is nothing to stop.
            if (query.IsCancelRequested()) ThrowCancelled(query, false);
            if (!lumara::query::BeforeDeadline(deadline)) ThrowTimeout(query, false);
            const auto& error = outcome.GetError();
            // A refusal of type 130 takes its state from the message: "Table 'lake.sales.nope'
            // does not exist" gives 42S02 and plain "bad" gives 42000.
            ThrowOnFailureResponse(error, static_cast<int>(error.GetErrorType()) == kInvalidRequestErrorType
                                              ? StatementErrorState(error.GetMessage())
                                              : "HY000");
        }
        query.query_execution_id = outcome.GetResult().GetQueryExecutionId();
    }
    // A token left from the statement's earlier use must not be applied to the new execution. It
    // is dropped once the start has succeeded, so a failed start leaves it in place.
    query.next_token.clear();
    LOG_DEBUG(kFunction, "StartQueryExecution succeeded, Query ID:", query.query_execution_id);
    WaitForQueryExecution(query, start);
}

// Returns normally in one case: the execution succeeded within the limit. `start` lies before the
// start request, so the time spent on that request can be taken off the statement's timeout.
void LumaraQueryService::WaitForQueryExecution(QueryContext& query, Clock::time_point start) {
    const PollingSettings polling = ReadPollingSettings(settings_);
    const int64_t max_poll_duration = settings_.GetAsInteger("MaxPollDuration");
    model::GetQueryExecutionRequest request;
    request.SetQueryExecutionId(query.query_execution_id);
    const Clock::time_point wait_start = Clock::now();
    // limit_ms counts from wait_start, not from `start`, as the time already used is passed in.
    // stop_on_timeout tells whether running out should also stop the execution: it does for the
    // statement's own timeout, but not when MaxPollDuration ends the wait.
    const PollLimit limit =
        ComputePollLimit(query.query_timeout, max_poll_duration,
                         std::chrono::duration_cast<std::chrono::milliseconds>(wait_start - start).count());
    // The comparison includes equality, so a limit of 0 has passed at the first check and no poll
    // is sent.
    const auto past_limit = [&] { return MillisecondsSince(wait_start) >= limit.limit_ms; };
    // A poll the service holds ends at the cancel or the limit, as the waits between polls do.
    lumara::query::StopOnCancelOrDeadline(request, query.cancel_flag,
                                          lumara::query::DeadlineAfter(wait_start, limit.limit_ms));

    // Kept as a double so that rounding does not build up. Growing 100 by 1.25 gives 381.47 and
    // then 476.84, waited as 381 and 477; growing the rounded 381 would give 476.
    double interval = polling.initial_ms;
    for (;;) {
        // Checked ahead of the limit, so a cancel is reported as a cancel even if time has run out
        // as well. A statement cancelled before the first poll is stopped without being polled.
        ThrowIfCancelled(query);
        if (past_limit()) ThrowTimeout(query, limit.stop_on_timeout);
        LOG_DEBUG(kFunction, "Polling query execution, Query ID:", query.query_execution_id);
        const auto outcome = client_.GetQueryExecution(request);
        if (!outcome.IsSuccess()) {
            // A cancel, or the limit, wins over the failure it may have caused.
            ThrowIfCancelled(query);
            if (past_limit()) ThrowTimeout(query, limit.stop_on_timeout);
            // HY000 is the state asked for here, yet a poll that got no answer at all surfaces as
            // 08S01, so the shared helper can choose another one.
            ThrowOnFailureResponse(outcome.GetError(), "HY000");
        }
        const int64_t period = std::llround(interval);
        // Grows after the current period was taken, so the first wait is the initial interval.
        // With 100, 2 and 700 the waits are 100, 200, 400, then 700 in place of 800.
        interval = std::min(polling.maximum_ms, polling.multiplier * interval);
        const model::QueryExecution& execution = outcome.GetResult().GetQueryExecution();
        const model::QueryExecutionState state = execution.GetStatus().GetState();
        LOG_TRACE(kFunction, "Query state:", model::QueryExecutionStateMapper::GetNameForQueryExecutionState(state),
                  "poll_period:", period, "ms");
        switch (state) {
            case model::QueryExecutionState::SUCCEEDED: {
                // Success that comes past the limit is too late: the statement has timed out (with nothing
                // left to stop).
                if (past_limit()) ThrowTimeout(query, false);
                const EngineProfile& engine = settings_.GetResolvedEngine();
                SaveQueryInformation(query, execution, GetSqlDialect(engine));
                // A different engine than the resolved one is logged and does not fail the query,
                // whose results are already there.
                if (const auto mismatch =
                        DescribeEngineMismatch(execution.GetEngineVersion().GetEffectiveEngineVersion(), engine.kind)) {
                    LOG_WARN(kFunction, *mismatch, "Query ID:", query.query_execution_id);
                }
                LOG_INFO(kFunction, "Query succeeded, Query ID:", query.query_execution_id);
                return;
            }
            case model::QueryExecutionState::FAILED:
            case model::QueryExecutionState::CANCELLED:
                LOG_ERROR(kFunction, "Query failed/cancelled, Query ID:", query.query_execution_id);
                // Does not return, so control cannot fall into the default branch. No stop request
                // is sent because the execution has already ended.
                ThrowOnFailureResponse(execution.GetStatus());
            default: {
                // The clock moves on between the check at the top of the loop and here, so the
                // difference can be negative and is raised to 0.
                const int64_t remaining = std::max<int64_t>(limit.limit_ms - MillisecondsSince(wait_start), 0);
                // At least 1 ms keeps an interval of 0 from polling without pause, and the time
                // left caps the wait: with a period of 5000 and 1200 left it waits 1200, and the
                // next pass times out.
                WaitInSlices(std::min(std::max<int64_t>(period, 1), remaining), query.cancel_flag, sleep_);
            }
        }
    }
}

// For use once an execution id exists, because it asks for the stop as well.
void LumaraQueryService::ThrowIfCancelled(const QueryContext& query) {
    if (query.IsCancelRequested()) ThrowCancelled(query, true);
}

void LumaraQueryService::ThrowCancelled(const QueryContext& query, bool stop) {
    LOG_INFO(kFunction, "Query cancelled by the application, Query ID:", query.query_execution_id);
    if (stop) StopQueryExecution(query.query_execution_id);
    // The settings decide the SQLSTATE: HY008, or S1008 for an application that uses ODBC version
    // 2.
    lumara::query::ThrowOperationCanceled(settings_);
}

void LumaraQueryService::ThrowTimeout(const QueryContext& query, bool stop) {
    LOG_ERROR(kFunction, "Query timeout exceeded for Query ID:", query.query_execution_id);
    // Comes before the throw, which ends this function. As the stop cannot throw, the time-out
    // error goes out whether or not the stop worked.
    if (stop) StopQueryExecution(query.query_execution_id);
    lumara::query::ThrowTimeoutExpired(settings_);
}

void LumaraQueryService::StopQueryExecution(const std::string& query_execution_id) noexcept {
    try {
        model::StopQueryExecutionRequest request;
        request.SetQueryExecutionId(query_execution_id);
        // No cancel flag is passed: on the cancel path it is already raised and would end this
        // very request at once. The time limit alone bounds the wait.
        lumara::query::StopOnCancelOrDeadline(request, nullptr,
                                              lumara::query::DeadlineAfter(Clock::now(), kStopRequestLimitMs));
        const auto outcome = client_.StopQueryExecution(request);
        if (!outcome.IsSuccess()) {
            // The function is noexcept, so an exception escaping from the logging would end the
            // process; hence the logging form that does not throw.
            LOG_NOTHROW(Logger::WARN, kFunction, "StopQueryExecution failed, Query ID:", query_execution_id,
                        "ExceptionMessage:", outcome.GetError().GetMessage());
        }
    } catch (const std::exception& error) {
        LOG_NOTHROW(Logger::WARN, kFunction, "StopQueryExecution failed, Query ID:", query_execution_id,
                    "ExceptionMessage:", error.what());
    } catch (...) {
        LOG_NOTHROW(Logger::WARN, kFunction, "StopQueryExecution failed, Query ID:", query_execution_id,
                    "ExceptionMessage:", "Unknown exception");
    }
}
