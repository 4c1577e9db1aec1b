#pragma once

#include "src/lib/core/diagnostic_manager.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/transports/arrow_ipc/arrow_accessors.h"
#include "src/lib/transports/arrow_ipc/arrow_ipc_consumer.h"
#include "src/lib/transports/result_set_fetcher_base.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ResultColumnSink;
class DiagnosticManager;
struct EngineProfile;

namespace lumara::arrow_ipc {

// The rows of an Arrow IPC result stream. The schema is decoded once, into the implementation row
// descriptor or, for a completed write, into an update count; record batches are read one at a time (empty
// ones skipped) and only the current batch is held: the rows of a rowset that lie in an earlier batch keep
// copies of their cells, so the reader may reuse the earlier batch's memory for the next. Cells are decoded on
// demand, once per row and column.
// A decoding failure becomes one SqlException that is raised again by every later call.
class ArrowResultSet final : public ResultSetFetcherBase {
public:
    // Throws SqlException when the schema cannot be read or described.
    // `diagnostics` (the statement's) receives the warnings and row errors of block fetches.
    ArrowResultSet(QueryContext& query, ResultColumnSink& ird, const EngineProfile& engine,
                   DiagnosticManager& diagnostics, std::unique_ptr<ArrowIpcConsumer> consumer);
    ~ArrowResultSet() override;

    SQLSMALLINT GetData(std::size_t column_index, ConversionTarget& target) override;
    // A kept row is its place in the current batch: nothing is decoded until a cell of it is read, or until
    // the next batch is read, when the rowset's rows of the batch left behind keep copies of their own cells
    // and the batch itself is let go.
    void KeepCurrentRow(std::size_t slot) override;
    SQLSMALLINT GetKeptData(std::size_t slot, std::size_t column_index, ConversionTarget& target) override;
    // Fills whole column-wise rowsets straight from the batches when every bound column has an accessor;
    // declines (the statement then fetches row by row) otherwise.
    BoundColumnReadAnswer PrepareBoundColumnReaders(std::span<const BoundColumnTarget> columns, uint64_t rowset_size,
                                                    SQLUSMALLINT* row_status) override;
    bool HasOpenCursor() const override { return open_cursor_; }

protected:
    bool ReadNextRow() override;
    // 9 for a column of nanosecond timestamps or times, whatever the engine's texts carry.
    SQLSMALLINT GetFractionDigits(std::size_t column_index, SQLSMALLINT engine_digits) const override;

private:
    void DecodeSchemaAndInitializeMetadata();
    void ReadUpdateCount();
    void ResetCurrentBatch();
    // Reads batches until one with rows; false at the end of the stream.
    bool ReadNextBatch();
    [[noreturn]] void RaiseDecodeError(const DecodeResult& failure);
    void EnsureCellMaterialized(std::size_t column_index);
    // A row's cell as its column's value holder, with the holder's engine settings.
    Column DecodeCell(const arrow::RecordBatch& batch, int64_t row, std::size_t column_index);
    void KeepRow(std::size_t slot, int64_t row);
    // The rows kept belong to a rowset the cursor has left: none of them can be read any more.
    void ForgetKeptRows();
    // Before the current batch is let go: the kept rows in it take copies of their cells.
    void DetachKeptRowsFromCurrentBatch();
    // One cell of a block fetch through the general conversion into `cell`: its row status, with its warning
    // or error recorded in the statement's diagnostics as a row-by-row fetch records them.
    SQLUSMALLINT ConvertCellOfRun(std::size_t column_index, int64_t row, ConversionTarget& cell);
    // The current batch's accessor of a column for a C type, made on first use; null when none serves it.
    // Inline: SQLGetData asks for it on every call, and past a batch's first row it is the cached one.
    accessors::Accessor* GetColumnAccessor(std::size_t column_index, SQLSMALLINT c_type) {
        if (current_batch_ != nullptr && column_index < slots_.size()) {
            const AccessorSlot& slot = slots_[column_index];
            if (slot.cached && slot.c_type == c_type) return slot.accessor.get();
        }
        return MakeColumnAccessor(column_index, c_type);
    }
    accessors::Accessor* MakeColumnAccessor(std::size_t column_index, SQLSMALLINT c_type);
    const std::string& QueryId() const;

    QueryContext& query_;
    const EngineProfile& engine_;
    DiagnosticManager& diagnostics_;
    std::unique_ptr<ArrowIpcConsumer> consumer_;
    std::shared_ptr<arrow::RecordBatch> current_batch_;
    int64_t current_row_ = -1;
    bool end_of_stream_ = false;
    bool open_cursor_ = false;
    std::optional<SqlException> pending_error_;
    // Per column: the current row's cell has been decoded into the column's value holder.
    std::vector<bool> materialized_;
    // Per column: the SQL type a text column's cells are read as, when its description names another type
    // than text; 0 for the columns read as their Arrow type says. Such a column has no accessor.
    std::vector<SQLSMALLINT> read_from_text_;
    // Per column: its values are timestamps or times in nanoseconds.
    std::vector<bool> nanosecond_columns_;
    struct AccessorSlot {
        std::unique_ptr<accessors::Accessor> accessor;
        SQLSMALLINT c_type = 0;
        bool cached = false;
    };
    // One per column of the current batch; emptied whenever the batch changes.
    std::vector<AccessorSlot> slots_;
    TextRenderOptions options_;
    int64_t rows_delivered_ = 0;
    // The rows of the current rowset the cursor moved past: a row of the current batch is its place in it, a
    // row of an earlier batch the copies of its cells (bounded by the rowset, where the batch is not).
    struct KeptCell {
        Column value;
        // Why the cell could not be decoded, raised when it is read, as reading it from the batch would.
        std::exception_ptr failure;
    };
    struct KeptRow {
        bool in_current_batch = false;
        int64_t row = -1;
        std::vector<KeptCell> cells;
    };
    std::vector<KeptRow> kept_rows_;
    // The copies of the current rowset's rows in earlier batches take no more than one batch may: their bytes
    // so far. Past the bound the stream fails (HY001) before the copies are made.
    int64_t kept_copy_bytes_ = 0;
    // Adds a row's cells in the current batch to the bytes of copies, failing the stream past the bound.
    void CountKeptCopies(const KeptRow& kept);
    // The slots below this may hold a row; those above hold none.
    std::size_t kept_rows_in_use_ = 0;
    // A row was kept since the last row was read: the read that follows is still in the same rowset.
    bool kept_since_last_read_ = false;
    // The kept row's cell GetKeptData read last, until a row is kept again.
    Column kept_cell_;
    std::size_t kept_cell_slot_ = 0;
    std::size_t kept_cell_column_ = 0;
    bool kept_cell_valid_ = false;
    // The row error or warning of one SQLGetData call, kept between calls so that a call costs no set-up.
    DiagnosticManager row_diagnostics_;
    // The SQLSTATE and text of the last SQLGetData warning, kept alive for the statement.
    std::string warning_sql_state_;
    std::string warning_message_;
};

// Whether a stream's schema is the update count of a completed write: a write statement type and a single
// INT64 field named "Count".
bool IsUpdateCountResult(const QueryContext& query, const arrow::Schema& schema);

// text + " [Query ID: <id>]" (the text alone for an empty id).
std::string AppendQueryId(const std::string& text, const std::string& query_execution_id);

}  // namespace lumara::arrow_ipc
