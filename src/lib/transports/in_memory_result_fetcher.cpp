/*
 * Serves a result whose rows are all held in memory, or a bare update count, through the same
 * row-reading interface as other fetchers. ReadNextRow copies one stored row into the columns per
 * call and can raise a planned error at a chosen row.
 */
#include "src/lib/transports/in_memory_result_fetcher.h"

#include <string_view>
#include <utility>

// The count is taken from rows_, not from the moved-from parameter, so rows_ has to be declared
// before row_count_.
InMemoryResultFetcher::InMemoryResultFetcher(QueryContext* query, ResultColumnSink& ird, const EngineProfile& engine,
                                             std::vector<ColumnInfo> columns, std::vector<Row> rows)
    : ResultSetFetcherBase(query, ird, engine), rows_(std::move(rows)), row_count_(rows_.size()) {
    SetColumns(columns, false);
}

std::unique_ptr<InMemoryResultFetcher> InMemoryResultFetcher::ForUpdateCount(QueryContext* query, ResultColumnSink& ird,
                                                                             const EngineProfile& engine,
                                                                             int64_t affected_rows) {
    auto fetcher =
        std::make_unique<InMemoryResultFetcher>(query, ird, engine, std::vector<ColumnInfo>{}, std::vector<Row>{});
    fetcher->has_cursor_ = false;
    fetcher->SetAffectedRowCount(affected_rows);
    return fetcher;
}

// The index counts from 0 and takes effect only below the row count, as the end check comes first.
void InMemoryResultFetcher::FailAtRow(uint64_t row_index, std::exception_ptr error) {
    failing_row_ = row_index;
    failure_ = std::move(error);
}

bool InMemoryResultFetcher::ReadNextRow() {
    if (next_row_ >= row_count_ || rows_.empty()) return false;
    // next_row_ does not advance on a throw, so a repeated read fails again.
    if (failing_row_ && *failing_row_ == next_row_) std::rethrow_exception(failure_);
    // The empty check above keeps this from dividing by zero. With 3 stored rows, next_row_ 4
    // would pick index 1.
    const Row& row = rows_[next_row_ % rows_.size()];
    std::vector<Column>& columns = Columns();
    for (std::size_t index = 0; index < columns.size(); ++index) {
        // A row shorter than the column list reads as NULL in the remaining columns; surplus cells
        // are ignored.
        const bool present = index < row.size() && row[index].has_value();
        columns[index].SetValueFromText(present ? std::string_view(*row[index]) : std::string_view(), present);
    }
    ++next_row_;
    return true;
}
