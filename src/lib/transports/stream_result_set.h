#pragma once

#include "src/lib/transports/block_result_fetcher.h"
#include "src/lib/transports/result_page_rows.h"
#include "src/lib/transports/result_service.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Reads an execution's result through the results stream (GetQueryResultsStream): each response body holds the
// result's column metadata on its first line, one JSON line per row ({"data":[{"varCharValue":...},...]}), and
// possibly a last line that is the continuation token of the next request.
//
// Each response's body is written into a buffer that serves response after response; its lines are read in
// place, and a row's cells view the line unless they need decoding.
class StreamResultSetBlock : public BlockResultFetcher {
public:
    // Requests the first response and describes the result (or its update count).
    StreamResultSetBlock(IResultService& results, QueryContext& query, ResultColumnSink& ird,
                         const EngineProfile& engine);
    ~StreamResultSetBlock() override;

protected:
    bool MoveToNextLine() override;
    // Requests the next response with the record's continuation token.
    void GetNextResultBlock() override;
    void ProccessCurrentLine() override;

private:
    bool ReadLine();
    // Reads the current line's cells; false when it is no row line.
    bool ReadRowCells();
    // The fields of a row delivered as one cell of tab-separated values.
    const std::vector<std::string_view>& FixTabDelimitedFormatResponse();

    IResultService& results_;
    // The last response's body, its update count, and the start of its first unread line.
    std::string body_;
    int64_t update_count_ = 0;
    std::size_t line_start_ = 0;
    // A view into `body_`.
    std::string_view current_line_;
    // The current line's cells (one row).
    ResultPageRows cells_;
    // The fields of the last repaired row: views into `cells_`, valid until the next line.
    std::vector<std::string_view> fixed_cells_;
    // Responses requested since the last data line.
    int block_counter_ = 0;
};
