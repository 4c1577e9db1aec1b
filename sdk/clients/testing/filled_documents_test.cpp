// The harness's own faults to find: each case reads one reply through a printer that shows a printout
// given by the case, so that a model fault (another enumeration's table, a member no document sends, a
// member the service does not have) is shown without a generated model that holds it.
#include "sdk/clients/testing/filled_documents.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace Zuro::Testing {
namespace {

JsonValue PrintedAsSent(const VelarinWebServiceResult<JsonValue>& reply) { return reply.GetPayload(); }

struct HarnessCase {
    const char* what;
    const char* members;  // the reply's members as a fixture writes them
    const char* printed;  // what the model's printer shows after reading the reply
    std::vector<std::string> neverSent;
    std::vector<std::string> faults;
};

TEST(FilledDocumentsTest, ModelFaultsAreSeen) {
    const HarnessCase cases[] = {
        {"the member read with its own table", R"({"Status:enum<ExportStateStatus>": "DISABLED"})",
         R"({"shape": {"$of": "ExportResult", "Status": {"enum": {"ExportStateStatus": "DISABLED"}}}})", {}, {}},
        {"the member read with another table that lists the same name",
         R"({"Status:enum<ExportStateStatus>": "DISABLED"})",
         R"({"shape": {"$of": "ExportResult", "Status": {"enum": {"ExportStatus": "DISABLED"}}}})",
         {},
         {R"(GetExport (ExportResult).Status: expected {"enum":{"ExportStateStatus":"DISABLED"}}, )"
          R"(read {"enum":{"ExportStatus":"DISABLED"}})"}},
        {"a text that neither table lists keeps the table it was read by",
         R"({"Status:enum<ExportStateStatus>": {"unlisted": "PAUSED"}})",
         R"({"shape": {"$of": "ExportResult", "Status": {"unlisted": {"ExportStatus": "PAUSED"}}}})",
         {},
         {R"(GetExport (ExportResult).Status: expected {"unlisted":{"ExportStateStatus":"PAUSED"}}, )"
          R"(read {"unlisted":{"ExportStatus":"PAUSED"}})"}},
        {"map keys read with another enumeration's table",
         R"({"Types:emap<JdbcSqlType>": {"ARRAY": "a", "unlisted:CUSTOM": "b"}})",
         R"({"shape": {"$of": "ExportResult", "Types": {"map": {"SqlTypeName:ARRAY": {"string": "a"}, )"
         R"("JdbcSqlType:unlisted:CUSTOM": {"string": "b"}}}}})",
         {},
         {R"(GetExport (ExportResult).Types.JdbcSqlType:ARRAY: not read (expected {"string":"a"}))",
          R"(GetExport (ExportResult).Types.SqlTypeName:ARRAY: read but not sent ({"string":"a"}))"}},
        {"a member of the model that the document does not send", R"({"Name": "n"})",
         R"({"shape": {"$of": "ExportResult", "Name": {"string": "n"}, "Extra": {"unset": true}}})",
         {},
         {"GetExport: ExportResult.Extra is sent by no document of the operation"}},
        {"a member the fixture names as never sent", R"({"Name": "n"})",
         R"({"shape": {"$of": "ExportResult", "Name": {"string": "n"}, "Extra": {"unset": true}}})",
         {"ExportResult.Extra"},
         {}},
        {"a nested member sent by one element of a list is sent", R"({"Items": [{"Name": "a"}, {}]})",
         R"({"shape": {"$of": "ExportResult", "Items": {"list": [)"
         R"({"shape": {"$of": "Item", "Name": {"string": "a"}}}, {"shape": {"$of": "Item", "Name": {"unset": true}}}]}}})",
         {},
         {}},
        {"a nested member that no element sends", R"({"Items": [{}]})",
         R"({"shape": {"$of": "ExportResult", "Items": {"list": [{"shape": {"$of": "Item", "Name": {"unset": true}}}]}}})",
         {},
         {"GetExport: Item.Name is sent by no document of the operation"}},
        {"a member sent but not read", R"({"Name": "n"})",
         R"({"shape": {"$of": "ExportResult", "Name": {"unset": true}}})",
         {},
         {R"(GetExport (ExportResult).Name: not read (expected {"string":"n"}))"}},
    };
    const std::vector<ResultPrinter<JsonValue>> printers = {{"GetExport", "ExportResult", &PrintedAsSent}};
    for (const HarnessCase& c : cases) {
        FilledFixture fixture;
        fixture.neverSent = c.neverSent;
        FilledReply reply;
        reply.operation = "GetExport";
        reply.expected = ExpectedPrintout(c.members);
        fixture.replies.push_back(std::move(reply));
        const JsonValue printed(c.printed);
        ASSERT_TRUE(printed.WasParseSuccessful()) << c.what;
        const auto send = [&printed](const FilledReply&) {
            return VelarinWebServiceResult<JsonValue>(JsonValue(printed), Http::HeaderValueCollection(),
                                                      Http::HttpResponseCode::OK);
        };
        EXPECT_EQ(CheckFilledReplies<JsonValue>(fixture, printers, send), c.faults) << c.what;
    }
}

TEST(FilledDocumentsTest, AnEnumerationNamesItsTable) {
    EXPECT_NONFATAL_FAILURE(ExpectedPrintout(R"({"Status:enum": "DISABLED"})"),
                            "Status: an enumeration names its table: enum<Table>");
    EXPECT_NONFATAL_FAILURE(ExpectedPrintout(R"({"States:list<enum>": ["DISABLED"]})"),
                            "States[0]: an enumeration names its table: enum<Table>");
}

}  // namespace
}  // namespace Zuro::Testing
