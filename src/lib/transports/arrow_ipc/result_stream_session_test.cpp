/*
 * Runs the session against a scripted service, or small hand-written clients, and checks the bytes
 * delivered, the offsets requested, the pauses taken and the exact error texts. Breaks, stalls,
 * held answers and failures are queued before the session runs, and successive requests use them
 * up in order. RecordingSession replaces the waiting with a list of pauses, so the retry tests
 * take no real time. The tests of cancelling and of time-outs use the default sleep and real
 * threads or slices instead.
 */
#include "src/lib/transports/arrow_ipc/result_stream_session.h"

#include "src/lib/core/sql_exception.h"
#include "src/lib/transports/arrow_ipc/testing/scripted_result_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumara::stream {
namespace {

using testing::ScriptedResultStreamService;

// The step of 7 makes neighbouring bytes differ and repeats the pattern only after 256 bytes (3,
// 10, 17, ...), so a byte delivered twice or skipped at a resumption shows up in the comparison.
std::string Bytes(size_t count) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

// A status of -1 with network set describes a request that got no reply; the client turns the -1
// into 0.
ResultStreamOutcome Failure(int32_t status, std::string name = "", std::string message = "", bool network = false) {
    ResultStreamOutcome outcome;
    outcome.http_status = status;
    outcome.exception_name = std::move(name);
    outcome.exception_message = std::move(message);
    outcome.network_failure = network;
    return outcome;
}

// A session whose pauses are recorded instead of slept; the jitter answers its cap.
struct RecordingSession {
    // The sleep lambda captures this, so the object has to stay where it was built. The policy
    // allows 5 requests and 30 s of pauses.
    explicit RecordingSession(IResultStreamService& service, StopCheck stop = {})
        : client(service),
          session(
              client, "q-1", ResumePolicy{5, 30}, [](int64_t cap) { return cap; },
              [this](int64_t delay) { pauses.push_back(delay); }, std::move(stop)) {}

    std::string ReadAll() {
        std::string out;
        // 333 does not divide 1000, so a break at byte 1000 falls inside a read: three full reads
        // make 999 bytes and the fourth meets the break after one more.
        char buffer[333];
        while (true) {
            auto read = session.Read(sizeof(buffer), buffer);
            if (!read.ok()) {
                // The bytes gathered so far are still returned, and the test looks at status to
                // tell a failure from the end.
                status = read.status();
                return out;
            }
            out.append(buffer, static_cast<size_t>(*read));
            // The session fills the buffer unless the result ends, so a short read is the end. A
            // result that is an exact multiple of 333 ends with a read of 0.
            if (*read < static_cast<int64_t>(sizeof(buffer))) return out;
        }
    }

    // Declared before session, which keeps a reference to it: members are built in this order and
    // destroyed in reverse. The same holds for pauses, which the sleep writes to.
    ZuroGetQueryResultStreamClient client;
    std::vector<int64_t> pauses;
    StreamSession session;
    arrow::Status status;
};

TEST(StreamSessionTest, OpenRetriesRetryableFailuresWithGrowingPauses) {
    ScriptedResultStreamService service(Bytes(10));
    service.FailNext(Failure(503));
    // No status at all, so this one is retried for its exception name alone.
    service.FailNext(Failure(0, "ThrottlingException"));
    RecordingSession reader(service);
    const StreamOpenInfo info = reader.session.Open();
    EXPECT_EQ(info.content_type, "application/vnd.apache.arrow.stream");
    EXPECT_TRUE(info.accepts_ranges);
    // The jitter answers its cap, so these are the plain back-off caps after the first and the
    // second failure.
    EXPECT_EQ(reader.pauses, (std::vector<int64_t>{1000, 2000}));
    // Two failed requests and the one that succeeded.
    EXPECT_EQ(service.Requests().size(), 3u);
    EXPECT_EQ(reader.ReadAll(), Bytes(10));
}

TEST(StreamSessionTest, OpenFailuresGiveTheirSqlStateAndText) {
    struct Case {
        std::vector<ResultStreamOutcome> failures;
        const char* sql_state;
        const char* text;
        size_t requests;
    };
    // The first three cases end after one request, a network failure included, since opening does
    // not retry it. The last spends the budget: five failures with pauses of 1, 2, 4 and 8 s
    // between them, 15 s in all, and the text names the last failure, the 500, as the cause.
    const std::vector<Case> cases = {
        {{Failure(403, "AccessDeniedException", "no access")},
         "42000",
         "GetQueryResultStream initial request failed with HTTP 403 (AccessDeniedException): no access",
         1},
        {{Failure(0, "NetworkError", "connection refused", true)},
         "08S01",
         "GetQueryResultStream initial request failed (NetworkError): connection refused",
         1},
        {{Failure(400)}, "HY000", "GetQueryResultStream initial request failed with HTTP 400", 1},
        {{Failure(503), Failure(503), Failure(503), Failure(503), Failure(500, "", "boom")},
         "08S01",
         "GetQueryResultStream stream resumption budget exhausted: byte offset 0, retry attempts 5, elapsed 15s. "
         "Underlying cause: GetQueryResultStream initial request failed with HTTP 500: boom",
         5},
    };
    for (const auto& c : cases) {
        ScriptedResultStreamService service(Bytes(10));
        for (const auto& failure : c.failures) service.FailNext(failure);
        RecordingSession reader(service);
        try {
            reader.session.Open();
            // Reached only when Open does not throw.
            ADD_FAILURE() << c.text;
        } catch (const SqlException& error) {
            EXPECT_EQ(error.GetSqlState(), c.sql_state);
            EXPECT_EQ(std::string(error.what()), c.text);
        }
        // Tells a failure that was given up at once from one that was retried first, which the
        // text alone would not show for the single-request cases.
        EXPECT_EQ(service.Requests().size(), c.requests) << c.text;
    }
}

TEST(StreamSessionTest, BrokenBodyResumesFromTheByteReached) {
    const std::string bytes = Bytes(5000);
    ScriptedResultStreamService service(bytes);
    // Each break counts from the start of its own body: the first ends at 1000, the second brings
    // 1500 more, and so the third request asks from 2500.
    service.BreakNextAfter(1000);
    service.BreakNextAfter(1500);
    RecordingSession reader(service);
    reader.session.Open();
    EXPECT_EQ(reader.ReadAll(), bytes);
    EXPECT_TRUE(reader.status.ok()) << reader.status.ToString();
    EXPECT_EQ(service.Requests(), (std::vector<std::optional<int64_t>>{std::nullopt, 1000, 2500}));
    EXPECT_EQ(*reader.session.Tell(), 5000);
    // Both broken bodies had delivered bytes, which set the attempt count back to 0, and the first
    // request of a resumption does not pause.
    EXPECT_TRUE(reader.pauses.empty());
}

TEST(StreamSessionTest, ResumptionRefusedWhenTheServiceCannotResumeConsistently) {
    struct Case {
        const char* name;
        std::string accept_ranges;
        std::optional<ResultStreamOutcome> range_failure;
        // Either the whole message or a distinctive part of it, as the check below searches for
        // it.
        const char* text;
    };
    const std::vector<Case> cases = {
        {"no ranges", "", std::nullopt,
         "[SQLSTATE: 08S01] GetQueryResultStream resume request returned an inconsistent response: the service did "
         "not advertise byte-range resumption (Accept-Ranges: bytes) so the interrupted stream cannot be resumed. "
         "Byte offset reached: 1000."},
        {"capital B", "Bytes", std::nullopt, "did not advertise byte-range resumption"},
        {"not retryable", "bytes", Failure(416, "RangeNotSatisfiableException", "bad range"),
         "[SQLSTATE: 08S01] GetQueryResultStream resume request failed (non-retryable) with HTTP 416 "
         "(RangeNotSatisfiableException): bad range. Byte offset reached: 1000."},
        // The SDK's "no response code" is no status at all.
        {"no status", "bytes", Failure(-1, "", "no reply"),
         "[SQLSTATE: 08S01] GetQueryResultStream resume request failed (non-retryable) with HTTP 0: no reply. "
         "Byte offset reached: 1000."},
    };
    for (const auto& c : cases) {
        ScriptedResultStreamService service(Bytes(5000));
        service.accept_ranges = c.accept_ranges;
        service.BreakNextAfter(1000);
        // Queued behind the break, so it answers the second request, the one for the range. The
        // cases without it are refused before a second request is sent.
        if (c.range_failure) service.FailNext(*c.range_failure);
        RecordingSession reader(service);
        reader.session.Open();
        // Three whole reads of 333 bytes come before the break; the read that meets it returns only the failure.
        EXPECT_EQ(reader.ReadAll().size(), 999u) << c.name;
        EXPECT_TRUE(reader.status.IsIOError()) << c.name;
        EXPECT_NE(reader.status.message().find(c.text), std::string::npos) << c.name << ": " << reader.status.message();
        const size_t requests = service.Requests().size();
        char byte;
        // The session repeats its stored failure, so this read must fail although the service has
        // nothing more scripted and would answer normally.
        EXPECT_FALSE(reader.session.Read(1, &byte).ok()) << c.name;
        EXPECT_EQ(service.Requests().size(), requests) << c.name << ": a failed session sends nothing more";
    }
}

// A resumption whose request gets no reply (the connection refused or reset, as when the service restarts)
// tries again within the budget, like a throttled one: the link that broke the body often fails a request
// or two more before it is back.
TEST(StreamSessionTest, ARefusedConnectionIsRetriedWithinTheBudget) {
    const std::string bytes = Bytes(5000);
    {
        ScriptedResultStreamService service(bytes);
        // The opening request gets the body that breaks; the two refusals then meet the first two
        // range requests.
        service.BreakNextAfter(1000);
        service.FailNext(Failure(-1, "", "connection refused", true));
        service.FailNext(Failure(-1, "", "connection refused", true));
        RecordingSession reader(service);
        reader.session.Open();
        EXPECT_EQ(reader.ReadAll(), bytes);
        EXPECT_TRUE(reader.status.ok()) << reader.status.ToString();
        // The offset stays at 1000 through the refusals, since no byte arrived in between.
        EXPECT_EQ(service.Requests(), (std::vector<std::optional<int64_t>>{std::nullopt, 1000, 1000, 1000}));
        // The first range request goes out at once, so three of them have two pauses between them.
        EXPECT_EQ(reader.pauses, (std::vector<int64_t>{1000, 2000}));
    }
    {
        ScriptedResultStreamService service(bytes);
        service.BreakNextAfter(1000);
        // Exactly as many refusals as the policy allows requests, so the budget is spent before
        // any range request succeeds.
        for (int attempt = 0; attempt < 5; ++attempt) service.FailNext(Failure(-1, "", "connection refused", true));
        RecordingSession reader(service);
        reader.session.Open();
        reader.ReadAll();
        // The cause is worded as an initial request because Resume describes its failed requests
        // with the same helper as Open. The -1 has become 0, so no HTTP status appears.
        EXPECT_EQ(reader.status.message(),
                  "[SQLSTATE: 08S01] GetQueryResultStream stream resumption budget exhausted: byte offset 1000, "
                  "retry attempts 5, elapsed 15s. Underlying cause: GetQueryResultStream initial request failed: "
                  "connection refused");
        // The opening request and five for the range.
        EXPECT_EQ(service.Requests().size(), 6u);
    }
}

// A body of known length whose connection fails after its last byte (closed uncleanly once everything was
// sent) holds the whole result: the read ends there without error and asks for no resumption.
TEST(StreamSessionTest, ABodyThatFailsAfterItsLastAnnouncedByteIsComplete) {
    class FailsAfterTheEnd final : public IGetQueryResultStreamClient {
    public:
        InitialStreamReply RequestInitial(const std::string&, const RequestStopped&) override {
            InitialStreamReply reply;
            reply.status = 200;
            reply.content_length = 1000;
            reply.accepts_ranges = true;
            // The byte past the announced length never comes: the read after the last byte fails.
            reply.body = MakeByteSourceInputStream(testing::BodyOf(Bytes(1001), 1000, testing::BodyEnd::kBreak));
            return reply;
        }
        RangeStreamReply RequestRange(const std::string&, int64_t, const RequestStopped&) override {
            // Counts range requests, so the test can show that none was sent.
            ++ranges;
            return {};
        }
        int ranges = 0;
    };
    FailsAfterTheEnd client;
    // No jitter or sleep is passed; the defaults do not come into play, as nothing is retried
    // here.
    StreamSession session(client, "q-1", ResumePolicy{5, 30});
    session.Open();
    // Larger than the 1000 bytes announced, so the session has to read on past the last byte and
    // meet the failure within the same call.
    std::string buffer(2000, '\0');
    const auto read = session.Read(static_cast<int64_t>(buffer.size()), buffer.data());
    ASSERT_TRUE(read.ok()) << read.status().ToString();
    EXPECT_EQ(buffer.substr(0, static_cast<size_t>(*read)), Bytes(1000));
    // All announced bytes are counted as received, so whatever the body answers now, the session
    // reports the end and not an error.
    EXPECT_EQ(*session.Read(1, buffer.data()), 0) << "the end of the result, read again";
    EXPECT_EQ(client.ranges, 0);
}

TEST(StreamSessionTest, RangedRepliesAreCheckedAgainstTheOffset) {
    struct Case {
        ResultStreamOutcome reply;
        const char* detail;
    };
    // A well-formed 206 whose only flaw is the start, 999 instead of 1000. The other replies are
    // copies of it with one field changed.
    ResultStreamOutcome wrong_start;
    wrong_start.success = true;
    wrong_start.http_status = 206;
    wrong_start.content_range = "bytes 999-4999/5000";
    wrong_start.body = testing::BodyOf("x");
    ResultStreamOutcome whole = wrong_start;
    // Still carries the wrong start too, so the expected text shows that the status is judged
    // before the range.
    whole.http_status = 200;
    ResultStreamOutcome no_range = wrong_start;
    no_range.content_range = "";
    ResultStreamOutcome bad_range = wrong_start;
    // An equals sign where the space belongs, which the parser refuses although the numbers are
    // right.
    bad_range.content_range = "bytes=1000-4999/5000";
    const std::vector<Case> cases = {
        {wrong_start, "Content-Range start 999 does not match bytes_received_ 1000"},
        {whole, "expected HTTP 206 Partial Content, got 200"},
        {no_range, "missing Content-Range header on 206 response"},
        {bad_range, "unparseable Content-Range header on 206 response: 'bytes=1000-4999/5000'"},
    };
    for (const auto& c : cases) {
        ScriptedResultStreamService service(Bytes(5000));
        service.BreakNextAfter(1000);
        // FailNext takes any outcome; here it queues replies that claim success but cannot be
        // joined to the first 1000 bytes.
        service.FailNext(c.reply);
        RecordingSession reader(service);
        reader.session.Open();
        // The bytes returned do not matter here; the call is made to fill in status.
        reader.ReadAll();
        EXPECT_NE(reader.status.message().find(c.detail), std::string::npos) << reader.status.message();
    }
}

TEST(StreamSessionTest, ContentRangeParsing) {
    struct Case {
        const char* text;
        std::optional<ContentRange> expected;
    };
    // The accepted ones show an inclusive end, any letter case, inner whitespace and an unknown
    // total. The refused ones include a reversed range, an end of 100 with a total of 100 (offsets
    // stop at 99), a sign before a number, a missing total and an end too large for int64.
    const std::vector<Case> cases = {
        {"bytes 0-99/100", ContentRange{0, 99, 100}},
        {" BYTES\t0 - 99 / * ", ContentRange{0, 99, std::nullopt}},
        {"bytes=0-99/100", std::nullopt},
        {"bytes 0-99", std::nullopt},
        {"bytes 99-0/100", std::nullopt},
        {"bytes 0-100/100", std::nullopt},
        {"bytes +0-9/10", std::nullopt},
        {"bytes 0-99/", std::nullopt},
        {"bytes 0-99999999999999999999/*", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseContentRange(c.text);
        // An assertion that ends the test, because the lines below dereference both values.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
        if (!parsed) continue;
        EXPECT_EQ(parsed->start, c.expected->start) << c.text;
        EXPECT_EQ(parsed->end, c.expected->end) << c.text;
        EXPECT_EQ(parsed->total, c.expected->total) << c.text;
    }
}

// A cancelled statement must not wait out the back-off: the default sleep watches the stop check while it
// sleeps. The stop is raised once the pause has looked at it twice, which only a pause that looks while it
// sleeps does before its ten seconds are out; one that slept them whole would send the next request first.
TEST(StreamSessionTest, CancelEndsAResumingStreamWithinTheSliceNotTheBackoff) {
    ScriptedResultStreamService service(Bytes(5000));
    service.BreakNextAfter(1000);
    // Answers the first range request and so brings on the pause. The second 503 is there for a
    // request that must not be sent.
    service.FailNext(Failure(503));
    service.FailNext(Failure(503));
    bool pausing = false;
    int looks_while_pausing = 0;
    ZuroGetQueryResultStreamClient client(service);
    StreamSession session(
        client, "q-1", ResumePolicy{5, 30},
        [&pausing](int64_t) {
            // The session asks the jitter right before it pauses, so this marks where the looks
            // start to count.
            pausing = true;
            return 10000;
        },
        {},
        [&]() -> std::optional<StreamStop> {
            // The first look comes as the pause begins and the second after one slice. The third,
            // after about 100 ms, gets the stop.
            if (pausing && ++looks_while_pausing > 2) return StreamStop{"HY008", "Operation canceled"};
            return std::nullopt;
        });
    session.Open();
    std::string buffer(5000, '\0');
    const auto read = session.Read(5000, buffer.data());
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.status().message(), "[SQLSTATE: HY008] Operation canceled");
    // The opening request and the one that got the 503.
    EXPECT_EQ(service.Requests(), (std::vector<std::optional<int64_t>>{std::nullopt, 1000}))
        << "the cancel came during the first pause; no request follows it";
}

// A read waiting for bytes that will not come ends when the session is interrupted: with the stop raised
// (a cancel) the session stops with it at once; without one (a cancel that found no read to stop) the read
// goes on from the byte reached.
TEST(StreamSessionTest, AnInterruptEndsAReadWaitingForBytes) {
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel);
        const std::string stream = Bytes(5000);
        ScriptedResultStreamService service(stream);
        // The body gives 1000 bytes and then neither ends nor fails, so the read waits until
        // something wakes it.
        service.StallNextAfter(1000);
        // Atomic because the canceller thread writes it while the reading thread asks the stop
        // check.
        std::atomic<bool> cancelled{false};
        ZuroGetQueryResultStreamClient client(service);
        StreamSession session(client, "q-1", ResumePolicy{5, 30}, {}, {}, [&cancelled]() -> std::optional<StreamStop> {
            if (cancelled) return StreamStop{"HY008", "Operation canceled"};
            return std::nullopt;
        });
        session.Open();
        std::thread canceller([&] {
            // Gives the read time to take its 1000 bytes and start waiting.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Raised before the interrupt, because the woken read asks the stop check at once. In
            // the other order it could find no stop and resume the stream.
            cancelled = cancel;
            session.Interrupt();
        });
        std::string buffer(stream.size(), '\0');
        const auto read = session.Read(static_cast<int64_t>(buffer.size()), buffer.data());
        canceller.join();
        EXPECT_EQ(service.WaitsGivenUp(), 0) << "the read ended by itself, not by the interrupt";
        if (cancel) {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.status().message(), "[SQLSTATE: HY008] Operation canceled");
            // A cancelled stream is not resumed, so the opening request remains the only one.
            EXPECT_EQ(service.Requests().size(), 1u);
        } else {
            // With no stop raised, the interrupted read looks like any broken body, and the
            // session asks for the rest from byte 1000.
            ASSERT_TRUE(read.ok()) << read.status().ToString();
            EXPECT_EQ(buffer, stream);
            EXPECT_EQ(service.Requests(), (std::vector<std::optional<int64_t>>{std::nullopt, 1000}));
        }
    }
}

// A request whose answer the service holds back ends once the stop is raised, whether it opens the stream or
// resumes it: the stop's SQLSTATE at the transport's next look at the check, and no further request.
TEST(StreamSessionTest, AStopEndsARequestWaitingForItsAnswer) {
    struct Case {
        const char* name;
        // Chooses which request is held back: the one that opens the stream or the one that
        // resumes it.
        bool resumption;
        StreamStop stop;
    };
    const Case cases[] = {
        {"opening, cancelled", false, {"HY008", "Operation canceled"}},
        {"opening, timed out", false, {"HYT00", "Timeout expired"}},
        {"resumption, cancelled", true, {"HY008", "Operation canceled"}},
        {"resumption, timed out", true, {"HYT00", "Timeout expired"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedResultStreamService service(Bytes(5000));
        // Order matters: the break goes to the opening request, and the held answer is then met by
        // the range request. Without the break the opening request itself is held.
        if (c.resumption) service.BreakNextAfter(1000);
        service.HoldNextAnswer();
        std::atomic<bool> raised{false};
        ZuroGetQueryResultStreamClient client(service);
        StreamSession session(client, "q-1", ResumePolicy{5, 30}, {}, {}, [&raised, &c]() -> std::optional<StreamStop> {
            if (raised) return c.stop;
            return std::nullopt;
        });
        // Opened before the raiser starts, so the stop can fall only into the resumption.
        if (c.resumption) session.Open();
        std::thread raiser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            raised = true;
        });
        // Filled in only when opening, since a failed read carries its SQLSTATE inside the
        // message.
        std::string sql_state;
        std::string message;
        if (c.resumption) {
            std::string buffer(5000, '\0');
            const auto read = session.Read(5000, buffer.data());
            ASSERT_FALSE(read.ok());
            message = read.status().message();
        } else {
            try {
                session.Open();
                ADD_FAILURE() << "opened";
            } catch (const SqlException& error) {
                sql_state = error.GetSqlState();
                message = error.what();
            }
        }
        raiser.join();
        // The two ways a stop is reported: Read returns a status with the SQLSTATE in front of the
        // text, while Open throws an SqlException that holds them apart.
        if (c.resumption) {
            EXPECT_EQ(message, "[SQLSTATE: " + c.stop.sql_state + "] " + c.stop.message);
        } else {
            EXPECT_EQ(sql_state, c.stop.sql_state);
            EXPECT_EQ(message, c.stop.message);
        }
        EXPECT_EQ(service.WaitsGivenUp(), 0) << "the request ran out its wait instead of ending at the stop";
        // No request follows the held one: the opening and the range request for a resumption, the
        // opening request alone otherwise.
        EXPECT_EQ(service.Requests().size(), c.resumption ? 2u : 1u);
    }
}

// A transfer may ask its request's stop check after the request returned (a body arriving on the request's
// thread): the session's stop check is no longer asked then, since what it reads may be gone.
TEST(StreamSessionTest, ARequestsStopCheckIsNotAskedOnceItReturned) {
    class KeepingClient final : public IGetQueryResultStreamClient {
    public:
        InitialStreamReply RequestInitial(const std::string&, const RequestStopped& stopped) override {
            // Keeps the asker beyond the request, as a transfer still running on another thread
            // would.
            kept = stopped;
            InitialStreamReply reply;
            reply.status = 200;
            reply.body = MakeByteSourceInputStream(testing::BodyOf(Bytes(10)));
            return reply;
        }
        RangeStreamReply RequestRange(const std::string&, int64_t, const RequestStopped&) override { return {}; }
        RequestStopped kept;
    };
    KeepingClient client;
    int asked = 0;
    {
        // Raised while the request is under way.
        StreamSession session(client, "q-1", ResumePolicy{5, 30}, {}, {}, [&]() -> std::optional<StreamStop> {
            ++asked;
            // kept is empty until the request has begun, so the look before the request passes and
            // the one after its reply stops the session.
            if (client.kept) return StreamStop{"HY008", "Operation canceled"};
            return std::nullopt;
        });
        // The reply itself is a good 200; Open throws because it looks at the stop check again
        // before using it.
        EXPECT_THROW(session.Open(), SqlException);
    }
    // The session has a stop check, so the asker it handed out must not be empty; calling an empty
    // one would throw.
    ASSERT_TRUE(client.kept);
    // Taken after the session is gone, so it holds the looks that the session made itself, one
    // before the request and one after it.
    const int asked_by_the_session = asked;
    // The check would answer with a stop if it were asked, so false shows that the link to it has
    // been cut, and the unchanged count below confirms it.
    EXPECT_FALSE(client.kept());
    EXPECT_EQ(asked, asked_by_the_session);
}

TEST(StreamSessionTest, ReadsBeforeOpenAndAfterCloseAreRefused) {
    ScriptedResultStreamService service(Bytes(10));
    RecordingSession reader(service);
    char byte;
    EXPECT_EQ(reader.session.Read(1, &byte).status().message(), "StreamSession::Read called before Open() succeeded");
    reader.session.Open();
    // A read of no bytes succeeds on an open session; before Open it would be refused like any
    // other.
    EXPECT_EQ(*reader.session.Read(0, &byte), 0);
    char four[4];
    EXPECT_EQ(*reader.session.Read(4, four), 4);
    EXPECT_TRUE(reader.session.Close().ok());
    // Closing again is allowed and changes nothing.
    EXPECT_TRUE(reader.session.Close().ok());
    EXPECT_EQ(reader.session.Read(1, &byte).status().message(), "StreamSession::Read called after Close()");
    // The position outlives the body: four bytes were read before the close.
    EXPECT_EQ(*reader.session.Tell(), 4);
    try {
        // An opened session stays opened for this purpose, so closing it does not allow a second
        // Open.
        reader.session.Open();
        ADD_FAILURE();
    } catch (const SqlException& error) {
        EXPECT_STREQ(error.what(), "StreamSession::Open called more than once");
    }
}

}  // namespace
}  // namespace lumara::stream
