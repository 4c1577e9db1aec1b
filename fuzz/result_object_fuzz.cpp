// Fuzz target for the driver's reader of CSV result objects in object storage. The input (after its control
// byte: its three low bits pick the column count, the next one the object's form, CSV with a header row or
// tab-separated text, and the four high bits the block size, 1 to 16 bytes) is the object. It is read twice:
// through a plain stream, and from object storage in ranged blocks of that size, whose lines are read in place
// where they lie whole in a block and through the stream where they cross a block's end. Both readings must
// give the same rows and end the same way; every cell of the block reading is then converted as every C type.
#include "fuzz/require.h"
#include "fuzz/result_fetcher_harness.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/query/engine_capabilities.h"
#include "src/lib/transports/column_info.h"
#include "src/lib/transports/strova_fetcher.h"
#include "src/lib/transports/strova_input_stream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The object as object storage serves it: its length, then inclusive ranges of it.
class ObjectClient final : public IResultObjectClient {
public:
    explicit ObjectClient(std::string_view object) : object_(object) {}

    uint64_t FetchLength(const StrovaObjectLocation&, ResultObjectWait&) override { return object_.size(); }
    ResultObjectRange FetchRange(const StrovaObjectLocation& location, char* destination, uint64_t capacity,
                                 ResultObjectWait&) override {
        const uint64_t available = location.offset < object_.size() ? object_.size() - location.offset : 0;
        const uint64_t length = std::min({location.range_length + 1, available, capacity});
        std::memcpy(destination, object_.data() + location.offset, length);
        return {length, length};
    }

private:
    std::string_view object_;
};

using Row = std::vector<std::optional<std::string>>;

// The rows as text, and whether the reading ended in a failure rather than at the object's end.
struct Reading {
    std::vector<Row> rows;
    bool failed = false;

    bool operator==(const Reading&) const = default;
};

Reading ReadAll(ResultSetFetcherBase& fetcher) {
    Reading reading;
    try {
        while (fetcher.FetchNextRow() == SQL_SUCCESS) {
            Row& row = reading.rows.emplace_back();
            for (std::size_t column = 0; column < fetcher.ColumnCount(); ++column) {
                std::string text(4096, '\0');
                SQLLEN indicator = 0;
                ConversionTarget target;
                target.c_type = SQL_C_CHAR;
                target.data = text.data();
                target.buffer_length = static_cast<SQLLEN>(text.size());
                target.length_indicator = &indicator;
                fetcher.GetConversionOptions(target, column);
                fetcher.GetData(column, target);
                if (indicator == SQL_NULL_DATA) {
                    row.emplace_back();
                } else {
                    row.emplace_back(text.c_str());
                }
            }
        }
    } catch (const std::exception&) {
        reading.failed = true;
    }
    return reading;
}

constexpr const char* kColumnTypes[] = {"varchar",       "integer", "double", "timestamp",
                                        "decimal(10,2)", "boolean", "date",   "varbinary"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::size_t column_count = (data[0] & 7) + 1;
    const bool tab_separated = (data[0] & 8) != 0;
    const uint64_t block_size = (data[0] >> 4) + 1;
    const std::string_view object(reinterpret_cast<const char*>(data) + 1, size - 1);

    const EngineProfile& engine = SelectEngineProfile(EngineKind::kTrino);
    ResultPageDescription page;
    for (std::size_t column = 0; column < column_count; ++column) {
        page.columns.push_back(DescribeColumnFromTypeText(GetTypeVocabulary(engine), "c" + std::to_string(column + 1),
                                                          kColumnTypes[column]));
    }
    ConnectionSettings settings;
    settings.Set("StrovaResultBlockSize", "67108864");
    const auto no_client = []() -> std::unique_ptr<IResultObjectClient> { return nullptr; };

    QueryContext query;
    query.query_execution_id = "fuzz";
    fuzz_support::ChooseStatementKind(0, query);
    query.output_location = tab_separated ? "strova://results/fuzz.txt" : "strova://results/fuzz.csv";

    try {
        fuzz_support::ColumnSink stream_sink(engine);
        StrovaFetcher through_stream(query, stream_sink, engine, settings, page, no_client,
                                     std::make_unique<std::stringbuf>(std::string(object)));
        const Reading expected = ReadAll(through_stream);

        StrovaObjectLocation location = ParseStrovaLocation(query.output_location);
        location.range_length = block_size;
        const auto client = [object]() -> std::unique_ptr<IResultObjectClient> {
            return std::make_unique<ObjectClient>(object);
        };
        fuzz_support::ColumnSink block_sink(engine);
        StrovaFetcher in_blocks(query, block_sink, engine, settings, page, no_client,
                                std::make_unique<StrovaInputStream>(location, client, false,
                                                                    [](int, const ResultObjectWait&) {}));
        Require(ReadAll(in_blocks) == expected);

        fuzz_support::ColumnSink converted_sink(engine);
        StrovaFetcher converted(query, converted_sink, engine, settings, page, no_client,
                                std::make_unique<StrovaInputStream>(location, client, false,
                                                                    [](int, const ResultObjectWait&) {}));
        fuzz_support::ReadEveryCell(converted, converted_sink);
    } catch (const std::exception&) {
    }
    return 0;
}
