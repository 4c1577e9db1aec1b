#pragma once

#include "src/lib/result_set_fetcher/block_result_fetcher.h"
#include "src/lib/result_set_fetcher/result_service.h"

#include <cstddef>
#include <memory>

namespace Zuro::Lumara::Model {
class Row;
}

// Reads an execution's result page by page through the paged results operation (GetQueryResults). The first row
// of a result that carries a header row holds the column names and is skipped. A row that arrives as one cell of
// tab-separated values is split into its cells.
class ResultSetBlock : public BlockResultFetcher {
public:
    // Loads the first page with rows and describes the result (or its update count).
    ResultSetBlock(IResultService& results, QueryContext& query, Descriptor& ird, const EngineProfile& engine);
    ~ResultSetBlock() override;

protected:
    bool MoveToNextLine() override;
    // Loads pages until one holds rows or no further page exists.
    void GetNextResultBlock() override;
    void ProccessCurrentLine() override;

private:
    void FetchOneResultBlock();
    const Zuro::Lumara::Model::Row& GetCurrentResultRow();
    const Zuro::Lumara::Model::Row& FixTabDelimitedFormatResponse(const Zuro::Lumara::Model::Row& row);

    IResultService& results_;
    std::unique_ptr<ResultPageOutcome> page_;
    std::size_t cursor_ = 0;
    std::size_t rows_end_ = 0;
    std::unique_ptr<Zuro::Lumara::Model::Row> fixed_row_;
    bool cursor_started_ = false;
    bool block_exhausted_ = true;
};
