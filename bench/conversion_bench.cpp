// Nanoseconds per conversion of the common cell and target pairs, the allocations they make (fixed-size
// targets must make none), and the cost of reading a large wide text in 4 KiB pieces, which must grow
// linearly with the text.

#include <benchmark/benchmark.h>

// The counting allocator below pairs malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "src/lib/conversion/column.h"
#include "src/lib/conversion/conversion_dispatch.h"
#include "src/lib/conversion/sql_type_facts.h"

namespace {

// Times the conversion of result cells into application buffers, and counts heap allocations by
// replacing the program's global operator new and delete. The benchmarks give a column a type and
// a cell text, describe the caller's buffer in a target and let the column convert into it. One
// repeats a single unchanged cell and checks the allocation count, one stores the text anew each
// round, and one drains a long text through a small buffer. main registers them from tables before
// it runs them.
std::atomic<uint64_t> allocation_count{0};

}  // namespace

void* operator new(std::size_t size) {
    // Relaxed order is enough: the counter is a plain tally and no other data is published through
    // it.
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    // malloc may return null for a size of zero, which would look like exhausted memory here, so
    // one byte is requested instead.
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
// Forwards to the single-object form, so an array counts as one allocation.
void* operator new[](std::size_t size) {
    return operator new(size);
}
// Freeing leaves the counter alone, so the difference of two readings is the number of allocations
// made between them, not of blocks still held.
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

namespace {

struct Pair {
    const char* name;
    SQLSMALLINT sql_type;
    const char* cell;
    SQLSMALLINT c_type;
};

// decimal/SLONG has a shorter cell than the other decimal rows, since 12345678901234 would not fit
// a 32-bit integer, whose maximum is 2147483647.
const Pair kPairs[] = {
    {"integer/CHAR", SQL_INTEGER, "1234567", SQL_C_CHAR},
    {"integer/WCHAR", SQL_INTEGER, "1234567", SQL_C_WCHAR},
    {"integer/SLONG", SQL_INTEGER, "1234567", SQL_C_SLONG},
    {"integer/DOUBLE", SQL_INTEGER, "1234567", SQL_C_DOUBLE},
    {"integer/NUMERIC", SQL_INTEGER, "1234567", SQL_C_NUMERIC},
    {"double/CHAR", SQL_DOUBLE, "3.14159265358979", SQL_C_CHAR},
    {"double/WCHAR", SQL_DOUBLE, "3.14159265358979", SQL_C_WCHAR},
    {"double/SLONG", SQL_DOUBLE, "3.14159265358979", SQL_C_SLONG},
    {"double/DOUBLE", SQL_DOUBLE, "3.14159265358979", SQL_C_DOUBLE},
    {"double/NUMERIC", SQL_DOUBLE, "3.14159265358979", SQL_C_NUMERIC},
    {"decimal/CHAR", SQL_DECIMAL, "12345678901234.56789", SQL_C_CHAR},
    {"decimal/WCHAR", SQL_DECIMAL, "12345678901234.56789", SQL_C_WCHAR},
    {"decimal/SLONG", SQL_DECIMAL, "1234567.89", SQL_C_SLONG},
    {"decimal/DOUBLE", SQL_DECIMAL, "12345678901234.56789", SQL_C_DOUBLE},
    {"decimal/NUMERIC", SQL_DECIMAL, "12345678901234.56789", SQL_C_NUMERIC},
    {"varchar/CHAR", SQL_VARCHAR, "a varchar cell of some forty characters.", SQL_C_CHAR},
    {"varchar/WCHAR", SQL_VARCHAR, "a varchar cell of some forty characters.", SQL_C_WCHAR},
    {"varchar/SLONG", SQL_VARCHAR, " 1234567 ", SQL_C_SLONG},
    {"varchar/DOUBLE", SQL_VARCHAR, "2.718281828", SQL_C_DOUBLE},
    {"varchar/NUMERIC", SQL_VARCHAR, "-98765.4321", SQL_C_NUMERIC},
    {"varchar/TYPE_TIMESTAMP", SQL_VARCHAR, "2024-02-29 10:11:12.123", SQL_C_TYPE_TIMESTAMP},
    {"timestamp/CHAR", SQL_TYPE_TIMESTAMP, "2024-02-29 10:11:12.123", SQL_C_CHAR},
    {"timestamp/WCHAR", SQL_TYPE_TIMESTAMP, "2024-02-29 10:11:12.123", SQL_C_WCHAR},
    {"timestamp/TYPE_TIMESTAMP", SQL_TYPE_TIMESTAMP, "2024-02-29 10:11:12.123", SQL_C_TYPE_TIMESTAMP},
};

// The target every round of a benchmark starts from: the pair's C type into `buffer`.
template <std::size_t Size>
ConversionTarget PrototypeTarget(const Pair& pair, char (&buffer)[Size], SQLLEN& indicator) {
    // The target points at the caller's buffer and indicator, so both must outlive it and every
    // copy made of it.
    ConversionTarget prototype;
    prototype.c_type = pair.c_type;
    prototype.data = buffer;
    prototype.buffer_length = Size;
    prototype.length_indicator = &indicator;
    return prototype;
}

void BM_Convert(benchmark::State& state, const Pair& pair) {
    Column column;
    column.ResetForType(pair.sql_type, false);
    column.SetValueFromText(pair.cell, true);
    // The same bytes receive text, integers, doubles and structs, so the array is aligned more
    // strictly than char needs.
    alignas(16) char buffer[256];
    SQLLEN indicator = 0;
    ConversionTarget prototype = PrototypeTarget(pair, buffer, indicator);
    // Wide enough for the longest decimal cell, 12345678901234.56789, which has 19 digits, 5 of
    // them after the point.
    prototype.precision = 38;
    prototype.scale = 5;

    {  // Warm up: per-thread working storage reaches its size once.
        // A conversion writes its progress into the target, such as the done flag that
        // BM_WidePieces reads, so each one works on a fresh copy.
        ConversionTarget target = prototype;
        column.TransformDataToUserBuffer(target);
    }
    // Read after the warm-up, so allocations made once per thread or per column stay out of the
    // figure.
    const uint64_t before = allocation_count.load(std::memory_order_relaxed);
    for (auto _ : state) {
        ConversionTarget target = prototype;
        benchmark::DoNotOptimize(column.TransformDataToUserBuffer(target));
        benchmark::DoNotOptimize(buffer);
    }
    const uint64_t allocations = allocation_count.load(std::memory_order_relaxed) - before;
    // An average over the run: 3 allocations in 1000 rounds show as 0.003. The test below uses the
    // raw count, so even one is noticed.
    state.counters["allocs/conv"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    // Targets for which FixedSizeOfCType gives zero may allocate; their count is reported but does
    // not fail the run.
    if (FixedSizeOfCType(pair.c_type) != 0 && allocations != 0) {
        state.SkipWithError("a fixed-size target allocated");
    }
}

// Cells as a fetch meets them: a new cell text every round, read once as characters (bound, or through
// SQLGetData in pieces), so the unparsed cell's own road is measured rather than a parsed value's.
const Pair kNewCells[] = {
    {"double/CHAR", SQL_DOUBLE, "142857.14285714287", SQL_C_CHAR},
    {"double-near-midpoint/CHAR", SQL_DOUBLE, "0.1000000000000005", SQL_C_CHAR},
    {"date/CHAR", SQL_TYPE_DATE, "2024-02-29", SQL_C_CHAR},
    {"timestamp/CHAR", SQL_TYPE_TIMESTAMP, "2024-02-29 10:11:12", SQL_C_CHAR},
    {"bigint/CHAR", SQL_BIGINT, "2999997", SQL_C_CHAR},
};

void BM_NewCell(benchmark::State& state, const Pair& pair, bool pieces) {
    Column column;
    column.ResetForType(pair.sql_type, false);
    alignas(16) char buffer[256];
    SQLLEN indicator = 0;
    ConversionTarget prototype = PrototypeTarget(pair, buffer, indicator);
    prototype.piecewise = pieces;
    prototype.fraction_digits_for_text = 6;
    for (auto _ : state) {
        // Storing the text lies inside the loop, so its cost is part of the measured time.
        column.SetValueFromText(pair.cell, true);
        ConversionTarget target = prototype;
        benchmark::DoNotOptimize(column.TransformDataToUserBuffer(target));
        benchmark::DoNotOptimize(buffer);
    }
}

// A text of `bytes` bytes with multi-byte characters and surrogate pairs, read into 4 KiB wide pieces.
void BM_WidePieces(benchmark::State& state, bool statement_cache) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    std::string text;
    // One unit is 15 bytes of UTF-8 but 9 characters, and 10 code units in UTF-16, where the emoji
    // takes a surrogate pair.
    const std::string unit = "abc\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80xyz";  // a, b, c, e-acute, euro, emoji
    while (text.size() + unit.size() <= bytes) text += unit;
    // Only whole units were appended, so this fills up to the exact size without cutting a
    // character: 65536 bytes are 4369 units and one q.
    text.resize(bytes, 'q');
    Column column;
    column.ResetForType(SQL_VARCHAR, false);
    column.SetValueFromText(text, true);
    std::vector<char> buffer(4096);
    // Declared outside the loop, so one cache serves all rounds, as it would serve the rows of a
    // statement.
    WideTextCache cache;
    uint64_t pieces = 0;
    for (auto _ : state) {
        SQLLEN indicator = 0;
        ConversionTarget target;
        target.c_type = SQL_C_WCHAR;
        target.data = buffer.data();
        target.buffer_length = static_cast<SQLLEN>(buffer.size());
        target.length_indicator = &indicator;
        target.piecewise = true;
        target.wide_text_cache = statement_cache ? &cache : nullptr;
        target.row_counter = static_cast<uint64_t>(state.iterations());
        // The same target goes back in for every piece of a round, and the loop ends only when the
        // conversion sets done.
        while (!target.done) {
            column.TransformDataToUserBuffer(target);
            ++pieces;
        }
        // A new cell each round, as the next row would bring.
        column.SetValueFromText(text, true);
    }
    // The fit is made against the length of the source text in bytes, not against the number of
    // pieces.
    state.SetComplexityN(static_cast<int64_t>(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["pieces"] =
        benchmark::Counter(static_cast<double>(pieces) / static_cast<double>(state.iterations()));
}

}  // namespace

int main(int argc, char** argv) {
    for (const Pair& pair : kPairs) {
        // The library copies the name and the pair, so the temporary string may go; the pair's own
        // pointers refer to string literals, which last for the whole program.
        benchmark::RegisterBenchmark((std::string("Convert/") + pair.name).c_str(), BM_Convert, pair);
    }
    for (const Pair& pair : kNewCells) {
        for (const bool pieces : {false, true}) {
            benchmark::RegisterBenchmark((std::string("NewCell/") + pair.name + (pieces ? "/pieces" : "")).c_str(),
                                         BM_NewCell, pair, pieces);
        }
    }
    // Each variant runs at 64 KiB, 256 KiB and 1 MiB, and the linear fit is made over these three
    // sizes.
    for (const bool statement_cache : {true, false}) {
        benchmark::RegisterBenchmark(statement_cache ? "WidePieces/StatementCache" : "WidePieces/ColumnCache",
                                     BM_WidePieces, statement_cache)
            ->RangeMultiplier(4)
            ->Range(64 << 10, 1 << 20)
            ->Complexity(benchmark::oN)
            ->Unit(benchmark::kMicrosecond);
    }
    // Comes after the registrations, and RunSpecifiedBenchmarks must too, since it runs what is
    // registered by then.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
