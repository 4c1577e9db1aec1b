#pragma once

#include "src/lib/core/cancel_wakeups.h"
#include "src/lib/core/page_token_history.h"
#include "src/lib/transports/arrow_ipc/stream_read_timeout.h"
#include "src/lib/transports/block_result_fetcher.h"
#include "src/lib/transports/result_page_rows.h"
#include "src/lib/transports/result_service.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads an execution's result through the results stream (GetQueryResultsStream): each response body holds the
// result's column metadata on its first line, one JSON line per row ({"data":[{"varCharValue":...},...]}), and
// possibly a last line that is the continuation token of the next request.
//
// Each response's body is read while it arrives, line by line, into a buffer that holds the line being read and
// the bytes received after it: rows are handed over before the response ends, and an open result holds one
// line, not the whole response. A row's cells view the line unless they need decoding.
class StreamResultSetBlock : public BlockResultFetcher {
public:
    // The longest line held in memory, as much as the paged transport lets one reply take: a longer one (a
    // reply that is one endless line) is refused as too large instead of growing the buffer without end.
    static constexpr std::size_t kMaxLineBytes = std::size_t{512} << 20;

    // Requests the first response and describes the result (or its update count).
    StreamResultSetBlock(IResultService& results, QueryContext& query, ResultColumnSink& ird,
                         const EngineProfile& engine, std::size_t max_line_bytes = kMaxLineBytes);
    ~StreamResultSetBlock() override;

protected:
    bool MoveToNextLine() override;
    // Requests the next response with the record's continuation token.
    void GetNextResultBlock() override;
    void ProccessCurrentLine() override;

private:
    // Moves to the next line of the response; false at the end of its body.
    bool ReadLine();
    // Appends the next bytes the body received to the buffer; false at the end of the body.
    bool ReceiveMore();
    // Reads the current line's cells; false when it is no row line.
    bool ReadRowCells();
    // The fields of a row delivered as one cell of tab-separated values.
    const std::vector<std::string_view>& FixTabDelimitedFormatResponse();

    IResultService& results_;
    const std::size_t max_line_bytes_;
    // The response being read, its update count, and whether its body has ended.
    ResultStreamResponse response_;
    bool body_ended_ = false;
    // Bytes of the response received and not yet read past: the current line, then what came after it.
    std::string buffer_;
    std::size_t line_start_ = 0;
    // A view into `buffer_`, valid until the next line is read.
    std::string_view current_line_;
    // The statement's query time-out over each wait for a line, so that a body trickled in a byte at a time
    // holds no fetch longer than it; an application that reads slowly is never timed.
    std::optional<lumara::stream::StreamReadTimeout> line_timeout_;
    // The current line's cells (one row).
    ResultPageRows cells_;
    // The fields of the last repaired row: views into `cells_`, valid until the next line.
    std::vector<std::string_view> fixed_cells_;
    PageTokenHistory page_tokens_;
    // Responses requested since the last data line.
    int block_counter_ = 0;
};
