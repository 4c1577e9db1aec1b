// Translation throughput of the SQL dialects. Each benchmark grows its input over a range and reports
// the fitted complexity: the translation must stay linear in the length of the text.
#include "src/lib/query/syntax/duckdb_dialect.h"
#include "src/lib/query/syntax/trino_dialect.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using lumara::query::syntax::kDuckDbDialect;
using lumara::query::syntax::kTrinoDialect;
using lumara::query::syntax::SqlDialect;

// About 1 KB of SQL holding ten escape sequences of every kind.
std::string KilobyteWithTenEscapes() {
    // The ten are six fn calls, an outer join, a timestamp, a date and a LIKE escape. Doubled
    // backslashes are C++ escapes; the SQL holds single ones.
    std::string text =
        "SELECT {fn UCASE(c.name)} AS name, {fn CONCAT(c.first, c.last)} AS full_name, "
        "{fn TIMESTAMPADD(SQL_TSI_DAY, 7, o.created)} AS due, {fn IFNULL(o.note, 'none')} AS note, "
        "{fn LOCATE('x', c.code)} AS position, {fn CONVERT(o.amount, SQL_DECIMAL(10, 2))} AS amount "
        "FROM {oj customers c LEFT OUTER JOIN orders o ON c.id = o.customer_id} "
        "WHERE o.created >= {ts '2024-01-31 10:11:12'} AND o.day < {d '2024-12-31'} "
        "AND c.code LIKE 'A\\_%' {escape '\\'} ";
    while (text.size() < 1000) text += "AND c.region <> 'somewhere that is not here' /* padding */ ";
    // Padding is added in whole clauses of 59 characters, so the length ends between 1000 and
    // 1058. The trailing blank keeps words apart when copies are joined.
    return text;
}

// Callers build the text first, so only translation is timed. Complexity is fitted against the
// text's length, not the benchmark's argument: 10 list markers, for example, give 87 characters.
void Translate(benchmark::State& state, const SqlDialect& dialect, const std::string& text) {
    for (auto _ : state) benchmark::DoNotOptimize(dialect.TranslateEscapeSequences(text, true));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetComplexityN(static_cast<int64_t>(text.size()));
}

void BM_EscapeStatement(benchmark::State& state, const SqlDialect* dialect) {
    std::string unit = KilobyteWithTenEscapes();
    std::string text;
    for (int64_t i = 0; i < state.range(0); ++i) text += unit;
    Translate(state, *dialect, text);
}

// The only escape comes after the literal, so the translator has to get past the whole payload
// before it finds anything to rewrite.
void BM_StringLiteral(benchmark::State& state, const SqlDialect* dialect) {
    std::string text = "SELECT '" + std::string(static_cast<size_t>(state.range(0)), 'x') + "' AS payload, {fn ABS(?)}";
    Translate(state, *dialect, text);
}

void BM_ParameterMarkers(benchmark::State& state, const SqlDialect* dialect) {
    std::string text = "SELECT * FROM t WHERE id IN (?";
    // Starts at 1 because the prefix already holds the first marker; LOCATE adds one more, so an
    // argument of 10 yields 11 markers.
    for (int64_t i = 1; i < state.range(0); ++i) text += ", ?";
    text += ") AND {fn LOCATE(?, name)} > 0";
    Translate(state, *dialect, text);
}

// The argument is the number of copies, so the largest text is a little over 1 MB with 10240
// escapes.
BENCHMARK_CAPTURE(BM_EscapeStatement, duckdb, &kDuckDbDialect)
    ->RangeMultiplier(4)
    ->Range(1, 1024)
    ->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_EscapeStatement, trino, &kTrinoDialect)
    ->RangeMultiplier(4)
    ->Range(1, 1024)
    ->Complexity(benchmark::oN);
// Between its two ends the range uses powers of 8, giving 1024, 4096, 32768, 262144 and 1048576.
BENCHMARK_CAPTURE(BM_StringLiteral, duckdb, &kDuckDbDialect)
    ->RangeMultiplier(8)
    ->Range(1 << 10, 1 << 20)
    ->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_StringLiteral, trino, &kTrinoDialect)
    ->RangeMultiplier(8)
    ->Range(1 << 10, 1 << 20)
    ->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_ParameterMarkers, duckdb, &kDuckDbDialect)
    ->RangeMultiplier(10)
    ->Range(10, 10000)
    ->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_ParameterMarkers, trino, &kTrinoDialect)
    ->RangeMultiplier(10)
    ->Range(10, 10000)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
