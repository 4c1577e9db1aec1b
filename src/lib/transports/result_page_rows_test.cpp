#include "src/lib/transports/result_page_rows.h"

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

struct Decoded {
    PageCells rows;
    std::string token;
    bool operator==(const Decoded&) const = default;
};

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

namespace model = Zuro::Lumara::Model;

// A page through the SDK's JSON parser and the query-service model; empty for a text that is not JSON.
std::optional<model::GetQueryResultsResult> ModelOf(const std::string& json) {
    Zuro::Utils::Json::JsonValue value(json);
    if (!value.WasParseSuccessful()) return std::nullopt;
    const Zuro::VelarinWebServiceResult<Zuro::Utils::Json::JsonValue> reply(std::move(value), {},
                                                                            Zuro::Http::HttpResponseCode::OK);
    return model::GetQueryResultsResult(reply);
}

// The same page as the query-service model reads it through the SDK's JSON parser.
std::optional<Decoded> ThroughModel(const std::string& json) {
    const std::optional<model::GetQueryResultsResult> parsed = ModelOf(json);
    if (!parsed) return std::nullopt;
    const model::GetQueryResultsResult& result = *parsed;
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
    ASSERT_TRUE(
        ReadResultPageText(R"({"ResultSet":{"Rows":[{"Data":[{"VarCharValue":"old"}]}]},"NextToken":"old"})", page));
    ASSERT_EQ(ReadResultPageText(c.json, page), c.read_directly);
    if (!c.read_directly) return;
    const std::optional<Decoded> model = ThroughModel(c.json);
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(DecodedRows(page), *model);
}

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
                 R"({"ResultSet":{"Rows":[{"Data":[{"VarCharValue":"q\"b\\s\/n\nt\tu\u00e9e\ud83d\ude00 Zoë"}]}]}})",
                 true},
        PageCase{"LowerCaseKeysAndNull",
                 R"({"ResultSet":{"Rows":[{"data":[{"varCharValue":"a"},{"VarCharValue":null},{"Other":"b"}]},{},)"
                 R"({"Data":[]}]},"NextToken":null})",
                 true},
        PageCase{"NoRows", R"({"UpdateCount":7,"ResultSet":{"Rows":[],"ResultSetMetadata":{"ColumnInfo":[]}}})", true},
        // Texts long enough to be scanned eight bytes at a time, with the byte that ends a plain run at every
        // position of a word, and bytes above 0x7F that must not stop it.
        PageCase{
            "LongTextsWithEscapesAtEveryPosition",
            R"({"ResultSet":{"Rows":[{"Data":[{"VarCharValue":"\"bcdefghijklmnopq"},{"VarCharValue":"a\\cdefghijklmnopq"},)"
            R"({"VarCharValue":"abcdefg\"ijklmnopq"},{"VarCharValue":"abcdefgh\\jklmnopq"},)"
            R"({"VarCharValue":"abcdefghijklmno\""},{"VarCharValue":"abcdefghijklmnop\u0041"},)"
            "{\"VarCharValue\":\"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x82\xAC\xE2\x82\xAC\xF0\x9F\x98\x80xy\"},"
            R"({"VarCharValue":"abcdefghijklmnopqrstuvwxyz0123456789"}]}]}})",
            true},
        // A cell that starts as the usual one-member object but has more members, or a value that needs
        // decoding, is read member by member.
        PageCase{"UsualCellStartWithMoreMembers",
                 R"({"ResultSet":{"Rows":[{"Data":[{"VarCharValue":"a","Type":"x"},{"VarCharValue":"b\nc"},)"
                 R"({"VarCharValue":"d\ne","Other":[1]}]}]}})",
                 true},
        // Member names that share their first bytes with the usual cell's but are other names: such cells are
        // NULL, whatever the text of the member.
        PageCase{"NamesAlikeOnlyInTheirFirstBytes",
                 R"({"ResultSet":{"Rows":[{"Data":[{"VarCharValuX":"a"},{"VarCharValue":"b"},{"VarCharVal":"c"},)"
                 R"({"VarCharValueX":"d"}]}]}})",
                 true},
        // Texts left to the parser: repeated members (the model takes the first), unexpected value types,
        // escapes this reader does not decode, raw control bytes the SDK's parser accepts, broken texts.
        PageCase{"RepeatedValue", R"({"ResultSet":{"Rows":[{"Data":[{"VarCharValue":"a","varCharValue":"b"}]}]}})",
                 false},
        PageCase{"RepeatedRows", R"({"ResultSet":{"Rows":[],"Rows":[{"Data":[]}]}})", false},
        PageCase{"RepeatedToken", R"({"NextToken":"a","NextToken":"b"})", false},
        PageCase{"NumberValue", R"({"ResultSet":{"Rows":[{"Data":[{"VarCharValue":5}]}]}})", false},
        PageCase{"NullData", R"({"ResultSet":{"Rows":[{"Data":null}]}})", false},
        PageCase{"LoneSurrogate", R"({"ResultSet":{"Rows":[{"Data":[{"VarCharValue":"\ud800"}]}]}})", false},
        PageCase{"EscapedMemberName", R"({"Result\u0053et":{"Rows":[]}})", false},
        PageCase{"RawControlByte", "{\"ResultSet\":{\"Rows\":[{\"Data\":[{\"VarCharValue\":\"a\tb\"}]}]}}", false},
        PageCase{"RawControlByteLateInALongText",
                 "{\"ResultSet\":{\"Rows\":[{\"Data\":[{\"VarCharValue\":\"abcdefghijklm\x01nop\"}]}]}}", false},
        PageCase{"BadNumberInSkippedMember", R"({"UpdateCount":01,"ResultSet":{"Rows":[]}})", false},
        PageCase{"CutShort", R"({"ResultSet":{"Rows":[{"Data":[{"VarCharValue":"a"}]})", false},
        PageCase{"TrailingText", R"({"ResultSet":{"Rows":[]}} {})", false}, PageCase{"Empty", "", false}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

using LineCells = std::vector<std::optional<std::string>>;

std::optional<LineCells> ReadLineCells(ResultPageRows& row, const std::string& line) {
    if (!ReadResultRowLine(line, row)) return std::nullopt;
    EXPECT_EQ(row.RowCount(), 1u) << line;
    LineCells cells;
    for (const ResultPageCell& cell : row.RowCells(0)) {
        cells.push_back(cell.present ? std::optional<std::string>(std::string(row.CellText(cell))) : std::nullopt);
    }
    return cells;
}

// Results-stream row lines: what is read directly reads as the JSON parser reads the line (a "varCharValue"
// string is the text, anything else NULL); a line that is no row object holding "data" is left to the parser,
// which decides whether it is a row or the continuation token.
// Every member of every column a page describes, with whether it was given, and the page's other facts.
std::string Description(const model::GetQueryResultsResult& page) {
    const model::ResultSetMetadata& metadata = page.GetResultSet().GetResultSetMetadata();
    std::string text = "update count " + std::to_string(page.GetUpdateCount()) +
                       (page.UpdateCountHasBeenSet() ? "" : " (unset)") + ", token [" + page.GetNextToken() + "], " +
                       (metadata.ColumnInfoHasBeenSet() ? "columns:" : "no columns:");
    for (const model::ColumnInfo& column : metadata.GetColumnInfo()) {
        const auto member = [&text](bool set, const std::string& value) { text += set ? "[" + value + "]" : "-"; };
        member(column.CatalogNameHasBeenSet(), column.GetCatalogName());
        member(column.SchemaNameHasBeenSet(), column.GetSchemaName());
        member(column.TableNameHasBeenSet(), column.GetTableName());
        member(column.NameHasBeenSet(), column.GetName());
        member(column.LabelHasBeenSet(), column.GetLabel());
        member(column.TypeHasBeenSet(), column.GetType());
        member(column.PrecisionHasBeenSet(), std::to_string(column.GetPrecision()));
        member(column.ScaleHasBeenSet(), std::to_string(column.GetScale()));
        member(column.NullableHasBeenSet(), std::to_string(static_cast<int>(column.GetNullable())));
        member(column.CaseSensitiveHasBeenSet(), column.GetCaseSensitive() ? "true" : "false");
        text += ';';
    }
    return text;
}

const char* const kMetadata =
    R"("ResultSetMetadata":{"ColumnInfo":[{"CatalogName":"hive","Name":"id","Label":"id","Type":"bigint",)"
    R"("Precision":19,"Scale":0,"Nullable":"NULLABLE","CaseSensitive":false},)"
    R"({"Name":"la\"bel","Type":"varchar","Precision":2147483647,"CaseSensitive":true}]})";

// The reply without its rows describes the result as the whole reply does, and holds no row.
TEST(ReplyWithoutRows, DescribesTheResultAsTheWholePageDoes) {
    const std::string metadata = kMetadata;
    const std::vector<std::string> pages{
        // The service's own form: rows first.
        R"({"UpdateCount":0,"ResultSet":{"Rows":[{"Data":[{"VarCharValue":"id"},{"VarCharValue":"la\"bel"}]},)"
        R"({"Data":[{"VarCharValue":"1"},{}]}],)" + metadata + R"(},"NextToken":"abc"})",
        // Rows after the description, spaced and broken over lines, escapes and nested values in cells.
        "{ \"NextToken\" : null ,\n \"ResultSet\" : {\n " + metadata +
            " ,\n \"Rows\" : [ { \"Data\" : [ { \"VarCharValue\" : \"a\\u00e9\\n}]\" , \"x\" : {\"y\":[1,2.5e3,true]} } ] } ]\n } ,"
            " \"UpdateCount\" : 42 }",
        // Members the model does not know, before and inside the result set; empty rows.
        R"({"Extra":[1,{"Rows":[]}],"ResultSet":{"Other":"Rows",)" + metadata + R"(,"Rows":[]},"UpdateCount":7})",
    };
    for (const std::string& page : pages) {
        SCOPED_TRACE(page);
        ResultPageRows rows;
        ASSERT_TRUE(ReadResultPageText(page, rows));
        const Decoded read = DecodedRows(rows);
        const std::optional<std::string> description = rows.ReplyWithoutRows();
        ASSERT_TRUE(description.has_value());
        const std::optional<model::GetQueryResultsResult> whole = ModelOf(page);
        const std::optional<model::GetQueryResultsResult> described = ModelOf(*description);
        ASSERT_TRUE(whole && described) << *description;
        EXPECT_EQ(Description(*described), Description(*whole));
        EXPECT_EQ(described->GetResultSet().GetResultSetMetadata().GetColumnInfo().size(), 2u);
        EXPECT_TRUE(described->GetResultSet().GetRows().empty());
        EXPECT_EQ(DecodedRows(rows), read);
    }
}

// Rows that did not come from the reply itself leave the reply to be read whole.
TEST(ReplyWithoutRows, OnlyForRowsReadFromTheReply) {
    const std::vector<std::string> not_read_here{
        R"({"ResultSet":{"Rows":[{"Data":[]}],"Rows":[{"Data":[{}]}]}})",
        R"({"ResultSet":null,"UpdateCount":3})",
        R"({"UpdateCount":3,"ResultSet":{"ResultSetMetadata":{}}})",
        "{}",
    };
    for (const std::string& page : not_read_here) {
        ResultPageRows rows;
        ReadResultPageText(page, rows);
        EXPECT_FALSE(rows.ReplyWithoutRows().has_value()) << page;
    }
    ResultPageRows rows;
    ASSERT_TRUE(ReadResultPageText(R"({"ResultSet":{"Rows":[{"Data":[{}]}]}})", rows));
    rows.Clear();
    EXPECT_FALSE(rows.ReplyWithoutRows().has_value()) << "a page refilled another way keeps no earlier reply";
    ASSERT_FALSE(ReadResultRowLine(R"({"data":[{"varCharValue":"x"}]})", rows) && rows.ReplyWithoutRows());
}

TEST(ResultRowLine, ReadsTheServiceRowShapeOrLeavesTheLineToTheParser) {
    const std::vector<std::pair<std::string, std::optional<LineCells>>> cases{
        {R"({"data":[{"varCharValue":"a"},{},{"varCharValue":null},{"varCharValue":""}]})",
         LineCells{"a", std::nullopt, std::nullopt, ""}},
        {R"({"data":[]})", LineCells{}},
        {R"( { "data" : [ { "varCharValue" : "x" } ] } )", LineCells{"x"}},
        {R"({"data":[{"varCharValue":"q\"b\\s\/\n\t\u00fc\u20ac\ud83d\ude00"}]})",
         LineCells{"q\"b\\s/\n\t\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80"}},
        {"{\"data\":[{\"varCharValue\":\"M\xC3\xBCller\"}]}", LineCells{"M\xC3\xBCller"}},
        {R"({"data":[{"other":"a"},{"VarCharValue":"b"}]})", LineCells{std::nullopt, std::nullopt}},
        {R"({"data":[{"varCharValue":"a","other":1}],"more":{"x":[true]}})", LineCells{"a"}},
        {R"({"data":[{"varCharValue":5}]})", std::nullopt},
        {R"({"data":[{"varCharValue":"\ud83d"}]})", std::nullopt},
        {R"({"data":[{"varCharValue":"\x"}]})", std::nullopt},
        {"{\"data\":[{\"varCharValue\":\"a\tb\"}]}", std::nullopt},
        {R"({"data":[{"varCharValue":"open)", std::nullopt},
        {R"({"data":null})", std::nullopt},
        {R"({"data":[],"data":[]})", std::nullopt},
        {R"({"Data":[{"varCharValue":"a"}]})", std::nullopt},
        {R"({"token":"abc"})", std::nullopt},
        {"bmV4dCBwYWdl", std::nullopt},
        {"", std::nullopt},
    };
    ResultPageRows row;
    for (const auto& [line, expected] : cases) EXPECT_EQ(ReadLineCells(row, line), expected) << line;
}

TEST(ResultRowLine, ReusesItsStorageFromLineToLine) {
    ResultPageRows row;
    ASSERT_TRUE(ReadResultRowLine(R"({"data":[{"varCharValue":"long enough \"text\""},{}]})", row));
    ASSERT_TRUE(ReadResultRowLine(R"({"data":[{}]})", row));
    ASSERT_EQ(row.RowCount(), 1u);
    ASSERT_EQ(row.RowCells(0).size(), 1u);
    EXPECT_FALSE(row.RowCells(0)[0].present);
}

}  // namespace
