// Decoding one GetQueryResults page of 1000 rows by 20 columns: the reply text parsed into the SDK's JSON tree,
// then read into the query-service model (the first page, and any page in another form), and the driver's own
// reader of the service's form (every other page). Prints rows per second and heap allocations per row for
// each, beside the same page parsed and walked with the runtime's JSON library (libcjson).
#include "src/lib/transports/result_page_rows.h"

#include "sdk/clients/lumara/lumara_results.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/utils/json/json_tree.h"

#include "bench/counting_allocator.h"

#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The JSON trees allocate their nodes through hooks: both count like operator new.
const bool kHooksInstalled = [] {
    const Zuro::Utils::Json::cJSON_TOLMEX_Hooks sdkHooks{bench::CountingMalloc, std::free};
    Zuro::Utils::Json::cJSON_TOLMEX_InitHooks(&sdkHooks);
    cJSON_Hooks peerHooks{bench::CountingMalloc, std::free};
    cJSON_InitHooks(&peerHooks);
    return true;
}();

using Zuro::Lumara::Model::GetQueryResultsResult;
using Zuro::Utils::Json::JsonValue;
using ServiceResult = Zuro::VelarinWebServiceResult<JsonValue>;

constexpr int kRows = 1000;
constexpr int kColumns = 20;

const std::string& Page() {
    static const std::string page = [] {
        std::string text = R"({"UpdateCount":0,"ResultSet":{"Rows":[)";
        for (int row = 0; row < kRows; ++row) {
            if (row > 0) text += ',';
            text += R"({"Data":[)";
            for (int column = 0; column < kColumns; ++column) {
                if (column > 0) text += ',';
                switch (column % 4) {
                    case 0: text += R"({"VarCharValue":")" + std::to_string(9007199254740993LL + row) + "\"}"; break;
                    case 1: text += R"({"VarCharValue":"customer )" + std::to_string(row % 977) + "\"}"; break;
                    case 2: text += R"({"VarCharValue":"2024-03-05 14:07:09.042"})"; break;
                    default: text += row % 10 == 0 ? "{}" : R"({"VarCharValue":"12.50"})"; break;
                }
            }
            text += "]}";
        }
        text += R"(],"ResultSetMetadata":{"ColumnInfo":[)";
        for (int column = 0; column < kColumns; ++column) {
            if (column > 0) text += ',';
            text += R"({"CatalogName":"hive","SchemaName":"sales","TableName":"orders","Name":"c)" +
                    std::to_string(column) + R"(","Label":"c)" + std::to_string(column) +
                    R"(","Type":"varchar","Precision":2147483647,"Scale":0,"Nullable":"UNKNOWN","CaseSensitive":true})";
        }
        text += R"(]}},"NextToken":"AEAAAHgT2J0eXBlOmV4ZWN1dGlvbl9pZA=="})";
        return text;
    }();
    return page;
}

void Report(benchmark::State& state, uint64_t allocations) {
    const double rows = static_cast<double>(state.iterations()) * kRows;
    state.counters["rows/s"] = benchmark::Counter(rows, benchmark::Counter::kIsRate);
    state.counters["allocs/row"] = static_cast<double>(allocations) / rows;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Page().size()));
}

ServiceResult Reply(JsonValue&& value) {
    return ServiceResult(std::move(value), {{"x-vlrn-requestid", "rid"}}, Zuro::Http::HttpResponseCode::OK);
}

// Parse and model read together: the client's share of one page.
void BM_DecodePage(benchmark::State& state) {
    const std::string& text = Page();
    const uint64_t before = bench::allocations.load();
    for (auto _ : state) {
        const GetQueryResultsResult result(Reply(JsonValue(text)));
        if (result.GetResultSet().GetRows().size() != kRows) state.SkipWithError("page lost rows");
        benchmark::DoNotOptimize(result.GetResultSet().GetRows().data());
    }
    Report(state, bench::allocations.load() - before);
}
BENCHMARK(BM_DecodePage)->Unit(benchmark::kMillisecond);

// The driver's own reader of the service's page form: the rows read straight from the reply into a row store
// that serves page after page, without the JSON tree or the model.
void BM_ReadPageRows(benchmark::State& state) {
    const std::string& text = Page();
    ResultPageRows rows;
    const uint64_t before = bench::allocations.load();
    for (auto _ : state) {
        if (!ReadResultPageText(text, rows) || rows.RowCount() != kRows) state.SkipWithError("page not read");
        benchmark::DoNotOptimize(rows.RowCells(0).data());
    }
    Report(state, bench::allocations.load() - before);
}
BENCHMARK(BM_ReadPageRows)->Unit(benchmark::kMillisecond);

// The parse alone.
void BM_ParsePage(benchmark::State& state) {
    const std::string& text = Page();
    const uint64_t before = bench::allocations.load();
    for (auto _ : state) {
        JsonValue value(text);
        benchmark::DoNotOptimize(value.WasParseSuccessful());
    }
    Report(state, bench::allocations.load() - before);
}
BENCHMARK(BM_ParsePage)->Unit(benchmark::kMillisecond);

// The model read alone, from a parsed page.
void BM_ReadModel(benchmark::State& state) {
    const ServiceResult reply = Reply(JsonValue(Page()));
    const uint64_t before = bench::allocations.load();
    for (auto _ : state) {
        const GetQueryResultsResult result(reply);
        benchmark::DoNotOptimize(result.GetResultSet().GetRows().data());
    }
    Report(state, bench::allocations.load() - before);
}
BENCHMARK(BM_ReadModel)->Unit(benchmark::kMillisecond);

// The peer: libcjson parses the page and its cells are copied out into the same row-of-texts form.
void BM_DecodePageCJson(benchmark::State& state) {
    const std::string& text = Page();
    const uint64_t before = bench::allocations.load();
    for (auto _ : state) {
        cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
        const cJSON* rows =
            cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(root, "ResultSet"), "Rows");
        std::vector<std::vector<std::string>> cells;
        cells.reserve(kRows);
        const cJSON* row = nullptr;
        cJSON_ArrayForEach(row, rows) {
            std::vector<std::string>& values = cells.emplace_back();
            const cJSON* datum = nullptr;
            cJSON_ArrayForEach(datum, cJSON_GetObjectItemCaseSensitive(row, "Data")) {
                const char* value = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(datum, "VarCharValue"));
                values.emplace_back(value != nullptr ? value : "");
            }
        }
        if (cells.size() != kRows) state.SkipWithError("page lost rows");
        benchmark::DoNotOptimize(cells.data());
        cJSON_Delete(root);
    }
    Report(state, bench::allocations.load() - before);
}
BENCHMARK(BM_DecodePageCJson)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
