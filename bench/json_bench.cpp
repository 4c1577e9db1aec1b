// JSON parse and print throughput of the SDK's own tree against the runtime's JSON library (libcjson) on
// the same 10 MB document shaped like a query-result page; and a table listing read as the catalog reads
// it, the tables' columns and parameters scanned past instead of built.
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/utils/json/skipped_members.h"

#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <string>

namespace {

const std::string& ResultPage() {
    static const std::string page = [] {
        std::string text = R"({"UpdateCount":0,"ResultSet":{"ResultSetMetadata":{"ColumnInfo":[)";
        const char* columns[] = {"order_id", "customer", "amount", "created_at", "note"};
        for (int c = 0; c < 5; ++c) {
            if (c > 0) text += ',';
            text += R"({"CatalogName":"hive","SchemaName":"sales","TableName":"orders","Name":")";
            text += columns[c];
            text += R"(","Label":")";
            text += columns[c];
            text += R"(","Type":"varchar","Precision":2147483647,"Scale":0,"Nullable":"UNKNOWN","CaseSensitive":true})";
        }
        text += R"(]},"Rows":[)";
        for (int row = 0; text.size() < 10 * 1024 * 1024; ++row) {
            if (row > 0) text += ',';
            text += R"({"Data":[{"VarCharValue":")";
            text += std::to_string(9007199254740993LL + row);
            text += R"("},{"VarCharValue":"customer \u00e9 )";
            text += std::to_string(row % 977);
            text += R"("},{"VarCharValue":")";
            text += std::to_string(row * 13 % 100000) + "." + std::to_string(row % 100);
            text += R"("},{"VarCharValue":"2024-03-05 14:07:09.042"},{}]})";
        }
        text += R"(]},"NextToken":"AEAAAHgT2J0eXBlOmV4ZWN1dGlvbl9pZA==","DataScannedInBytes":12345678901234})";
        return text;
    }();
    return page;
}

void BM_ParseZuro(benchmark::State& state) {
    const std::string& text = ResultPage();
    for (auto _ : state) {
        Zuro::Utils::Json::JsonValue value(text);
        benchmark::DoNotOptimize(value.WasParseSuccessful());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseZuro)->Unit(benchmark::kMillisecond);

void BM_ParseCJson(benchmark::State& state) {
    const std::string& text = ResultPage();
    for (auto _ : state) {
        cJSON* value = cJSON_ParseWithLength(text.data(), text.size());
        benchmark::DoNotOptimize(value);
        cJSON_Delete(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseCJson)->Unit(benchmark::kMillisecond);

void BM_PrintZuro(benchmark::State& state) {
    const Zuro::Utils::Json::JsonValue value(ResultPage());
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string printed = value.View().WriteCompact();
        bytes = printed.size();
        benchmark::DoNotOptimize(printed.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PrintZuro)->Unit(benchmark::kMillisecond);

void BM_PrintCJson(benchmark::State& state) {
    cJSON* value = cJSON_ParseWithLength(ResultPage().data(), ResultPage().size());
    std::size_t bytes = 0;
    for (auto _ : state) {
        char* printed = cJSON_PrintUnformatted(value);
        bytes = std::char_traits<char>::length(printed);
        benchmark::DoNotOptimize(printed);
        cJSON_free(printed);
    }
    cJSON_Delete(value);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PrintCJson)->Unit(benchmark::kMillisecond);

// One page of a table listing: 1,000 tables of 20 columns, as the local service answers it.
const std::string& TableListing() {
    static const std::string listing = [] {
        const char* types[] = {"integer", "varchar", "double", "date", "decimal(12,2)"};
        std::string text = R"({"TableMetadataList":[)";
        for (int table = 0; table < 1000; ++table) {
            if (table > 0) text += ',';
            text += R"({"Name":"t_)" + std::to_string(10000 + table).substr(1) +
                    R"(","CreateTime":1704067200,"LastAccessTime":0,"TableType":"EXTERNAL_TABLE","Columns":[)";
            for (int column = 0; column < 20; ++column) {
                if (column > 0) text += ',';
                text += R"({"Name":"c_)" + std::to_string(100 + column).substr(1) + R"(","Type":")" +
                        types[column % 5] + R"("})";
            }
            text += R"(],"PartitionKeys":[],"Parameters":{}})";
        }
        text += R"(],"NextToken":"TGlzdFRhYmxlTWV0YWRhdGEvMTAwMA"})";
        return text;
    }();
    return listing;
}

void BM_ParseListingSkippingColumns(benchmark::State& state) {
    const std::string& text = TableListing();
    const Zuro::Utils::Json::SkippedMembersScope skip({"Columns", "PartitionKeys", "Parameters"});
    for (auto _ : state) {
        Zuro::Utils::Json::JsonValue value(text);
        benchmark::DoNotOptimize(value.WasParseSuccessful());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseListingSkippingColumns)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
