// Heap memory of translating one 10 MB statement text: the highest number of bytes held at once while the
// text is scanned, parsed and rendered, per byte of text. The shapes range from plain SQL to texts made of
// nothing but escape sequences or parameter markers, on both engines.
#include "src/lib/query/syntax/duckdb_dialect.h"
#include "src/lib/query/syntax/trino_dialect.h"

#include "bench/counting_allocator.h"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>

namespace {

using lumara::query::syntax::kDuckDbDialect;
using lumara::query::syntax::kTrinoDialect;
using lumara::query::syntax::SqlDialect;

constexpr size_t kTextBytes = 10 * 1024 * 1024;

std::string Repeat(const std::string& head, const std::string& unit, const std::string& tail = "") {
    std::string text = head;
    text.reserve(kTextBytes + unit.size() + tail.size());
    while (text.size() + tail.size() < kTextBytes) text += unit;
    return text + tail;
}

// Ordinary SQL with a few escape sequences per kilobyte.
std::string PlainSql() {
    return Repeat("SELECT * FROM t WHERE 1 = 1 ",
                  "AND c.region <> 'somewhere' /* padding */ AND {fn UCASE(c.name)} = ? "
                  "OR o.created >= {ts '2024-01-31 10:11:12'} AND o.amount > 10.5 ");
}

std::string DenseEscapes() {
    return Repeat("SELECT 0", ", {fn ABS(?)} + {d '2024-01-31'}");
}

std::string DenseMarkers() {
    return Repeat("SELECT * FROM t WHERE id IN (?", ",?", ")");
}

std::string LongLiteral() {
    return "SELECT '" + std::string(kTextBytes, 'x') + "' AS payload, {fn ABS(?)}";
}

void PeakMemory(benchmark::State& state, const SqlDialect* dialect, std::string (*make_text)()) {
    const std::string text = make_text();
    int64_t peak = 0;
    for (auto _ : state) {
        const int64_t before = bench::RestartPeakBytes();
        benchmark::DoNotOptimize(dialect->TranslateEscapeSequences(text, true));
        peak = bench::peak_bytes.load() - before;
    }
    state.counters["text_MB"] = static_cast<double>(text.size()) / (1024 * 1024);
    state.counters["peak_MB"] = static_cast<double>(peak) / (1024 * 1024);
    state.counters["peak_bytes_per_text_byte"] = static_cast<double>(peak) / static_cast<double>(text.size());
}

// One pass each: a pass is long, and the peak is the same in every pass.
const bool kRegistered = [] {
    const std::pair<const char*, std::string (*)()> shapes[] = {{"PlainSql", PlainSql},
                                                                {"DenseEscapes", DenseEscapes},
                                                                {"DenseMarkers", DenseMarkers},
                                                                {"LongLiteral", LongLiteral}};
    const std::pair<const char*, const SqlDialect*> dialects[] = {{"duckdb", &kDuckDbDialect},
                                                                  {"trino", &kTrinoDialect}};
    for (const auto& [shape, make_text] : shapes) {
        for (const auto& [engine, dialect] : dialects) {
            benchmark::RegisterBenchmark((std::string("PeakMemory/") + shape + "_" + engine).c_str(), PeakMemory,
                                         dialect, make_text)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
