/*
 * Checks what requests put on the wire: the protocol headers, and JSON bodies that hold just the
 * members that were set. Each test fills a request through its setters, serialises it and compares
 * the text or the parsed body. Serialising leaves the request usable, so some tests change it and
 * serialise it again.
 */
#include "sdk/clients/lumara/lumara_requests.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/zuro_init.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using namespace Zuro::Lumara::Model;
using Zuro::Http::HeaderValueCollection;
using Zuro::Utils::Json::JsonValue;

// Takes upper-case hexadecimal digits only. It is used with regex_match, which must cover the
// whole text, so extra characters at either end fail too.
const std::regex kUuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

TEST(LumaraRequestsTest, EveryOperationNamesItselfInItsProtocolHeaders) {
    const GetQueryExecutionRequest get;
    const ListTagsForResourceRequest tags;
    const StartQueryExecutionRequest start;
    for (const Zuro::Lumara::LumaraRequest* request :
         std::initializer_list<const Zuro::Lumara::LumaraRequest*>{&get, &tags, &start}) {
        const HeaderValueCollection headers = request->GetHeaders();
        const std::string target = std::string("VelarinLumara.") + request->GetServiceRequestName();
        const HeaderValueCollection expected = {{"X-Vlr-Target", target},
                                                {"content-type", "application/x-vlr-json-1.1"},
                                                {"x-vlr-api-version", "2017-05-18"}};
        EXPECT_EQ(headers, expected);
        // Byte by byte, "X" (88) sorts before "c" (99), so this name comes first; an order that
        // ignored case would put content-type there.
        EXPECT_EQ(headers.begin()->first, "X-Vlr-Target");
    }
}

TEST(LumaraRequestsTest, BodiesHoldExactlyTheMembersThatWereSet) {
    EXPECT_EQ(GetQueryExecutionRequest().SerializePayload(), "{\n}\n");

    GetQueryResultsRequest page;
    page.SetQueryExecutionId("q-1");
    page.SetMaxResults(1000);
    // Setting NOT_SET still raises the flag, so the key is written with an empty text instead of
    // being left out.
    page.SetQueryResultType(QueryResultType::NOT_SET);
    EXPECT_EQ(JsonValue(page.SerializePayload()).View().WriteCompact(),
              R"({"QueryExecutionId":"q-1","MaxResults":1000,"QueryResultType":""})");

    ListTableMetadataRequest tables;
    tables.SetCatalogName("c");
    // An empty list that was set is written as [], unlike a list that was never set.
    tables.SetAttributesToGet({});
    EXPECT_EQ(JsonValue(tables.SerializePayload()).View().WriteCompact(),
              R"({"CatalogName":"c","AttributesToGet":[]})");
    tables.SetAttributesToGet({TableMetadataAttribute::NAME, TableMetadataAttribute::TABLE_TYPE});
    EXPECT_NE(tables.SerializePayload().find("\"TABLE_TYPE\""), std::string::npos);
}

TEST(LumaraRequestsTest, StartQueryExecutionCarriesAFreshTokenAndItsNestedShapes) {
    StartQueryExecutionRequest start;
    start.SetQueryString("SELECT 1");
    const JsonValue onlyQuery(start.SerializePayload());
    // The two members are the query and a token that was never set by hand.
    EXPECT_EQ(onlyQuery.View().GetAllObjects().size(), 2u);
    const std::string token = onlyQuery.View().GetString("ClientRequestToken");
    EXPECT_TRUE(std::regex_match(token, kUuid)) << token;
    // A second request gets a token of its own.
    EXPECT_NE(StartQueryExecutionRequest().GetClientRequestToken(), token);

    start.SetResultConfiguration(ResultConfiguration());
    start.SetQueryExecutionContext(QueryExecutionContext().WithDatabase("db"));
    start.SetExecutionParameters({"'a'", "2"});
    const JsonValue body(start.SerializePayload());
    // A nested object with nothing set inside is still written, as {}, because the member itself
    // was set.
    EXPECT_EQ(body.View().GetObject("ResultConfiguration").WriteCompact(), "{}");
    EXPECT_EQ(body.View().GetObject("QueryExecutionContext").WriteCompact(), R"({"Database":"db"})");
    EXPECT_EQ(body.View().GetArray("ExecutionParameters").GetLength(), 2u);

    ResultConfiguration encrypted;
    encrypted.SetEncryptionConfiguration(EncryptionConfiguration().WithEncryptionOption(EncryptionOption::SSE_KEMRA));
    start.SetResultConfiguration(encrypted);
    EXPECT_EQ(JsonValue(start.SerializePayload()).View().GetObject("ResultConfiguration").WriteCompact(),
              R"({"EncryptionConfiguration":{"EncryptionOption":"SSE_KEMRA"}})");

    EXPECT_TRUE(std::regex_match(StopQueryExecutionRequest().GetQueryExecutionId(), kUuid));
}

TEST(LumaraRequestsTest, AnUnknownTextReadFromAReplyIsWrittenBackUnchanged) {
    Zuro::InitApiOptions options;
    Zuro::InitAPI(options);
    // Keeping an unknown text needs the SDK running, so both this lookup and the Jsonize call
    // below stand between InitAPI and ShutdownAPI.
    const EncryptionOption unknown = EncryptionOptionMapper::GetEncryptionOptionForName("SSE_FUTURE");
    EncryptionConfiguration configuration;
    configuration.SetEncryptionOption(unknown);
    EXPECT_EQ(configuration.Jsonize().View().GetString("EncryptionOption"), "SSE_FUTURE");
    Zuro::ShutdownAPI(options);
}

}  // namespace
