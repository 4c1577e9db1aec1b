#include "src/lib/transports/stream_result_set.h"

#include "src/lib/core/cancel_wakeups.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/query/engine_capabilities.h"
#include "src/lib/query/query_context.h"
#include "src/lib/query/query_type.h"
#include "src/lib/query/request_stop.h"
#include "src/lib/transports/service_columns.h"

#include "sdk/clients/lumara/lumara_shapes.h"
#include "sdk/core/utils/json/json_serializer.h"

#include <chrono>
#include <stdexcept>

namespace {

using Zuro::Utils::Json::JsonValue;
using Zuro::Utils::Json::JsonView;

constexpr const char* kFunction = "StreamResultSetBlock";
// The room the line buffer keeps between lines: a few reads' worth.
constexpr std::size_t kKeptBufferBytes = 1 << 20;

// The cells of a row line that is not in the service's compact shape, read through the JSON parser: an element
// whose "varCharValue" is missing, null or not a string is NULL.
bool ReadRowCellsThroughJson(std::string_view line, ResultPageRows& cells) {
    const JsonValue document{std::string(line)};
    if (!document.WasParseSuccessful()) return false;
    const JsonView view = document.View();
    if (!view.IsObject() || !view.KeyExists("data") || !view.GetObject("data").IsListType()) return false;
    const auto elements = view.GetArray("data");
    cells.Clear();
    for (std::size_t index = 0; index < elements.GetLength(); ++index) {
        const JsonView& element = elements[index];
        const bool present = element.ValueExists("varCharValue") && element.GetObject("varCharValue").IsString();
        cells.AddCell(present ? element.GetString("varCharValue") : std::string(), present);
    }
    cells.EndRow();
    return true;
}

}  // namespace

StreamResultSetBlock::StreamResultSetBlock(IResultService& results, QueryContext& query, ResultColumnSink& ird,
                                           const EngineProfile& engine, std::size_t max_line_bytes)
    : BlockResultFetcher(&query, ird, engine), results_(results), max_line_bytes_(max_line_bytes) {
    LOG_INFO(kFunction, lumara::log_part::Concat("Initializing Result fetcher : GetQueryResultsStream for Query ID:",
                                                 query.query_execution_id));
    GetNextResultBlock();
    LOG_TRACE(kFunction, "Statement type:", query.substatement_type);
    if (IsRowCountOnlyStatement(query)) {
        SetUpdateCount(response_.update_count);
        LOG_INFO(kFunction,
                 lumara::log_part::Concat("Query executed successfully and got ", response_.update_count, " rows"));
    } else {
        // A metadata line that is not JSON describes no column.
        const JsonValue metadata{std::string(current_line_)};
        std::vector<ColumnInfo> columns;
        if (metadata.WasParseSuccessful()) {
            const Zuro::Lumara::Model::ResultSetMetadata described(metadata.View());
            columns = BuildColumnInfos(described.GetColumnInfo(), GetTypeVocabulary(engine));
        }
        if (columns.empty() && ExpectsResultColumns(query)) {
            ThrowBrokenResultAnswer(query, "GetQueryResultsStream",
                                    current_line_.empty()              ? "an empty body or first line"
                                    : !metadata.WasParseSuccessful() ? "a first line that is not JSON metadata"
                                                                       : "metadata without columns");
        }
        SetColumns(columns, false);
        MarkCursorOpen();
        LOG_INFO(kFunction,
                 lumara::log_part::Concat("Query executed successfully - ", ColumnCount(), " columns returned"));
        if (HasCsvHeaderRow(query, GetCapabilities())) {
            ReadLine();
            LOG_DEBUG(kFunction, "Skipping column header row from GetQueryResultsStream");
        }
    }
    LOG_INFO(kFunction, lumara::log_part::Concat(
                            "GetQueryResultsStream fetcher initialization completed successfully for Query ID:",
                            query.query_execution_id));
}

StreamResultSetBlock::~StreamResultSetBlock() = default;

void StreamResultSetBlock::GetNextResultBlock() {
    QueryContext& query = *GetQuery();
    if (++block_counter_ > kMaxConsecutiveEmptyBlocks) ThrowEmptyPageCapExceeded(query.query_execution_id);
    LOG_DEBUG(kFunction, lumara::log_part::Concat(
                             "Requesting streaming batch of query results from Velarin Lumara service for Query ID:",
                             query.query_execution_id));
    const auto start = std::chrono::steady_clock::now();
    // The previous response's body goes before the next one is asked for.
    line_timeout_.reset();
    response_ = {};
    try {
        response_ = results_.OpenResultBlockStream(query);
    } catch (const std::exception& error) {
        LOG_WARN(kFunction,
                 lumara::log_part::Concat("Failed to retrieve streaming results from Lumara service : ", error.what()));
        throw;
    }
    line_timeout_.emplace(lumara::stream::QueryTimeoutLimit(query.query_timeout),
                          [body = response_.body] { body->Interrupt(); });
    body_ended_ = false;
    buffer_.clear();
    line_start_ = 0;
    LOG_DEBUG(kFunction, "Successfully received streaming result batch from Lumara service");
    ReadLine();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    LOG_INFO(kFunction, lumara::log_part::Concat("Streaming batch started in ", elapsed,
                                                 " ms from Lumara service for Query ID:", query.query_execution_id));
}

bool StreamResultSetBlock::ReceiveMore() {
    QueryContext& query = *GetQuery();
    if (body_ended_) return false;
    // Read in pieces of this size: a line longer than one piece grows the buffer to hold it whole.
    constexpr std::size_t kPiece = 64 * 1024;
    const std::size_t kept = buffer_.size();
    buffer_.resize(kept + kPiece);
    lumara::ByteSourceReadResult read;
    bool woken = false;
    {
        // Interrupting the body closes it for good, so a cancel may do so only while a read waits: one that
        // lands while the call does anything else leaves the body whole, and a call that then completes is
        // unaffected by it. The registration's end waits for a wake-up under way, so `woken` is settled below.
        const CancelWakeups::Registration wake_up(query.cancel_wakeups, [&woken, body = response_.body] {
            woken = true;
            body->Interrupt();
        });
        // A cancel raised before the registration wakes nothing: its flag ends the call before it waits.
        if (query.IsCancelRequested()) {
            buffer_.resize(kept);
            ThrowSqlException("Operation canceled", response_.cancelled_state);
        }
        read = response_.body->Read(static_cast<int64_t>(kPiece), buffer_.data() + kept);
    }
    const std::size_t received =
        read.status == lumara::ByteSourceStatus::Ok && !woken ? static_cast<std::size_t>(read.bytes_read) : 0;
    buffer_.resize(kept + received);
    // The woken read ended the body, whatever it still delivered: the cancel ends the call it met.
    if (woken) {
        body_ended_ = true;
        ThrowSqlException("Operation canceled", response_.cancelled_state);
    }
    if (read.status != lumara::ByteSourceStatus::Ok) {
        body_ended_ = true;
        if (query.IsCancelRequested()) ThrowSqlException("Operation canceled", response_.cancelled_state);
        if (line_timeout_ && line_timeout_->Expired()) {
            ThrowSqlException("Timeout expired", response_.timed_out_state);
        }
        ThrowSqlException("Query ID:" + query.query_execution_id +
                              ": the results stream broke off while a response was read (" + read.message + "; " +
                              std::to_string(row_count_) + " rows received); the result is incomplete",
                          "08S01");
    }
    if (received == 0) body_ended_ = true;
    return received > 0;
}

// Every line of a response ends with a line feed: a last line without one, or a body that broke off, means the
// transfer was cut and the rows after it never arrived.
bool StreamResultSetBlock::ReadLine() {
    std::size_t searched = line_start_;
    std::size_t end = std::string::npos;
    // The wait for the line, from its first read for more bytes to its end, is timed as one.
    std::optional<lumara::stream::StreamReadTimeout::TimedRead> timed;
    while ((end = buffer_.find('\n', searched)) == std::string::npos) {
        if (!timed && line_timeout_) timed.emplace(*line_timeout_, lumara::query::WaitOrigin(*GetQuery()));
        // The lines before are done with: their bytes make room for the ones to come.
        buffer_.erase(0, line_start_);
        line_start_ = 0;
        // A long line grew the buffer; the open result does not keep that room for the lines after it.
        if (buffer_.capacity() > kKeptBufferBytes && buffer_.size() < buffer_.capacity() / 4) buffer_.shrink_to_fit();
        searched = buffer_.size();
        if (buffer_.size() > max_line_bytes_) {
            current_line_ = {};
            buffer_.clear();
            buffer_.shrink_to_fit();
            ThrowSqlException("Query ID:" + GetQuery()->query_execution_id +
                                  ": the results stream's reply is too large: one of its lines passed the " +
                                  std::to_string(max_line_bytes_) + " bytes a line held in memory may take (" +
                                  std::to_string(row_count_) + " rows received); it is refused",
                              "HY000");
        }
        if (ReceiveMore()) continue;
        current_line_ = {};
        if (buffer_.empty()) return false;
        buffer_.clear();
        ThrowSqlException("Query ID:" + GetQuery()->query_execution_id +
                              ": the results stream ended in the middle of a response (" + std::to_string(row_count_) +
                              " rows received); the result is incomplete",
                          "08S01");
    }
    current_line_ = std::string_view(buffer_).substr(line_start_, end - line_start_);
    line_start_ = end + 1;
    return true;
}

bool StreamResultSetBlock::ReadRowCells() {
    return ReadResultRowLine(current_line_, cells_) || ReadRowCellsThroughJson(current_line_, cells_);
}

bool StreamResultSetBlock::MoveToNextLine() {
    ReadLine();
    if (ReadRowCells()) {
        block_counter_ = 0;
        ++row_count_;
        return true;
    }
    if (current_line_.empty()) return false;
    GetQuery()->next_token.assign(current_line_);
    page_tokens_.Remember(GetQuery()->next_token, "GetQueryResultsStream");
    return false;
}

void StreamResultSetBlock::ProccessCurrentLine() {
    std::vector<Column>& columns = Columns();
    const std::span<const ResultPageCell> row = cells_.RowCells(0);
    if (row.size() == columns.size()) {
        for (std::size_t index = 0; index < row.size(); ++index) {
            columns[index].SetValueFromText(cells_.CellText(row[index]), row[index].present);
        }
        return;
    }
    LOG_TRACE(kFunction, "Unexpected number of columns, expected:", columns.size(), ", received:", row.size());
    // Only statements without a header row answer tab-separated lines; in any other result a cell holding a
    // tab is one value, and a row whose cell count differs from the columns is broken.
    const auto mismatch = [&columns](std::size_t elements) {
        return lumara::log_part::ToString(lumara::log_part::Concat("Column count mismatch: received ", elements,
                                                                   " columns but expected ", columns.size()));
    };
    if (HasCsvHeaderRow(*GetQuery(), GetCapabilities())) ThrowColumnCountMismatch(mismatch(row.size()));
    const std::vector<std::string_view>& fields = FixTabDelimitedFormatResponse();
    if (fields.size() != columns.size()) ThrowColumnCountMismatch(mismatch(fields.size()));
    for (std::size_t index = 0; index < fields.size(); ++index) columns[index].SetValueFromText(fields[index], true);
}

// Statements that answer tab-separated text deliver each line as one element; every field of it is a present text.
const std::vector<std::string_view>& StreamResultSetBlock::FixTabDelimitedFormatResponse() {
    const std::span<const ResultPageCell> row = cells_.RowCells(0);
    if (row.size() != 1) {
        const std::string message = "The result has " + std::to_string(Columns().size()) +
                                    " columns, but a row came with " + std::to_string(row.size()) + " cells.";
        LOG_TRACE(kFunction, message);
        throw std::runtime_error(message);
    }
    if (!row[0].present) {
        LOG_TRACE(kFunction, "Expected key not found in line:", current_line_);
        throw std::runtime_error("Couldn't find the expected key name.");
    }
    fixed_cells_ = SplitTabFields(cells_.CellText(row[0]));
    if (fixed_cells_.empty()) {
        LOG_TRACE(kFunction, "Failed to parse current line:", current_line_);
        throw std::runtime_error("Failed to parse current line.");
    }
    return fixed_cells_;
}
