// Fuzz target for the driver's reader of the results stream (GetQueryResultsStream): the input (after its
// control byte: its two low bits pick the statement kind, the others the piece size) is one response's body,
// handed to the stream fetcher in pieces of that size, so that a line may break anywhere; the fetcher reads the
// metadata line, the rows (header row, tab-separated rows, rows the JSON parser reads) and the continuation line, and
// every cell is converted.
#include "fuzz/result_fetcher_harness.h"
#include "src/lib/transports/stream_result_set.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>

namespace {

// The body as it arrives: each read takes at most one piece.
class PieceBody final : public lumara::IByteSource {
public:
    PieceBody(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}

    lumara::ByteSourceReadResult Read(int64_t count, void* buffer) override {
        if (closed_) return {lumara::ByteSourceStatus::Closed, 0, "closed"};
        const std::size_t wanted = count <= 0 ? 0 : static_cast<std::size_t>(count);
        const std::size_t taken = std::min({wanted, piece_, bytes_.size() - position_});
        std::memcpy(buffer, bytes_.data() + position_, taken);
        position_ += taken;
        return {lumara::ByteSourceStatus::Ok, static_cast<int64_t>(taken), {}};
    }
    void Close() override { closed_ = true; }
    bool IsClosed() const override { return closed_; }

private:
    std::string_view bytes_;
    std::size_t piece_;
    std::size_t position_ = 0;
    bool closed_ = false;
};

class StreamResults final : public fuzz_support::OneAnswerResults {
public:
    StreamResults(std::string_view body, std::size_t piece) : body_(body), piece_(piece) {}

    ResultStreamResponse OpenResultBlockStream(QueryContext& query) override {
        query.next_token.clear();
        if (!TakeTurn()) Refuse();
        ResultStreamResponse response;
        response.update_count = 3;
        response.body = std::make_shared<PieceBody>(body_, piece_);
        return response;
    }

private:
    std::string_view body_;
    std::size_t piece_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Everything at once when the six high bits are 0, else 1 to 32 bytes a read.
    const std::size_t piece = (data[0] >> 2) == 0 ? body.size() + 1 : (data[0] >> 2) % 32 + 1;

    // The row-line reader on its own, over every line.
    ResultPageRows row;
    for (std::size_t start = 0; start < body.size();) {
        const std::size_t end = std::min(body.find('\n', start), body.size());
        row.Clear(body);
        if (ReadResultRowLine(body.substr(start, end - start), row)) {
            for (const ResultPageCell& cell : row.RowCells(0)) (void)row.CellText(cell).size();
        }
        start = end + 1;
    }

    const EngineProfile& engine = SelectEngineProfile(EngineKind::kTrino);
    QueryContext query;
    query.query_execution_id = "fuzz";
    fuzz_support::ChooseStatementKind(data[0] & 3, query);
    fuzz_support::ColumnSink sink(engine);
    StreamResults results(body, piece);
    try {
        StreamResultSetBlock fetcher(results, query, sink, engine);
        fuzz_support::ReadEveryCell(fetcher, sink);
    } catch (const std::exception&) {
    }
    return 0;
}
