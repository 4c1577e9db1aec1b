#pragma once

#include "src/lib/core/page_token_history.h"
#include "src/lib/transports/block_result_fetcher.h"
#include "src/lib/transports/result_page_rows.h"
#include "src/lib/transports/result_service.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Reads an execution's result page by page through the paged results operation (GetQueryResults). The first row
// of a result that carries a header row holds the column names and is skipped. A row that arrives as one cell of
// tab-separated values is split into its cells.
//
// Each page's reply is decoded straight into the fetcher's row store, whose storage (like the reply's) serves
// page after page; the first page is also read through the query-service model for its column description.
class ResultSetBlock : public BlockResultFetcher {
public:
    // Loads the first page with rows and describes the result (or its update count).
    ResultSetBlock(IResultService& results, QueryContext& query, ResultColumnSink& ird, const EngineProfile& engine);
    ~ResultSetBlock() override;

protected:
    bool MoveToNextLine() override;
    // Loads pages until one holds rows or no further page exists.
    void GetNextResultBlock() override;
    void ProccessCurrentLine() override;

private:
    void FetchOneResultBlock();
    void ReadPageRows();
    // The fields of a row delivered as one cell of tab-separated values.
    const std::vector<std::string_view>& FixTabDelimitedFormatResponse(std::span<const ResultPageCell> row);

    IResultService& results_;
    // The last reply's text and its decoded rows.
    std::string page_text_;
    ResultPageRows page_;
    std::size_t cursor_ = 0;
    std::size_t rows_end_ = 0;
    // The fields of the last repaired row: views into `page_`, valid until the next page.
    std::vector<std::string_view> fixed_cells_;
    PageTokenHistory page_tokens_;
    bool cursor_started_ = false;
    bool block_exhausted_ = true;
};
