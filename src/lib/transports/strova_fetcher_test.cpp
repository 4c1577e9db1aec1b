/*
 * Tests the fetcher against objects held in memory, so no storage service is needed. An object
 * reaches it either as a plain string buffer, which forces reading through the stream, or from a
 * fake store in small blocks, which also exercises reading in place. Several tests run both routes
 * on the same bytes and expect the same rows or the same error. The remaining ones cover results
 * that open no object, a transfer that breaks off, and the parsing of locations and block sizes.
 */
#include "src/lib/transports/strova_fetcher.h"

#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/testing/log_capture.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/transports/strova_input_stream.h"
#include "src/lib/transports/testing/fake_result_object_store.h"
#include "src/lib/testing/fetcher_fixture.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using testing_support::FakeResultObjectStore;
using Rows = testing_support::FetcherTest::Rows;

// Stands in for the client factory wherever the fetcher must not create a client of its own,
// either because the test hands it an input or because nothing should be opened. A call fails the
// test without stopping it.
ResultObjectClientFactory NoObjectRead() {
    return []() -> std::unique_ptr<IResultObjectClient> {
        ADD_FAILURE() << "the result object must not be read";
        return nullptr;
    };
}

class StrovaFetcherTest : public testing_support::FetcherTest {
protected:
    void SetUp() override {
        FetcherTest::SetUp();
        // This size lies inside the permitted range, so the constructor takes it unclamped.
        Settings().Set("StrovaResultBlockSize", "67108864");
        query.output_location = "strova://results/query-1.csv";
    }

    // A string buffer is not a StrovaInputStream, so the fetcher has no view of a block and reads
    // each line with getline.
    std::unique_ptr<StrovaFetcher> Open(const std::string& object, int columns = 2) {
        return std::make_unique<StrovaFetcher>(query, *ird, Engine(), Settings(), Page(columns), NoObjectRead(),
                                               std::make_unique<std::stringbuf>(object));
    }
    // The object read from a store in blocks of `block_size` bytes, whose lines the fetcher reads in place.
    std::unique_ptr<StrovaFetcher> OpenInBlocks(FakeResultObjectStore& store, uint64_t block_size, int columns = 2) {
        StrovaObjectLocation location = ParseStrovaLocation(query.output_location);
        // The length is set on the location directly, past the clamp that applies to the setting.
        // That is what makes blocks of a few bytes possible here.
        location.range_length = block_size;
        auto stream = std::make_unique<StrovaInputStream>(location, store.ClientFactory(), false,
                                                          [](int, const ResultObjectWait&) {});
        return std::make_unique<StrovaFetcher>(query, *ird, Engine(), Settings(), Page(columns), NoObjectRead(),
                                               std::move(stream));
    }
    // All columns are varchar, so the rows compare as the texts the parser produced, without a
    // numeric conversion in between.
    ResultPageDescription Page(int columns) {
        return ResultPageDescription{Columns(std::vector<std::string>(columns, "varchar")), 0};
    }
};

// The second row is the line ,"" where nothing before the comma means NULL and a pair of quotes
// means an empty string. The third row spans two physical lines but counts as one.
TEST_F(StrovaFetcherTest, SkipsTheHeaderAndReadsQuotedFieldsNullsAndEmptyTexts) {
    auto fetcher = Open("\"a\",\"b\"\n\"1\",\"x\"\n,\"\"\n\"multi\nline\",\"y\"\n");
    const Rows expected{{"1", "x"}, {std::nullopt, ""}, {"multi\nline", "y"}};
    EXPECT_EQ(FetchAll(*fetcher), expected);
    EXPECT_EQ(fetcher->FetchNextRow(), SQL_NO_DATA) << "stays exhausted";
}

TEST_F(StrovaFetcherTest, TabDelimitedResultIsReadToItsEndPastEmptyLines) {
    // A result without header row: a blank line in it must not end the rows.
    query.output_location = "strova://results/query-1.txt";
    // The fetcher must pass over one empty line after the first row and two after the second, and
    // still find the third.
    auto fetcher = Open("1\ta\n\n2\tb\n\n\n3\tc\n");
    const Rows expected{{"1", "a"}, {"2", "b"}, {"3", "c"}};
    EXPECT_EQ(FetchAll(*fetcher), expected);
}

// Lines read in place from the block in memory, lines that cross a block's end and records that span lines
// give the rows that reading the object through the stream gives, whatever the block size.
TEST_F(StrovaFetcherTest, RowsAreTheSameWhateverTheBlockSize) {
    // The CSV object gathers what a block's end can split: doubled quotes, line feeds inside
    // quotes, a carriage return before a line feed, characters of several bytes, and a last record
    // without line feed. The second object mixes tab-delimited lines, empty lines and one quoted
    // CSV line.
    const std::vector<std::pair<const char*, std::string>> objects{
        {"strova://results/query-1.csv",
         "\"a\",\"b\"\n\"1\",\"x\"\n,\"\"\n\"multi\nline\",\"y\"\n\"q\"\"uote\",\"a longer value, with a comma\"\n"
         "\"two\n\nline feeds\",\"\"\"\"\n\"Zo\xC3\xAB\",\"M\xC3\xBCller \"\"\xE2\x82\xAC\"\"\"\n"
         "\"carriage\r\nreturn\",\"\xF0\x9F\x98\x80\"\n\"last\",\"without line feed\""},
        {"strova://results/query-1.txt", "1\ta\n\n2\tb\n\n\n3\tc\n\"4\",\"d\"\n"},
    };
    for (const auto& [location, object] : objects) {
        query.output_location = location;
        // The reference rows come from the string buffer, so the comparison sets the two routes
        // against each other and not against a fixed list.
        const Rows expected = FetchAll(*Open(object));
        // Guards against both routes agreeing on too few rows. The tab-delimited object holds
        // exactly four, the CSV object eight.
        ASSERT_GE(expected.size(), 4u) << object;
        // Blocks of one byte split any line that has text, while a block of 1000 holds either
        // object whole. The sizes between them move the split through quotes and multi-byte
        // characters.
        for (const uint64_t block_size : {1, 2, 3, 5, 8, 13, 1000}) {
            FakeResultObjectStore store(object);
            EXPECT_EQ(FetchAll(*OpenInBlocks(store, block_size)), expected) << object << " in blocks of " << block_size;
        }
    }
}

// One object that must fail: where it is said to lie, its bytes and the exact message. The
// location matters because its ending differs between results with and without a header row.
struct RecordFailure {
    const char* name;
    const char* location;
    std::string object;
    const char* message;
};

class StrovaFetcherRecordFailures : public StrovaFetcherTest, public ::testing::WithParamInterface<RecordFailure> {};

// Fetches twice from each fetcher, because an application may fetch again after an error and must
// get the same error, not the end of the rows.
TEST_P(StrovaFetcherRecordFailures, AreReportedAndKept) {
    const RecordFailure& c = GetParam();
    query.output_location = c.location;
    FakeResultObjectStore store(c.object);
    // Through the stream, and from blocks in memory whose lines are read in place.
    std::unique_ptr<StrovaFetcher> fetchers[] = {Open(c.object), OpenInBlocks(store, 4)};
    for (const auto& fetcher : fetchers) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                FetchAll(*fetcher);
                FAIL() << "expected " << c.message;
            } catch (const SqlException& error) {
                EXPECT_STREQ(error.what(), c.message);
                EXPECT_EQ(error.GetSqlState(), "HY000");
            }
        }
    }
}

// The cases are a quote still open at the end of the object, unquoted values under a header, a
// carriage return between the closing quote and the line feed, and three tab-separated fields for
// two columns.
INSTANTIATE_TEST_SUITE_P(
    Table, StrovaFetcherRecordFailures,
    ::testing::Values(RecordFailure{"Unterminated", "strova://r/q.csv", "\"a\",\"b\"\n\"1\",\"open\n",
                                    "Unterminated quoted record at the end of the result object"},
                      RecordFailure{"MalformedWithHeader", "strova://r/q.csv", "\"a\",\"b\"\n1,2\n",
                                    "Malformed record in the result object"},
                      RecordFailure{"CarriageReturnAfterClosingQuote", "strova://r/q.csv",
                                    "\"a\",\"b\"\n\"1\",\"2\"\r\n", "Malformed record in the result object"},
                      RecordFailure{"TabFieldCount", "strova://r/q.txt", "1\t2\t3\n", "Unexpected number of columns"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StrovaFetcherTest, StatementWithoutResultSetReportsItsUpdateCountAndReadsNoObject) {
    // The INSERT subtype selects the update-count branch. The 42 passed in the page must come back
    // unchanged, with no cursor and no client created.
    query.substatement_type = "INSERT";
    StrovaFetcher fetcher(query, *ird, Engine(), Settings(), ResultPageDescription{{}, 42}, NoObjectRead());
    EXPECT_FALSE(fetcher.HasOpenCursor());
    EXPECT_EQ(fetcher.GetAffectedRowCount(), 42);
}

TEST_F(StrovaFetcherTest, DescribingReadsColumnsOnly) {
    // The cursor is open and the columns are known, yet fetching ends at once because no stream
    // was opened.
    query.metadata_only = true;
    StrovaFetcher fetcher(query, *ird, Engine(), Settings(), Page(3), NoObjectRead());
    EXPECT_TRUE(fetcher.HasOpenCursor());
    EXPECT_EQ(fetcher.ColumnCount(), 3u);
    EXPECT_EQ(fetcher.FetchNextRow(), SQL_NO_DATA);
}

TEST_F(StrovaFetcherTest, TransferBreakingOffAfterTheFirstBlockIsALinkFailureAfterTheRowsReceived) {
    const std::string object = "\"a\"\n\"1\"\n\"2\"\n\"3\"\n\"4\"\n";
    FakeResultObjectStore store(object);
    store.CutRanges(3, 12);
    StrovaObjectLocation location = ParseStrovaLocation(query.output_location);
    // The header and each row take 4 bytes with their line feed, so the first block of 12 holds
    // the header and the rows 1 and 2. Rows 3 and 4 lie in the second block, where the transfer
    // breaks off.
    location.range_length = 12;
    auto stream = std::make_unique<StrovaInputStream>(location, store.ClientFactory(), false,
                                                      [](int, const ResultObjectWait&) {});
    StrovaFetcher fetcher(query, *ird, Engine(), Settings(), Page(1), NoObjectRead(), std::move(stream));
    std::vector<std::string> seen;
    std::string first_failure;
    try {
        while (fetcher.FetchNextRow() == SQL_SUCCESS) seen.push_back("row");
        FAIL() << "a cut transfer must not read as the end of the result";
    } catch (const StrovaObjectReadError& error) {
        // 08S01 is ODBC's communication link failure. It tells the application that the result is
        // incomplete, where SQL_NO_DATA would make two rows look like the whole result.
        EXPECT_EQ(error.GetSqlState(), "08S01");
        first_failure = error.what();
    }
    EXPECT_EQ(seen.size(), 2u) << "the rows of the first block were delivered";
    // A further fetch must raise the same text again instead of reporting the end or reading on.
    try {
        fetcher.FetchNextRow();
        FAIL();
    } catch (const SqlException& error) {
        EXPECT_EQ(first_failure, error.what()) << "the failure is kept";
    }
}

// A succeeded query without a result location has nothing to read: the log names the query, the application
// gets HY000.
TEST_F(StrovaFetcherTest, EmptyResultLocationIsRefusedAndLoggedWithTheQuery) {
    query.query_execution_id = "query-without-location";
    query.output_location.clear();
    // The capture starts before the fetcher is built, because the warning is written inside the
    // constructor.
    const LogCapture log(Logger::WARN);
    try {
        // The content passed here does not matter: the constructor throws on the location before
        // it opens the input.
        Open("a,b\n");
        FAIL() << "an empty location was read";
    } catch (const SqlException& error) {
        EXPECT_EQ(error.GetSqlState(), "HY000");
        EXPECT_STREQ(error.what(), "Couldn't fetch the result from empty location");
    }
    EXPECT_NE(log.Text().find("Empty Strova result location provided - cannot fetch results for Query ID: "
                              "query-without-location"),
              std::string::npos);
}

// A null bucket marks a location that must be refused; the key is then not looked at.
struct LocationCase {
    const char* location;
    const char* bucket;
    const char* key;
};

class StrovaLocations : public ::testing::TestWithParam<LocationCase> {};

TEST_P(StrovaLocations, SplitAtTheFirstSlashAfterTheScheme) {
    const LocationCase& c = GetParam();
    if (c.bucket == nullptr) {
        EXPECT_THROW(ParseStrovaLocation(c.location), SqlException) << c.location;
        return;
    }
    const StrovaObjectLocation location = ParseStrovaLocation(c.location);
    EXPECT_EQ(location.bucket, c.bucket);
    EXPECT_EQ(location.key, c.key);
    EXPECT_EQ(location.metadata_key, std::string(c.key) + ".metadata");
}

// The refused forms cover an empty text, a missing or foreign scheme, no slash after the bucket,
// an empty bucket, an empty key, and a text shorter than the scheme itself. The upper-case scheme
// is accepted.
INSTANTIATE_TEST_SUITE_P(Table, StrovaLocations,
                         ::testing::Values(LocationCase{"strova://bucket/result.csv", "bucket", "result.csv"},
                                           LocationCase{"strova://b/p/q.csv", "b", "p/q.csv"},
                                           LocationCase{"STROVA://b/q.csv", "b", "q.csv"},
                                           LocationCase{"", nullptr, nullptr},
                                           LocationCase{"bucket/key.csv", nullptr, nullptr},
                                           LocationCase{"other://bucket/key.csv", nullptr, nullptr},
                                           LocationCase{"strova://bucket", nullptr, nullptr},
                                           LocationCase{"strova:///key.csv", nullptr, nullptr},
                                           LocationCase{"strova://bucket/", nullptr, nullptr},
                                           LocationCase{"s", nullptr, nullptr}));

// Zero, a negative number and 1024 are raised to the minimum, 9999999999 is lowered to the
// maximum, and 20971520 passes through because it lies between them.
TEST_F(StrovaFetcherTest, BlockSizeIsClampedToTheReadableRange) {
    const std::vector<std::pair<std::string, int64_t>> cases{
        {"0", kMinStrovaBlockSize},          {"-5", kMinStrovaBlockSize}, {"1024", kMinStrovaBlockSize},
        {"9999999999", kMaxStrovaBlockSize}, {"20971520", 20971520},
    };
    for (const auto& [text, expected] : cases) {
        Settings().Set("StrovaResultBlockSize", text);
        EXPECT_EQ(StrovaResultBlockSize(Settings()), expected) << text;
    }
    // A text without digits fails in the conversion, before any clamping, so it does not quietly
    // turn into the minimum.
    Settings().Set("StrovaResultBlockSize", "big");
    EXPECT_THROW(StrovaResultBlockSize(Settings()), std::invalid_argument);
}

}  // namespace
