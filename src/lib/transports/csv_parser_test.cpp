/*
 * Runs the record readers over tables of lines and compares their cells with the expected values,
 * NULL kept apart from the empty string. Each CSV case goes through the general reader first,
 * whose outcome then serves as the yardstick for the in-place reader and the one-pass reader.
 * Further tables cover the one-pass reader's refusals and the tab-delimited reader, and single
 * tests cover what a read leaves behind in the stream, the line and reused cells.
 */
#include "src/lib/transports/csv_parser.h"

#include "src/lib/core/sql_exception.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Cells = std::vector<std::optional<std::string>>;

// Copies the cells into owned strings. `line` must be the text as it stands after the read,
// because a cell that lies in the line holds only an offset and a size into it.
Cells Values(const std::vector<CsvCell>& cells, const std::string& line) {
    Cells values;
    for (const CsvCell& cell : cells) {
        values.push_back(cell.has_value ? std::optional(std::string(cell.Text(line))) : std::nullopt);
    }
    return values;
}

struct CsvCase {
    // Becomes the suffix of the generated test name, so it must be unique within its table and
    // made of letters and digits.
    const char* name;
    // The number of cells handed to the reader; with 0 even the first field is refused.
    std::size_t columns;
    std::string line;
    // Lines after the first physical line.
    std::string rest;
    // Absent when the record must be refused.
    std::optional<Cells> expected;
};

class CsvRecords : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvRecords, ParseAsTheFormatSays) {
    const CsvCase& c = GetParam();
    std::istringstream input(c.rest);
    // A copy, because ParseCsvLine appends continuation lines to it, while the untouched c.line is
    // needed below for the comparison and the in-place read.
    std::string line = c.line;
    std::vector<CsvCell> cells(c.columns);
    const bool parsed = ParseCsvLine(input, line, cells);
    ASSERT_EQ(parsed, c.expected.has_value());
    if (parsed) {
        EXPECT_EQ(Values(cells, line), *c.expected);
    }
    // Read in place, the first line gives the same record, or says the record runs over its end exactly when
    // the record needed a further line.
    const bool needed_more = line != c.line || input.fail();
    std::vector<CsvCell> in_place(c.columns);
    const CsvLineResult result = ParseCsvLineInPlace(c.line, in_place);
    // In OpenQuoteAtEndOfObject the line does not grow, but the getline that finds nothing sets
    // the fail bit, so the case still counts as needing more.
    EXPECT_EQ(result == CsvLineResult::kRunsOverLineEnd, needed_more);
    if (!needed_more) {
        ASSERT_EQ(result == CsvLineResult::kRecord, parsed);
        if (parsed) {
            EXPECT_EQ(Values(in_place, c.line), *c.expected);
        }
    }
    // Read in one pass where the object lies in memory, a record is either taken whole, giving the same record,
    // or left to the general reader.
    const std::string object = c.line + "\n" + c.rest + "\n";
    std::vector<CsvCell> plain(c.columns);
    const std::size_t length = ReadPlainCsvRecordInPlace(object, plain);
    // No length is not a failure here: a valid record with doubled quotes is left to the general
    // reader too. What must not happen is a length for a record ParseCsvLine refused.
    if (length != std::string::npos) {
        ASSERT_TRUE(parsed);
        // The length spans line feeds inside quotes: QuotedLineFeedSpansLines gives 20, from the
        // opening quote of "multi" to the closing quote of "c". As this prefix equals `line`,
        // offsets into `object` are valid in `line` as well.
        EXPECT_EQ(object.substr(0, length), line);
        EXPECT_EQ(Values(plain, line), *c.expected);
    }
}

// A quote directly followed by another is consumed as a pair before a closing quote is considered.
// In DoubledQuoteBeforeClosing the quotes at 2 and 3 form one quote of the value and the one at 4
// closes it; in DoubledQuoteAtLineEndContinues the pair ends the line, so the value is still open
// and takes in a line feed and the next line.
INSTANTIATE_TEST_SUITE_P(
    Table, CsvRecords,
    ::testing::Values(CsvCase{"AllNull", 3, ",,", "", Cells{std::nullopt, std::nullopt, std::nullopt}},
                      CsvCase{"EmptyStringsAreNotNull", 3, R"("","",)", "", Cells{"", "", std::nullopt}},
                      CsvCase{"DoubledQuotes", 3, R"("a""b",,"c")", "", Cells{"a\"b", std::nullopt, "c"}},
                      CsvCase{"CommaInsideQuotes", 2, R"("a,b","c")", "", Cells{"a,b", "c"}},
                      CsvCase{"CarriageReturnInsideQuotes", 1, "\"a\rb\"", "", Cells{"a\rb"}},
                      CsvCase{"BlankAfterClosingQuote", 3, R"("x" ,"y","z")", "", std::nullopt},
                      CsvCase{"UnquotedValue", 3, R"(a,"b","c")", "", std::nullopt},
                      CsvCase{"TooManyFields", 3, R"("1","2","3","4")", "", std::nullopt},
                      CsvCase{"TooFewFields", 3, R"("1","2")", "", std::nullopt},
                      CsvCase{"NoColumns", 0, R"("1")", "", std::nullopt},
                      CsvCase{"EmptyLineIsOneNull", 1, "", "", Cells{std::nullopt}},
                      CsvCase{"EmptyLineForTwoColumns", 2, "", "", std::nullopt},
                      CsvCase{"QuotedLineFeedSpansLines", 3, "\"multi", "line\",\"b\",\"c\"\n\"next\",,",
                              Cells{"multi\nline", "b", "c"}},
                      CsvCase{"QuotedEmptyLinesSpanLines", 1, "\"a", "\n\nb\"", Cells{"a\n\n\nb"}},
                      CsvCase{"DoubledQuoteBeforeClosing", 1, R"("a""")", "", Cells{"a\""}},
                      CsvCase{"DoubledQuoteAtLineEndContinues", 1, R"("a"")", "b\"", Cells{"a\"\nb"}},
                      CsvCase{"OpeningQuoteAloneOnLine", 2, "\"", "x\",\"y\"", Cells{"\nx", "y"}},
                      CsvCase{"OpenQuoteAtEndOfObject", 1, "\"open", "", std::nullopt},
                      // Values that span lines or hold doubled quotes beside values that stand as they are in the line.
                      CsvCase{"DoubledQuoteAfterALineEnd", 3, "\"a", "b\"\"c\",\"plain\",\"\"\"\"",
                              Cells{"a\nb\"c", "plain", "\""}},
                      CsvCase{"DoubledQuotesThenALineEnd", 2, "\"\"\"x", "y\",\"z\"", Cells{"\"x\ny", "z"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PlainCase {
    const char* name;
    std::size_t columns;
    std::string data;
    // Absent when the record is left to the general reader.
    std::optional<Cells> expected;
    // Bytes before the record's ending line feed: "a",,"" is 3 + 1 + 1 + 2 = 7. 0 is a real answer
    // for an empty line read into one cell, and refused cases do not look at it.
    std::size_t length = 0;
};

class PlainRecordsInPlace : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainRecordsInPlace, AreTakenWholeOrLeftAlone) {
    const PlainCase& c = GetParam();
    std::vector<CsvCell> cells(c.columns);
    const std::size_t length = ReadPlainCsvRecordInPlace(c.data, cells);
    if (!c.expected) {
        EXPECT_EQ(length, std::string::npos);
        return;
    }
    // Asserted before the cells are looked at, since their state is unspecified when npos is
    // answered.
    ASSERT_EQ(length, c.length);
    EXPECT_EQ(Values(cells, c.data.substr(0, length)), *c.expected);
}

// The refusals fall at different steps. In TabDelimited the leading 1 is no quote, so the field is
// taken as NULL, and then the 1 is neither comma nor line feed. ClosingQuoteLastInData stops
// because the byte after the quote, which could double it, is not in the data.
INSTANTIATE_TEST_SUITE_P(
    Table, PlainRecordsInPlace,
    ::testing::Values(PlainCase{"QuotedNullAndEmpty", 3, "\"a\",,\"\"\n\"next\",,\n", Cells{"a", std::nullopt, ""}, 7},
                      PlainCase{"QuotedLineFeedsStayInTheRecord", 2, "\"x\ny\",\"z\"\n", Cells{"x\ny", "z"}, 9},
                      PlainCase{"MultibyteValues", 2, "\"Zo\xC3\xAB\",\"M\xC3\xBCller\"\n",
                                Cells{"Zo\xC3\xAB", "M\xC3\xBCller"}, 16},
                      PlainCase{"EmptyLineIsOneNull", 1, "\n\"b\"\n", Cells{std::nullopt}, 0},
                      // Left to the general reader: it decides, or it reads on past what is in memory.
                      PlainCase{"NoLineFeedInData", 2, "\"a\",\"b\"", std::nullopt},
                      PlainCase{"ValueOpenAtTheEndOfData", 2, "\"a\",\"b", std::nullopt},
                      PlainCase{"ClosingQuoteLastInData", 1, "\"a\"", std::nullopt},
                      PlainCase{"DoubledQuotes", 1, "\"a\"\"b\"\n", std::nullopt},
                      PlainCase{"CarriageReturnAfterClosingQuote", 2, "\"a\",\"b\"\r\n", std::nullopt},
                      PlainCase{"TooFewFields", 3, "\"a\",\"b\"\n", std::nullopt},
                      PlainCase{"TooManyFields", 1, "\"a\",\"b\"\n", std::nullopt},
                      PlainCase{"EmptyLineForTwoColumns", 2, "\n", std::nullopt},
                      PlainCase{"TabDelimited", 2, "1\t2\n", std::nullopt},
                      PlainCase{"NoColumns", 0, "\n", std::nullopt}, PlainCase{"NoData", 1, "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Only one further line may be taken from the stream; reading ahead would lose the start of the
// next record for the caller.
TEST(CsvRecord, ContinuedRecordHoldsAllItsLinesAndLeavesTheNextRecordUnread) {
    std::istringstream input("line\",\"b\"\n\"next\",\"x\"\n");
    std::string line = "\"multi";
    std::vector<CsvCell> cells(2);
    ASSERT_TRUE(ParseCsvLine(input, line, cells));
    EXPECT_EQ(line, "\"multi\nline\",\"b\"");
    std::string next;
    ASSERT_TRUE(std::getline(input, next));
    EXPECT_EQ(next, R"("next","x")");
}

// The first record leaves cell 0 with its own unquoted text a"b and cell 1 with a value. Clearing
// each cell before its field is what makes the second read give d from the line, and NULL instead
// of the old c.
TEST(CsvRecord, CellsReusedForTheNextRecordViewItsLine) {
    std::istringstream input;
    std::vector<CsvCell> cells(2);
    std::string line = R"("a""b","c")";
    ASSERT_TRUE(ParseCsvLine(input, line, cells));
    line = R"("d",)";
    ASSERT_TRUE(ParseCsvLine(input, line, cells));
    EXPECT_EQ(Values(cells, line), (Cells{"d", std::nullopt}));
}

TEST(CsvRecord, OpenQuoteAtEndOfObjectLeavesTheInputFailed) {
    std::istringstream input("");
    std::string line = "\"open";
    std::vector<CsvCell> cells(1);
    EXPECT_FALSE(ParseCsvLine(input, line, cells));
    // ParseCsvLine answers false for a malformed line too; the failed stream is what tells an
    // object that ended inside a value from such a line.
    EXPECT_TRUE(input.fail());
}

struct TabCase {
    const char* name;
    std::size_t columns;
    std::string line;
    // Absent: no record (false); empty list of cells with `error` set: a refusal.
    std::optional<Cells> expected;
    // When set, the exact message of the SqlException the read must throw; null means the call
    // returns normally.
    const char* error = nullptr;
};

class TabRecords : public ::testing::TestWithParam<TabCase> {};

TEST_P(TabRecords, SplitAtEveryTab) {
    const TabCase& c = GetParam();
    std::vector<CsvCell> cells(c.columns);
    if (c.error != nullptr) {
        try {
            ParseTabDelimitedFormatResponse(c.line, cells);
            FAIL() << "expected " << c.error;
        } catch (const SqlException& error) {
            EXPECT_STREQ(error.what(), c.error);
            EXPECT_EQ(error.GetSqlState(), "HY000");
        }
        return;
    }
    const bool parsed = ParseTabDelimitedFormatResponse(c.line, cells);
    ASSERT_EQ(parsed, c.expected.has_value());
    if (parsed) {
        EXPECT_EQ(Values(cells, c.line), *c.expected);
    }
}

// Every tab opens another field, so "1\t2\t" has three and the third finds no cell. NoColumns
// needs a line with text, because an empty line answers false before the cells are checked.
INSTANTIATE_TEST_SUITE_P(
    Table, TabRecords,
    ::testing::Values(TabCase{"TwoFields", 2, "1\t2", Cells{"1", "2"}},
                      TabCase{"EmptyFieldsAreEmptyTexts", 3, "\t\t", Cells{"", "", ""}},
                      TabCase{"QuotesAreLiteral", 1, "\"abc", Cells{"\"abc"}},
                      TabCase{"EmptyLineHoldsNoRecord", 2, "", std::nullopt},
                      TabCase{"TooFewFields", 2, "12", std::nullopt, "Unexpected number of columns"},
                      TabCase{"TrailingTabIsAThirdField", 2, "1\t2\t", std::nullopt, "Unexpected number of columns"},
                      TabCase{"NoColumns", 0, "x", std::nullopt, "No columns initialized for tab-delimited parsing"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
