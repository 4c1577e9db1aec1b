/*
 * Runs StrovaInputStream against a fake object store built from a string, which can be told to
 * cut, stall or refuse reads and which records the ranges asked for. The stream's constructor asks
 * for the length and reads the first block, so failures set on the store beforehand surface while
 * the stream is being opened. Tests then compare the bytes read, the recorded ranges, the pauses
 * between attempts and the SQL state of the error. Retry counts are read from those ranges and
 * pauses, as the error alone does not always tell one attempt from three.
 */
#include "src/lib/transports/strova_input_stream.h"

#include "src/lib/transports/testing/fake_result_object_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using testing_support::FakeResultObjectStore;

StrovaObjectLocation Location(uint64_t block_size) {
    StrovaObjectLocation location;
    location.bucket = "bucket";
    location.key = "result.csv";
    // Here the field holds the block size; for its requests the stream sets it to the length minus
    // one, so a block of 8 is asked for as 7.
    location.range_length = block_size;
    return location;
}

std::string ReadAll(std::streambuf& buffer) {
    std::string content;
    char chunk[65536];
    // A chunk may span several blocks, since sgetn refills through underflow; it returns 0 only
    // once the stream has nothing left.
    for (std::streamsize read; (read = buffer.sgetn(chunk, sizeof chunk)) > 0;) content.append(chunk, read);
    return content;
}

class StrovaStream : public ::testing::Test {
protected:
    // The stream is returned as a temporary and built directly in the caller's variable, so it
    // needs no copy or move. Its pause callback holds the fixture's address and must not be called
    // after the fixture is gone.
    StrovaInputStream Open(FakeResultObjectStore& store, uint64_t block_size, bool parallel = false) {
        return StrovaInputStream(Location(block_size), store.ClientFactory(), parallel,
                                 [this](int attempt, const ResultObjectWait&) { pauses.push_back(attempt); });
    }
    // Attempt numbers passed to the pause callback, in order. Recording them instead of sleeping
    // keeps the retry tests fast.
    std::vector<int> pauses;
};

TEST_F(StrovaStream, ReadsTheObjectInBlocksOfTheConfiguredSize) {
    FakeResultObjectStore store("0123456789abcdefghij");
    StrovaInputStream stream = Open(store, 8);
    EXPECT_EQ(ReadAll(stream), "0123456789abcdefghij");
    // With 20 bytes and blocks of 8, the last block has 20 - 16 = 4 bytes left, hence the range
    // length 3.
    const std::vector<std::pair<uint64_t, uint64_t>> expected{{0, 7}, {8, 7}, {16, 3}};
    EXPECT_EQ(store.Ranges(), expected) << "each read covers offset through offset + range length";
    EXPECT_TRUE(stream.EndReached());
    EXPECT_EQ(stream.DescribeProgress(), "20 of 20 bytes fetched");
}

TEST_F(StrovaStream, EmptyObjectSendsNoRangeRead) {
    FakeResultObjectStore store("");
    StrovaInputStream stream = Open(store, 64 << 20);
    EXPECT_EQ(ReadAll(stream), "");
    EXPECT_TRUE(store.Ranges().empty());
}

TEST_F(StrovaStream, SmallObjectIsOneRequestWhateverTheBlockSize) {
    FakeResultObjectStore store(std::string(1000, 'x'));
    StrovaInputStream stream = Open(store, 64 << 20);
    EXPECT_EQ(ReadAll(stream).size(), 1000u);
    // The buffer shrinks to the 65536-byte minimum, and the request to the 1000 bytes that exist,
    // giving range length 999.
    const std::vector<std::pair<uint64_t, uint64_t>> expected{{0, 999}};
    EXPECT_EQ(store.Ranges(), expected);
}

// Large blocks serve one result object after another: each stream shows only its own object's bytes, never
// those an earlier, longer object left in the block, whichever comes first.
TEST_F(StrovaStream, BlockReusedFromAnEarlierObjectShowsOnlyTheBytesOfItsOwn) {
    // The sizes keep every buffer above one 2 MiB huge page, the least that is handed on. For
    // example, 3 MiB + 7 and 2.5 MiB + 1 both round up to 4 MiB, so either can reuse the other's
    // block.
    const uint64_t block = 4 << 20;
    for (const auto& [first, second] : {std::pair<uint64_t, uint64_t>{(3 << 20) + 7, (5 << 19) + 1},
                                        {(5 << 19) + 1, (3 << 20) + 7},
                                        {(9 << 20) + 3, (2 << 20) + 5}}) {
        std::string earlier(first, 'a');
        // When the earlier object is the longer one and fits one block, this line feed stays in
        // memory behind the later object's bytes, where a wrong end pointer would let the line
        // search find it.
        earlier.back() = '\n';
        FakeResultObjectStore earlier_store(earlier);
        {
            // The inner scope matters: only the destructor hands the block back, so this stream
            // must be gone before the later one opens.
            StrovaInputStream stream = Open(earlier_store, block);
            EXPECT_TRUE(ReadAll(stream) == earlier);
        }
        std::string later(second, 'b');
        later[second / 2] = '\n';
        FakeResultObjectStore later_store(later);
        StrovaInputStream stream = Open(later_store, block);
        std::string_view line;
        ASSERT_TRUE(stream.TakeLineInBlock(line));
        EXPECT_EQ(line.size(), second / 2);
        // All three later objects are shorter than 4 MiB and lie whole in the first block; 2621441
        // bytes leave 2621441 - 1310720 - 1 = 1310720 unread.
        EXPECT_EQ(stream.UnreadInBlock().size(), std::min(second, block) - second / 2 - 1);
        EXPECT_FALSE(stream.TakeLineInBlock(line)) << "no line feed is left in the later object's block";
        EXPECT_EQ(second / 2 + 1 + ReadAll(stream).size(), second);
    }
}

TEST_F(StrovaStream, ShortBodyIsRetriedWithAFreshClient) {
    FakeResultObjectStore store("abcdefgh");
    store.CutRanges(2);
    StrovaInputStream stream = Open(store, 8);
    EXPECT_EQ(ReadAll(stream), "abcdefgh");
    EXPECT_EQ(pauses, (std::vector<int>{1, 2}));
    // The constructor's client serves the length request and the first attempt; each of the two
    // retries makes another.
    EXPECT_EQ(store.ClientsMade(), 3);
}

TEST_F(StrovaStream, BodyShortOnEveryAttemptIsALinkFailure) {
    FakeResultObjectStore store("abcdefgh");
    store.CutRanges(3);
    try {
        Open(store, 8);
        FAIL() << "expected 08S01";
    } catch (const StrovaObjectReadError& error) {
        EXPECT_EQ(error.GetSqlState(), "08S01");
        const std::string message = error.what();
        // Searching backwards from position 0 makes this a prefix test, leaving the Content-Length
        // detail at the end of the message unchecked.
        EXPECT_EQ(message.rfind("Cannot read the result object strova://bucket/result.csv: the block at offset 0 could "
                                "not be read after 3 attempts (0 of 8 bytes fetched), last failure: Strova returned 7 "
                                "of 8 expected bytes",
                                0),
                  0u)
            << message;
    }
    EXPECT_EQ(pauses, (std::vector<int>{1, 2})) << "no pause after the last attempt";
}

// A block whose wait, attempts and pauses included, outlived the statement's query time-out is not tried
// again: it answers the time-out's state, not the link failure of the last attempt. The pause outlasts the
// limit, so the wait has passed it before a second attempt.
TEST_F(StrovaStream, BlockWaitPastTheQueryTimeOutIsNotTriedAgain) {
    FakeResultObjectStore store("abcdefgh");
    store.CutRanges(3);
    try {
        StrovaInputStream stream(
            Location(8), store.ClientFactory(), false,
            [this](int attempt, const ResultObjectWait&) {
                pauses.push_back(attempt);
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            },
            ObjectWaitLimit{std::chrono::milliseconds(100), "S1T00"});
        FAIL() << "expected the time-out";
    } catch (const SqlException& error) {
        EXPECT_EQ(error.GetSqlState(), "S1T00") << error.what();
    }
    // The limit is checked again right after the pause, before a new client is made, so one pause
    // is recorded but no second range.
    EXPECT_EQ(store.Ranges().size(), 1u);
    EXPECT_EQ(pauses, (std::vector<int>{1}));
}

// A request that waits on a transfer sending nothing ends when the statement is cancelled (its length request
// or a block's), or once nothing came for the stall limit: at once, never tried again, each with its own state.
struct StalledReadCase {
    const char* name;
    bool length_stalls;
    bool cancelled;
    const char* state;
};

class StrovaStalledReads : public StrovaStream, public ::testing::WithParamInterface<StalledReadCase> {};

TEST_P(StrovaStalledReads, EndWithoutAnotherAttempt) {
    const StalledReadCase& c = GetParam();
    FakeResultObjectStore store("abcdefgh");
    // Three stalls cover every permitted attempt, so a wrongly repeated read would stall as well
    // instead of succeeding.
    store.StallRanges(3, c.length_stalls);
    std::atomic<bool> cancel_flag{false};
    // The initialisers are positional and must follow the member order of ObjectWaitLimit.
    // Cancelled cases set the stall limit to zero, which turns it off and leaves the cancel as the
    // only way out.
    ObjectWaitLimit limits{std::chrono::milliseconds::zero(),
                           "HYT00",
                           {},
                           std::chrono::milliseconds(c.cancelled ? 0 : 100),
                           &cancel_flag,
                           "HY008"};
    std::thread canceller;
    if (c.cancelled) {
        canceller = std::thread([&cancel_flag] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            cancel_flag = true;
        });
    }
    try {
        StrovaInputStream stream(
            Location(8), store.ClientFactory(), false,
            [this](int attempt, const ResultObjectWait&) { pauses.push_back(attempt); }, limits);
        // FAIL would return from the test here and destroy a thread still joinable, which
        // terminates the process; ADD_FAILURE goes on to the join.
        ADD_FAILURE() << c.name << ": the stalled read succeeded";
    } catch (const SqlException& error) {
        EXPECT_EQ(error.GetSqlState(), c.state) << c.name << ": " << error.what();
        if (!c.cancelled) {
            EXPECT_NE(std::string(error.what()).find("sent nothing for 100 ms"), std::string::npos) << c.name;
        }
    }
    if (canceller.joinable()) canceller.join();
    EXPECT_EQ(store.Ranges().size(), c.length_stalls ? 0u : 1u) << c.name;
    EXPECT_TRUE(pauses.empty()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, StrovaStalledReads,
                         ::testing::Values(StalledReadCase{"cancelled block", false, true, "HY008"},
                                           StalledReadCase{"cancelled length", true, true, "HY008"},
                                           StalledReadCase{"stalled block", false, false, "08S01"},
                                           StalledReadCase{"stalled length", true, false, "08S01"}));

struct RefusalCase {
    int status;
    bool retryable;
    // Range reads expected in total. A 403 marked retryable gets all three, and so does a 500 not
    // marked so, because only 401, 403 and 404 end the retries at once.
    std::size_t attempts;
};

class StrovaStreamRefusals : public StrovaStream, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(StrovaStreamRefusals, RetryOnlyWhatMayHeal) {
    const RefusalCase& c = GetParam();
    FakeResultObjectStore store("abcdefgh");
    store.FailRanges(3, StrovaObjectReadError("refused", StrovaObjectReadError::kAccessDenied, c.status, c.retryable,
                                              " (GetObject, HTTP " + std::to_string(c.status) + "): refused"));
    EXPECT_THROW(Open(store, 8), StrovaObjectReadError);
    EXPECT_EQ(store.Ranges().size(), c.attempts);
}

INSTANTIATE_TEST_SUITE_P(Table, StrovaStreamRefusals,
                         ::testing::Values(RefusalCase{403, false, 1}, RefusalCase{404, false, 1},
                                           RefusalCase{401, false, 1}, RefusalCase{403, true, 3},
                                           RefusalCase{500, false, 3}));

TEST_F(StrovaStream, MissingObjectFailsAtOnceWithTheServiceError) {
    FakeResultObjectStore store("x");
    store.FailLength(StrovaObjectReadError("missing", StrovaObjectReadError::kNoSuchKey, 404));
    try {
        Open(store, 8);
        FAIL();
    } catch (const StrovaObjectReadError& error) {
        // The length request has no retry loop and its error is rethrown as it came, so the
        // service's error type survives for the caller.
        EXPECT_EQ(error.GetErrorType(), StrovaObjectReadError::kNoSuchKey);
        EXPECT_EQ(error.GetSqlState(), "HY000");
    }
}

TEST_F(StrovaStream, LargeBlocksReadInFourConcurrentParts) {
    // The block buffer is as large as the block: keep the object just above the threshold.
    const uint64_t block = StrovaInputStream::kParallelBlockThreshold + 3;
    std::string object(block + 5, 'a');
    // This byte is among the three that the four parts leave over (100000003 - 4 * 25000000), so
    // dropping or misplacing them would show in the content.
    object[block - 1] = 'z';
    FakeResultObjectStore store(object);
    StrovaInputStream stream = Open(store, block, true);
    EXPECT_TRUE(ReadAll(stream) == object);
    const uint64_t part = block / 4;
    auto ranges = store.Ranges();
    ASSERT_EQ(ranges.size(), 5u);
    // The four parts run on their own threads and may be recorded in any order. The fifth range is
    // asked for only after all four have finished, so it stays last and outside the sort.
    std::sort(ranges.begin(), ranges.begin() + 4);
    for (uint64_t index = 0; index < 4; ++index) {
        EXPECT_EQ(ranges[index], std::make_pair(index * part, part - 1));
    }
    EXPECT_EQ(ranges[4].first, 4 * part) << "the bytes beyond the four parts start the next block";
}

}  // namespace
