#pragma once

#include "src/lib/transports/result_set_fetcher_base.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A fetcher whose rows arrive in blocks (pages, stream responses, object ranges): it walks the rows of the
// current block and loads the next block when the current one is used up, until no further block exists.
// Derived fetchers describe their columns (or their update count) in their constructors.
class BlockResultFetcher : public ResultSetFetcherBase {
public:
    BlockResultFetcher(QueryContext* query, ResultColumnSink& ird, const EngineProfile& engine)
        : ResultSetFetcherBase(query, ird, engine), ird_(ird), engine_(engine) {}

    bool HasOpenCursor() const override { return has_open_cursor_; }

protected:
    // Moves to the next row of the current block; false when the block holds no further row.
    virtual bool MoveToNextLine() = 0;
    // Loads the next block and stands before its first row.
    virtual void GetNextResultBlock() = 0;
    // Parses the current row into the columns.
    virtual void ProccessCurrentLine() = 0;
    // True when another block can be loaded: by default while the query record holds a continuation token.
    virtual bool HasMoreBlocks();

    // A result without rows: the statement changed `count` rows. The implementation row descriptor stays
    // without records but can be read.
    void SetUpdateCount(int64_t count);
    void MarkCursorOpen() noexcept { has_open_cursor_ = true; }
    const EngineProfile& GetEngine() const noexcept { return engine_; }
    const EngineCapabilities& GetCapabilities() const;

    // Rows received so far (header rows included).
    uint64_t row_count_ = 0;

private:
    bool ReadNextRow() final;

    ResultColumnSink& ird_;
    const EngineProfile& engine_;
    bool has_open_cursor_ = false;
};

// Consecutive empty blocks that still carry a continuation after which a fetcher gives up: a service that keeps
// answering "more to come" without rows would otherwise hold the application forever.
inline constexpr int kMaxConsecutiveEmptyBlocks = 1000;

// HY000 "Query ID:<id> returned 1000 consecutive blocks with no rows while still reporting more results. Failing
// rather than returning an incomplete result set."
[[noreturn]] void ThrowEmptyPageCapExceeded(std::string_view query_execution_id);

// A row whose cell count differs from the result's columns: `described` (both counts, in the fetcher's words) is
// logged at ERROR, then the runtime error "Column count mismatch identified".
[[noreturn]] void ThrowColumnCountMismatch(std::string_view described);

// True for a statement whose answer must describe at least one column: a query, as opposed to a DDL statement,
// a row-count statement or a utility statement, which may answer none.
bool ExpectsResultColumns(const QueryContext& query);

// HY000 "<service_call> returned <what>, which describes no result (Query ID:<id>)": a 200 answer that lacks
// the parts every result has is a broken service answer, never an empty result.
[[noreturn]] void ThrowBrokenResultAnswer(const QueryContext& query, std::string_view service_call,
                                          std::string_view what);

// The fields of a tab-delimited line: n tabs separate n + 1 fields (empty ones included); an empty line holds none.
std::vector<std::string_view> SplitTabFields(std::string_view line);
