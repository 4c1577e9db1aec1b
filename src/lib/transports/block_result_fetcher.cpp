/*
 * Drives results that arrive block by block and holds the row splitter and error helpers its
 * fetchers use. ReadNextRow asks for a further row in the current block, has it parsed, and loads
 * another block only once the current one is used up and HasMoreBlocks agrees. The default
 * HasMoreBlocks reads the continuation token from the query record, so GetNextResultBlock has to
 * update that token or the loop would not end.
 */
#include "src/lib/transports/block_result_fetcher.h"

#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/query/engine_capabilities.h"
#include "src/lib/query/query_context.h"
#include "src/lib/query/query_type.h"
#include "src/lib/transports/result_column.h"

#include <stdexcept>
#include <string>

namespace {
constexpr const char* kFunction = "BlockResultFetcher";
}  // namespace

bool BlockResultFetcher::ReadNextRow() {
    // A fetcher whose blocks can come back empty bounds this loop itself.
    for (;;) {
        // A block without rows just goes round again: no row, more blocks, load, ask again. False
        // therefore means the last block is used up, not merely the current one.
        if (MoveToNextLine()) {
            ProccessCurrentLine();
            return true;
        }
        if (!HasMoreBlocks()) return false;
        GetNextResultBlock();
    }
}

bool BlockResultFetcher::HasMoreBlocks() {
    return !GetQuery()->next_token.empty();
}

const EngineCapabilities& BlockResultFetcher::GetCapabilities() const {
    return GetEngineCapabilities(engine_);
}

void BlockResultFetcher::SetUpdateCount(int64_t count) {
    SetAffectedRowCount(count);
    has_open_cursor_ = false;
    ird_.SetStatementPrepared(true);
}

bool ExpectsResultColumns(const QueryContext& query) {
    return query.statement_type == ServiceStatementType::kDml && !IsRowCountOnlyStatement(query);
}

void ThrowBrokenResultAnswer(const QueryContext& query, std::string_view service_call, std::string_view what) {
    ThrowSqlException(std::string(service_call) + " returned " + std::string(what) +
                          ", which describes no result (Query ID:" + query.query_execution_id + ")",
                      "HY000");
}

void ThrowEmptyPageCapExceeded(std::string_view query_execution_id) {
    ThrowSqlException("Query ID:" + std::string(query_execution_id) + " returned " +
                          std::to_string(kMaxConsecutiveEmptyBlocks) +
                          " consecutive blocks with no rows while still reporting more results. Failing rather "
                          "than returning an incomplete result set.",
                      "HY000");
}

void ThrowColumnCountMismatch(std::string_view described) {
    LOG_NOTHROW(Logger::ERROR, kFunction, described);
    throw std::runtime_error("Column count mismatch identified");
}

std::vector<std::string_view> SplitTabFields(std::string_view line) {
    std::vector<std::string_view> fields;
    // Without this return the loop would push one empty field for an empty line.
    if (line.empty()) return fields;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        // For "1\t2\t" the last pass starts at 4, the line's size, where substr still yields an
        // empty view: the third field.
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}
