/*
 * Serves the result of one query from Arrow record batches that the consumer decodes one at a
 * time. The constructor decodes the schema and settles whether there is a cursor at all: an update
 * count or a DDL statement leaves none. Rows are read singly through ReadNextRow and GetData, or
 * in blocks through PrepareBoundColumnReaders, and both ways advance the same current_batch_ and
 * current_row_. Rows kept for later reads point into the current batch and are decoded into copies
 * just before it is replaced. A decode error is stored in pending_error_ and thrown again by later
 * reads.
 */
#include "src/lib/transports/arrow_ipc/arrow_result_set.h"

#include "src/lib/conversion/sql_type_facts.h"
#include "src/lib/core/diagnostic_manager.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/unaligned_access.h"
#include "src/lib/query/engine_capabilities.h"
#include "src/lib/query/query_context.h"
#include "src/lib/transports/arrow_ipc/arrow_accessor_rows.h"
#include "src/lib/transports/arrow_ipc/arrow_cell_bytes.h"
#include "src/lib/transports/arrow_ipc/arrow_cell_decoder.h"
#include "src/lib/transports/arrow_ipc/arrow_type_mapping.h"
#include "src/lib/transports/result_column.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace lumara::arrow_ipc {
namespace {

// Names the rowset row and the column of the records one column's run of rows added from `first` on. The
// accessors add one record for each row that did not succeed cleanly, in row order; when the counts do not
// match that, the records keep only their column.
void PlaceRunRecords(DiagnosticManager& diagnostics, std::size_t first, const std::vector<SQLUSMALLINT>& statuses,
                     uint64_t first_row, std::size_t column_index) {
    const std::size_t added = diagnostics.RecordCount() - first;
    if (added == 0) return;
    const auto column = static_cast<SQLINTEGER>(column_index + 1);
    // Holds the offset within the run of each row that did not succeed, so the i-th record belongs
    // to the i-th entry. With first_row 100 and the statuses success, error, info, two records go
    // to rows 102 and 103, counted from 1.
    std::vector<std::size_t> rows;
    for (std::size_t k = 0; k < statuses.size(); ++k) {
        if (statuses[k] != SQL_ROW_SUCCESS) rows.push_back(k);
    }
    for (std::size_t i = 0; i < added; ++i) {
        const SQLLEN row =
            rows.size() == added ? static_cast<SQLLEN>(first_row + rows[i] + 1) : SQLLEN{SQL_ROW_NUMBER_UNKNOWN};
        diagnostics.PlaceRecord(first + i, row, column);
    }
}

// Statement types whose result may be a count instead of rows. A match is not enough by itself:
// IsUpdateCountResult also looks at the shape of the schema.
const std::unordered_set<std::string_view>& UpdateCountStatementTypes() {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& types = *new const std::unordered_set<std::string_view>{"CREATE_TABLE_AS_SELECT",
                                                                               "INSERT",
                                                                               "DELETE",
                                                                               "UPDATE",
                                                                               "MERGE",
                                                                               "CREATE_MATERIALIZED_VIEW",
                                                                               "REFRESH_MATERIALIZED_VIEW",
                                                                               "DROP_MATERIALIZED_VIEW",
                                                                               "PREPARE",
                                                                               "DEALLOCATE",
                                                                               "UNLOAD",
                                                                               "OPTIMIZE_COMPACT",
                                                                               "OPTIMIZE_REWRITE",
                                                                               "VACUUM_TABLE",
                                                                               "ALTER_TABLE_RENAME",
                                                                               "COPY_TO",
                                                                               "COPY_FROM",
                                                                               "LOAD_DATA",
                                                                               "INSERT_OVERWRITE_DIRECTORY",
                                                                               "DELTA_VACUUM",
                                                                               "DELTA_OPTIMIZE",
                                                                               "DELTA_REORG",
                                                                               "HUDI_COMPACTION_TABLE",
                                                                               "HUDI_COMPACTION_PATH"};
    return types;
}

}  // namespace

std::string AppendQueryId(const std::string& text, const std::string& query_execution_id) {
    if (query_execution_id.empty()) return text;
    return text + " [Query ID: " + query_execution_id + "]";
}

// The field count is tested before field 0 is touched. The int64 test is what allows
// ReadUpdateCount to cast the column to Int64Array without a check of its own.
bool IsUpdateCountResult(const QueryContext& query, const arrow::Schema& schema) {
    return UpdateCountStatementTypes().count(query.service_substatement_type) != 0 && schema.num_fields() == 1 &&
           schema.field(0)->name() == "Count" && schema.field(0)->type()->id() == arrow::Type::INT64;
}

ArrowResultSet::ArrowResultSet(QueryContext& query, ResultColumnSink& ird, const EngineProfile& engine,
                               DiagnosticManager& diagnostics, std::unique_ptr<ArrowIpcConsumer> consumer)
    : ResultSetFetcherBase(&query, ird, engine),
      query_(query),
      engine_(engine),
      diagnostics_(diagnostics),
      consumer_(std::move(consumer)) {
    LOG_INFO("ArrowResultSet",
             lumara::log_part::Concat("Initializing result fetcher: ArrowResultSet for Query ID: ", QueryId()));
    // Has to come before the lines below, which take a pointer into the consumer and decode its
    // schema.
    if (consumer_ == nullptr) {
        LOG_ERROR("ArrowResultSet", "ArrowResultSet constructed with a null ArrowIpcConsumer");
        throw SqlException("ArrowResultSet requires a non-null ArrowIpcConsumer.", "HY000", SQL_ERROR);
    }
    options_.fraction_digits = GetEngineCapabilities(engine_).default_fraction_digits;
    // Points at the consumer's own map, which is filled only when the schema is decoded on the
    // next line; later cell reads see the entries through this pointer.
    options_.extension_kinds = &consumer_->ExtensionKinds();
    DecodeSchemaAndInitializeMetadata();
    LOG_INFO("ArrowResultSet",
             lumara::log_part::Concat("ArrowResultSet initialized successfully for Query ID: ", QueryId()));
}

ArrowResultSet::~ArrowResultSet() = default;

const std::string& ArrowResultSet::QueryId() const {
    return query_.query_execution_id;
}

void ArrowResultSet::DecodeSchemaAndInitializeMetadata() {
    const DecodeResult decoded = consumer_->DecodeSchema();
    if (decoded.kind != DecodeResult::kSchema) RaiseDecodeError(decoded);
    const arrow::Schema& schema = *decoded.schema;
    // Tested before the DDL branch, so a statement that fits both reports its count and not 0.
    if (IsUpdateCountResult(query_, schema)) {
        ReadUpdateCount();
        return;
    }
    if (query_.statement_type == ServiceStatementType::kDdl) {
        // A DDL statement has no rows to read; the rest of its stream is left unread.
        SetAffectedRowCount(0);
        open_cursor_ = false;
        return;
    }
    if (schema.num_fields() == 0) {
        throw SqlException(AppendQueryId("GetQueryResultStream returned no columns.", QueryId()), "HY000", SQL_ERROR,
                           0);
    }
    const auto& vocabulary = GetTypeVocabulary(engine_);
    std::vector<ColumnInfo> columns;
    columns.reserve(static_cast<size_t>(schema.num_fields()));
    nanosecond_columns_.clear();
    nanosecond_columns_.reserve(static_cast<size_t>(schema.num_fields()));
    for (int i = 0; i < schema.num_fields(); ++i) {
        const arrow::Field& field = *schema.field(i);
        // The error is thrown again with the column's position and name in front, as in: Cannot
        // read column 3 ("price"). The SQLSTATE and return code stay those of the cause.
        try {
            columns.push_back(DescribeArrowColumn(field, vocabulary));
        } catch (const SqlException& error) {
            throw SqlException(AppendQueryId("Cannot read column " + std::to_string(i + 1) + " (\"" + field.name() +
                                                 "\"): " + error.what(),
                                             QueryId()),
                               error.GetSqlState(), error.GetReturnCode(), 0);
        }
        nanosecond_columns_.push_back(IsNanosecondTemporal(*field.type()));
    }
    SetColumns(columns, true);
    materialized_.assign(columns.size(), false);
    // An entry of 0 means the column is decoded by its Arrow type; any other value is the SQL type
    // into which the cell's text is converted. DecodeCell and MakeColumnAccessor both branch on
    // it.
    read_from_text_.resize(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        read_from_text_[i] = TypeReadFromFieldText(*schema.field(static_cast<int>(i)), columns[i].sql_type);
    }
    // Set last, once the columns and their per-column vectors have the same length; ReadNextRow
    // and the block read do nothing while it is false.
    open_cursor_ = true;
    LOG_INFO("ArrowResultSet", lumara::log_part::Concat("Arrow schema decoded - ", columns.size(),
                                                        " columns initialized for Query ID: ", QueryId()));
}

// Reads the stream to its end instead of stopping at the count, so a failure after the count is
// still raised. Exactly one row with a value gives the count; no row, a null or several rows give
// 0.
void ArrowResultSet::ReadUpdateCount() {
    // 0 for no row yet, 1 for exactly one, 2 for more. Batches of 0, 1 and 0 rows leave it at 1;
    // two batches of one row make it 2, and the first value is then ignored.
    int tally = 0;
    std::optional<int64_t> value;
    while (true) {
        const DecodeResult decoded = consumer_->DecodeNextBatch();
        if (decoded.kind == DecodeResult::kFailure) RaiseDecodeError(decoded);
        if (decoded.kind == DecodeResult::kEndOfStream) break;
        if (decoded.kind != DecodeResult::kRecordBatch || decoded.batch == nullptr) {
            throw SqlException(AppendQueryId("Expected an Arrow record batch for a completed write.", QueryId()),
                               "HY000", SQL_ERROR, 0);
        }
        const auto& batch = *decoded.batch;
        if (tally == 0 && batch.num_rows() == 1) {
            const auto& counts = static_cast<const arrow::Int64Array&>(*batch.column(0));
            if (!counts.IsNull(0)) value = counts.Value(0);
            tally = 1;
        } else if (batch.num_rows() >= 1) {
            tally = 2;
        }
    }
    end_of_stream_ = true;
    const int64_t count = tally == 1 && value ? *value : 0;
    // A negative count is refused with 22003, so it cannot reach the application as a row count.
    if (count < 0) {
        throw SqlException(AppendQueryId("Arrow update count is outside the supported row-count range.", QueryId()),
                           "22003", SQL_ERROR, 0);
    }
    SetAffectedRowCount(count);
    // The count is the whole result, so no rows can be fetched from it.
    open_cursor_ = false;
}

// The accessors in slots_ were made over this batch's arrays, so they must go with it. The row
// index returns to -1, which makes the next batch start at row 0.
void ArrowResultSet::ResetCurrentBatch() {
    current_batch_.reset();
    current_row_ = -1;
    slots_.clear();
}

// Does not return: it stores the error and throws a copy, so later reads repeat the same text and
// SQLSTATE. ReadNextBatch depends on this, since its kSchema case would otherwise run on into the
// record batch case.
void ArrowResultSet::RaiseDecodeError(const DecodeResult& failure) {
    ResetCurrentBatch();
    const std::string sql_state = failure.sql_state.empty() ? "HY000" : failure.sql_state;
    const std::string text =
        AppendQueryId(failure.message.empty() ? "Arrow IPC decoding failed." : failure.message, QueryId());
    LOG_ERROR("RaiseDecodeError",
              lumara::log_part::Concat("Arrow IPC decode error (SQLSTATE ", sql_state, "): ", text));
    pending_error_.emplace(text, sql_state, SQL_ERROR, 0);
    throw *pending_error_;
}

bool ArrowResultSet::ReadNextBatch() {
    if (pending_error_) throw *pending_error_;
    LOG_DEBUG("GetNextResultBlock",
              lumara::log_part::Concat("Requesting next Arrow IPC record batch for Query ID: ", QueryId()));
    // Must come before the reset: kept rows are only row numbers into the current batch until they
    // are copied here. It also runs when the stream has already ended, so the rows of a last,
    // partly filled rowset stay readable after the batch is gone.
    DetachKeptRowsFromCurrentBatch();
    ResetCurrentBatch();
    if (end_of_stream_) return false;
    const auto stream_error = [](const char* text) {
        DecodeResult failure;
        failure.message = text;
        return failure;
    };
    while (true) {
        DecodeResult decoded = consumer_->DecodeNextBatch();
        switch (decoded.kind) {
            case DecodeResult::kSchema:
                RaiseDecodeError(stream_error("Unexpected Arrow IPC schema message after the initial schema decode."));
            case DecodeResult::kRecordBatch:
                if (decoded.batch == nullptr)
                    RaiseDecodeError(stream_error("Arrow IPC consumer returned a null record batch."));
                // Restarts the loop and asks for another batch, so a return value of true promises
                // at least one row.
                if (decoded.batch->num_rows() == 0) continue;
                current_batch_ = std::move(decoded.batch);
                // Leaves only the switch; the break after the switch leaves the loop.
                break;
            case DecodeResult::kEndOfStream:
                LOG_INFO("GetNextResultBlock",
                         lumara::log_part::Concat("Arrow IPC stream end-of-stream reached for Query ID: ", QueryId(),
                                                  " - total rows: ", rows_delivered_));
                end_of_stream_ = true;
                return false;
            case DecodeResult::kFailure: RaiseDecodeError(decoded);
        }
        break;
    }
    // Cells and accessors are looked up by the schema's column positions, so a batch with another
    // count must not get past this point.
    if (static_cast<size_t>(current_batch_->num_columns()) != ColumnCount()) {
        RaiseDecodeError(stream_error("Arrow record batch column count does not match the schema."));
    }
    for (const auto& column : current_batch_->columns()) {
        if (column == nullptr) RaiseDecodeError(stream_error("Arrow record batch has a null column."));
    }
    // The slots were cleared with the old batch, so these are all new and not yet cached.
    slots_.resize(ColumnCount());
    LOG_DEBUG("GetNextResultBlock",
              lumara::log_part::Concat("Received Arrow record batch with ", current_batch_->num_rows(),
                                       " rows for Query ID: ", QueryId()));
    return true;
}

bool ArrowResultSet::ReadNextRow() {
    if (pending_error_) throw *pending_error_;
    if (!open_cursor_) return false;
    // Two reads with no row kept between them: the row read before was a rowset's last, and this one starts
    // the next rowset.
    if (!kept_since_last_read_) ForgetKeptRows();
    // KeepRow sets this again. In the sequence read, keep, read the second read finds it set and
    // leaves the kept rows alone; in read, read it is clear and they are dropped.
    kept_since_last_read_ = false;
    // In a batch of 3 rows, current_row_ = 2 is the last: 2 + 1 >= 3 asks for another batch. A new
    // batch starts at -1, so the increment below gives row 0.
    while (current_batch_ == nullptr || current_row_ + 1 >= current_batch_->num_rows()) {
        if (!ReadNextBatch()) return false;
    }
    ++current_row_;
    ++rows_delivered_;
    // The holders still contain the previous row's values; clearing the flags makes each be
    // decoded again when first read.
    materialized_.assign(materialized_.size(), false);
    return true;
}

// A nanosecond column gets 9 digits whatever the engine's default is; an index without an entry
// falls back to the given default.
SQLSMALLINT ArrowResultSet::GetFractionDigits(std::size_t column_index, SQLSMALLINT engine_digits) const {
    return column_index < nanosecond_columns_.size() && nanosecond_columns_[column_index] ? SQLSMALLINT{9}
                                                                                          : engine_digits;
}

// Builds a separate Column and leaves the holder and current_row_ alone, so it can serve the
// current row, a kept row or a row about to be copied out of its batch.
Column ArrowResultSet::DecodeCell(const arrow::RecordBatch& batch, int64_t row, std::size_t column_index) {
    const Column& holder = Columns()[column_index];
    const arrow::Array& array = *batch.column(static_cast<int>(column_index));
    const arrow::Field* field = batch.schema()->field(static_cast<int>(column_index)).get();
    const SQLSMALLINT described_type = read_from_text_[column_index];
    // A column read from text starts out empty here and gets its type and value further down,
    // after the settings have been taken over.
    Column decoded = described_type != 0 ? Column() : DecodeArrowCell(array, row, options_, field);
    // The holder keeps its engine settings (binary text form, time fraction); only the value is replaced.
    decoded.SetBinaryTextFormat(holder.GetBinaryTextFormat());
    decoded.SetTimeFraction(holder.GetTimeFraction());
    decoded.SetKeepCellText(holder.GetKeepCellText());
    if (described_type != 0) {
        decoded.ResetForType(described_type, false);
        const auto text = TextOfCell(array, row, field);
        // The flag keeps a null cell and an empty string apart, since both arrive here as an empty
        // view.
        decoded.SetValueFromText(text.value_or(std::string_view()), text.has_value());
    }
    return decoded;
}

// Decodes a cell at most once per row. Whoever changes current_row_ has to clear the column's
// flag, or the old row's value would be served again.
void ArrowResultSet::EnsureCellMaterialized(std::size_t column_index) {
    if (materialized_[column_index]) return;
    Columns()[column_index] = DecodeCell(*current_batch_, current_row_, column_index);
    materialized_[column_index] = true;
}

// Notes just the row number; the cells are copied only if the batch is replaced while the row is
// still kept. A rowset that lies in one batch therefore costs no copies.
void ArrowResultSet::KeepRow(std::size_t slot, int64_t row) {
    // The first row of a rowset: whatever an earlier rowset left is not readable any more.
    if (slot == 0) ForgetKeptRows();
    // The vector only grows and later rowsets reuse its entries; kept_rows_in_use_ says how many
    // belong to the present one.
    if (kept_rows_.size() <= slot) kept_rows_.resize(slot + 1);
    KeptRow& kept = kept_rows_[slot];
    kept.in_current_batch = true;
    kept.row = row;
    kept.cells.clear();
    kept_rows_in_use_ = std::max(kept_rows_in_use_, slot + 1);
    // The slot may now stand for another row, so a cell cached under the same slot number would be
    // stale.
    kept_cell_valid_ = false;
    kept_since_last_read_ = true;
}

void ArrowResultSet::ForgetKeptRows() {
    for (std::size_t slot = 0; slot < kept_rows_in_use_; ++slot) {
        kept_rows_[slot].in_current_batch = false;
        kept_rows_[slot].cells.clear();
    }
    kept_rows_in_use_ = 0;
    // The byte count starts again at 0 with each rowset, since the copies it measured have just
    // been released.
    kept_copy_bytes_ = 0;
    kept_cell_valid_ = false;
}

// Adds up the bytes that copies of one kept row would take, on top of those already counted for
// this rowset. Needs the batch in which the row lies to be still current.
void ArrowResultSet::CountKeptCopies(const KeptRow& kept) {
    const int64_t cap = consumer_->MaxBatchBytes();
    for (std::size_t column = 0; column < ColumnCount(); ++column) {
        // The room still left goes along with the cell: with a cap of 100 and 70 bytes counted, it
        // is 30.
        kept_copy_bytes_ += CellBytes(*current_batch_->column(static_cast<int>(column)), kept.row,
                                      cap - kept_copy_bytes_);
        if (kept_copy_bytes_ <= cap) continue;
        DecodeResult failure;
        failure.message = "The rows of the rowset in earlier record batches would keep copies of more than the " +
                          std::to_string(cap) +
                          " bytes a reply held in memory may take; fetch fewer rows at a time "
                          "(SQL_ATTR_ROW_ARRAY_SIZE).";
        failure.sql_state = "HY001";
        // Goes the way of a decode error: the batch is dropped and HY001 is thrown again by later
        // reads, so the result set cannot be read on.
        RaiseDecodeError(failure);
    }
}

void ArrowResultSet::DetachKeptRowsFromCurrentBatch() {
    if (current_batch_ == nullptr) return;
    for (std::size_t slot = 0; slot < kept_rows_in_use_; ++slot) {
        KeptRow& kept = kept_rows_[slot];
        // Rows copied at an earlier batch change already hold their cells, and their row numbers
        // no longer refer to the current batch.
        if (!kept.in_current_batch) continue;
        // Weighed before any is made: a rowset of huge cells in one-row batches would otherwise hold a copy of
        // every cell of its earlier rows at once.
        CountKeptCopies(kept);
        kept.cells.resize(ColumnCount());
        for (std::size_t column = 0; column < kept.cells.size(); ++column) {
            KeptCell& cell = kept.cells[column];
            try {
                cell.value = DecodeCell(*current_batch_, kept.row, column);
            } catch (...) {
                // A cell that cannot be decoded must not stop the batch change, for it may not be
                // asked for at all. GetKeptData throws the stored exception when that cell is
                // read.
                cell.failure = std::current_exception();
            }
        }
        kept.in_current_batch = false;
    }
}

void ArrowResultSet::KeepCurrentRow(std::size_t slot) {
    KeepRow(slot, current_row_);
}

// Reads a cell of a row kept earlier, without moving current_row_. The piecewise position travels
// in the target, so repeated calls for one cell go on where the last one ended.
SQLSMALLINT ArrowResultSet::GetKeptData(std::size_t slot, std::size_t column_index, ConversionTarget& target) {
    if (pending_error_) throw *pending_error_;
    if (column_index >= ColumnCount()) ThrowSqlException("Invalid descriptor index", "07009");
    // A kept row is readable in two forms: as a row number while its batch is current, or as
    // copied cells afterwards. A slot with neither, for example one never filled, gives HY109.
    const bool holds_row = slot < kept_rows_in_use_ && (kept_rows_[slot].in_current_batch
                                                            ? current_batch_ != nullptr
                                                            : !kept_rows_[slot].cells.empty());
    if (!holds_row) ThrowSqlException("Invalid cursor position", "HY109");
    const KeptRow& kept = kept_rows_[slot];
    // The cell last read stays decoded: a long text read in pieces is decoded once, not once per piece.
    if (!kept_cell_valid_ || kept_cell_slot_ != slot || kept_cell_column_ != column_index) {
        // Cleared before decoding: if the decode or the stored exception throws, no cell stays
        // marked valid under the wrong slot and column.
        kept_cell_valid_ = false;
        if (kept.in_current_batch) {
            kept_cell_ = DecodeCell(*current_batch_, kept.row, column_index);
        } else {
            const KeptCell& cell = kept.cells[column_index];
            if (cell.failure) std::rethrow_exception(cell.failure);
            kept_cell_ = cell.value;
        }
        kept_cell_slot_ = slot;
        kept_cell_column_ = column_index;
        kept_cell_valid_ = true;
    }
    return accessors::WordCutLikeTheStream(kept_cell_.TransformDataToUserBuffer(target), target);
}

// A null result is an answer and not an error: it sends the caller to the general conversion
// through the value holder.
accessors::Accessor* ArrowResultSet::MakeColumnAccessor(std::size_t column_index, SQLSMALLINT c_type) {
    if (current_batch_ == nullptr || column_index >= slots_.size()) return nullptr;
    AccessorSlot& slot = slots_[column_index];
    // A text column described as another type is read through its value holder alone.
    if (read_from_text_[column_index] != 0) return nullptr;
    // One accessor is kept per column, for the C type last asked for. A null one is cached too, so
    // an unsupported pair is looked up once per batch; reading a column alternately as two types
    // makes a new accessor each time.
    if (!slot.cached || slot.c_type != c_type) {
        const int column = static_cast<int>(column_index);
        accessors::CharacterTextOptions text;
        text.render = options_;
        if (c_type == SQL_C_CHAR || c_type == SQL_C_WCHAR) {
            // The column's time and timestamp texts as the general conversion writes them.
            ConversionTarget settings;
            GetConversionOptions(settings, column_index);
            text.fraction_digits_for_text = settings.fraction_digits_for_text;
            text.utc = settings.utc;
        }
        slot.accessor = accessors::MakeAccessor(*current_batch_->column(column), c_type,
                                                current_batch_->schema()->field(column).get(), text);
        slot.c_type = c_type;
        slot.cached = true;
    }
    return slot.accessor.get();
}

// Fills a whole rowset in runs, each the part of the rowset that lies in one batch, and converts
// column after column within a run. Returning before ForgetKeptRows leaves the position and the
// kept rows untouched, so the same rows can still be fetched another way.
BoundColumnReadAnswer ArrowResultSet::PrepareBoundColumnReaders(std::span<const BoundColumnTarget> columns,
                                                                uint64_t rowset_size, SQLUSMALLINT* row_status) {
    if (pending_error_) throw *pending_error_;
    BoundColumnReadAnswer answer;
    if (columns.empty() || rowset_size == 0 || !open_cursor_) return answer;
    for (const auto& column : columns) {
        const ConversionTarget& target = *column.target;
        const SQLSMALLINT c_type = target.c_type;
        if (target.data == nullptr || target.length_indicator == nullptr || target.buffer_length < 0 || c_type == 0 ||
            c_type == SQL_C_DEFAULT || column.column_index >= ColumnCount()) {
            return answer;
        }
        const SQLLEN size = FixedSizeOfCType(c_type);
        // Cells are laid out buffer_length bytes apart, so a fixed-size type must state exactly
        // its size; for types with size 0 any length from 0 up passes.
        if (size != 0 && target.buffer_length != size) return answer;
    }
    // A new rowset: the rows kept of the last one are not readable any more, and no batch change copies them.
    ForgetKeptRows();
    const auto has_row = [this] { return current_batch_ != nullptr && current_row_ + 1 < current_batch_->num_rows(); };
    if (!has_row() && !ReadNextBatch()) {
        // Handled without a row means the end of the data, not a refusal to read the block.
        answer.handled = true;
        return answer;
    }
    uint64_t done = 0;
    std::vector<SQLUSMALLINT> merged;
    std::vector<SQLUSMALLINT> per;
    while (done < rowset_size) {
        // Crossing into another batch here copies the rows that earlier runs of this rowset have
        // kept. When the stream ends first, the rowset stays short and `done` gives its size.
        if (!has_row() && !ReadNextBatch()) break;
        const int64_t start = current_row_ + 1;
        // For a rowset of 10 with 4 rows left in the batch the first run takes 4; the next may
        // take up to the 6 still wanted.
        const int64_t n =
            std::min<int64_t>(static_cast<int64_t>(rowset_size - done), current_batch_->num_rows() - start);
        merged.assign(static_cast<size_t>(n), SQL_ROW_SUCCESS);
        for (const auto& column : columns) {
            const ConversionTarget& target = *column.target;
            per.assign(static_cast<size_t>(n), SQL_ROW_SUCCESS);
            accessors::ColumnBuffer buffer;
            const SQLLEN stride = target.buffer_length;
            // Skips the rows that earlier runs filled: with 4 rows done and a buffer_length of 8,
            // this run starts at byte 32 and at indicator 4.
            buffer.data = static_cast<char*>(target.data) + stride * static_cast<SQLLEN>(done);
            buffer.length_indicators = target.length_indicator + done;
            buffer.buffer_length = target.buffer_length;
            buffer.c_type = target.c_type;
            buffer.precision = target.precision;
            buffer.scale = target.scale;
            accessors::Accessor* accessor = GetColumnAccessor(column.column_index, target.c_type);
            if (accessor == nullptr) {
                // No accessor for the pair: each cell goes through the general conversion, as a row-by-row
                // fetch would convert it, still within the block.
                for (int64_t k = 0; k < n; ++k) {
                    // Each cell works on its own copy of the target, because the conversion
                    // changes the piecewise offset, the done flag and the warning.
                    ConversionTarget cell = target;
                    cell.data = static_cast<char*>(buffer.data) + stride * static_cast<SQLLEN>(k);
                    cell.length_indicator = buffer.length_indicators + k;
                    const std::size_t first_record = diagnostics_.RecordCount();
                    per[static_cast<size_t>(k)] = ConvertCellOfRun(column.column_index, start + k, cell);
                    for (std::size_t i = first_record; i < diagnostics_.RecordCount(); ++i) {
                        // Rowset rows count from 1: with 4 rows done, k = 0 is row 5.
                        diagnostics_.PlaceRecord(i, static_cast<SQLLEN>(done + static_cast<uint64_t>(k) + 1),
                                                 static_cast<SQLINTEGER>(column.column_index + 1));
                    }
                }
            } else {
                const std::size_t first_record = diagnostics_.RecordCount();
                try {
                    // Converts the whole run of one column in a single call, with one status per
                    // row in `per`. The records are placed afterwards, because their rows are
                    // worked out from those statuses.
                    accessor->CopyRows(buffer, start, n, diagnostics_, per.data());
                    PlaceRunRecords(diagnostics_, first_record, per, done, column.column_index);
                } catch (const SqlException& error) {
                    // The whole run failed: the record names the column, not a row.
                    diagnostics_.AddRecord(error.GetSqlState(), error.what(), error.GetNativeError(),
                                           SQL_ROW_NUMBER_UNKNOWN, static_cast<SQLINTEGER>(column.column_index + 1));
                    // Every row of the run fails for this column, which turns the whole run's
                    // merged status to error; the remaining columns are still converted.
                    per.assign(per.size(), SQL_ROW_ERROR);
                }
            }
            // The row's status is the worst among its columns, whatever their order: an error is
            // not overwritten by a later warning, nor a warning by a later success.
            for (size_t k = 0; k < per.size(); ++k) {
                if (per[k] == SQL_ROW_ERROR) {
                    merged[k] = SQL_ROW_ERROR;
                } else if (per[k] == SQL_ROW_SUCCESS_WITH_INFO && merged[k] != SQL_ROW_ERROR) {
                    merged[k] = SQL_ROW_SUCCESS_WITH_INFO;
                }
            }
        }
        for (size_t k = 0; k < merged.size(); ++k) {
            // Done once all columns of the run are converted. Slots count through the whole
            // rowset, so the second run goes on at slot `done`; slot 0 drops anything kept before.
            KeepRow(static_cast<std::size_t>(done + k), start + static_cast<int64_t>(k));
            // The status array is optional and belongs to the caller, so it is written without
            // assuming alignment.
            if (row_status) WriteUnaligned(row_status + done + k, merged[k]);
            if (merged[k] == SQL_ROW_ERROR) ++answer.rows_with_error;
            if (merged[k] == SQL_ROW_SUCCESS_WITH_INFO) ++answer.rows_with_warning;
        }
        // Set from `start` and not advanced, because ConvertCellOfRun moves current_row_ while it
        // works through the cells.
        current_row_ = start + n - 1;
        rows_delivered_ += n;
        done += static_cast<uint64_t>(n);
        // The holders may contain cells of any row of the run, so none may pass as decoded for the
        // row now current.
        materialized_.assign(materialized_.size(), false);
    }
    // The rowset is whole with its last row kept: the next read starts another.
    kept_since_last_read_ = false;
    answer.rows_fetched = done;
    answer.handled = true;
    return answer;
}

// Converts one cell of a run through the value holder and reports the outcome as a row status.
// Failures become diagnostic records without a row or column; the caller adds both.
SQLUSMALLINT ArrowResultSet::ConvertCellOfRun(std::size_t column_index, int64_t row, ConversionTarget& cell) {
    // The holder path always works on the current row, so the position is moved to the wanted one
    // and the flag cleared to force a new decode.
    current_row_ = row;
    materialized_[column_index] = false;
    // The target is a copy of the bound one and may carry the state of an earlier read; each cell
    // has to be written from its beginning.
    cell.piecewise_offset = 0;
    cell.done = false;
    cell.ClearWarning();
    try {
        EnsureCellMaterialized(column_index);
        const SQLSMALLINT result =
            accessors::WordCutLikeTheStream(ResultSetFetcherBase::GetData(column_index, cell), cell);
        if (result == SQL_ERROR) return SQL_ROW_ERROR;
        // Anything that is neither an error nor success with information counts as a plain
        // success.
        if (result != SQL_SUCCESS_WITH_INFO) return SQL_ROW_SUCCESS;
        if (cell.has_warning) diagnostics_.AddRecord(cell.warning_sql_state, cell.warning_message, 0);
        return SQL_ROW_SUCCESS_WITH_INFO;
    } catch (const SqlException& error) {
        // An exception costs only this cell: the record is added, the status below is an error,
        // and the run goes on with the next row.
        diagnostics_.AddRecord(error.GetSqlState(), error.what(), error.GetNativeError());
    } catch (const std::exception& error) {
        diagnostics_.AddRecord("HY000", error.what(), 0);
    }
    return SQL_ROW_ERROR;
}

// Reads one column of the current row, either straight from the batch through an accessor or
// through the value holder. Both ways report alike: errors as SqlException, a warning through the
// target and SQL_SUCCESS_WITH_INFO.
SQLSMALLINT ArrowResultSet::GetData(std::size_t column_index, ConversionTarget& target) {
    if (pending_error_) throw *pending_error_;
    if (column_index >= ColumnCount()) ThrowSqlException("Invalid descriptor index", "07009");
    if (current_batch_ == nullptr || current_row_ < 0) {
        return accessors::WordCutLikeTheStream(ResultSetFetcherBase::GetData(column_index, target), target);
    }
    // Targets with an accessor are written straight from the batch (character and binary values piece by
    // piece); everything else goes through the cell's value holder.
    const bool variable = target.c_type == SQL_C_CHAR || target.c_type == SQL_C_WCHAR || target.c_type == SQL_C_BINARY;
    const SQLLEN element_size = FixedSizeOfCType(target.c_type);
    accessors::Accessor* accessor = target.data != nullptr && (element_size != 0 || variable)
                                        ? GetColumnAccessor(column_index, target.c_type)
                                        : nullptr;
    if (accessor == nullptr) {
        EnsureCellMaterialized(column_index);
        return accessors::WordCutLikeTheStream(ResultSetFetcherBase::GetData(column_index, target), target);
    }
    // Only variable-length reads use the caller's buffer length; a fixed-size type is written with
    // its own size, so its stated length does not matter here.
    if (variable && target.buffer_length < 0) ThrowSqlException("Invalid string or buffer length", "HY090");
    accessors::ColumnBuffer buffer{
        target.data,   target.length_indicator, variable ? target.buffer_length : element_size,
        target.c_type, target.precision,        target.scale};
    // A private list takes the accessor's records, so that they can be passed on as an exception
    // or as a warning on the target and do not land in the statement's own records.
    row_diagnostics_.Clear();
    SQLUSMALLINT status = SQL_ROW_SUCCESS;
    // Goes in as the place to continue from and comes back changed by the accessor; a negative
    // value afterwards means that the last piece has been delivered.
    int64_t piece_offset = target.piecewise ? static_cast<int64_t>(target.piecewise_offset) : 0;
    accessor->CopyRows(buffer, current_row_, 1, row_diagnostics_, &status, target.piecewise ? &piece_offset : nullptr);
    if (status == SQL_ROW_ERROR) {
        // The accessor reports a failed row by status and record, while this method reports by
        // exception, so the first record is turned into one.
        const DiagnosticRecord record = row_diagnostics_.GetRecord(0);
        throw SqlException(record.message, record.sql_state, SQL_ERROR, record.native_error);
    }
    // A null shows only in the length indicator, so it is read back after the copy, again without
    // assuming alignment.
    const bool is_null = target.length_indicator != nullptr && ReadUnaligned(target.length_indicator) == SQL_NULL_DATA;
    // A fixed-size value, a finished text or a null is complete, and the offset returns to 0.
    // Otherwise a piecewise read stores its new offset for the next call: after 99 characters of a
    // longer text it goes on from there.
    if (!variable || piece_offset < 0 || is_null) {
        target.done = true;
        target.piecewise_offset = 0;
    } else if (target.piecewise) {
        target.piecewise_offset = static_cast<uint64_t>(piece_offset);
    }
    if (status != SQL_ROW_SUCCESS_WITH_INFO) return SQL_SUCCESS;
    const DiagnosticRecord warning = row_diagnostics_.GetRecord(0);
    // Kept in members and not in locals, so the pointers given to the target stay valid after this
    // call returns, until a later warning replaces the texts.
    warning_sql_state_ = warning.sql_state;
    warning_message_ = warning.message;
    target.SetWarning(warning_sql_state_.c_str(), warning_message_.c_str());
    return SQL_SUCCESS_WITH_INFO;
}

}  // namespace lumara::arrow_ipc
