#include "src/lib/result_set_fetcher/stream_result_set.h"

#include "src/lib/driver.h"
#include "src/lib/engine/engine_capabilities.h"
#include "src/lib/logger.h"
#include "src/lib/odbc_handles/query_context.h"
#include "src/lib/query/query_type.h"
#include "src/lib/result_set_fetcher/service_columns.h"
#include "src/lib/sql_exception.h"

#include "sdk/clients/lumara/lumara_shapes.h"
#include "sdk/core/utils/json/json_serializer.h"

#include <chrono>
#include <stdexcept>

namespace {

using Zuro::Utils::Json::JsonValue;
using Zuro::Utils::Json::JsonView;

constexpr const char* kFunction = "StreamResultSetBlock";

// The cells of a row line that is not in the service's compact shape, read through the JSON parser: an element
// whose "varCharValue" is missing, null or not a string is NULL.
bool ReadRowCellsThroughJson(const std::string& line, RowLineCells& cells) {
    const JsonValue document(line);
    if (!document.WasParseSuccessful()) return false;
    const JsonView view = document.View();
    if (!view.IsObject() || !view.KeyExists("data") || !view.GetObject("data").IsListType()) return false;
    const auto elements = view.GetArray("data");
    cells.Clear();
    for (std::size_t index = 0; index < elements.GetLength(); ++index) {
        const JsonView& element = elements[index];
        const bool present = element.ValueExists("varCharValue") && element.GetObject("varCharValue").IsString();
        std::string& text = cells.Append(present);
        if (present) text = element.GetString("varCharValue");
    }
    return true;
}

}  // namespace

StreamResultSetBlock::StreamResultSetBlock(IResultService& results, QueryContext& query, Descriptor& ird,
                                           const EngineProfile& engine)
    : BlockResultFetcher(&query, ird, engine), results_(results) {
    LOG_INFO(kFunction, "Initializing Result fetcher : GetQueryResultsStream for Query ID:" + query.query_execution_id);
    GetNextResultBlock();
    LOG_TRACE(kFunction, "Statement type:", query.substatement_type);
    if (IsRowCountOnlyStatement(query)) {
        SetUpdateCount(response_.update_count);
        LOG_INFO(kFunction, "Query executed successfully and got " + std::to_string(response_.update_count) + " rows");
    } else {
        // A metadata line that is not JSON describes no column.
        const JsonValue metadata(current_line_);
        std::vector<ColumnInfo> columns;
        if (metadata.WasParseSuccessful()) {
            const Zuro::Lumara::Model::ResultSetMetadata described(metadata.View());
            columns = BuildColumnInfos(described.GetColumnInfo(), GetTypeVocabulary(engine));
        }
        SetColumns(columns, false);
        MarkCursorOpen();
        LOG_INFO(kFunction, "Query executed successfully - " + std::to_string(ColumnCount()) + " columns returned");
        if (HasCsvHeaderRow(query, GetCapabilities())) {
            ReadLine();
            LOG_DEBUG(kFunction, "Skipping column header row from GetQueryResultsStream");
        }
    }
    LOG_INFO(kFunction,
             "GetQueryResultsStream fetcher initialization completed successfully for Query ID:" + query.query_execution_id);
}

StreamResultSetBlock::~StreamResultSetBlock() = default;

void StreamResultSetBlock::GetNextResultBlock() {
    QueryContext& query = *GetQuery();
    if (++block_counter_ > kMaxConsecutiveEmptyBlocks) ThrowEmptyPageCapExceeded(query.query_execution_id);
    LOG_DEBUG(kFunction,
              "Requesting streaming batch of query results from Velarin Lumara service for Query ID:" +
                  query.query_execution_id);
    const auto start = std::chrono::steady_clock::now();
    try {
        response_ = results_.FetchResultBlockStream(query);
    } catch (const std::exception& error) {
        LOG_WARN(kFunction, std::string("Failed to retrieve streaming results from Lumara service : ") + error.what());
        throw;
    }
    LOG_DEBUG(kFunction, "Successfully received streaming result batch from Lumara service");
    if (response_.body == nullptr || !response_.body->good()) {
        LOG_ERROR(kFunction,
                  "Stream error - batch too large, reduce RowsToFetchPerBlock parameter to transfer less than 2GB in "
                  "one batch.");
        throw std::runtime_error(
            "Unable to load the result. Please decrease RowsToFetchPerBlock parameter to transfer less than 2GB in "
            "one batch.");
    }
    ReadLine();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    LOG_INFO(kFunction, "Streaming batch fetched successfully in " + std::to_string(elapsed) +
                            " ms from Lumara service for Query ID:" + query.query_execution_id);
}

// Every line of a response ends with a line feed: a last line without one, or a body that broke off, means the
// transfer was cut and the rows after it never arrived.
bool StreamResultSetBlock::ReadLine() {
    std::istream& body = *response_.body;
    if (!std::getline(body, current_line_)) {
        current_line_.clear();
        if (!body.bad()) return false;
    } else if (!body.eof()) {
        return true;
    }
    ThrowSqlException("Query ID:" + GetQuery()->query_execution_id +
                          ": the results stream ended in the middle of a response (" + std::to_string(row_count_) +
                          " rows received); the result is incomplete",
                      "08S01");
}

bool StreamResultSetBlock::ReadRowCells() {
    return ReadCompactRowLine(current_line_, cells_) || ReadRowCellsThroughJson(current_line_, cells_);
}

bool StreamResultSetBlock::MoveToNextLine() {
    ReadLine();
    if (ReadRowCells()) {
        block_counter_ = 0;
        ++row_count_;
        return true;
    }
    if (current_line_.empty()) return false;
    GetQuery()->next_token = current_line_;
    return false;
}

void StreamResultSetBlock::ProccessCurrentLine() {
    if (cells_.count != ColumnCount()) {
        LOG_TRACE(kFunction, "Unexpected number of columns, expected:", ColumnCount(), ", received:", cells_.count);
        FixTabDelimitedFormatResponse();
        if (cells_.count != ColumnCount()) {
            LOG_ERROR(kFunction, "Column count mismatch: received " + std::to_string(cells_.count) +
                                     " columns but expected " + std::to_string(ColumnCount()));
            throw std::runtime_error("Column count mismatch identified");
        }
    }
    std::vector<Column>& columns = Columns();
    for (std::size_t index = 0; index < cells_.count; ++index) {
        columns[index].SetValueFromText(cells_.texts[index], cells_.present[index]);
    }
}

// Statements that answer tab-separated text deliver each line as one element; every field of it is a present text.
void StreamResultSetBlock::FixTabDelimitedFormatResponse() {
    if (cells_.count != 1) {
        LOG_TRACE(kFunction, "Single column is expected:");
        throw std::runtime_error("Single column is expected.");
    }
    if (!cells_.present[0]) {
        LOG_TRACE(kFunction, "Expected key not found in line:", current_line_);
        throw std::runtime_error("Couldn't find the expected key name.");
    }
    const std::string line = std::move(cells_.texts[0]);
    const std::vector<std::string_view> fields = SplitTabFields(line);
    if (fields.empty()) {
        LOG_TRACE(kFunction, "Failed to parse current line:", current_line_);
        throw std::runtime_error("Failed to parse current line.");
    }
    cells_.Clear();
    for (const std::string_view field : fields) cells_.Append(true).assign(field);
}
