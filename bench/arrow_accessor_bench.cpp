// Rows per second of the Arrow accessors that serve character targets, one column type at a time, over a
// record batch shaped like the benchmark table of the local service (65,536 rows). "Bound" copies blocks of
// 1,000 rows into a bound column of 64-byte elements, as a rowset fetch does; "GetData" copies one row per
// call, as SQLGetData does. Beside each, "Yardstick" copies the same texts, rendered once beforehand, into
// the same elements: what is left above it is the cost of rendering and of the accessor's own frame.

#include <benchmark/benchmark.h>

#include "arrow/array.h"
#include "arrow/buffer.h"
#include "arrow/type.h"
#include "src/lib/core/diagnostic_manager.h"
#include "src/lib/transports/arrow_ipc/arrow_accessors.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace accessors = lumara::arrow_ipc::accessors;

// A multiple of 8, so BooleanColumn fills whole bytes, but not of kBlock: 65 full blocks cover
// rows 0 to 64,999, and the block starting at 65,000 has only 536 rows left.
constexpr int64_t kRows = 65536;
constexpr int64_t kBlock = 1000;
constexpr SQLLEN kWidth = 64;

// Copies the bytes into memory the buffer owns, so callers can pass local vectors that die when
// they return. A failed allocation ends the program through ValueOrDie.
std::shared_ptr<arrow::Buffer> BufferOf(const void* bytes, size_t size) {
    auto buffer = arrow::AllocateBuffer(static_cast<int64_t>(size)).ValueOrDie();
    // An empty vector may give a null pointer, which memcpy must not receive even for zero bytes.
    if (size != 0) std::memcpy(const_cast<uint8_t*>(buffer->data()), bytes, size);
    return buffer;
}

template <typename T>
std::shared_ptr<arrow::Array> FixedWidthColumn(std::shared_ptr<arrow::DataType> type,
                                               const std::function<T(int64_t)>& value) {
    std::vector<T> values(kRows);
    for (int64_t row = 0; row < kRows; ++row) values[static_cast<size_t>(row)] = value(row);
    auto data = std::make_shared<arrow::ArrayData>();
    data->type = std::move(type);
    data->length = kRows;
    // In Arrow's layout the first buffer is the validity bitmap; leaving it null means that no row
    // is null. The other builders do the same.
    data->buffers = {nullptr, BufferOf(values.data(), values.size() * sizeof(T))};
    return arrow::MakeArray(std::move(data));
}

std::shared_ptr<arrow::Array> BooleanColumn() {
    // Arrow packs booleans lowest bit first, so 0x55 (binary 01010101) makes even rows true and
    // odd rows false.
    std::vector<uint8_t> bits(kRows / 8, 0x55);
    auto data = std::make_shared<arrow::ArrayData>();
    data->type = arrow::boolean();
    data->length = kRows;
    data->buffers = {nullptr, BufferOf(bits.data(), bits.size())};
    return arrow::MakeArray(std::move(data));
}

std::shared_ptr<arrow::Array> TextColumn(const std::function<std::string(int64_t)>& value) {
    // Row i spans offsets[i] to offsets[i + 1], hence the leading 0 and one more offset than rows:
    // "name-0" and "name-1" give 0, 6, 12.
    std::vector<int32_t> offsets{0};
    std::string bytes;
    for (int64_t row = 0; row < kRows; ++row) {
        bytes += value(row);
        offsets.push_back(static_cast<int32_t>(bytes.size()));
    }
    auto data = std::make_shared<arrow::ArrayData>();
    data->type = arrow::utf8();
    data->length = kRows;
    data->buffers = {nullptr, BufferOf(offsets.data(), offsets.size() * sizeof(int32_t)),
                     BufferOf(bytes.data(), bytes.size())};
    return arrow::MakeArray(std::move(data));
}

std::shared_ptr<arrow::Array> DecimalColumn() {
    // Each decimal128 takes two 64-bit words, the low one first and then the sign extension. Row
    // 13 gives 102,947 % 100,000 = 2,947, which at scale 2 reads 29.47.
    std::vector<int64_t> words(kRows * 2);
    for (int64_t row = 0; row < kRows; ++row) {
        const int64_t value = (row * 7919) % 100000;
        words[static_cast<size_t>(row * 2)] = value;
        words[static_cast<size_t>(row * 2 + 1)] = value < 0 ? -1 : 0;
    }
    auto data = std::make_shared<arrow::ArrayData>();
    data->type = arrow::decimal128(12, 2);
    data->length = kRows;
    data->buffers = {nullptr, BufferOf(words.data(), words.size() * sizeof(int64_t))};
    return arrow::MakeArray(std::move(data));
}

// The columns of the service's benchmark table, with values of the same shapes.
std::shared_ptr<arrow::Array> Column(const std::string& name) {
    if (name == "bigint") return FixedWidthColumn<int64_t>(arrow::int64(), [](int64_t row) { return row * 3; });
    if (name == "integer") {
        return FixedWidthColumn<int32_t>(arrow::int32(), [](int64_t row) { return static_cast<int32_t>(row % 1000); });
    }
    if (name == "double") {
        // Only rows divisible by 7 give whole numbers; the others have repeating fractions, which
        // take many digits to render.
        return FixedWidthColumn<double>(arrow::float64(), [](int64_t row) { return static_cast<double>(row) / 7.0; });
    }
    if (name == "decimal") return DecimalColumn();
    if (name == "varchar") return TextColumn([](int64_t row) { return "name-" + std::to_string(row % 5000); });
    if (name == "boolean") return BooleanColumn();
    if (name == "date") {
        // date32 counts days from 1970-01-01, so the values start at 2000-01-01 and repeat after
        // 9,000 days.
        return FixedWidthColumn<int32_t>(arrow::date32(),
                                         [](int64_t row) { return static_cast<int32_t>(10957 + row % 9000); });
    }
    if (name == "timestamp") {
        // Seconds since 1970 scaled to microseconds: row 0 is 2020-01-01 00:00:00, and each row is
        // one second later.
        return FixedWidthColumn<int64_t>(arrow::timestamp(arrow::TimeUnit::MICRO),
                                         [](int64_t row) { return (int64_t{1577836800} + row) * 1000000; });
    }
    throw std::runtime_error("no column " + name);
}

// Each name needs a branch in Column, which throws on an unknown one, and only when the benchmark
// runs, not when it is registered.
const char* const kColumns[] = {"bigint", "integer", "double", "decimal", "varchar", "boolean", "date", "timestamp"};

// Output space for one block, 1,000 elements of 64 bytes, reused by every block. The buffers it
// hands out point into its vectors, so it must outlive them.
struct Target {
    // The size is given in parentheses because braces would make a vector holding that one value.
    std::vector<char> data = std::vector<char>(static_cast<size_t>(kBlock * kWidth));
    std::vector<SQLLEN> lengths = std::vector<SQLLEN>(static_cast<size_t>(kBlock));
    std::vector<SQLUSMALLINT> status = std::vector<SQLUSMALLINT>(static_cast<size_t>(kBlock));

    // Moves the data and length pointers together: element 2 starts at byte 128 and at lengths[2].
    accessors::ColumnBuffer Buffer(int64_t element = 0) {
        accessors::ColumnBuffer buffer;
        buffer.data = data.data() + element * kWidth;
        buffer.length_indicators = lengths.data() + element;
        buffer.buffer_length = kWidth;
        buffer.c_type = SQL_C_CHAR;
        return buffer;
    }
};

void Bound(benchmark::State& state, const std::string& name) {
    const auto array = Column(name);
    auto accessor = accessors::MakeAccessor(*array, SQL_C_CHAR);
    DiagnosticManager diagnostics;
    Target target;
    for (auto _ : state) {
        for (int64_t start = 0; start < kRows; start += kBlock) {
            auto buffer = target.Buffer();
            accessor->CopyRows(buffer, start, kBlock, diagnostics, target.status.data());
        }
        benchmark::DoNotOptimize(target.data.data());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void GetData(benchmark::State& state, const std::string& name) {
    const auto array = Column(name);
    auto accessor = accessors::MakeAccessor(*array, SQL_C_CHAR);
    Target target;
    for (auto _ : state) {
        for (int64_t row = 0; row < kRows; ++row) {
            // Built inside the timed loop, so the cost of fresh diagnostics for each call counts
            // towards the GetData figure.
            DiagnosticManager diagnostics;
            SQLUSMALLINT status = SQL_ROW_SUCCESS;
            auto buffer = target.Buffer();
            accessor->CopyRows(buffer, row, 1, diagnostics, &status);
        }
        benchmark::DoNotOptimize(target.data.data());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The texts the accessor wrote, copied again into the same elements.
void Yardstick(benchmark::State& state, const std::string& name) {
    const auto array = Column(name);
    auto accessor = accessors::MakeAccessor(*array, SQL_C_CHAR);
    DiagnosticManager diagnostics;
    std::vector<std::string> texts;
    Target target;
    // Renders every row before timing starts. The texts must be taken out after each block,
    // because the next one overwrites the same elements.
    for (int64_t start = 0; start < kRows; start += kBlock) {
        auto buffer = target.Buffer();
        const int64_t n = accessor->CopyRows(buffer, start, kBlock, diagnostics, target.status.data());
        // Uses the count CopyRows answers, as the last block is short. The indicator serves as the
        // text length, which works because no row is null and so none reports SQL_NULL_DATA (-1).
        for (int64_t k = 0; k < n; ++k) texts.emplace_back(target.data.data() + k * kWidth, target.lengths[k]);
    }
    for (auto _ : state) {
        for (int64_t row = 0; row < kRows; ++row) {
            const std::string& text = texts[static_cast<size_t>(row)];
            // Row 2,345 goes to element 345, the place it has in a block fetch.
            char* element = target.data.data() + (row % kBlock) * kWidth;
            std::memcpy(element, text.data(), text.size());
            // The text must be shorter than kWidth, or the terminator would land in the next
            // element.
            element[text.size()] = '\0';
            target.lengths[static_cast<size_t>(row % kBlock)] = static_cast<SQLLEN>(text.size());
        }
        // Makes the output count as used, so that the compiler does not drop the copies.
        benchmark::DoNotOptimize(target.data.data());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

int main(int argc, char** argv) {
    for (const char* name : kColumns) {
        // The prefix and column name let a benchmark filter select one path or one column; the
        // trailing string is handed to the function as its name argument.
        benchmark::RegisterBenchmark((std::string("Bound/") + name).c_str(), Bound, std::string(name));
        benchmark::RegisterBenchmark((std::string("GetData/") + name).c_str(), GetData, std::string(name));
        benchmark::RegisterBenchmark((std::string("Yardstick/") + name).c_str(), Yardstick, std::string(name));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
