// Fuzz target for the query service's JSON replies: the SDK's JSON parser, then a result page and a table
// listing read from the document as the client reads them, every cell touched.
#include "sdk/clients/lumara/lumara_results.h"
#include "sdk/core/utils/json/json_serializer.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Zuro::Utils::Json::JsonValue;
    const JsonValue document(std::string(reinterpret_cast<const char*>(data), size));
    if (!document.WasParseSuccessful()) return 0;
    (void)document.View().WriteCompact();
    const auto reply = [&document] {
        return Zuro::VelarinWebServiceResult<JsonValue>(JsonValue(document), {}, Zuro::Http::HttpResponseCode::OK);
    };
    const Zuro::Lumara::Model::GetQueryResultsResult page(reply());
    for (const auto& row : page.GetResultSet().GetRows()) {
        for (const auto& datum : row.GetData()) (void)datum.GetVarCharValue().size();
    }
    const Zuro::Lumara::Model::ListTableMetadataResult tables(reply());
    (void)tables.GetTableMetadataList().size();
    return 0;
}
