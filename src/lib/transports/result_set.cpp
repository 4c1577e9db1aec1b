/*
 * Turns the JSON pages of a query's results into column values, holding one decoded page at a
 * time. The constructor loads pages until one has rows or no token is left, then takes either an
 * update count or the column description from that page. Afterwards MoveToNextLine steps a cursor
 * through the decoded rows, ProccessCurrentLine fills the columns from the row under it, and
 * GetNextResultBlock replaces the page. The continuation token lives in the query record: a fetch
 * sends and clears it, and the page just read supplies the next one.
 */
#include "src/lib/transports/result_set.h"

#include "src/lib/core/logger.h"
#include "src/lib/query/engine_capabilities.h"
#include "src/lib/query/query_context.h"
#include "src/lib/query/query_type.h"
#include "src/lib/query/service_error.h"
#include "src/lib/transports/service_columns.h"

#include "sdk/clients/lumara/lumara_client.h"
#include "sdk/clients/lumara/lumara_results.h"
#include "sdk/clients/lumara/lumara_shapes.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/velarin_web_service_result.h"

#include <chrono>
#include <optional>
#include <stdexcept>

namespace {

namespace model = Zuro::Lumara::Model;

constexpr const char* kFunction = "ResultSetBlock";

// A page read through the JSON parser and the query-service model, as the client's parsed form reads it: an
// empty reply is an empty page, a reply that is not JSON a failed request.
model::GetQueryResultsResult ParsePageModel(const std::string& text) {
    Zuro::Utils::Json::JsonValue payload =
        text.empty() ? Zuro::Utils::Json::JsonValue() : Zuro::Utils::Json::JsonValue(text);
    if (!payload.WasParseSuccessful()) {
        ThrowOnFailureResponse(Zuro::Lumara::LumaraError(Zuro::Client::CoreErrors::UNKNOWN, "Json Parser Error",
                                                         "Failed to parse JSON response", false),
                               "HY000");
    }
    // The model is built from a service result rather than from bare JSON, so the payload is
    // wrapped in one that carries an OK code.
    const Zuro::VelarinWebServiceResult<Zuro::Utils::Json::JsonValue> reply(std::move(payload), {},
                                                                            Zuro::Http::HttpResponseCode::OK);
    return model::GetQueryResultsResult(reply);
}

// What a page that describes no column lacks, for a statement whose answer must describe its columns.
std::string DescribeMissingColumns(const std::string& text) {
    if (text.empty()) return "an empty body";
    const Zuro::Utils::Json::JsonValue payload(text);
    const Zuro::Utils::Json::JsonView page = payload.View();
    if (!page.IsObject()) return "a body that is not a JSON object";
    // The order of the two tests matters: ResultSet is opened only once it is known to exist.
    if (!page.ValueExists("ResultSet") || !page.GetObject("ResultSet").ValueExists("ResultSetMetadata")) {
        return "a page without ResultSetMetadata";
    }
    return "a page whose ResultSetMetadata has no ColumnInfo";
}

// Rebuilds the row store from the model. Clearing first drops the previous page, and anything an
// abandoned direct read left behind. The has-been-set flag travels with the text, because an
// absent value and an empty string both read as empty text.
void CopyModelRows(const model::GetQueryResultsResult& result, ResultPageRows& page) {
    page.Clear();
    for (const model::Row& row : result.GetResultSet().GetRows()) {
        for (const model::Datum& cell : row.GetData())
            page.AddCell(cell.GetVarCharValue(), cell.VarCharValueHasBeenSet());
        page.EndRow();
    }
    page.MutableNextToken() = result.GetNextToken();
}

}  // namespace

ResultSetBlock::ResultSetBlock(IResultService& results, QueryContext& query, ResultColumnSink& ird,
                               const EngineProfile& engine)
    : BlockResultFetcher(&query, ird, engine), results_(results) {
    LOG_INFO(kFunction, "Initializing result fetcher : GetQueryResults for Query ID:", query.query_execution_id);
    // The page must be loaded before anything is described, since the update count and the columns
    // both come from its reply. Inside a constructor this virtual call runs this class's own
    // version.
    GetNextResultBlock();
    LOG_INFO(kFunction, lumara::log_part::Concat("Statement type: ", query.substatement_type));
    // Only what describes the result goes through the model here: the rows are already in page_.
    const std::optional<std::string> description = page_.ReplyWithoutRows();
    const model::GetQueryResultsResult page = ParsePageModel(description ? *description : page_text_);
    if (IsRowCountOnlyStatement(query)) {
        SetUpdateCount(page.GetUpdateCount());
        LOG_INFO(kFunction,
                 lumara::log_part::Concat("Query ID:", query.query_execution_id, " executed successfully and got ",
                                          page.GetUpdateCount(), " rows"));
    } else {
        const std::vector<ColumnInfo> columns =
            BuildColumnInfos(page.GetResultSet().GetResultSetMetadata().GetColumnInfo(), GetTypeVocabulary(engine));
        // An empty column list is an error only for a statement that must describe columns; any
        // other continues with zero columns.
        if (columns.empty() && ExpectsResultColumns(query)) {
            ThrowBrokenResultAnswer(query, "GetQueryResults", DescribeMissingColumns(page_text_));
        }
        SetColumns(columns, false);
        MarkCursorOpen();
        LOG_INFO(kFunction, lumara::log_part::Concat("Query ID:", query.query_execution_id, " executed successfully - ",
                                                     ColumnCount(), " columns returned"));
        // Only the first page with rows starts with the header row.
        if (HasCsvHeaderRow(query, GetCapabilities()) && rows_end_ > 0) {
            // The cursor moves while cursor_started_ is still false, so the first MoveToNextLine
            // stays on row 1 instead of stepping again. With a header and two data rows, rows_end_
            // is 3 and rows 1 and 2 are delivered. With the header alone, the cursor equals
            // rows_end_ and the page ends at once.
            ++cursor_;
            LOG_DEBUG(kFunction, "Skipping column header row from GetQueryResults");
        }
    }
    LOG_INFO(kFunction, "GetQueryResults fetcher initialization completed successfully");
}

ResultSetBlock::~ResultSetBlock() = default;

// Returns with rows loaded, or with an empty page and no token, which means the result has ended.
// The counter starts at zero on each call, so the cap applies to consecutive empty pages and not
// to the whole result.
void ResultSetBlock::GetNextResultBlock() {
    const QueryContext& query = *GetQuery();
    for (int empty_pages = 0;;) {
        FetchOneResultBlock();
        if (rows_end_ > 0 || query.next_token.empty()) return;
        if (++empty_pages >= kMaxConsecutiveEmptyBlocks) ThrowEmptyPageCapExceeded(query.query_execution_id);
    }
}

// Loads one page and resets the cursor state for it. The cursor fields and the token are assigned
// after both the request and the decoding succeeded; if either throws, the token stays cleared and
// the exception goes on to the caller with its type intact.
void ResultSetBlock::FetchOneResultBlock() {
    QueryContext& query = *GetQuery();
    const std::string& id = query.query_execution_id;
    LOG_DEBUG(kFunction,
              lumara::log_part::Concat("Query ID:", id, " loading the next block from Velarin Lumara service"));
    const auto start = std::chrono::steady_clock::now();
    try {
        results_.FetchResultPageText(query, page_text_);
        ReadPageRows();
    } catch (const std::exception& error) {
        LOG_WARN(kFunction, lumara::log_part::Concat("Query ID:", id, " failed loading result block:", error.what()));
        throw;
    }
    cursor_ = 0;
    rows_end_ = page_.RowCount();
    cursor_started_ = false;
    block_exhausted_ = rows_end_ == 0;
    // The request cleared the record's token, so without this line the next request would carry no
    // continuation and GetNextResultBlock would take an empty page for the end.
    query.next_token = page_.NextToken();
    page_tokens_.Remember(query.next_token, "GetQueryResults");
    // Counts rows as delivered, so a header row is included.
    row_count_ += rows_end_;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    LOG_INFO(kFunction,
             lumara::log_part::Concat("Query ID:", id, " loaded block and got ", rows_end_, " rows in ", elapsed,
                                      " ms, ", (query.next_token.empty() ? "no" : "has"), " more blocks"));
    if (!query.next_token.empty()) {
        LOG_TRACE(kFunction, lumara::log_part::Concat("Query ID:", id, " next token: \"", query.next_token, "\""));
    } else {
        LOG_DEBUG(kFunction, lumara::log_part::Concat("No more blocks available for Query ID:", id));
    }
}

// The service's own compact form is read straight into the row store; any other text through the model.
void ResultSetBlock::ReadPageRows() {
    if (ReadResultPageText(page_text_, page_)) return;
    CopyModelRows(ParsePageModel(page_text_), page_);
}

// The first call after a load stays on the cursor's position and later calls advance it. For two
// rows without a header the cursor goes 0, 1, 2 and the answers are true, true, false. Once false,
// the answer stays false until another page is loaded.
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

void ResultSetBlock::ProccessCurrentLine() {
    std::vector<Column>& columns = Columns();
    const std::span<const ResultPageCell> row = page_.RowCells(cursor_);
    // Matching counts are taken as they are. A one-cell row in a one-column result therefore ends
    // here, and a tab in it remains part of the value.
    if (row.size() == columns.size()) {
        for (std::size_t index = 0; index < row.size(); ++index) {
            columns[index].SetValueFromText(page_.CellText(row[index]), row[index].present);
        }
        return;
    }
    const auto mismatch = [&columns](std::size_t cells) {
        return lumara::log_part::ToString(
            lumara::log_part::Concat("Column count mismatch - Expected: ", columns.size(), ", Actual: ", cells));
    };
    LOG_TRACE(kFunction, lumara::log_part::Concat("Column count mismatch - Expected: ", columns.size(),
                                                  ", Actual: ", row.size()));
    // Only statements without a header row answer tab-separated lines; in any other result a cell holding a
    // tab is one value, and a row whose cell count differs from the columns is broken.
    if (HasCsvHeaderRow(*GetQuery(), GetCapabilities())) ThrowColumnCountMismatch(mismatch(row.size()));
    const std::vector<std::string_view>& fields = FixTabDelimitedFormatResponse(row);
    // The split has to yield exactly one field per column: "1\t2" gives two fields and is refused
    // in a three-column result. The check comes before the loop, so no column is written from a
    // broken row.
    if (fields.size() != columns.size()) ThrowColumnCountMismatch(mismatch(fields.size()));
    for (std::size_t index = 0; index < fields.size(); ++index) columns[index].SetValueFromText(fields[index], true);
}

// Statements that answer tab-separated text deliver each line as one cell; every field of it is a present text.
const std::vector<std::string_view>& ResultSetBlock::FixTabDelimitedFormatResponse(
    std::span<const ResultPageCell> row) {
    if (row.size() != 1) {
        const std::string message = "The result has " + std::to_string(Columns().size()) +
                                    " columns, but a row came with " + std::to_string(row.size()) + " cells.";
        LOG_ERROR(kFunction, message);
        throw std::runtime_error(message);
    }
    // The fields are kept in a member because the caller receives a reference to them; the next
    // split overwrites them.
    fixed_cells_ = SplitTabFields(page_.CellText(row[0]));
    return fixed_cells_;
}
