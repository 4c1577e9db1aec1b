#include "src/lib/transports/stream_result_set.h"

#include "src/lib/core/cancel_wakeups.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/testing/log_capture.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/testing/fetcher_fixture.h"
#include "src/lib/transports/testing/served_results.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::ServedResults;
using Rows = testing_support::FetcherTest::Rows;

const std::string kTwoColumns = R"({"columnInfo":[{"name":"a","type":"varchar"},{"name":"b","type":"varchar"}]})";

// Serves its bytes a line at a time and runs `during_read` inside the read of the given line. Its last line
// read, it ends, or, as a connection that broke off, fails.
class LineByLine : public lumara::IByteSource {
public:
    enum End { kEnds, kBreaksOff };

    LineByLine(std::vector<std::string> lines, std::size_t line, std::function<void()> during_read, End end = kEnds)
        : lines_(std::move(lines)), line_(line), during_read_(std::move(during_read)), end_(end) {}
    lumara::ByteSourceReadResult Read(int64_t count, void* buffer) override {
        if (interrupted_ || (next_ == lines_.size() && end_ == kBreaksOff)) {
            return {lumara::ByteSourceStatus::Error, 0, "SDK response stream read failed"};
        }
        if (next_ == lines_.size()) return {};
        if (next_ == line_ && during_read_) during_read_();
        const std::string& line = lines_[next_++];
        EXPECT_GE(count, static_cast<int64_t>(line.size()));
        std::copy(line.begin(), line.end(), static_cast<char*>(buffer));
        return {lumara::ByteSourceStatus::Ok, static_cast<int64_t>(line.size()), {}};
    }
    void Close() override {}
    bool IsClosed() const override { return false; }
    void Interrupt() override { interrupted_ = true; }

private:
    std::vector<std::string> lines_;
    std::size_t next_ = 0;
    std::size_t line_;
    std::function<void()> during_read_;
    End end_;
    bool interrupted_ = false;
};

class StreamFetcher : public testing_support::FetcherTest {
protected:
    StreamResultSetBlock Open() { return StreamResultSetBlock(service, query, *ird, Engine()); }
    ServedResults service;
};

TEST_F(StreamFetcher, ReadsRowsAcrossResponsesAndTreatsOddCellsAsNull) {
    service.AddStreamResponse(kTwoColumns + "\n" + R"({"data":[{"varCharValue":"a"},{"varCharValue":"b"}]})" + "\n" +
                              R"({"data":[{"varCharValue":"1"},{}]})" + "\n" + R"({"token":"next page"})" + "\n");
    service.AddStreamResponse(kTwoColumns + "\n" + R"({"data":[{"varCharValue":null},{"varCharValue":5}]})" + "\n" +
                              R"({"data":[{"varCharValue":""},{"varCharValue":"x"}]})" + "\n");
    StreamResultSetBlock fetcher = Open();
    const Rows expected{{"1", std::nullopt}, {std::nullopt, std::nullopt}, {"", "x"}};
    EXPECT_EQ(FetchAll(fetcher), expected);
    EXPECT_EQ(service.SentTokens(), (std::vector<std::string>{"", R"({"token":"next page"})"}));
}

TEST_F(StreamFetcher, BlankLineEndsTheRowsOfAResponse) {
    service.AddStreamResponse(kTwoColumns + "\n" + R"({"data":[{"varCharValue":"a"},{"varCharValue":"b"}]})" + "\n" +
                              R"({"data":[{"varCharValue":"1"},{"varCharValue":"2"}]})" + "\n\n" +
                              R"({"data":[{"varCharValue":"3"},{"varCharValue":"4"}]})" + "\n");
    StreamResultSetBlock fetcher = Open();
    EXPECT_EQ(FetchAll(fetcher), (Rows{{"1", "2"}}));
}

TEST_F(StreamFetcher, TabDelimitedElementIsSplitIntoTheColumns) {
    query.statement_type = ServiceStatementType::kUtility;  // no header row on the Trino-like engine
    service.AddStreamResponse(kTwoColumns + "\n" + R"({"data":[{"varCharValue":"a\tb"}]})" + "\n" +
                              R"({"data":[{"varCharValue":"a\tb\tc"}]})" + "\n");
    StreamResultSetBlock fetcher = Open();
    ASSERT_EQ(fetcher.FetchNextRow(), SQL_SUCCESS);
    const LogCapture log(Logger::ERROR);
    try {
        fetcher.FetchNextRow();
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Column count mismatch identified");
    }
    EXPECT_NE(log.Text().find("Column count mismatch: received 3 columns but expected 2"), std::string::npos)
        << log.Text();
}

TEST_F(StreamFetcher, TabInACellOfAQueryResultIsNotSplit) {
    // A SELECT answers with a header row: its cells are values, whatever they hold.
    service.AddStreamResponse(kTwoColumns + "\n" + R"({"data":[{"varCharValue":"a"},{"varCharValue":"b"}]})" + "\n" +
                              R"({"data":[{"varCharValue":"7\tinjected"}]})" + "\n");
    StreamResultSetBlock fetcher = Open();
    try {
        fetcher.FetchNextRow();
        FAIL() << "a row of one cell was read into two columns";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Column count mismatch identified");
    }
}

// A body whose last line lacks its line feed, or one whose connection broke off after a whole line, was cut: the
// rows after it never arrived, and the line it stopped at is no continuation token.
TEST_F(StreamFetcher, ABodyCutInALineOrAtARowBoundaryIsALinkFailure) {
    const std::string head = kTwoColumns + "\n" + R"({"data":[{"varCharValue":"a"},{"varCharValue":"b"}]})" + "\n" +
                             R"({"data":[{"varCharValue":"1"},{"varCharValue":"2"}]})" + "\n";
    struct Case {
        const char* name;
        std::shared_ptr<lumara::IByteSource> body;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"in the middle of a line",
         std::make_shared<LineByLine>(std::vector<std::string>{head, R"({"data":[{"varC)"}, 0, nullptr),
         "the results stream ended in the middle of a response (1 rows received); the result is incomplete"},
        {"at a row boundary",
         std::make_shared<LineByLine>(std::vector<std::string>{head}, 0, nullptr, LineByLine::kBreaksOff),
         "the results stream broke off while a response was read (SDK response stream read failed; 1 rows "
         "received); the result is incomplete"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ServedResults served;
        served.AddStreamResponse(test.body);
        query.next_token.clear();
        StreamResultSetBlock fetcher(served, query, *ird, Engine());
        ASSERT_EQ(fetcher.FetchNextRow(), SQL_SUCCESS);
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                fetcher.FetchNextRow();
                ADD_FAILURE() << "a cut body must not read as the end of the result";
            } catch (const SqlException& error) {
                EXPECT_EQ(error.GetSqlState(), "08S01");
                if (attempt > 0) continue;
                EXPECT_NE(std::string(error.what()).find(test.message), std::string::npos) << error.what();
            }
        }
        EXPECT_TRUE(query.next_token.empty());
        EXPECT_EQ(served.Requests(), 1u);
    }
}

TEST_F(StreamFetcher, ResponsesWithoutRowsAreCapped) {
    query.statement_type = ServiceStatementType::kUtility;
    for (int response = 0; response < kMaxConsecutiveEmptyBlocks; ++response) {
        service.AddStreamResponse(kTwoColumns + "\nmore" + std::to_string(response) + "\n");
    }
    service.AddStreamResponse(kTwoColumns + "\n" + R"({"data":[{"varCharValue":"1"},{"varCharValue":"2"}]})" + "\n");
    StreamResultSetBlock fetcher = Open();
    try {
        fetcher.FetchNextRow();
        FAIL();
    } catch (const SqlException& error) {
        EXPECT_EQ(error.GetSqlState(), "HY000");
    }
    EXPECT_EQ(service.Requests(), static_cast<std::size_t>(kMaxConsecutiveEmptyBlocks))
        << "the request past the cap is never sent";
}

// A response is read while it arrives: its first rows are handed over while its sender still holds it open,
// and a cancel ends the read that waits for the rest.
TEST_F(StreamFetcher, RowsAreHandedOverWhileTheResponseIsStillOpen) {
    std::atomic<bool> cancel{false};
    CancelWakeups wakeups;
    query.cancel_flag = &cancel;
    query.cancel_wakeups = &wakeups;
    service.AddStalledStreamResponse(kTwoColumns + "\n" + R"({"data":[{"varCharValue":"a"},{"varCharValue":"b"}]})" +
                                     "\n" + R"({"data":[{"varCharValue":"1"},{"varCharValue":"2"}]})" + "\n" +
                                     R"({"data":[{"varCharValue":"3"},{"varCharValue":"4"}]})" + "\n");
    StreamResultSetBlock fetcher = Open();
    EXPECT_EQ(fetcher.FetchNextRow(), SQL_SUCCESS);
    EXPECT_EQ(fetcher.FetchNextRow(), SQL_SUCCESS);
    std::thread canceller([&] {
        cancel.store(true);
        wakeups.WakeAll();
    });
    try {
        fetcher.FetchNextRow();
        ADD_FAILURE() << "the rest of an open response was read as the end of the result";
    } catch (const SqlException& error) {
        EXPECT_EQ(error.GetSqlState(), "HY008");
    }
    canceller.join();
}

// A cancel closes the body only while a read waits for it. One that lands while the fetch does anything else
// leaves the response whole: the fetch it met completes, and the later ones read on. One that wakes a read
// ends the fetch it met as cancelled, even when that read still delivered bytes, since the body it closed
// can deliver no more.
TEST_F(StreamFetcher, ACancelEndsOnlyTheReadItWakes) {
    std::atomic<bool> cancel{false};
    CancelWakeups wakeups;
    query.cancel_flag = &cancel;
    query.cancel_wakeups = &wakeups;
    const std::vector<std::string> lines{kTwoColumns + "\n", R"({"data":[{"varCharValue":"a"},{"varCharValue":"b"}]})" "\n",
                                         R"({"data":[{"varCharValue":"1"},{"varCharValue":"2"}]})" "\n",
                                         R"({"data":[{"varCharValue":"3"},{"varCharValue":"4"}]})" "\n"};
    {
        // The cancel met a fetch that was not reading, and that fetch's call ended, which clears the flag.
        service.AddStreamResponse(std::make_shared<LineByLine>(lines, 0, nullptr));
        StreamResultSetBlock fetcher = Open();
        ASSERT_EQ(fetcher.FetchNextRow(), SQL_SUCCESS);
        wakeups.WakeAll();
        EXPECT_EQ(FetchAll(fetcher), (Rows{{"3", "4"}}));
    }
    {
        // The cancel woke the read of the last row, which still delivered it.
        service.AddStreamResponse(std::make_shared<LineByLine>(lines, 3, [&] {
            cancel.store(true);
            wakeups.WakeAll();
        }));
        StreamResultSetBlock fetcher = Open();
        ASSERT_EQ(fetcher.FetchNextRow(), SQL_SUCCESS);
        try {
            fetcher.FetchNextRow();
            ADD_FAILURE() << "a fetch whose read a cancel woke completed on a closed body";
        } catch (const SqlException& error) {
            EXPECT_EQ(error.GetSqlState(), "HY008");
        }
    }
}

// A line is read whole however many reads its bytes take, and however long it is.
TEST_F(StreamFetcher, ALineLongerThanOneReadIsReadWhole) {
    const std::string long_text = std::string(300 * 1024, 'x') + "end";
    service.AddStreamResponse(kTwoColumns + "\n" + R"({"data":[{"varCharValue":"a"},{"varCharValue":"b"}]})" + "\n" +
                              R"({"data":[{"varCharValue":")" + long_text + R"("},{"varCharValue":"y"}]})" + "\n" +
                              R"({"data":[{"varCharValue":"1"},{"varCharValue":"2"}]})" + "\n");
    StreamResultSetBlock fetcher = Open();
    ASSERT_EQ(fetcher.FetchNextRow(), SQL_SUCCESS);
    std::string cell(long_text.size() + 1, '\0');
    SQLLEN indicator = 0;
    ConversionTarget target;
    target.c_type = SQL_C_CHAR;
    target.data = cell.data();
    target.buffer_length = static_cast<SQLLEN>(cell.size());
    target.length_indicator = &indicator;
    fetcher.GetConversionOptions(target, 0);
    fetcher.GetData(0, target);
    ASSERT_EQ(indicator, static_cast<SQLLEN>(long_text.size()));
    EXPECT_TRUE(cell.compare(0, long_text.size(), long_text) == 0) << "the long cell came back changed";
    EXPECT_EQ(FetchAll(fetcher), (Rows{{"1", "2"}}));
}

// A reply that is one endless line: the line is refused as too large once it passes the cap, instead of
// growing the buffer until the transfer gives out and reads as a stream that broke off.
TEST_F(StreamFetcher, ALineBeyondTheCapIsATooLargeReply) {
    class EndlessLine : public lumara::IByteSource {
    public:
        explicit EndlessLine(std::string head) : head_(std::move(head)) {}
        lumara::ByteSourceReadResult Read(int64_t count, void* buffer) override {
            auto* bytes = static_cast<char*>(buffer);
            int64_t written = 0;
            for (; written < count && sent_ < head_.size(); ++written) bytes[written] = head_[sent_++];
            std::fill(bytes + written, bytes + count, 'x');
            served_ += count;
            return {lumara::ByteSourceStatus::Ok, count, {}};
        }
        void Close() override { closed_ = true; }
        bool IsClosed() const override { return closed_; }
        int64_t Served() const { return served_; }

    private:
        std::string head_;
        std::size_t sent_ = 0;
        int64_t served_ = 0;
        bool closed_ = false;
    };
    constexpr std::size_t kCap = 1 << 20;
    const auto body = std::make_shared<EndlessLine>(kTwoColumns + "\n" +
                                                    R"({"data":[{"varCharValue":"a"},{"varCharValue":"b"}]})" + "\n" +
                                                    R"({"data":[{"varCharValue":"1"},{"varCharValue":"2"}]})" + "\n");
    service.AddStreamResponse(body);
    StreamResultSetBlock fetcher(service, query, *ird, Engine(), kCap);
    ASSERT_EQ(fetcher.FetchNextRow(), SQL_SUCCESS);
    try {
        fetcher.FetchNextRow();
        FAIL() << "an endless line was read as a row";
    } catch (const SqlException& error) {
        EXPECT_EQ(error.GetSqlState(), "HY000");
        EXPECT_NE(std::string(error.what()).find("reply is too large"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find(std::to_string(kCap) + " bytes"), std::string::npos) << error.what();
    }
    EXPECT_LT(body->Served(), static_cast<int64_t>(2 * kCap));
}

TEST_F(StreamFetcher, RowCountStatementReportsTheAnnouncedCount) {
    query.substatement_type = "INSERT";
    service.AddStreamResponse(kTwoColumns + "\n", 12);
    StreamResultSetBlock fetcher = Open();
    EXPECT_FALSE(fetcher.HasOpenCursor());
    EXPECT_EQ(fetcher.GetAffectedRowCount(), 12);
}

}  // namespace
