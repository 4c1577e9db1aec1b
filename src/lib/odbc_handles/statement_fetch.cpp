// Binding result columns and filling the bound buffers a rowset at a time.

#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/conversion/sql_type_facts.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/unaligned_access.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/odbc_handles/rowset_limit.h"
#include "src/lib/odbc_handles/statement.h"
#include "src/lib/query/request_stop.h"
#include "src/lib/transports/result_set_fetcher_base.h"

#include <sqlext.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

namespace {

bool IsIntervalCType(SQLSMALLINT type) {
    return type >= SQL_C_INTERVAL_YEAR && type <= SQL_C_INTERVAL_MINUTE_TO_SECOND;
}

// A statement attribute that holds a count, whatever width it was stored with; `absent` when it was never set.
uint64_t ReadCountAttribute(const InternalAttributes& attributes, SQLINTEGER attribute, uint64_t absent) {
    // The mutex stays held until the visit is over, because FindNoLock returns a pointer into the
    // attribute set that another thread could otherwise change meanwhile.
    std::lock_guard<std::mutex> lock(attributes.Mutex());
    const AttributeValue* value = attributes.FindNoLock(attribute);
    if (value == nullptr) return absent;
    return std::visit(
        [absent](const auto& held) -> uint64_t {
            using Held = std::decay_t<decltype(held)>;
            // A value of a non-integral kind counts as not set, so the caller's default applies,
            // such as 1 for the array size.
            if constexpr (std::is_integral_v<Held>) {
                return static_cast<uint64_t>(held);
            } else {
                return absent;
            }
        },
        *value);
}

// Steps in bytes whatever T is, because row-wise binding moves every pointer by the same structure
// size. A null pointer stays null: adding an offset would turn a buffer the application left out
// into an address that gets written.
template <typename T>
T* Advance(T* pointer, int64_t bytes) {
    if (pointer == nullptr) return nullptr;
    return reinterpret_cast<T*>(reinterpret_cast<char*>(pointer) + bytes);
}

}  // namespace

// Where one fetch call takes its rowset from and reports to.
struct Statement::RowsetRequest {
    SQLULEN* rows_fetched = nullptr;
    SQLUSMALLINT* row_status = nullptr;
    uint64_t rowset_size = 1;
    // 0 for column-wise binding, else the size of one row's structure.
    uint64_t bind_type = SQL_BIND_BY_COLUMN;
    SQLLEN bind_offset = 0;
};

// Checks the arguments first and then rewrites one ARD record under the statement lock, so a call
// refused for its type or length leaves the earlier binding as it was. The fetch path notices the
// change through the descriptor's stamp, which CurrentBindingPlan compares at the next fetch.
SQLRETURN Statement::BindColumn(SQLUSMALLINT column_number, SQLSMALLINT c_type, SQLPOINTER target, SQLLEN buffer_length,
                                SQLLEN* indicator) {
    LOG_TRACE("Statement::BindColumn", "column_number:", column_number, "target_type:", c_type);
    // Column 0 is the bookmark column, and bookmarks cannot be switched on.
    if (column_number == 0) {
        LOG_NOTHROW(Logger::ERROR, "Statement::BindColumn", "Column 0 names the bookmark; bookmarks are off");
        ThrowSqlException("Invalid descriptor index", settings_->GetOdbcVersion() == 2 ? "S1002" : "07009");
    }
    // Both pointers must be null to unbind. A null target with an indicator is still a binding and
    // has to pass the type and length checks.
    const bool unbinding = target == nullptr && indicator == nullptr;
    // Both refused here, before the record changes, rather than at every later fetch: a code that names no C
    // type, and a negative length for a variable-length target (a fixed-size target's length is its size,
    // whatever was passed).
    const std::optional<int64_t> octet_length = FindBufferLengthForCType(c_type, buffer_length);
    if (!unbinding && !octet_length) {
        LOG_NOTHROW(Logger::ERROR, "Statement::BindColumn", "Unknown C type:", c_type);
        ThrowSqlException("Invalid application buffer type", settings_->GetOdbcVersion() == 2 ? "S1003" : "HY003");
    }
    if (!unbinding && *octet_length < 0) {
        LOG_NOTHROW(Logger::ERROR, "Statement::BindColumn", "Negative buffer length:", buffer_length);
        ThrowSqlException("Invalid string or buffer length", "HY090");
    }
    std::lock_guard<StatementMutex> lock(lock_);
    Descriptor& ard = GetDescriptor(Descriptor::Kind::kApplicationRow);
    const SQLSMALLINT number = Descriptor::RecordNumber(column_number);
    DescriptorRecord& record = ard.GetRecord(number);
    if (unbinding) {
        // The record is cleared before the recount, since the count falls to the highest record
        // still bound: with 2 and 5 bound, unbinding 5 gives 2.
        Descriptor::ResetRecord(record);
        ard.RecountAfterUnbind(number);
        return SQL_SUCCESS;
    }
    // Setting a record's type can reset its data pointer and octet length, so it has to precede
    // the writes of those fields below.
    ard.SetApplicationRecordType(record, c_type);
    InternalAttributes& fields = record.fields;
    fields.Set(SQL_DESC_DATA_PTR, target);
    fields.Set(SQL_DESC_INDICATOR_PTR, SQLPOINTER{indicator});
    fields.Set(SQL_DESC_OCTET_LENGTH_PTR, SQLPOINTER{indicator});
    fields.Set(SQL_DESC_OCTET_LENGTH, static_cast<SQLLEN>(*octet_length));
    MarkRecordBound(record);
    return SQL_SUCCESS;
}

// Puts a new result in place of the old one; the caller holds the statement lock.
// last_rowset_size_ starts at 1 and not at 0 so that the first FinishRowset computes row number 0
// + 1 = 1.
void Statement::ReplaceResultNoLock(std::unique_ptr<ResultSetFetcherBase> fetcher) {
    ResetGetDataState();
    // The old fetcher leaves fetcher_ before it is told to finish, so a throw from FinishFetching
    // leaves the statement without a result instead of with a half-finished one.
    const std::unique_ptr<ResultSetFetcherBase> replaced = std::move(fetcher_);
    if (replaced) replaced->FinishFetching();
    fetcher_ = std::move(fetcher);
    row_number_ = 0;
    last_rowset_size_ = 1;
    rowset_position_ = 0;
    positioned_ = false;
    rowset_full_ = false;
}

void Statement::InstallResultFetcher(std::unique_ptr<ResultSetFetcherBase> fetcher) {
    std::lock_guard<StatementMutex> lock(lock_);
    ReplaceResultNoLock(std::move(fetcher));
    query_context_.prepared = true;
    result_metadata_ready_ = true;
}

// Shared by both fetch calls and SetPosition, which hold the statement lock. The order decides the
// state reported: a backward fetch without any result gives HY106, not HY010. Once this returns,
// fetcher_ can be dereferenced.
void Statement::CheckFetchConstraintsAndThrow(SQLSMALLINT orientation) {
    if (orientation != SQL_FETCH_NEXT) {
        LOG_NOTHROW(Logger::ERROR, "Statement::CheckFetchConstraintsAndThrow", "Fetch type out of range:", orientation);
        ThrowSqlException("Fetch type out of range", "HY106");
    }
    if (fetcher_ == nullptr) {
        LOG_NOTHROW(Logger::ERROR, "Statement::CheckFetchConstraintsAndThrow", "No result to fetch from");
        ThrowSqlException("Function sequence error", "HY010");
    }
    if (!fetcher_->HasOpenCursor()) {
        LOG_NOTHROW(Logger::ERROR, "Statement::CheckFetchConstraintsAndThrow", "The result has no cursor");
        ThrowSqlException("Invalid cursor state", "24000");
    }
}

SQLRETURN Statement::Fetch(SQLSMALLINT orientation, SQLLEN) {
    std::lock_guard<StatementMutex> lock(lock_);
    CheckFetchConstraintsAndThrow(orientation);
    // Comes after the check above, since CurrentBindingPlan reads the serial of fetcher_.
    const BindingPlan& plan = CurrentBindingPlan();
    RowsetRequest request;
    request.rows_fetched = plan.rows_processed;
    request.row_status = plan.row_status;
    request.rowset_size = plan.array_size;
    request.bind_type = plan.bind_type;
    // The plan keeps the address and the value is read at each fetch, so an application can move
    // its buffers by changing the variable alone, without a descriptor write.
    request.bind_offset = plan.bind_offset != nullptr ? ReadUnaligned(plan.bind_offset) : 0;
    return FetchRows(request);
}

SQLRETURN Statement::ExtendedFetch(SQLUSMALLINT orientation, SQLLEN, SQLULEN* row_count, SQLUSMALLINT* row_status) {
    std::lock_guard<StatementMutex> lock(lock_);
    CheckFetchConstraintsAndThrow(static_cast<SQLSMALLINT>(orientation));
    const BindingPlan& plan = CurrentBindingPlan();
    RowsetRequest request;
    // The row count and the statuses go to this call's own arguments, and the size comes from
    // SQL_ROWSET_SIZE instead of the ARD's array size; the bindings and the bind type are still
    // the ARD's. The binding offset stays 0.
    request.rows_fetched = row_count;
    request.row_status = row_status;
    request.rowset_size = ReadCountAttribute(attributes_, SQL_ROWSET_SIZE, 1);
    request.bind_type = plan.bind_type;
    return FetchRows(request);
}

SQLRETURN Statement::FetchRows(const RowsetRequest& request) {
    // The rowset's waits for the service share the statement's query time-out.
    const lumara::query::CallClock call(query_context_);
    // A failure stored with the result is thrown again before any output is touched, so later
    // fetches of a broken result report it too.
    fetcher_->RethrowPendingError();
    // FillRowset clears the SQLGetData progress early. These copies put it back when it throws, as
    // row_number_ and rowset_position_ have not moved either.
    const int32_t column = get_data_column_;
    const SQLSMALLINT c_type = get_data_c_type_;
    const uint64_t offset = get_data_offset_;
    const bool done = get_data_done_;
    try {
        return FillRowset(request);
    } catch (...) {
        get_data_column_ = column;
        get_data_c_type_ = c_type;
        get_data_offset_ = offset;
        get_data_done_ = done;
        throw;
    }
}

// Flattens both descriptors into binding_plan_: header fields first, then one cell per ARD record,
// numbered from 1 there and from 0 in the vector. Records beyond the result's columns get a cell
// too, but SQL_C_DEFAULT is not resolved for them.
void Statement::BuildBindingPlan(Descriptor& ard, Descriptor& ird) {
    BindingPlan& plan = binding_plan_;
    plan.rows_processed =
        static_cast<SQLULEN*>(GetInternalAttribute<SQLPOINTER>(ird.HeaderFields(), SQL_DESC_ROWS_PROCESSED_PTR));
    plan.row_status =
        static_cast<SQLUSMALLINT*>(GetInternalAttribute<SQLPOINTER>(ird.HeaderFields(), SQL_DESC_ARRAY_STATUS_PTR));
    plan.array_size = ReadCountAttribute(ard.HeaderFields(), SQL_DESC_ARRAY_SIZE, 1);
    plan.bind_type = ReadCountAttribute(ard.HeaderFields(), SQL_DESC_BIND_TYPE, SQL_BIND_BY_COLUMN);
    plan.bind_offset =
        static_cast<const SQLLEN*>(GetInternalAttribute<SQLPOINTER>(ard.HeaderFields(), SQL_DESC_BIND_OFFSET_PTR));
    plan.ard_count = ard.GetRecordCount();
    plan.ird_count = ird.GetRecordCount();
    plan.cells.assign(static_cast<std::size_t>(std::max<SQLSMALLINT>(plan.ard_count, 0)), BoundCell{});
    plan.any_split = false;
    // An int counter: a 16-bit one wraps before passing a count of 32767.
    for (int number = 1; number <= plan.ard_count; ++number) {
        DescriptorRecord& record = ard.GetRecord(static_cast<SQLSMALLINT>(number));
        BoundCell& cell = plan.cells[static_cast<std::size_t>(number - 1)];
        ConversionTarget& target = cell.target;
        SQLINTEGER interval_precision = 0;
        {
            std::lock_guard<std::mutex> fields_lock(record.fields.Mutex());
            const InternalAttributes& fields = record.fields;
            target.c_type = GetInternalAttributeNoLock<SQLSMALLINT>(fields, SQL_DESC_CONCISE_TYPE);
            cell.data = GetInternalAttributeNoLock<SQLPOINTER>(fields, SQL_DESC_DATA_PTR);
            cell.indicator =
                static_cast<SQLLEN*>(GetInternalAttributeNoLock<SQLPOINTER>(fields, SQL_DESC_INDICATOR_PTR));
            cell.octet_length =
                static_cast<SQLLEN*>(GetInternalAttributeNoLock<SQLPOINTER>(fields, SQL_DESC_OCTET_LENGTH_PTR));
            target.buffer_length = GetInternalAttributeNoLock<SQLLEN>(fields, SQL_DESC_OCTET_LENGTH);
            target.precision = GetInternalAttributeNoLock<SQLSMALLINT>(fields, SQL_DESC_PRECISION);
            target.scale = GetInternalAttributeNoLock<SQLSMALLINT>(fields, SQL_DESC_SCALE);
            interval_precision = GetInternalAttributeNoLock<SQLINTEGER>(fields, SQL_DESC_DATETIME_INTERVAL_PRECISION);
        }
        target.data = cell.data;
        target.length_indicator = cell.indicator;
        // Split only when both addresses exist and differ. One split cell rules out the bulk fetch
        // for the whole rowset, because the row loop is what moves the length to its own buffer.
        cell.split_lengths =
            cell.indicator != nullptr && cell.octet_length != nullptr && cell.indicator != cell.octet_length;
        cell.unbound = cell.data == nullptr && cell.indicator == nullptr && cell.octet_length == nullptr;
        plan.any_split = plan.any_split || cell.split_lengths;
        if (number <= plan.ird_count) {
            DescriptorRecord& column = ird.GetRecord(static_cast<SQLSMALLINT>(number));
            const auto sql_type = GetInternalAttribute<SQLSMALLINT>(column.fields, SQL_DESC_CONCISE_TYPE);
            if (target.c_type == SQL_C_DEFAULT) {
                target.c_type = GetDefaultCTypeFromSqlType(sql_type);
                const bool interval = IsIntervalCType(target.c_type);
                // For an interval a precision of 0 can be a deliberate choice, so precision_set
                // decides; for other types 0 is taken as not given.
                if ((interval && !record.precision_set) || (!interval && target.precision == 0)) {
                    target.precision = static_cast<SQLSMALLINT>(GetDefaultPrecisionForType(target.c_type));
                }
            }
            if (IsIntervalCType(target.c_type)) {
                // For intervals SQL_DESC_PRECISION is the precision of the fractional seconds and
                // SQL_DESC_DATETIME_INTERVAL_PRECISION that of the leading field, so the two
                // change places here.
                target.interval_fraction_precision = target.precision;
                target.precision = static_cast<SQLSMALLINT>(interval_precision);
                target.leading_precision = true;
            }
            if (target.c_type == SQL_C_NUMERIC && target.precision == 38 &&
                (sql_type == SQL_NUMERIC || sql_type == SQL_DECIMAL)) {
                const auto column_precision = GetInternalAttribute<SQLSMALLINT>(column.fields, SQL_DESC_PRECISION);
                // Raises 38 for a column that has more digits, say 50, and keeps it for a narrower
                // one: decimal(20,2) gives max(38, 20) = 38.
                target.precision = std::max<SQLSMALLINT>(38, column_precision);
            }
        }
        // The step between a column-wise array's elements. Typing a record through the descriptor functions
        // leaves its octet length at 0, which a fixed-length type's buffer never means.
        target.buffer_length = ElementLength(target.c_type, target.buffer_length);
        fetcher_->GetConversionOptions(target, static_cast<std::size_t>(number - 1));
    }
}

// The plan holds while the result, the ARD in use and both descriptors' contents are those it was built
// from; checking that costs a look at one write counter per descriptor instead of a dozen field look-ups.
const Statement::BindingPlan& Statement::CurrentBindingPlan() {
    Descriptor& ard = GetDescriptor(Descriptor::Kind::kApplicationRow);
    Descriptor& ird = GetDescriptor(Descriptor::Kind::kImplementationRow);
    const Descriptor::Stamp ard_stamp = ard.GetStamp();
    const Descriptor::Stamp ird_stamp = ird.GetStamp();
    BindingPlan& plan = binding_plan_;
    if (plan.result_serial != fetcher_->Serial() || !(plan.ard_stamp == ard_stamp) || !(plan.ird_stamp == ird_stamp)) {
        // The old serial must not stay on a half-built plan if BuildBindingPlan throws, or the
        // next fetch could take it for current.
        plan.result_serial = 0;
        BuildBindingPlan(ard, ird);
        // Building reads records, which may create them: the stamps are taken again.
        plan.ard_stamp = ard.GetStamp();
        plan.ird_stamp = ird.GetStamp();
        plan.result_serial = fetcher_->Serial();
    }
    return plan;
}

// Clears the outputs and tries the bulk way; what that declines goes through a loop over rows and
// columns. An exception from FetchNextRow passes straight through, so FinishRowset does not run:
// the count stays 0 and row_number_ unchanged, though rows already converted keep their values.
SQLRETURN Statement::FillRowset(const RowsetRequest& request) {
    uint64_t rowset_size = request.rowset_size;
    if (request.rows_fetched != nullptr) WriteUnaligned(request.rows_fetched, 0);
    if (request.row_status != nullptr) {
        // Goes over the requested size, not the limited one, so entries past the last row,
        // including those cut off by max_rows_, read SQL_ROW_NOROW.
        for (uint64_t row = 0; row < rowset_size; ++row) WriteUnaligned(request.row_status + row, SQL_ROW_NOROW);
    }
    ResetGetDataState();
    fetcher_->SetOnRow(false);

    // The fetch calls built the plan just before. The rows write into a copy: a conversion may change its
    // target, the plan stays as built.
    rowset_cells_.assign(binding_plan_.cells.begin(), binding_plan_.cells.end());
    std::vector<BoundCell>& cells = rowset_cells_;
    const bool any_split = binding_plan_.any_split;

    // Becomes 0 once max_rows_ rows are delivered: with a limit of 5, row number 4 and a last
    // rowset of 2, the rows so far are 4 + 2 - 1 = 5. No row is then read and the answer is
    // SQL_NO_DATA.
    rowset_size = RowsetSizeUnderLimit(rowset_size, max_rows_, row_number_, last_rowset_size_);

    SQLRETURN answer = SQL_SUCCESS;
    if (!any_split && TryBulkColumnFetch(cells, request, rowset_size, answer)) return answer;

    // The lower count wins, so a binding for column 5 of a two-column result is passed over.
    const std::size_t columns =
        static_cast<std::size_t>(std::max<SQLSMALLINT>(std::min(binding_plan_.ard_count, binding_plan_.ird_count), 0));
    uint64_t fetched = 0;
    uint64_t error_rows = 0;
    uint64_t warning_rows = 0;
    for (uint64_t row = 0; row < rowset_size; ++row) {
        if (fetcher_->FetchNextRow() == SQL_NO_DATA) break;
        bool row_error = false;
        bool row_warning = false;
        for (std::size_t column = 0; column < columns; ++column) {
            BoundCell& cell = cells[column];
            if (cell.unbound) continue;
            ConversionTarget& target = cell.target;
            const auto row_index = static_cast<int64_t>(row);
            // Column-wise the step is the element size, row-wise the structure size. With a bind
            // type of 64 and an offset of 8, row index 2 lies at 64 * 2 + 8 = 136 bytes;
            // column-wise with 20-byte texts and no offset it lies at 40.
            const int64_t data_offset =
                static_cast<int64_t>(request.bind_type != 0 ? request.bind_type : target.buffer_length) * row_index +
                request.bind_offset;
            const int64_t length_offset =
                static_cast<int64_t>(request.bind_type != 0 ? request.bind_type : sizeof(SQLLEN)) * row_index +
                request.bind_offset;
            target.data = Advance(cell.data, data_offset);
            target.length_indicator = Advance(cell.indicator, length_offset);
            // The target is reused down the rowset, so the progress of the previous row's cell
            // must not carry over.
            target.piecewise_offset = 0;
            target.done = false;
            const SQLRETURN result = ConvertBoundCell(column, row, target);
            // The conversion wrote the length or SQL_NULL_DATA to the indicator. For "abc" the 3
            // moves to the length buffer and the indicator becomes 0; for NULL the indicator stays
            // and the length buffer is not touched.
            if (result != SQL_ERROR && cell.split_lengths) {
                const SQLLEN length = ReadUnaligned(target.length_indicator);
                if (length != SQL_NULL_DATA) {
                    WriteUnaligned(Advance(cell.octet_length, length_offset), length);
                    WriteUnaligned(target.length_indicator, 0);
                }
            }
            target.data = cell.data;
            target.length_indicator = cell.indicator;
            target.ClearWarning();
            row_warning = row_warning || result == SQL_SUCCESS_WITH_INFO;
            row_error = row_error || result == SQL_ERROR;
        }
        // The next row replaces this one's cells in the fetcher: the row is kept for SQLGetData, also when
        // every column is bound (SQLGetData may read bound columns of any row of the rowset).
        if (row + 1 < rowset_size) fetcher_->KeepCurrentRow(static_cast<std::size_t>(row));
        if (request.row_status != nullptr) {
            WriteUnaligned(request.row_status + row, row_error     ? SQL_ROW_ERROR
                                                     : row_warning ? SQL_ROW_SUCCESS_WITH_INFO
                                                                   : SQL_ROW_SUCCESS);
        }
        ++fetched;
        if (row_error) ++error_rows;
        if (row_warning) ++warning_rows;
    }
    return FinishRowset(fetched, error_rows, warning_rows, rowset_size, request.rows_fetched);
}

// Offers the whole rowset to the fetcher in one call. False hands it to the row loop with answer
// untouched, as happens for a single row, row-wise binding, a binding offset or a column without a
// data buffer.
bool Statement::TryBulkColumnFetch(std::vector<BoundCell>& cells, const RowsetRequest& request, uint64_t rowset_size,
                                   SQLRETURN& answer) {
    const auto ird_count = static_cast<std::size_t>(std::max<SQLSMALLINT>(binding_plan_.ird_count, 0));
    const std::size_t columns = std::min(cells.size(), ird_count);
    if (rowset_size < 2 || cells.empty() || request.bind_type != SQL_BIND_BY_COLUMN || request.bind_offset != 0 ||
        columns < 1) {
        return false;
    }
    std::vector<BoundColumnTarget>& targets = bulk_targets_;
    targets.clear();
    for (std::size_t column = 0; column < columns; ++column) {
        // One unbound column is enough to decline: with only column 2 bound, cell 0 has no data
        // and the row loop takes over.
        if (cells[column].data == nullptr) return false;
        targets.push_back({column, &cells[column].target});
    }
    BoundColumnReadAnswer read;
    try {
        read = fetcher_->PrepareBoundColumnReaders(targets, rowset_size, request.row_status);
    } catch (...) {
        // Stored with the result so that RethrowPendingError can raise the failure again at the
        // next call.
        fetcher_->StoreCurrentException();
        throw;
    }
    if (!read.handled) return false;
    answer = FinishRowset(read.rows_fetched, read.rows_with_error, read.rows_with_warning, rowset_size,
                          request.rows_fetched);
    return true;
}

// Turns whatever the conversion throws into a diagnostic record and SQL_ERROR, so one bad cell
// spoils its row while the rest of the rowset goes on.
SQLRETURN Statement::ConvertBoundCell(std::size_t column_index, uint64_t row_index, ConversionTarget& target) {
    // The records name the cell: its row in the rowset and its column, both counted from 1.
    const auto row = static_cast<SQLLEN>(row_index + 1);
    const auto column = static_cast<SQLINTEGER>(column_index + 1);
    SQLRETURN result = SQL_ERROR;
    try {
        result = fetcher_->GetData(column_index, target);
    } catch (const SqlException& error) {
        AddRecord(error.GetSqlState(), error.what(), error.GetNativeError(), row, column);
        return SQL_ERROR;
    } catch (const std::exception& error) {
        AddRecord("HY000", error.what(), 0, row, column);
        return SQL_ERROR;
    } catch (...) {
        AddRecord("HY000", "Unknown exception is thrown.", 0, row, column);
        return SQL_ERROR;
    }
    if (result == SQL_SUCCESS_WITH_INFO && target.has_warning) {
        AddRecord(target.warning_sql_state, target.warning_message, 0, row, column);
    }
    return result;
}

// Both ways of filling end here. row_number_ is the 1-based number of the rowset's first row and
// moves on by the size of the previous rowset: with a first rowset of 3 rows it goes 0 + 1 = 1,
// then 1 + 3 = 4.
SQLRETURN Statement::FinishRowset(uint64_t fetched, uint64_t error_rows, uint64_t warning_rows, uint64_t rowset_size,
                                  SQLULEN* rows_fetched) {
    row_number_ += last_rowset_size_;
    last_rowset_size_ = fetched;
    rowset_position_ = 0;
    positioned_ = fetched > 0;
    rowset_full_ = fetched >= rowset_size;
    fetcher_->SetOnRow(fetched > 0);
    if (rows_fetched != nullptr) WriteUnaligned(rows_fetched, fetched);
    if (fetched == 0) return SQL_NO_DATA;
    // Failed rows among good ones make a warning; the call is an error only when all fetched rows
    // failed. One error in three rows gives SQL_SUCCESS_WITH_INFO, one in one gives SQL_ERROR.
    if (error_rows == 0) return warning_rows == 0 ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
    return error_rows < fetched ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
}

// Moves the current row inside the rowset already fetched, without fetching anything. The position
// changes only after the last check, so a refused call leaves the current row where it was.
SQLRETURN Statement::SetPosition(SQLSETPOSIROW row_number, SQLUSMALLINT operation, SQLUSMALLINT lock_type) {
    LOG_TRACE("Statement::SetPosition", "row:", row_number, "operation:", operation, "lock:", lock_type);
    std::lock_guard<StatementMutex> lock(lock_);
    CheckFetchConstraintsAndThrow(SQL_FETCH_NEXT);
    fetcher_->RethrowPendingError();
    const bool known_operation = operation == SQL_POSITION || operation == SQL_REFRESH || operation == SQL_UPDATE ||
                                 operation == SQL_DELETE || operation == SQL_ADD;
    const bool known_lock =
        lock_type == SQL_LOCK_NO_CHANGE || lock_type == SQL_LOCK_EXCLUSIVE || lock_type == SQL_LOCK_UNLOCK;
    if (!known_operation || !known_lock) {
        LOG_NOTHROW(Logger::ERROR, "Statement::SetPosition", "Unknown operation or lock type:", operation, lock_type);
        ThrowSqlException("Invalid attribute/option identifier", "HY092");
    }
    if (operation != SQL_POSITION || lock_type != SQL_LOCK_NO_CHANGE) {
        LOG_NOTHROW(Logger::ERROR, "Statement::SetPosition", "Results are read-only; refused:", operation, lock_type);
        ThrowSqlException("Optional feature not implemented", "HYC00");
    }
    if (!fetcher_->IsOnRow()) {
        LOG_NOTHROW(Logger::ERROR, "Statement::SetPosition", "No rowset to position in");
        ThrowSqlException("Invalid cursor state", "24000");
    }
    if (row_number == 0) {
        LOG_NOTHROW(Logger::ERROR, "Statement::SetPosition", "Row 0 names the whole rowset, not a row");
        ThrowSqlException("Invalid cursor position", "HY109");
    }
    // Compared with the rows really fetched, not the size asked for: a rowset of 3 that came back
    // with 2 refuses row 3.
    if (row_number > last_rowset_size_) {
        LOG_NOTHROW(Logger::ERROR, "Statement::SetPosition", "Row beyond the rowset:", row_number);
        ThrowSqlException("Row value out of range", "HY107");
    }
    rowset_position_ = row_number - 1;
    // A new current row: the next SQLGetData of any column starts from the beginning of its cell.
    ResetGetDataState();
    return SQL_SUCCESS;
}
