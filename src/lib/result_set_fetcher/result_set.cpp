/*
 * Fetches a query's result page by page through the result service and hands its rows to the base
 * fetcher's columns. The constructor loads the first page and sets up either an update count or
 * the columns and an open cursor. After that, MoveToNextLine steps through the loaded page and
 * ProccessCurrentLine copies the current row into the columns; once the page is used up,
 * GetNextResultBlock replaces it. The continuation token lives in the query context, which the
 * service also reads and updates.
 */
#include "src/lib/result_set_fetcher/result_set.h"

#include "src/lib/driver.h"
#include "src/lib/engine/engine_capabilities.h"
#include "src/lib/logger.h"
#include "src/lib/odbc_handles/query_context.h"
#include "src/lib/query/query_type.h"
#include "src/lib/result_set_fetcher/service_columns.h"

#include "sdk/clients/lumara/lumara_client.h"
#include "sdk/clients/lumara/lumara_results.h"
#include "sdk/clients/lumara/lumara_shapes.h"

#include <chrono>
#include <stdexcept>

namespace {

namespace model = Zuro::Lumara::Model;

constexpr const char* kFunction = "ResultSetBlock";

}  // namespace

ResultSetBlock::ResultSetBlock(IResultService& results, QueryContext& query, Descriptor& ird,
                               const EngineProfile& engine)
    : BlockResultFetcher(&query, ird, engine), results_(results) {
    LOG_INFO(kFunction, "Initializing result fetcher : GetQueryResults for Query ID:", query.query_execution_id);
    // The first page has to be loaded before anything else, since the update count and the column
    // metadata below both come from it.
    GetNextResultBlock();
    LOG_INFO(kFunction, "Statement type: " + query.substatement_type);
    const model::GetQueryResultsResult& page = page_->GetResult();
    if (IsRowCountOnlyStatement(query)) {
        SetUpdateCount(page.GetUpdateCount());
        LOG_INFO(kFunction, "Query ID:" + query.query_execution_id + " executed successfully and got " +
                                std::to_string(page.GetUpdateCount()) + " rows");
    } else {
        SetColumns(BuildColumnInfos(page.GetResultSet().GetResultSetMetadata().GetColumnInfo(),
                                    GetTypeVocabulary(engine)),
                   false);
        MarkCursorOpen();
        LOG_INFO(kFunction, "Query ID:" + query.query_execution_id + " executed successfully - " +
                                std::to_string(ColumnCount()) + " columns returned");
        // Only the first page with rows starts with the header row.
        if (HasCsvHeaderRow(query, GetCapabilities()) && rows_end_ > 0) {
            // `cursor_started_` is still false, so the first MoveToNextLine stays on this row.
            // With 3 rows the cursor starts at 1, the calls yield rows 1 and 2, and the third call
            // ends the block. A page holding the header alone ends at the first call.
            ++cursor_;
            LOG_DEBUG(kFunction, "Skipping column header row from GetQueryResults");
        }
    }
    LOG_INFO(kFunction, "GetQueryResults fetcher initialization completed successfully");
}

ResultSetBlock::~ResultSetBlock() = default;

void ResultSetBlock::GetNextResultBlock() {
    const QueryContext& query = *GetQuery();
    // Empty pages that still carry a token are passed over here, so the caller gets rows or the
    // end of the result. The counter is local and starts at zero on each call, so only consecutive
    // empty pages count towards the cap. `query` refers to the live context, so its token is the
    // one the latest fetch stored.
    for (int empty_pages = 0;;) {
        FetchOneResultBlock();
        if (rows_end_ > 0 || query.next_token.empty()) return;
        if (++empty_pages >= kMaxConsecutiveEmptyBlocks) ThrowEmptyPageCapExceeded(query.query_execution_id);
    }
}

void ResultSetBlock::FetchOneResultBlock() {
    QueryContext& query = *GetQuery();
    const std::string& id = query.query_execution_id;
    LOG_DEBUG(kFunction, "Query ID:" + id + " loading the next block from Velarin Lumara service");
    const auto start = std::chrono::steady_clock::now();
    try {
        // The new page replaces the old one only after the fetch has succeeded; when it throws,
        // the old page and its cursor stay as they were.
        page_ = std::make_unique<ResultPageOutcome>(results_.FetchResultBlock(query));
    } catch (const std::exception& error) {
        LOG_WARN(kFunction, "Query ID:" + id + " failed loading result block:" + error.what());
        throw;
    }
    const auto& rows = page_->GetResult().GetResultSet().GetRows();
    // The cursor state belongs to one page and must be reset with it, or the next move would start
    // at the old page's position.
    cursor_ = 0;
    rows_end_ = rows.size();
    cursor_started_ = false;
    block_exhausted_ = rows.empty();
    query.next_token = page_->GetResult().GetNextToken();
    row_count_ += rows.size();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    LOG_INFO(kFunction, "Query ID:" + id + " loaded block and got " + std::to_string(rows.size()) + " rows in " +
                            std::to_string(elapsed) + " ms, " + (query.next_token.empty() ? "no" : "has") +
                            " more blocks");
    if (!query.next_token.empty()) {
        LOG_TRACE(kFunction, "Query ID:" + id + " next token: \"" + query.next_token + "\"");
    } else {
        LOG_DEBUG(kFunction, "No more blocks available for Query ID:" + id);
    }
}

// The first call on a page accepts the row under the cursor, and later calls advance by one. Once
// false, it stays false until another page is loaded.
bool ResultSetBlock::MoveToNextLine() {
    if (block_exhausted_) return false;
    if (cursor_started_) {
        ++cursor_;
    } else {
        cursor_started_ = true;
    }
    block_exhausted_ = cursor_ >= rows_end_;
    return !block_exhausted_;
}

// GetCurrentResultRow has already matched the cell count to the column count or thrown, so the
// index fits the columns. An absent value is passed on with its flag, which keeps it apart from an
// empty text.
void ResultSetBlock::ProccessCurrentLine() {
    const model::Row& row = GetCurrentResultRow();
    std::vector<Column>& columns = Columns();
    const auto& cells = row.GetData();
    for (std::size_t index = 0; index < cells.size(); ++index) {
        columns[index].SetValueFromText(cells[index].GetVarCharValue(), cells[index].VarCharValueHasBeenSet());
    }
}

// The returned reference points into the loaded page or into `fixed_row_`, so it must not be kept
// across the next fetch or the next split row.
const model::Row& ResultSetBlock::GetCurrentResultRow() {
    const model::Row& row = page_->GetResult().GetResultSet().GetRows()[cursor_];
    if (row.GetData().size() == ColumnCount()) return row;
    LOG_TRACE(kFunction, "Column count mismatch - Expected: " + std::to_string(ColumnCount()) +
                             ", Actual: " + std::to_string(row.GetData().size()));
    // A mismatch is first taken as a tab-separated line in one cell: with 3 columns, a single cell
    // "a\tb\tc" becomes three cells, while "a\tb" still does not fit and throws.
    const model::Row& fixed = FixTabDelimitedFormatResponse(row);
    if (fixed.GetData().size() != ColumnCount()) {
        LOG_ERROR(kFunction, "Column count mismatch - Expected: " + std::to_string(ColumnCount()) +
                                 ", Actual: " + std::to_string(fixed.GetData().size()));
        throw std::runtime_error("Column count mismatch identified");
    }
    return fixed;
}

// Statements that answer tab-separated text deliver each line as one cell; every field of it is a present text.
const model::Row& ResultSetBlock::FixTabDelimitedFormatResponse(const model::Row& row) {
    if (row.GetData().size() != 1) {
        LOG_ERROR(kFunction, "Single column is expected");
        throw std::runtime_error("Single column is expected.");
    }
    std::vector<model::Datum> cells;
    for (const std::string_view field : SplitTabFields(row.GetData()[0].GetVarCharValue())) {
        cells.emplace_back().SetVarCharValue(std::string(field));
    }
    // The member owns the rebuilt row, because a reference to it is returned; the next split row
    // replaces it.
    fixed_row_ = std::make_unique<model::Row>();
    fixed_row_->SetData(std::move(cells));
    return *fixed_row_;
}
