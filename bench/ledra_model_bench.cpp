// Reading a catalog listing into the catalog-service model against parsing the same reply body alone: a
// GetTables reply of 1000 tables of 20 columns each. The model read is the parse plus the walk that fills
// the shapes; its figure is meant to stay within three times the parse alone.
#include "sdk/clients/ledra/ledra_results.h"
#include "sdk/core/utils/json/json_serializer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string& TablesReply() {
    static const std::string reply = [] {
        const char* types[] = {"int", "string", "double", "date", "decimal(12,2)"};
        std::string text = R"({"TableList":[)";
        for (int t = 0; t < 1000; ++t) {
            if (t > 0) text += ',';
            const std::string name = "t_" + std::to_string(t);
            text += R"({"Name":")" + name + R"(","DatabaseName":"wide","CatalogId":"123456789012:wide_catalog",)";
            text += R"("TableType":"EXTERNAL_TABLE","CreateTime":1700000000.123,"UpdateTime":1700000001.5,)";
            text += R"("Parameters":{"classification":"parquet","owner":"etl"},"StorageDescriptor":{"Columns":[)";
            for (int c = 0; c < 20; ++c) {
                if (c > 0) text += ',';
                text += R"({"Name":"c_)" + std::to_string(c) + R"(","Type":")" + types[c % 5] + R"("})";
            }
            text += R"(],"Location":"strova://bucket/)" + name + R"(/","Compressed":false,)";
            text += R"("SerdeInfo":{"SerializationLibrary":"parquet"}},"PartitionKeys":[{"Name":"day","Type":"date"}]})";
        }
        text += R"(],"NextToken":"d2lkZS8xMDAw"})";
        return text;
    }();
    return reply;
}

void BM_ParseGetTablesReplyBody(benchmark::State& state) {
    const std::string& text = TablesReply();
    for (auto _ : state) {
        Zuro::Utils::Json::JsonValue value(text);
        benchmark::DoNotOptimize(value.WasParseSuccessful());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseGetTablesReplyBody)->Unit(benchmark::kMillisecond);

void BM_ReadGetTablesReplyIntoModel(benchmark::State& state) {
    const std::string& text = TablesReply();
    for (auto _ : state) {
        const Zuro::VelarinWebServiceResult<Zuro::Utils::Json::JsonValue> reply(
            Zuro::Utils::Json::JsonValue(text), {}, Zuro::Http::HttpResponseCode::OK);
        const Zuro::Ledra::Model::GetTablesResult result(reply);
        benchmark::DoNotOptimize(result.GetTableList().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadGetTablesReplyIntoModel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
