#include "src/lib/odbc_handles/statement.h"

#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/attribute_value.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/string_converter.h"
#include "src/lib/engine/engine_profile.h"
#include "src/lib/engine/result_transport.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/odbc_handles/handle_call_gate.h"
#include "src/lib/odbc_handles/handle_registry.h"
#include "src/lib/odbc_handles/process_barrier.h"
#include "src/lib/odbc_handles/result_transport_registry.h"
#include "src/lib/query/engine_capabilities.h"
#include "src/lib/query/execution_parameters.h"
#include "src/lib/query/query_service.h"
#include "src/lib/query/request_stop.h"
#include "src/lib/query/statement_kind.h"
#include "src/lib/query/syntax/escape_translation.h"
#include "src/lib/query/syntax/sql_dialect.h"
#include "src/lib/service_clients/strova_object_read_error.h"
#include "src/lib/transports/result_set_fetcher_base.h"

#include <sqlext.h>

#include <chrono>
#include <stdexcept>

namespace {

// Every statement starts with this cursor name until the application sets one.
const char* const kInitialCursorName = "LCURSOR";

// Characters of converted wide text the statement keeps allocated from one row to the next.
constexpr std::size_t kKeptWideTextCapacity = 4096;

// Operations whose services the driver cannot reach yet end here.
[[noreturn]] void ThrowNotAvailable() {
    ThrowSqlException("Optional feature not implemented", "HYC00");
}

}  // namespace

Statement::StatementMutex::StatementMutex(Statement& owner)
    : owner_(owner), plain_release_(lumara::process_barrier::Available()) {}

void Statement::StatementMutex::PublishRequest() const noexcept {
    if (plain_release_) lumara::process_barrier::Run();
}

void Statement::StatementMutex::LockContended() noexcept {
    requests_.fetch_add(kWaiter, std::memory_order_seq_cst);
    PublishRequest();
    while (true) {
        uint32_t idle = 0;
        if (held_.compare_exchange_strong(idle, 1, std::memory_order_seq_cst, std::memory_order_relaxed)) {
            requests_.fetch_sub(kWaiter, std::memory_order_seq_cst);
            return;
        }
        // Every release that finds a waiter registered wakes one.
        held_.wait(1, std::memory_order_relaxed);
    }
}

void Statement::StatementMutex::UnlockAnswering() noexcept {
    uint32_t requests = requests_.load(std::memory_order_seq_cst);
    while (true) {
        if ((requests & kClosePending) != 0) {
            requests_.fetch_and(~kClosePending, std::memory_order_seq_cst);
            try {
                owner_.ResetFetcherLocked();
            } catch (const std::exception& error) {
                LOG_NOTHROW(Logger::WARN, "Statement::StatementMutex::unlock",
                            "Failed to finalize the cancelled statement result", error.what());
            } catch (...) {
                LOG_NOTHROW(Logger::WARN, "Statement::StatementMutex::unlock",
                            "Failed to finalize the cancelled statement result");
            }
            requests = requests_.load(std::memory_order_seq_cst);
            continue;
        }
        // A cancel that raises the flag after this store also marks the requests, so the exchange below fails
        // and the flag is cleared again: no cancel reaches a later operation.
        owner_.cancel_flag_.store(false, std::memory_order_release);
        if (requests_.compare_exchange_weak(requests, requests & ~kCancelRaised, std::memory_order_seq_cst,
                                            std::memory_order_seq_cst)) {
            break;
        }
    }
    // An exchange, not a plain store: the load below must see every request that came before the release.
    held_.exchange(0, std::memory_order_seq_cst);
    const uint32_t late = requests_.load(std::memory_order_seq_cst);
    if (late != 0) AnswerAfterRelease(late);
}

void Statement::StatementMutex::AnswerAfterRelease(uint32_t requests) noexcept {
    // A plain release store may still wait in this processor's store buffer while the wake-up below reads
    // whether anyone sleeps: a sleeper that registered after that read would then find the lock still held
    // and never be woken. A read-modify-write publishes the release first.
    held_.fetch_or(0, std::memory_order_seq_cst);
    if ((requests & (kCancelRaised | kClosePending)) != 0) {
        // Answered as the release would have; an operation that took the lock meanwhile sees the request
        // when it starts its release, and answers it then.
        uint32_t idle = 0;
        if (held_.compare_exchange_strong(idle, 1, std::memory_order_seq_cst, std::memory_order_relaxed)) {
            UnlockAnswering();
            return;
        }
    }
    if (requests >= kWaiter) held_.notify_one();
}

bool Statement::StatementMutex::RaiseCancel(bool close_cursor) noexcept {
    requests_.fetch_or(kCancelRaised | (close_cursor ? kClosePending : uint32_t{0}), std::memory_order_seq_cst);
    PublishRequest();
    // With the lock held, the release answers the cancel. Idle (no operation ran, or the one the cancel met
    // ended meanwhile), the cancel is answered here as a release answers it; an operation that takes the
    // lock first answers it in its own release, so a cancel never waits for an operation.
    uint32_t idle = 0;
    if (held_.load(std::memory_order_seq_cst) == 0 &&
        held_.compare_exchange_strong(idle, 1, std::memory_order_seq_cst, std::memory_order_relaxed)) {
        UnlockAnswering();
        return false;
    }
    return true;
}

Statement::Statement(Connection& connection, ICatalogService* catalog_service, IQueryService* query_service,
                     IResultService* result_service)
    : context_(&connection),
      catalog_service_(catalog_service),
      query_service_(query_service),
      result_service_(result_service),
      settings_(&connection.GetSettings()),
      connection_(connection),
      lock_(*this),
      cursor_name_(kInitialCursorName),
      odbc_version_(0) {
    LOG_INFO("Statement::Statement", "Creating new ODBC Statement handle");
    const uint64_t query_timeout = settings_->GetQueryTimeout();
    AllocateImplicitDescriptors();
    ApplyStatementAttributeDefaults();
    attributes_.Set(SQL_ATTR_QUERY_TIMEOUT, SQLULEN{query_timeout});
    query_context_.cancel_flag = &cancel_flag_;
    query_context_.cancel_wakeups = &cancel_wakeups_;
    odbc_version_ = settings_->GetOdbcVersion();
    HandleRegistry::Instance().RegisterHandle(*this);
}

Statement::~Statement() {
    try {
        LOG_DEBUG("Statement::~Statement", "Destroying ODBC Statement with handle ID: ", GetHandle(),
                  " - performing cleanup");
        std::lock_guard<StatementMutex> lock(lock_);
        fetcher_.reset();
        if (implicit_ird_) implicit_ird_->SetPopulateCallback({});
        // An explicit descriptor that outlives the statement no longer names it.
        InstallExplicitDescriptor(explicit_ard_, nullptr);
        InstallExplicitDescriptor(explicit_apd_, nullptr);
        // Implicit descriptors die with their statement; the registry forgets each as it goes.
        for (auto* implicit : {&implicit_ard_, &implicit_apd_, &implicit_ird_, &implicit_ipd_}) {
            if (!*implicit) continue;
            LOG_NOTHROW(Logger::INFO, "Descriptor::DeallocateSelf",
                        "Descriptor handle deallocation completed successfully");
            connection_.CountImplicitDescriptorOut();
            implicit->reset();
        }
        HandleRegistry::Instance().UnregisterHandle(*this);
        LOG_INFO("Statement::~Statement", " Statement handle successfully unregistered and destroyed");
    } catch (const std::exception& error) {
        LOG_NOTHROW(Logger::ERROR, "Statement::~Statement",
                    "Exception occurred during statement destruction: ", error.what(), " - Handle ID: ", GetHandle());
    } catch (...) {
        LOG_NOTHROW(Logger::ERROR, "Statement::~Statement",
                    "Unknown exception occurred during statement destruction - Handle ID: ", GetHandle());
    }
}

void Statement::DeallocateSelf() {
    ClosingHandles closing;
    CloseImplicitDescriptors(closing);
    closing.Keep();
    context_->deallocateStatement(GetHandle());
    LOG_NOTHROW(Logger::INFO, "Statement::DeallocateSelf", "Statement handle deallocation completed successfully");
}

void Statement::CloseImplicitDescriptors(ClosingHandles& closing) const {
    for (const auto* implicit : {&implicit_ard_, &implicit_apd_, &implicit_ird_, &implicit_ipd_}) {
        if (*implicit) closing.CloseTakenHandle(**implicit);
    }
}

void Statement::AllocateImplicitDescriptors() {
    LOG_DEBUG("Statement::AllocateImplicitDescriptors", "Allocating Implicit Descriptors");
    const auto allocate = [this](std::shared_ptr<Descriptor>& implicit, Descriptor::Kind kind) {
        implicit = std::make_shared<Descriptor>(connection_, kind);
        connection_.CountImplicitDescriptorIn();
    };
    allocate(implicit_ard_, Descriptor::Kind::kApplicationRow);
    allocate(implicit_apd_, Descriptor::Kind::kApplicationParameter);
    allocate(implicit_ird_, Descriptor::Kind::kImplementationRow);
    implicit_ird_->SetPopulateCallback([this] {
        std::lock_guard<StatementMutex> lock(lock_);
        DescribePreparedResultIfNeeded();
    });
    allocate(implicit_ipd_, Descriptor::Kind::kImplementationParameter);
}

Descriptor& Statement::GetDescriptor(Descriptor::Kind kind) {
    switch (kind) {
        case Descriptor::Kind::kApplicationRow:
            if (const auto installed = explicit_ard_.lock()) return *installed;
            return *implicit_ard_;
        case Descriptor::Kind::kApplicationParameter:
            if (const auto installed = explicit_apd_.lock()) return *installed;
            return *implicit_apd_;
        case Descriptor::Kind::kImplementationRow: return *implicit_ird_;
        case Descriptor::Kind::kImplementationParameter: return *implicit_ipd_;
        case Descriptor::Kind::kExplicit: break;
    }
    throw std::runtime_error("Unknown descriptor type.");
}

const EngineProfile& Statement::GetEngine() const {
    return settings_->GetResolvedEngine();
}

void Statement::ResetGetDataState() {
    ++fetch_generation_;
    wide_text_cache_.Clear();
    // A long text's buffer is given back; a short one is kept for the next row's reads.
    if (wide_text_cache_.text.capacity() > kKeptWideTextCapacity) std::u16string().swap(wide_text_cache_.text);
    get_data_column_ = -1;
    get_data_offset_ = 0;
    get_data_done_ = false;
}

SQLRETURN Statement::CancelProcessing() {
    LOG_INFO("Statement::CancelProcessing", "Processing statement cancellation request");
    const int64_t version = odbc_version_;
    std::lock_guard<std::mutex> serial(lock_.cancel_mutex_);
    // An ODBC 3 cancel of an idle statement changes nothing; an ODBC 2 one closes its cursor.
    if (version != 2 && !lock_.Busy()) return SQL_SUCCESS;
    // An ODBC 3 cancel, the first or a repeated one, only asks the running call to stop: a call that stops fails
    // with HY008, and one past the point where it could stop keeps its result, which a later fetch reads.
    cancel_flag_.store(true, std::memory_order_release);
    // A wait on the service's bytes sees no flag until it is woken.
    if (lock_.RaiseCancel(version == 2)) cancel_wakeups_.WakeAll();
    return SQL_SUCCESS;
}

void Statement::ResetFetcher() {
    LOG_INFO("Statement::ResetFetcher", "Resetting statement fetcher and associated resources");
    std::lock_guard<StatementMutex> lock(lock_);
    ResetFetcherLocked();
}

void Statement::ResetFetcherLocked() {
    // Destroyed on leaving, whatever fails on the way.
    const std::unique_ptr<ResultSetFetcherBase> detached = std::move(fetcher_);
    ResetGetDataState();
    result_metadata_ready_ = false;
    if (implicit_ird_) {
        implicit_ird_->SetRecordCount(0);
        implicit_ird_->SetStatementPrepared(false);
    }
    if (detached) detached->FinishFetching();
    query_context_.next_token.clear();
    row_number_ = 0;
    last_rowset_size_ = 1;
    rowset_position_ = 0;
}

SQLRETURN Statement::MoveToNextResult() {
    LOG_TRACE("Statement::MoveToNextResult", "Moving to next result");
    LOG_INFO("Statement::ResetFetcher", "Resetting statement fetcher and associated resources");
    std::lock_guard<StatementMutex> lock(lock_);
    ResetFetcherLocked();
    return SQL_NO_DATA;
}

SQLRETURN Statement::GetRowCount(SQLLEN* row_count) {
    LOG_TRACE("Statement::GetRowCount", "GetRowCount");
    std::lock_guard<StatementMutex> lock(lock_);
    if (!query_context_.prepared) return SQL_ERROR;
    const SQLLEN count =
        fetcher_ == nullptr || fetcher_->HasOpenCursor() ? SQLLEN{-1} : SQLLEN{fetcher_->GetAffectedRowCount()};
    if (row_count != nullptr) *row_count = count;
    return SQL_SUCCESS;
}

SQLRETURN Statement::PrepareQuery(const std::string& text, bool executed_directly) {
    std::lock_guard<StatementMutex> lock(lock_);
    PrepareQueryLocked(text, executed_directly);
    return SQL_SUCCESS;
}

void Statement::PrepareQueryLocked(const std::string& text, bool executed_directly) {
    ResetGetDataState();
    SetContextQueryAndType(text);
    fetcher_.reset();
    implicit_ird_->SetRecordCount(0);
    result_metadata_ready_ = executed_directly;
    query_context_.prepared = true;
}

void Statement::SetContextQueryAndType(const std::string& text) {
    // The service reads the text as UTF-8: other bytes would run as other characters.
    RequireUtf8Text(text, "The statement text");
    const bool translate = GetInternalAttribute<SQLULEN>(attributes_, SQL_ATTR_NOSCAN) == SQL_NOSCAN_OFF;
    const auto& dialect = GetSqlDialect(GetEngine());
    lumara::query::syntax::EscapeTranslation translation = dialect.TranslateEscapeSequences(text, translate);
    // A statement has one result, and the service runs one statement per execution: a batch would answer
    // the rows of one statement or the row count of another, by transport.
    if (HoldsMoreThanOneStatement(translation.text, dialect)) {
        ThrowSqlException(
            "The text holds more than one statement: the driver runs one statement at a time (it supports no "
            "batches); run each statement on its own.",
            "42000");
    }
    std::string kind = ScanStatementKind(translation.text, dialect);
    // Refuses a marker count no descriptor can hold before anything changes.
    implicit_ipd_->ForceRecordCount(static_cast<SQLLEN>(translation.parameter_count));

    query_context_.query = std::move(translation.text);
    query_context_.parameters = translation.parameter_count;
    query_context_.parameter_marker_map = std::move(translation.parameter_order);
    query_context_.execution_parameters.clear();
    query_context_.statement_kind = std::move(kind);
    parameters_.Reset(query_context_.parameters);

    LOG_TRACE("Statement::SetContextQueryAndType", "Query: ", text, ", escaped: ", query_context_.query,
              ", params: ", query_context_.parameters, ", query_type: ", query_context_.statement_kind);
}

std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> Statement::GetCredentialsProvider() const {
    return context_->GetCredentialsProvider();
}

SQLRETURN Statement::ExecuteQuery(std::string text) {
    std::lock_guard<StatementMutex> lock(lock_);
    if (fetcher_ != nullptr && fetcher_->HasOpenCursor()) ThrowSqlException("Invalid cursor state", "24000");
    // A statement that cannot reach the service keeps its previous text.
    QueryServiceOrThrow();
    PrepareQueryLocked(text, true);
    // The record holds the translated text: the application's is not kept through the execution.
    std::string().swap(text);
    return SubmitQueryForExecution();
}

SQLRETURN Statement::ExecutePrepared() {
    std::lock_guard<StatementMutex> lock(lock_);
    return SubmitQueryForExecution();
}

IQueryService& Statement::QueryServiceOrThrow() const {
    if (query_service_ == nullptr) ThrowNotAvailable();
    return *query_service_;
}

SQLRETURN Statement::SubmitQueryForExecution() {
    LOG_NOTHROW(Logger::INFO, "Statement::SubmitQueryForExecution",
                "Submitting query for execution - Query:", query_context_.query);
    if (query_context_.parameters > 0) {
        Descriptor& apd = GetDescriptor(Descriptor::Kind::kApplicationParameter);
        if (GetInternalAttribute<SQLULEN>(apd.HeaderFields(), SQL_DESC_ARRAY_SIZE) > 1) {
            ThrowSqlException("Parameter arrays (SQL_ATTR_PARAMSET_SIZE greater than 1) are not supported", "HYC00");
        }
    }
    // Statuses are written once the set has been run or refused, not while an exchange still wants data.
    SQLRETURN result = SQL_ERROR;
    try {
        if (PrepareParametersForExecution() == SQL_NEED_DATA) return SQL_NEED_DATA;
        result = RunQueryExecution();
    } catch (...) {
        ReportParameterSetStatus(SQL_PARAM_ERROR);
        throw;
    }
    ReportParameterSetStatus(result == SQL_SUCCESS_WITH_INFO ? SQL_PARAM_SUCCESS_WITH_INFO : SQL_PARAM_SUCCESS);
    return result;
}

SQLRETURN Statement::RunQueryExecution() {
    // The execution and the first piece of its results share the statement's query time-out.
    const lumara::query::CallClock call(query_context_);
    query_context_.next_token.clear();
    query_context_.query_timeout = GetInternalAttribute<SQLULEN>(attributes_, SQL_ATTR_QUERY_TIMEOUT);
    const std::vector<ParameterWarning> warnings = BuildExecutionParameters(query_context_);
    QueryServiceOrThrow().ExecuteQuery(query_context_);
    ResetGetDataState();
    fetcher_ = CreateResultSetFetcher(query_context_);

    if (odbc_version_ == 2 && cancel_flag_.load(std::memory_order_acquire) && fetcher_->HasOpenCursor()) {
        ThrowSqlException("Operation canceled", "S1008");
    }
    for (const ParameterWarning& warning : warnings) AddRecord(warning.sql_state, warning.message, 0);
    SQLRETURN result = warnings.empty() ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
    if (query_context_.statement_type != ServiceStatementType::kDdl && !fetcher_->HasOpenCursor() &&
        fetcher_->GetAffectedRowCount() == 0) {
        result = SQL_NO_DATA;
    }
    LOG_NOTHROW(Logger::INFO, "Statement::SubmitQueryForExecution",
                lumara::log_part::Concat("Number of rows affected: ", fetcher_->GetAffectedRowCount()));
    return result;
}

std::unique_ptr<ResultSetFetcherBase> Statement::CreateResultSetFetcher(QueryContext& query) {
    const std::string option = settings_->GetAsString("ResultFetcher");
    LOG_INFO("Statement::CreateResultSetFetcher", "Creating result set fetcher - Type: '", option, "'");
    const ResultStorage storage =
        query.output_location.empty() ? ResultStorage::kManaged : ResultStorage::kCustomerBucket;
    const TransportResolutionRow& row =
        ResolveResultTransport(GetEngine().transports, option, storage, IsResultTransportRegistered);
    const ResultTransportRegistry& registry = ResultTransportRegistry::Instance();
    if (result_service_ == nullptr) ThrowNotAvailable();

    if (row.has_fallback && query.encryption_option == kCseKemraEncryption) {
        LOG_INFO("Statement::CreateResultSetFetcher", "Taking the fallback transport ",
                 TransportName(row.fallback_transport), " because the CSE KEMRA encryption option was used.");
        return registry.Open(row.fallback_transport, query, *this, *result_service_);
    }
    try {
        return registry.Open(row.transport, query, *this, *result_service_);
    } catch (const StrovaObjectReadError& error) {
        const int32_t type = error.GetErrorType();
        const bool missing_object =
            type == StrovaObjectReadError::kAccessDenied || type == StrovaObjectReadError::kResourceNotFound ||
            type == StrovaObjectReadError::kNoSuchBucket || type == StrovaObjectReadError::kNoSuchKey;
        if (row.has_fallback &&
            (type == StrovaObjectReadError::kAccessDenied || (row.fallback_on_missing_object && missing_object))) {
            LOG_INFO("Statement::CreateResultSetFetcher", "Taking the fallback transport ",
                     TransportName(row.fallback_transport),
                     " because the Strova result-object failure permits fallback: ", error.what());
            return registry.Open(row.fallback_transport, query, *this, *result_service_);
        }
        ThrowSqlException(std::string(error.what()) + " [Query ID: " + query.query_execution_id + "]",
                          error.GetSqlState());
    }
}

void Statement::QueryResultSetMetadata() {
    QueryContext description = query_context_;
    const lumara::query::CallClock call(description);
    if (!IsQueryReturnResultSet(description.statement_kind)) {
        implicit_ird_->SetStatementPrepared(true);
        return;
    }
    const auto& engine = GetEngine();
    const auto& dialect = GetSqlDialect(engine);
    // Describing runs a query the application did not ask to run: it must stay one query that reads no row
    // and changes nothing.
    if (!IsSingleStatementText(description.query, dialect)) {
        ThrowSqlException(
            "The result of a text holding more than one statement cannot be described before it is "
            "executed.",
            "HY000");
    }
    description.execution_parameters = BuildNullParameterList(
        description.parameter_marker_map.empty() ? description.parameters : description.parameter_marker_map.size());
    if (IsSelectTypeQuery(description.statement_kind)) {
        description.query =
            DescribeQueryPrefix(engine) + WrapQueryWithLimitClause(StatementBody(description.query, dialect));
    } else {
        description.query = DescribeSafeReportText(description.query, dialect);
    }
    description.metadata_only = true;
    description.next_token.clear();
    description.query_timeout = GetInternalAttribute<SQLULEN>(attributes_, SQL_ATTR_QUERY_TIMEOUT);

    const auto started = std::chrono::steady_clock::now();
    QueryServiceOrThrow().ExecuteQuery(description);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    LOG_TRACE("Statement::QueryResultSetMetadata", "Result-metadata preflight latency: ", elapsed.count(),
              "ms (engine=", engine.name, ")");
    CreateResultSetFetcher(description);
}

void Statement::DescribePreparedResultIfNeeded() {
    if (result_metadata_ready_ || !query_context_.prepared || fetcher_ != nullptr) return;
    QueryResultSetMetadata();
    result_metadata_ready_ = true;
}
