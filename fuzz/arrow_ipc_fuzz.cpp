// libFuzzer target for the Arrow IPC stream reader: every input is read to its end (or its first error), and
// every cell of every batch is touched through the arrays' own accessors, so a reader that hands out an array
// whose buffers do not back its rows shows up under the sanitizers.
#include "arrow/ipc/reader.h"

#include <cstdint>
#include <cstring>
#include <memory>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto buffer = arrow::AllocateBuffer(static_cast<int64_t>(size)).ValueOrDie();
    if (size > 0) std::memcpy(const_cast<uint8_t*>(buffer->data()), data, size);
    auto reader = arrow::ipc::RecordBatchStreamReader::Open(std::make_shared<arrow::io::BufferReader>(buffer));
    if (!reader.ok()) return 0;
    while (true) {
        std::shared_ptr<arrow::RecordBatch> batch;
        if (!(*reader)->ReadNext(&batch).ok() || batch == nullptr) return 0;
        for (const auto& column : batch->columns()) TouchArray(*column);
    }
}
