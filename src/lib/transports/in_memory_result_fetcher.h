#pragma once

#include "src/lib/transports/result_set_fetcher_base.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A result held in memory: column descriptions and rows of cell texts as the service would send them
// (an absent cell is SQL NULL). Each row is parsed into the columns when the cursor reaches it, exactly as
// the service fetchers do, so everything above the fetcher runs as it does against the service. Serves
// results the driver knows without asking the service, and the tests and benchmarks of the fetch path.
class InMemoryResultFetcher : public ResultSetFetcherBase {
public:
    using Row = std::vector<std::optional<std::string>>;

    // Fills the implementation row descriptor from `columns` at once. A row shorter than the column list
    // reads as NULL in its missing cells.
    InMemoryResultFetcher(QueryContext* query, ResultColumnSink& ird, const EngineProfile& engine,
                          std::vector<ColumnInfo> columns, std::vector<Row> rows);

    // A result without rows or cursor: the statement changed `affected_rows` rows.
    static std::unique_ptr<InMemoryResultFetcher> ForUpdateCount(QueryContext* query, ResultColumnSink& ird,
                                                                 const EngineProfile& engine, int64_t affected_rows);

    // Serves `row_count` rows by cycling through the given rows (large results without their memory).
    void RepeatRowsUpTo(uint64_t row_count) noexcept { row_count_ = row_count; }

    // Moving to the row with this 0-based index throws the error instead (a transport failure).
    void FailAtRow(uint64_t row_index, std::exception_ptr error);

    bool HasOpenCursor() const override { return has_cursor_; }
    bool FinishFetchingCalled() const noexcept { return finished_; }
    void FinishFetching() override { finished_ = true; }

protected:
    bool ReadNextRow() override;

private:
    std::vector<Row> rows_;
    uint64_t row_count_;
    uint64_t next_row_ = 0;
    bool has_cursor_ = true;
    bool finished_ = false;
    std::optional<uint64_t> failing_row_;
    std::exception_ptr failure_;
};
