#pragma once

#include "src/lib/result_set_fetcher/block_result_fetcher.h"
#include "src/lib/result_set_fetcher/result_service.h"
#include "src/lib/result_set_fetcher/row_line_reader.h"

#include <memory>
#include <string>
#include <vector>

// Reads an execution's result through the results stream (GetQueryResultsStream): each response body holds the
// result's column metadata on its first line, one JSON line per row ({"data":[{"varCharValue":...},...]}), and
// possibly a last line that is the continuation token of the next request.
class StreamResultSetBlock : public BlockResultFetcher {
public:
    // Requests the first response and describes the result (or its update count).
    StreamResultSetBlock(IResultService& results, QueryContext& query, Descriptor& ird, const EngineProfile& engine);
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
    void FixTabDelimitedFormatResponse();

    IResultService& results_;
    ResultStreamResponse response_;
    std::string current_line_;
    RowLineCells cells_;
    // Responses requested since the last data line.
    int block_counter_ = 0;
};
