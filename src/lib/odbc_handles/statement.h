#pragma once

#include "src/lib/conversion/conversion_target.h"
#include "src/lib/core/cancel_wakeups.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/odbc_handles/internal_attributes.h"
#include "src/lib/odbc_handles/odbc_handle.h"
#include "src/lib/odbc_handles/parameter_set.h"
#include "src/lib/query/query_context.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ClosingHandles;
class Connection;
class ConnectionSettings;
class ICatalogService;
class IQueryService;
class IResultService;
class IStatementContext;
class CatalogPageSources;
class IMetadataResultSet;
class ResultSetFetcherBase;
struct EngineProfile;
struct BoundColumnTarget;
struct MetadataColumnDefinition;
struct MetadataServiceBundle;

namespace Zuro::Auth {
class ZUROCredentialsProvider;
}

// An ODBC statement: its query record, current result, attributes, descriptors and parameters.
//
// Every operation holds the statement lock for its whole run. SQLCancel is the only call that does not wait
// for it: it raises the cancel flag, which the query service watches while it waits for an execution on the
// operation's thread. Every release of the lock clears the flag, so a cancel is consumed by the operation
// that runs when it arrives and never reaches a later one.
class Statement : public OdbcHandle {
public:
    // The statement lock. BasicLockable, for std::lock_guard and std::unique_lock. One atomic word says
    // whether an operation runs; a second one holds what other threads ask of the running operation's
    // release: how many threads wait to run one, and what a cancel asked. An operation that meets no other
    // thread and no cancel takes the lock with one compare-and-swap and releases it with a plain store.
    //
    // A plain store followed by a load of the requests may be reordered by the processor, so that a request
    // sent during the release goes unseen while its sender sees the lock still held. The senders close that
    // gap: after registering a request they run a barrier on every thread of the process, which leaves
    // either the release visible to them or their request visible to the releasing thread's load. Where the
    // system has no such barrier, the release is an atomic exchange instead.
    class StatementMutex {
    public:
        explicit StatementMutex(Statement& owner);
        StatementMutex(const StatementMutex&) = delete;
        StatementMutex& operator=(const StatementMutex&) = delete;

        void lock() noexcept {
            uint32_t idle = 0;
            if (!held_.compare_exchange_strong(idle, 1, std::memory_order_seq_cst, std::memory_order_relaxed)) {
                LockContended();
            }
        }
        // Finishes a pending ODBC 2 cancel (closes the cursor), clears the cancel flag and wakes a waiter.
        void unlock() noexcept {
            if (requests_.load(std::memory_order_seq_cst) != 0) {
                UnlockAnswering();
                return;
            }
            if (plain_release_) {
                held_.store(0, std::memory_order_release);
            } else {
                held_.exchange(0, std::memory_order_seq_cst);
            }
            const uint32_t late = requests_.load(std::memory_order_seq_cst);
            if (late != 0) AnswerAfterRelease(late);
        }

    private:
        friend class Statement;

        // A cancel raised the flag for the running (or the next waiting) operation: its release clears it.
        static constexpr uint32_t kCancelRaised = 1;
        // An ODBC 2 cancel asks the release to close the cursor as well.
        static constexpr uint32_t kClosePending = 2;
        // One thread waiting for the running operation; the count takes the bits above the flags.
        static constexpr uint32_t kWaiter = 4;

        // An operation runs or a thread waits for one.
        bool Busy() const noexcept {
            return held_.load(std::memory_order_seq_cst) != 0 || requests_.load(std::memory_order_seq_cst) >= kWaiter;
        }
        void LockContended() noexcept;
        // A release, holding the lock, with a cancel to answer or waiters to wake.
        void UnlockAnswering() noexcept;
        // Requests that arrived while the lock was being released.
        void AnswerAfterRelease(uint32_t requests) noexcept;
        // Marks a cancel for the running operation's release: true. With no operation running, answers it
        // here: false.
        bool RaiseCancel(bool close_cursor) noexcept;
        // Makes a request just registered visible to a release under way (see the class comment).
        void PublishRequest() const noexcept;

        Statement& owner_;
        std::atomic<uint32_t> held_{0};
        std::atomic<uint32_t> requests_{0};
        // The senders of requests run the process-wide barrier, so the release may be a plain store.
        const bool plain_release_;
        // Cancels one at a time; operations never take it.
        std::mutex cancel_mutex_;
    };

    // Services are null until the connection has built them; operations that need one then refuse.
    Statement(Connection& connection, ICatalogService* catalog_service, IQueryService* query_service,
              IResultService* result_service);
    ~Statement() override;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Takes the implicit descriptors with it.
    void DeallocateSelf() override;
    // For a free that takes this statement: closes the gates of its implicit descriptors (HY010 when a call is
    // inside one).
    void CloseImplicitDescriptors(ClosingHandles& closing) const;

    StatementMutex& GetLock() noexcept { return lock_; }
    Connection& GetConnection() const noexcept { return connection_; }
    // Read under the statement lock.
    const QueryContext& GetQueryContext() const noexcept { return query_context_; }
    InternalAttributes& Attributes() noexcept { return attributes_; }
    // SQL_ATTR_ROW_NUMBER as the fetches keep it, whether or not a row is current. Read under the statement
    // lock.
    uint64_t RowNumber() const noexcept { return row_number_; }
    // The ARD or APD in force (the explicit one while it lives, else the implicit one), or the IRD or IPD.
    // HY000 "Unknown descriptor type." for an explicit kind.
    Descriptor& GetDescriptor(Descriptor::Kind kind);
    // The current result, null when there is none. Read under the statement lock.
    ResultSetFetcherBase* GetFetcher() const noexcept { return fetcher_.get(); }
    // The application's ODBC version (2 or 3) as it was when the statement was made.
    int64_t GetOdbcVersion() const noexcept { return odbc_version_; }
    // The connection's resolved engine; HY000 "Engine version not resolved." before it is known.
    const EngineProfile& GetEngine() const;
    // The connection's settings and credentials, for result transports that open clients of their own.
    ConnectionSettings& GetSettings() const noexcept { return *settings_; }
    std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> GetCredentialsProvider() const;
    // The catalog functions' clients and services; set by the connection right after construction.
    void SetMetadataBundle(MetadataServiceBundle* bundle) noexcept { metadata_bundle_ = bundle; }

    // SQLPrepare (`executed_directly` false) and the text intake of SQLExecDirect.
    SQLRETURN PrepareQuery(const std::string& text, bool executed_directly);
    // SQLExecDirect. The text is let go once it is translated, before the execution starts.
    SQLRETURN ExecuteQuery(std::string text);
    // SQLExecute.
    SQLRETURN ExecutePrepared();
    SQLRETURN GetRowCount(SQLLEN* row_count);

    // SQLCancel: never waits for a running operation.
    SQLRETURN CancelProcessing();
    // SQLCloseCursor and SQLFreeStmt with SQL_CLOSE; closing a statement without a cursor succeeds.
    void ResetFetcher();
    // SQLMoreResults: a statement never has a second result.
    SQLRETURN MoveToNextResult();

    void SetCursorName(const std::string& name);
    std::string GetCursorName();

    SQLRETURN DescribeParameter(SQLUSMALLINT parameter_number);
    SQLRETURN GetColumnAttribute(ColumnAttributeRequest& request);
    SQLRETURN GetAttributes(AttributeRequest& request);
    SQLRETURN SetAttributes(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER string_length);

    SQLRETURN UnbindParameters(SQLUSMALLINT option);

    SQLRETURN RetrieveTables(const std::string& catalog, const std::string& schema, const std::string& table,
                             const std::string& table_type);
    SQLRETURN RetrieveColumns(const std::string& catalog, const std::string& schema, const std::string& table,
                              const std::string& column);
    SQLRETURN RetrieveStatistics(const std::string& catalog, const std::string& schema, const std::string& table,
                                 SQLUSMALLINT unique, SQLUSMALLINT reserved);
    SQLRETURN RetrieveSpecialColumns(SQLUSMALLINT identifier_type, const std::string& catalog,
                                     const std::string& schema, const std::string& table, SQLUSMALLINT scope,
                                     SQLUSMALLINT nullable);
    SQLRETURN RetrievePrimaryKeys(const std::string& catalog, const std::string& schema, const std::string& table);
    SQLRETURN RetrieveForeignKeys(const std::string& pk_catalog, const std::string& pk_schema,
                                  const std::string& pk_table, const std::string& fk_catalog,
                                  const std::string& fk_schema, const std::string& fk_table);
    SQLRETURN RetrieveProcedures(const std::string& catalog, const std::string& schema, const std::string& procedure);
    SQLRETURN RetrieveProcedureColumns(const std::string& catalog, const std::string& schema,
                                       const std::string& procedure, const std::string& column);
    SQLRETURN RetrieveColumnPrivileges(const std::string& catalog, const std::string& schema, const std::string& table,
                                       const std::string& column);
    SQLRETURN RetrieveTablePrivileges(const std::string& catalog, const std::string& schema, const std::string& table);
    SQLRETURN RetrieveTypeInfo(SQLSMALLINT data_type);

    SQLRETURN BindColumn(SQLUSMALLINT column_number, SQLSMALLINT c_type, SQLPOINTER target, SQLLEN buffer_length,
                         SQLLEN* indicator);
    SQLRETURN BindParameter(SQLUSMALLINT parameter_number, SQLSMALLINT input_output_type, SQLSMALLINT value_type,
                            SQLSMALLINT parameter_type, SQLULEN column_size, SQLSMALLINT decimal_digits,
                            SQLPOINTER value, SQLLEN buffer_length, SQLLEN* indicator);
    SQLRETURN DescribeColumn(SQLUSMALLINT column_number, SQLCHAR* name, SQLSMALLINT buffer_length,
                             SQLSMALLINT* name_length, SQLSMALLINT* data_type, SQLULEN* column_size,
                             SQLSMALLINT* decimal_digits, SQLSMALLINT* nullable);
    SQLRETURN DescribeColumn(SQLUSMALLINT column_number, char16_t* name, SQLSMALLINT buffer_length,
                             SQLSMALLINT* name_length, SQLSMALLINT* data_type, SQLULEN* column_size,
                             SQLSMALLINT* decimal_digits, SQLSMALLINT* nullable);
    SQLRETURN Fetch(SQLSMALLINT orientation, SQLLEN offset);
    SQLRETURN ExtendedFetch(SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* row_count, SQLUSMALLINT* row_status);
    // SQLSetPos: SQL_POSITION with SQL_LOCK_NO_CHANGE makes row `row_number` (1-based) of the rowset the current
    // row; the result is read-only, so every other operation and lock is refused with HYC00.
    SQLRETURN SetPosition(SQLSETPOSIROW row_number, SQLUSMALLINT operation, SQLUSMALLINT lock_type);
    SQLRETURN GetColumnData(SQLUSMALLINT column_number, SQLSMALLINT c_type, SQLPOINTER target, SQLLEN buffer_length,
                            SQLLEN* indicator);
    SQLRETURN GetParamsCount(SQLSMALLINT* count);
    SQLRETURN GetColumnsCount(SQLSMALLINT* count);
    SQLRETURN GetExecutionParamData(SQLPOINTER* value);
    SQLRETURN PutExecutionParamData(SQLPOINTER data, SQLLEN length);

private:
    // The cursor-close work, for callers holding the statement lock.
    void ResetFetcherLocked();
    // Ends a piecewise SQLGetData: the next read of any cell starts from its beginning.
    void ResetGetDataState();
    void ApplyStatementAttributeDefaults();
    void AllocateImplicitDescriptors();

    // Execution, for callers holding the statement lock.
    void PrepareQueryLocked(const std::string& text, bool executed_directly);
    void SetContextQueryAndType(const std::string& text);
    // SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_NEED_DATA or SQL_NO_DATA.
    SQLRETURN SubmitQueryForExecution();
    // The execution of a statement whose parameters all have their values.
    SQLRETURN RunQueryExecution();
    std::unique_ptr<ResultSetFetcherBase> CreateResultSetFetcher(QueryContext& query);
    // Describes the result of a prepared, not yet executed statement into the IRD.
    void QueryResultSetMetadata();
    // Runs QueryResultSetMetadata when the IRD of a prepared statement is read before it has been described.
    // Operations that read the IRD call it under the statement lock; the IRD's populate callback takes the
    // lock itself, so it must never run inside a statement operation.
    void DescribePreparedResultIfNeeded();
    IQueryService& QueryServiceOrThrow() const;

    // Parameters and data at execution (statement_parameters.cpp): the hooks the execution calls.
    // SQL_NEED_DATA when a data-at-execution parameter still lacks its value (the exchange then starts),
    // else SQL_SUCCESS. The last SQLParamData of an exchange resumes through SubmitQueryForExecution.
    SQLRETURN PrepareParametersForExecution();
    // Writes one literal per marker into the record's execution parameters; answers the conversion warnings.
    // Uses up the values sent at execution: the next execution asks for them again.
    std::vector<ParameterWarning> BuildExecutionParameters(QueryContext& query);
    // The first data-at-execution parameter still without its value, after checking every parameter's
    // descriptor records.
    DataAtExecutionRequest FindNextApplicationIndex();
    // Writes the outcome of the execution's one parameter set through SQL_ATTR_PARAMS_PROCESSED_PTR (1) and
    // SQL_ATTR_PARAM_STATUS_PTR (`status`), where the application gave them.
    void ReportParameterSetStatus(SQLUSMALLINT status);

    IStatementContext* context_;
    ICatalogService* catalog_service_;
    IQueryService* query_service_;
    IResultService* result_service_;
    ConnectionSettings* settings_;
    MetadataServiceBundle* metadata_bundle_ = nullptr;
    // Kept for the descriptors a statement makes for itself, which belong to the connection.
    Connection& connection_;
    StatementMutex lock_;
    QueryContext query_context_;
    // The IRD describes the current text's result, so describing it needs no query.
    bool result_metadata_ready_ = false;
    std::unique_ptr<ResultSetFetcherBase> fetcher_;
    InternalAttributes attributes_;
    std::shared_ptr<Descriptor> implicit_ard_;
    std::shared_ptr<Descriptor> implicit_apd_;
    std::shared_ptr<Descriptor> implicit_ird_;
    std::shared_ptr<Descriptor> implicit_ipd_;
    std::weak_ptr<Descriptor> explicit_ard_;
    std::weak_ptr<Descriptor> explicit_apd_;
    std::string cursor_name_;
    // SQL_ATTR_ROW_NUMBER and SQL_ATTR_MAX_ROWS, read and written by every fetch: kept as plain members
    // rather than in the attribute store, whose reads take its lock and a hash look-up.
    uint64_t row_number_ = 0;
    uint64_t max_rows_ = 0;
    // Rows the last fetch delivered.
    uint64_t last_rowset_size_ = 1;
    // The current row's 0-based place in the rowset: 0 after a fetch, moved by SQLSetPos. SQLGetData reads it;
    // SQL_ATTR_ROW_NUMBER names it.
    uint64_t rowset_position_ = 0;
    // The last fetch delivered rows, so SQL_ATTR_ROW_NUMBER has a row to name.
    bool positioned_ = false;
    // The last fetch filled its whole rowset: the rowset's last row is still the fetcher's current one. After
    // a short rowset the fetcher has looked past its last row, which it kept like the rows before it.
    bool rowset_full_ = false;
    int64_t odbc_version_;

    // Piecewise SQLGetData.
    int32_t get_data_column_ = -1;
    SQLSMALLINT get_data_c_type_ = 0;
    uint64_t get_data_offset_ = 0;
    bool get_data_done_ = false;
    // Advances at every fetch, execution and cursor close; keys the wide-text cache.
    uint64_t fetch_generation_ = 0;
    WideTextCache wide_text_cache_;

    // One holder and one conversion target per parameter marker, and the parameter SQLPutData is filling.
    // Text intake and SQL_RESET_PARAMS make them anew (ParameterSet::Reset with the marker count); a
    // catalog result, which has no markers, ends any exchange with ParameterSet::Reset(0).
    ParameterSet parameters_;

    std::atomic<bool> cancel_flag_{false};
    CancelWakeups cancel_wakeups_;

    // Statement attributes and cursor names (statement_attributes.cpp).
    // SQL_ATTR_APP_ROW_DESC and SQL_ATTR_APP_PARAM_DESC: installs an explicit descriptor of this connection,
    // or removes it for a null handle or the statement's own implicit descriptor of that role. `named` is the
    // descriptor the handle names, admitted for the call (null when it names none).
    void SetDescriptor(SQLINTEGER attribute, SQLHANDLE handle, Descriptor* named);
    // Puts `descriptor` (or none) in the role and tells the descriptors concerned.
    void InstallExplicitDescriptor(std::weak_ptr<Descriptor>& role, std::shared_ptr<Descriptor> descriptor);
    // Describes a prepared statement before its IRD handle is handed out; a failure is left for the first
    // descriptor read to report.
    void DescribeResultForDescriptorRead();

    // Fetching rows into bound columns and reading single cells (statement_fetch.cpp,
    // statement_column_data.cpp).
public:
    // HY106 for an orientation other than SQL_FETCH_NEXT, HY010 without a result, 24000 for a result
    // without a cursor.
    void CheckFetchConstraintsAndThrow(SQLSMALLINT orientation);
    // Makes an open result the statement's current one, as an execution does: its fetcher has filled the
    // IRD already. Results known without asking the service, and the tests of the fetch path.
    void InstallResultFetcher(std::unique_ptr<ResultSetFetcherBase> fetcher);

private:
    struct RowsetRequest;
    // One ARD record prepared for the rows of a fetch call.
    struct BoundCell {
        ConversionTarget target;
        SQLPOINTER data = nullptr;
        SQLLEN* indicator = nullptr;
        SQLLEN* octet_length = nullptr;
        // The length goes to the octet-length buffer and the indicator buffer only says NULL or not.
        bool split_lengths = false;
        bool unbound = true;
    };
    // The bound columns and the rowset fields of the descriptors' headers as read from the ARD and IRD,
    // kept between fetches until either descriptor, the ARD in use or the result changes.
    struct BindingPlan {
        uint64_t result_serial = 0;
        Descriptor::Stamp ard_stamp;
        Descriptor::Stamp ird_stamp;
        SQLULEN* rows_processed = nullptr;
        SQLUSMALLINT* row_status = nullptr;
        uint64_t array_size = 1;
        uint64_t bind_type = 0;
        // Read at every fetch: the application may change the offset it points to between fetches.
        const SQLLEN* bind_offset = nullptr;
        std::vector<BoundCell> cells;
        SQLSMALLINT ard_count = 0;
        SQLSMALLINT ird_count = 0;
        bool any_split = false;
    };
    void BuildBindingPlan(Descriptor& ard, Descriptor& ird);
    // The plan of the current result and descriptors, rebuilt when stale.
    const BindingPlan& CurrentBindingPlan();
    BindingPlan binding_plan_;
    // The cells of one fetch call, copied from the plan, and the columns handed to a columnar fetcher:
    // kept between calls so that a fetch allocates nothing.
    std::vector<BoundCell> rowset_cells_;
    std::vector<BoundColumnTarget> bulk_targets_;
    // What SQLGetData needs of each column of the current result, read from the IRD once per result (the
    // IRD's column records change only when a result is described).
    struct GetDataColumn {
        SQLSMALLINT sql_type = 0;
        // Character and binary columns are read in pieces whatever C type they are read as.
        bool piecewise = false;
        // The result's conversion options of the column, fixed for the result's life.
        SQLSMALLINT fraction_digits_for_text = 0;
        bool time_fraction = true;
        bool utc = false;
    };
    // Fills `get_data_columns_` for the current result; kept for as long as the result's serial holds.
    void ReadGetDataColumns();
    // SQLGetData without a current row: the refusal a fetch would give (no result, no cursor, a failed
    // fetch), else 24000.
    [[noreturn]] void RefuseReadOffRow();
    std::vector<GetDataColumn> get_data_columns_;
    uint64_t get_data_columns_serial_ = 0;
    // Puts `fetcher` in the place of the current result (finishing that one) and starts the cursor before
    // its first row: row number 0, no rowset delivered, nothing positioned. For callers holding the lock.
    void ReplaceResultNoLock(std::unique_ptr<ResultSetFetcherBase> fetcher);
    SQLRETURN FetchRows(const RowsetRequest& request);
    SQLRETURN FillRowset(const RowsetRequest& request);
    bool TryBulkColumnFetch(std::vector<BoundCell>& cells, const RowsetRequest& request, uint64_t rowset_size,
                            SQLRETURN& answer);
    // Converts one bound cell of the rowset's row `row_index` (0-based); a failure or warning becomes a record
    // that names the cell.
    SQLRETURN ConvertBoundCell(std::size_t column_index, uint64_t row_index, ConversionTarget& target);
    SQLRETURN FinishRowset(uint64_t fetched, uint64_t error_rows, uint64_t warning_rows, uint64_t rowset_size,
                           SQLULEN* rows_fetched);
    template <typename Char>
    SQLRETURN DescribeColumnAs(SQLUSMALLINT column_number, Char* name, SQLSMALLINT buffer_length,
                               SQLSMALLINT* name_length, SQLSMALLINT* data_type, SQLULEN* column_size,
                               SQLSMALLINT* decimal_digits, SQLSMALLINT* nullable);

    // Catalog functions (statement_catalog.cpp), for callers holding the statement lock.
    // Makes a catalog result the current one, whatever the state of the previous result.
    SQLRETURN InstallMetadataResult(std::unique_ptr<ResultSetFetcherBase> result);
    // A result with the layout's columns and no rows.
    SQLRETURN InstallEmptyResult(std::vector<MetadataColumnDefinition> layout);
    // Serves a catalog result through the fetch path, describing it in the IRD.
    std::unique_ptr<ResultSetFetcherBase> AdaptMetadataResult(std::unique_ptr<IMetadataResultSet> result);
    // The page sources over the connection's catalog service; HYC00 when the connection has none.
    CatalogPageSources CatalogSources() const;
    // SQLTables and SQLColumns refuse to replace a result whose cursor is open.
    void ThrowIfCursorOpen() const;
    bool MetadataIdEnabled() const;
};
