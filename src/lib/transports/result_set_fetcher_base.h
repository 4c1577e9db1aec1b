#pragma once

#include "src/lib/conversion/column.h"
#include "src/lib/transports/column_info.h"

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

class ResultColumnSink;
struct EngineCapabilities;
struct EngineProfile;
struct QueryContext;

// One bound column handed to a fetcher that can fill a whole column-wise rowset at once.
struct BoundColumnTarget {
    std::size_t column_index;
    ConversionTarget* target;
};

// The answer of PrepareBoundColumnReaders.
struct BoundColumnReadAnswer {
    uint64_t rows_fetched = 0;
    uint64_t rows_with_warning = 0;
    uint64_t rows_with_error = 0;
    bool handled = false;
};

// The source of one result's rows. A fetcher describes its columns once (filling the statement's
// implementation row descriptor), then moves forward row by row, keeping the current row's cells as one
// Column per result column. The statement owns its fetcher.
//
// A failure while moving to the next row is kept and rethrown by every later FetchNextRow, so a broken
// result stays broken.
class ResultSetFetcherBase {
public:
    // `query` is the statement's query record; `ird` the statement's implementation row descriptor;
    // `engine` the connection's resolved engine.
    ResultSetFetcherBase(QueryContext* query, ResultColumnSink& ird, const EngineProfile& engine);
    virtual ~ResultSetFetcherBase();
    ResultSetFetcherBase(const ResultSetFetcherBase&) = delete;
    ResultSetFetcherBase& operator=(const ResultSetFetcherBase&) = delete;

    // Converts the current row's cell of a 0-based column into the target's buffer. Answers 0, or 1 when
    // the target holds a warning; throws SqlException when the conversion is refused.
    virtual SQLSMALLINT GetData(std::size_t column_index, ConversionTarget& target);

    // A rowset's rows stay readable after the cursor has moved past them: just before the cursor moves on,
    // the statement keeps each row but the last of a full rowset under its 0-based place in the rowset, and
    // SQLGetData reads a kept row's cells as GetData reads the current row's. The base moves the row's cells
    // into the slot (the current cells are then unreadable until the next row is read); a fetcher that
    // holds its rows otherwise keeps them its own way.
    virtual void KeepCurrentRow(std::size_t slot);
    // HY109 for a slot that holds no row of the current rowset.
    virtual SQLSMALLINT GetKeptData(std::size_t slot, std::size_t column_index, ConversionTarget& target);

    // A columnar fetcher may fill up to `rowset_size` rows of every listed column itself (targets'
    // buffers, lengths and the status array), keeping every row as KeepCurrentRow would.
    // The base does not and answers not handled.
    virtual BoundColumnReadAnswer PrepareBoundColumnReaders(std::span<const BoundColumnTarget> columns,
                                                            uint64_t rowset_size, SQLUSMALLINT* row_status);

    // False for a result without rows (an update count).
    virtual bool HasOpenCursor() const;

    // Called when the cursor closes.
    virtual void FinishFetching();

    // Moves to the next row: SQL_SUCCESS, or SQL_NO_DATA after the last row.
    SQLRETURN FetchNextRow();

    // Writes the fraction digits for text, the time-fraction flag and the UTC flag of a column.
    void GetConversionOptions(ConversionTarget& target, std::size_t column_index) const;

    // Whether the last fetch call left the cursor on a row whose cells can be read: false before the first
    // fetch and after a fetch that found no more rows. The statement's fetch calls keep it.
    bool IsOnRow() const noexcept { return on_row_; }
    void SetOnRow(bool on_row) noexcept { on_row_ = on_row; }

    void RethrowPendingError() const;
    // Keeps the exception being handled as the fetcher's pending failure.
    void StoreCurrentException();

    // The number of rows a statement without result rows changed; -1 when unknown.
    int64_t GetAffectedRowCount() const noexcept { return affected_row_count_; }
    std::size_t ColumnCount() const noexcept { return columns_.size(); }
    // Unique in the process: what a statement keeps about one result is keyed by it, so a result created
    // where a finished one lived is never taken for it.
    uint64_t Serial() const noexcept { return serial_; }

protected:
    // Describes the columns (`stream_columns` when they come from an Arrow schema) into the implementation
    // row descriptor and sets up one Column per result column from the description and the engine.
    void SetColumns(const std::vector<ColumnInfo>& columns, bool stream_columns);
    // Sets up one Column per result column of the given SQL types, for a result that described itself in
    // the implementation row descriptor (catalog results made in memory).
    void SetColumnTypes(const std::vector<SQLSMALLINT>& sql_types);

    // Moves to the next row and fills every column of it; false after the last row.
    virtual bool ReadNextRow() = 0;
    // The fraction digits a column's time and timestamp texts carry, given the engine's choice for it; a
    // fetcher that knows a column's values more precisely than the engine's texts answers its own.
    virtual SQLSMALLINT GetFractionDigits(std::size_t column_index, SQLSMALLINT engine_digits) const;

    std::vector<Column>& Columns() noexcept { return columns_; }
    // The column's timestamps are UTC (honoured only where the engine allows per-column marks).
    void SetColumnUtcMark(std::size_t column_index, bool utc);
    void SetAffectedRowCount(int64_t count) noexcept { affected_row_count_ = count; }
    QueryContext* GetQuery() const noexcept { return query_; }

private:
    QueryContext* query_;
    ResultColumnSink& ird_;
    const EngineProfile& engine_;
    const EngineCapabilities& capabilities_;
    std::vector<Column> columns_;
    std::vector<SQLSMALLINT> fraction_digits_;
    std::vector<bool> utc_marks_;
    std::exception_ptr pending_error_;
    // Copies of the rows KeepCurrentRow kept, reused from rowset to rowset.
    std::vector<std::vector<Column>> kept_rows_;
    int64_t affected_row_count_ = -1;
    bool on_row_ = false;
    const uint64_t serial_;
};
