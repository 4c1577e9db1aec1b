#include "src/lib/result_set_fetcher/row_line_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Cells = std::vector<std::optional<std::string>>;

std::optional<Cells> Read(const std::string& line) {
    RowLineCells cells;
    if (!ReadCompactRowLine(line, cells)) return std::nullopt;
    Cells values;
    for (std::size_t i = 0; i < cells.count; ++i) {
        values.push_back(cells.present[i] ? std::optional(cells.texts[i]) : std::nullopt);
    }
    return values;
}

TEST(ReadCompactRowLine, ReadsTheServiceRowShape) {
    const std::vector<std::pair<std::string, Cells>> cases{
        {R"({"data":[{"varCharValue":"a"},{},{"varCharValue":null},{"varCharValue":""}]})",
         {"a", std::nullopt, std::nullopt, ""}},
        {R"({"data":[]})", {}},
        {R"( { "data" : [ { "varCharValue" : "x" } ] } )", {"x"}},
        {R"({"data":[{"varCharValue":"q\"b\\s\/\n\t\u00fc\u20ac\ud83d\ude00"}]})", {"q\"b\\s/\n\t\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80"}},
        {"{\"data\":[{\"varCharValue\":\"M\xC3\xBCller\"}]}", {"M\xC3\xBCller"}},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(Read(line), expected) << line;
}

TEST(ReadCompactRowLine, LeavesOtherShapesToTheJsonParser) {
    for (const std::string line : {
             R"({"data":[{"varCharValue":5}]})",
             R"({"data":[{"other":"a"}]})",
             R"({"data":[{"varCharValue":"a","other":1}]})",
             R"({"data":[{"varCharValue":"a"}],"more":1})",
             R"({"data":[{"varCharValue":"\ud83d"}]})",
             R"({"data":[{"varCharValue":"\x"}]})",
             "{\"data\":[{\"varCharValue\":\"a\tb\"}]}",
             R"({"data":[{"varCharValue":"open)",
             R"({"token":"abc"})",
             "",
         }) {
        EXPECT_EQ(Read(line), std::nullopt) << line;
    }
}

TEST(ReadCompactRowLine, ReusesItsCellsFromLineToLine) {
    RowLineCells cells;
    ASSERT_TRUE(ReadCompactRowLine(R"({"data":[{"varCharValue":"long enough text"},{}]})", cells));
    ASSERT_TRUE(ReadCompactRowLine(R"({"data":[{}]})", cells));
    EXPECT_EQ(cells.count, 1u);
    EXPECT_FALSE(cells.present[0]);
}

}  // namespace
