// Fuzz target for the driver's reader of GetQueryResults pages: the input (after its control byte, which picks
// the statement kind) is the reply's JSON text, read by the paged fetcher as a statement reads its first page:
// the fast page reader, the model it falls back to, the column description, header-row and tab-separated
// rows, and every cell converted.
#include "fuzz/result_fetcher_harness.h"
#include "src/lib/transports/result_page_rows.h"
#include "src/lib/transports/result_set.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace {

class PageResults final : public fuzz_support::OneAnswerResults {
public:
    explicit PageResults(std::string_view page) : page_(page) {}

    void FetchResultPageText(QueryContext& query, std::string& body) override {
        query.next_token.clear();
        if (!TakeTurn()) Refuse();
        body.assign(page_);
    }

private:
    std::string_view page_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view page(reinterpret_cast<const char*>(data) + 1, size - 1);

    // The page reader on its own, every cell touched.
    ResultPageRows rows;
    rows.Clear(page);
    if (ReadResultPageText(page, rows)) {
        for (std::size_t row = 0; row < rows.RowCount(); ++row) {
            for (const ResultPageCell& cell : rows.RowCells(row)) (void)rows.CellText(cell).size();
        }
    }

    for (const EngineKind kind : {EngineKind::kTrino, EngineKind::kDuckDb}) {
        const EngineProfile& engine = SelectEngineProfile(kind);
        QueryContext query;
        query.query_execution_id = "fuzz";
        fuzz_support::ChooseStatementKind(data[0], query);
        fuzz_support::ColumnSink sink(engine);
        PageResults results(page);
        try {
            ResultSetBlock fetcher(results, query, sink, engine);
            fuzz_support::ReadEveryCell(fetcher, sink);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
