/*
 * Checks the direct page reader against the model that the SDK builds from the same JSON. Each
 * case goes through ReadResultPageText, and when that accepts the text, both results are brought
 * into one common form and compared. The cases also fix which texts the direct reader must refuse,
 * so a reader that grows more lenient fails here even if it decodes correctly.
 */
#include "src/lib/result_set_fetcher/result_page_rows.h"

#include "sdk/clients/lumara/lumara_results.h"
#include "sdk/clients/lumara/lumara_shapes.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "sdk/core/velarin_web_service_result.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using PageCells = std::vector<std::vector<std::optional<std::string>>>;

// The common form of both readers' results; the defaulted comparison covers the rows and the
// token.
struct Decoded {
    PageCells rows;
    std::string token;
    bool operator==(const Decoded&) const = default;
};

// An absent cell becomes nullopt and an empty text becomes an empty string, so mixing up the two
// shows as a difference.
Decoded DecodedRows(const ResultPageRows& page) {
    Decoded decoded{{}, page.NextToken()};
    for (std::size_t row = 0; row < page.RowCount(); ++row) {
        auto& cells = decoded.rows.emplace_back();
        for (const ResultPageCell& cell : page.RowCells(row)) {
            cells.push_back(cell.present ? std::optional<std::string>(std::string(page.CellText(cell))) : std::nullopt);
        }
    }
    return decoded;
}

// The same page as the query-service model reads it through the SDK's JSON parser.
std::optional<Decoded> ThroughModel(const std::string& json) {
    // Text that the SDK's parser rejects gives nullopt, which the test treats as a failure for any
    // text the direct reader took.
    Zuro::Utils::Json::JsonValue value(json);
    if (!value.WasParseSuccessful()) return std::nullopt;
    // The result model is built from a service reply, so the parsed JSON is wrapped in one with no
    // headers and an OK status.
    const Zuro::VelarinWebServiceResult<Zuro::Utils::Json::JsonValue> reply(std::move(value), {},
                                                                            Zuro::Http::HttpResponseCode::OK);
    const Zuro::Lumara::Model::GetQueryResultsResult result(reply);
    Decoded decoded{{}, result.GetNextToken()};
    for (const auto& row : result.GetResultSet().GetRows()) {
        auto& cells = decoded.rows.emplace_back();
        for (const auto& cell : row.GetData()) {
            cells.push_back(cell.VarCharValueHasBeenSet() ? std::optional<std::string>(cell.GetVarCharValue())
                                                          : std::nullopt);
        }
    }
    return decoded;
}

// `name` becomes part of the test's name, so it must be unique and hold only letters and digits.
struct PageCase {
    const char* name;
    std::string json;
    // Whether the direct reader takes the text; every text it takes must read as the model reads it.
    bool read_directly;
};

class ResultPageText : public ::testing::TestWithParam<PageCase> {};

TEST_P(ResultPageText, ReadsAsTheModelDoesOrLeavesTheTextToIt) {
    const PageCase& c = GetParam();
    ResultPageRows page;
    // A page reused from an earlier read must not keep anything of it.
    ASSERT_TRUE(ReadResultPageText(R"({"ResultSet":{"Rows":[{"Data":[{"VarCharValue":"old"}]}]},"NextToken":"old"})",
                                   page));
    // Both directions count: refusing a text marked true fails as much as accepting one marked
    // false.
    ASSERT_EQ(ReadResultPageText(c.json, page), c.read_directly);
    // A refused text may leave the page partly filled, so there is nothing to compare.
    if (!c.read_directly) return;
    const std::optional<Decoded> model = ThroughModel(c.json);
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(DecodedRows(page), *model);
}

// ServiceForm should decode to the rows (id, name), (1, absent) and (empty, x) with the token
// t/1+==; the second row's {} is the absent cell. LowerCaseKeysAndNull gives one row of three
// cells, of which only the first is present, then two rows without cells. In
// BadNumberInSkippedMember the fault lies in a member whose value is never used, which shows that
// skipped values are checked as strictly as the ones that are read. CutShort stops inside the
// nested objects, after a complete cell.
INSTANTIATE_TEST_SUITE_P(
    Texts, ResultPageText,
    ::testing::Values(
        PageCase{"ServiceForm",
                 R"({"UpdateCount":0,"ResultSet":{"Rows":[{"Data":[{"VarCharValue":"id"},{"VarCharValue":"name"}]},)"
                 R"({"Data":[{"VarCharValue":"1"},{}]},{"Data":[{"VarCharValue":""},{"VarCharValue":"x"}]}],)"
                 R"("ResultSetMetadata":{"ColumnInfo":[{"Name":"id","Type":"integer","Precision":10,"Nullable":)"
                 R"("NULLABLE","CaseSensitive":false},{"Name":"name","Type":"varchar","Scale":0.5e1}]}},)"
                 R"("NextToken":"t/1+=="})",
                 true},
        PageCase{"MembersInAnyOrderAndSpaced",
                 "{ \"NextToken\" : \"t2\" ,\n \"ResultSet\" : { \"ResultSetMetadata\" : {\"ColumnInfo\":[]} ,"
                 " \"Rows\" : [ { \"Other\" : [1, {\"a\": null}], \"Data\" : [ { \"Type\" : true ,"
                 " \"VarCharValue\" : \"a\" } ] } ] } , \"UpdateCount\" : -1 }\r\n",
                 true},
        PageCase{"EscapesAndUtf8",
                 R"({"ResultSet":{"Rows":[{"Data":[{"VarCharValue":"q\"b\\s\/n\nt\tu\u00e9e\ud83d\ude00 Zoë"}]}]}})", true},
        PageCase{"LowerCaseKeysAndNull",
                 R"({"ResultSet":{"Rows":[{"data":[{"varCharValue":"a"},{"VarCharValue":null},{"Other":"b"}]},{},)"
                 R"({"Data":[]}]},"NextToken":null})",
                 true},
        PageCase{"NoRows", R"({"UpdateCount":7,"ResultSet":{"Rows":[],"ResultSetMetadata":{"ColumnInfo":[]}}})", true},
        // Texts left to the parser: repeated members (the model takes the first), unexpected value types,
        // escapes this reader does not decode, raw control bytes the SDK's parser accepts, broken texts.
        PageCase{"RepeatedValue", R"({"ResultSet":{"Rows":[{"Data":[{"VarCharValue":"a","varCharValue":"b"}]}]}})", false},
        PageCase{"RepeatedRows", R"({"ResultSet":{"Rows":[],"Rows":[{"Data":[]}]}})", false},
        PageCase{"RepeatedToken", R"({"NextToken":"a","NextToken":"b"})", false},
        PageCase{"NumberValue", R"({"ResultSet":{"Rows":[{"Data":[{"VarCharValue":5}]}]}})", false},
        PageCase{"NullData", R"({"ResultSet":{"Rows":[{"Data":null}]}})", false},
        PageCase{"LoneSurrogate", R"({"ResultSet":{"Rows":[{"Data":[{"VarCharValue":"\ud800"}]}]}})", false},
        PageCase{"EscapedMemberName", R"({"Result\u0053et":{"Rows":[]}})", false},
        PageCase{"RawControlByte", "{\"ResultSet\":{\"Rows\":[{\"Data\":[{\"VarCharValue\":\"a\tb\"}]}]}}", false},
        PageCase{"BadNumberInSkippedMember", R"({"UpdateCount":01,"ResultSet":{"Rows":[]}})", false},
        PageCase{"CutShort", R"({"ResultSet":{"Rows":[{"Data":[{"VarCharValue":"a"}]})", false},
        PageCase{"TrailingText", R"({"ResultSet":{"Rows":[]}} {})", false},
        PageCase{"Empty", "", false}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

}  // namespace
