// Fuzz target for Arrow IPC result streams. The input is read twice: by the bundled stream reader, every cell
// of every batch touched through the arrays' own accessors (a reader that hands out an array whose buffers do
// not back its rows shows up under the sanitizers); then as a statement reads a result stream, through the
// driver's consumer (its end-of-stream check and extension types) and its result set, every cell read as every
// C type row by row, and the stream read again in blocks of bound columns as the column accessors fill them.
#include "arrow/ipc/reader.h"
#include "fuzz/result_fetcher_harness.h"
#include "src/lib/conversion/sql_type_facts.h"
#include "src/lib/core/diagnostic_manager.h"
#include "src/lib/transports/arrow_ipc/arrow_ipc_consumer.h"
#include "src/lib/transports/arrow_ipc/arrow_result_set.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace {

// An array without any buffer bytes (a null array, a struct without a bitmap, a member of a union longer than
// the union) holds nothing to read row by row, and its length alone may be anything.
bool HasBufferBytes(const arrow::ArrayData& data) {
    for (const auto& buffer : data.buffers) {
        if (buffer != nullptr && buffer->size() > 0) return true;
    }
    return false;
}

void TouchArray(const arrow::Array& array) {
    const int64_t rows = HasBufferBytes(*array.data()) ? array.length() : 0;
    for (int64_t row = 0; row < rows; ++row) {
        if (array.IsNull(row)) continue;
        switch (array.type_id()) {
            case arrow::Type::STRING:
            case arrow::Type::BINARY:
                (void)static_cast<const arrow::BinaryArray&>(array).GetView(row);
                break;
            case arrow::Type::LARGE_STRING:
            case arrow::Type::LARGE_BINARY:
                (void)static_cast<const arrow::LargeBinaryArray&>(array).GetView(row);
                break;
            case arrow::Type::INT64:
                (void)static_cast<const arrow::Int64Array&>(array).Value(row);
                break;
            case arrow::Type::DECIMAL128:
                (void)static_cast<const arrow::Decimal128Array&>(array).FormatValue(row);
                break;
            case arrow::Type::LIST: {
                const auto& list = static_cast<const arrow::ListArray&>(array);
                (void)list.value_length(row);
                break;
            }
            default: break;
        }
    }
    const auto& data = *array.data();
    for (const auto& child : data.child_data) TouchArray(*arrow::MakeArray(child));
    if (data.dictionary) TouchArray(*arrow::MakeArray(data.dictionary));
}

std::unique_ptr<lumara::arrow_ipc::ArrowResultSet> OpenResultSet(const std::shared_ptr<arrow::Buffer>& bytes,
                                                                 QueryContext& query, fuzz_support::ColumnSink& sink,
                                                                 DiagnosticManager& diagnostics) {
    auto consumer =
        std::make_unique<lumara::arrow_ipc::ArrowIpcConsumer>(std::make_shared<arrow::io::BufferReader>(bytes));
    try {
        return std::make_unique<lumara::arrow_ipc::ArrowResultSet>(
            query, sink, SelectEngineProfile(EngineKind::kDuckDb), diagnostics, std::move(consumer));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Rows read one by one, and rowsets read in blocks, per reading: enough to cross several batches of a stream
// while the replay of a long stream stays quick.
constexpr std::size_t kRowsRead = 300;
constexpr std::size_t kBlocksRead = 60;

// Rowsets of 7 rows, each column bound as the C type `first_type + column` of the list (fixed-size types with
// their own element size, texts and binary 24 bytes a row), until the stream ends, a block is declined or
// kBlocksRead blocks are read.
void ReadInBlocks(lumara::arrow_ipc::ArrowResultSet& rows, std::size_t first_type) {
    constexpr uint64_t kRowset = 7;
    constexpr SQLLEN kTextStride = 24;
    const std::size_t columns = rows.ColumnCount();
    std::vector<ConversionTarget> targets(columns);
    std::vector<std::vector<char>> buffers(columns);
    std::vector<std::vector<SQLLEN>> lengths(columns, std::vector<SQLLEN>(kRowset));
    std::vector<BoundColumnTarget> bound;
    for (std::size_t column = 0; column < columns; ++column) {
        ConversionTarget& target = targets[column];
        target.c_type = fuzz_support::kEveryCType[(first_type + column) % fuzz_support::kEveryCType.size()];
        const SQLLEN size = FixedSizeOfCType(target.c_type);
        target.buffer_length = size != 0 ? size : kTextStride;
        buffers[column].assign(static_cast<std::size_t>(target.buffer_length) * kRowset, 0);
        target.data = buffers[column].data();
        target.length_indicator = lengths[column].data();
        rows.GetConversionOptions(target, column);
        bound.push_back({column, &target});
    }
    std::vector<SQLUSMALLINT> status(kRowset);
    for (std::size_t block = 0; block < kBlocksRead; ++block) {
        try {
            const BoundColumnReadAnswer answer = rows.PrepareBoundColumnReaders(bound, kRowset, status.data());
            if (!answer.handled || answer.rows_fetched == 0) return;
        } catch (const std::exception&) {
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::shared_ptr<arrow::Buffer> buffer = arrow::AllocateBuffer(static_cast<int64_t>(size)).ValueOrDie();
    if (size > 0) std::memcpy(const_cast<uint8_t*>(buffer->data()), data, size);

    auto reader = arrow::ipc::RecordBatchStreamReader::Open(std::make_shared<arrow::io::BufferReader>(buffer));
    if (reader.ok()) {
        for (;;) {
            std::shared_ptr<arrow::RecordBatch> batch;
            if (!(*reader)->ReadNext(&batch).ok() || batch == nullptr) break;
            for (const auto& column : batch->columns()) TouchArray(*column);
        }
    }

    QueryContext query;
    query.query_execution_id = "fuzz";
    fuzz_support::ChooseStatementKind(0, query);
    const EngineProfile& engine = SelectEngineProfile(EngineKind::kDuckDb);
    DiagnosticManager diagnostics;
    {
        fuzz_support::ColumnSink sink(engine);
        if (const auto rows = OpenResultSet(buffer, query, sink, diagnostics)) {
            fuzz_support::ReadEveryCell(*rows, sink, kRowsRead);
        }
    }
    // Two bindings, so that every column meets both halves of the list of C types.
    for (const std::size_t first_type : {std::size_t{0}, fuzz_support::kEveryCType.size() / 2}) {
        fuzz_support::ColumnSink sink(engine);
        if (const auto rows = OpenResultSet(buffer, query, sink, diagnostics)) ReadInBlocks(*rows, first_type);
        diagnostics.Clear();
    }
    return 0;
}
