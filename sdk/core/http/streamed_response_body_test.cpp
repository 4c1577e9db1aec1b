#include "sdk/core/http/streamed_response_body.h"

#include "sdk/core/client/client_configuration.h"
#include "sdk/core/client/core_errors.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/testing/test_server.h"
#include "sdk/core/http/windows/win_http_sync_http_client.h"

#include "compat/thread/testing/forked_child.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace Zuro::Http;
using Zuro::Client::ClientConfiguration;
using Zuro::Client::CoreErrors;
using Zuro::Http::Testing::TestServer;

bool AcceptOk(HttpResponseCode status) { return status == HttpResponseCode::OK; }

// One GET through the SDK's HTTP client with its reply routed through a streamed body.
class StreamedGet {
public:
    StreamedGet(const std::string& url, std::size_t capacity, uint64_t heldReplyLimit = 0) : body(AcceptOk, capacity) {
        if (heldReplyLimit != 0) client.SetBufferedReplyLimit(heldReplyLimit);
        auto request = DefaultHttpClientFactory().CreateHttpRequest(url, HttpMethod::HTTP_GET, nullptr);
        body.AttachTo(*request);
        body.Run([this, request] {
            response = client.MakeRequest(request);
            done = true;
        });
    }

    WinHttpSyncHttpClient client{ClientConfiguration()};
    std::shared_ptr<HttpResponse> response;
    std::atomic<bool> done{false};
    // Last: destroyed first, which waits for the call.
    StreamedResponseBody body;
};

// A live body written by this test instead of a transfer: `Feed` writes the bytes in pieces of one size, the
// way the client's body writer does, and ends with the flush of a whole body unless it is told the body broke.
class FedBody {
public:
    explicit FedBody(std::size_t capacity) : body(AcceptOk, capacity) {
        request = DefaultHttpClientFactory().CreateHttpRequest(std::string("http://127.0.0.1/fed"),
                                                                HttpMethod::HTTP_GET, nullptr);
        body.AttachTo(*request);
        response = std::make_shared<Standard::StandardHttpResponse>(request);
        response->SetResponseCode(HttpResponseCode::OK);
        body.HeadersReceivedHandler()(request.get(), response.get());
    }

    void Feed(const std::string& bytes, std::size_t piece, bool whole) {
        body.Run([this, bytes, piece, whole] {
            std::iostream& out = response->GetResponseBody();
            for (std::size_t at = 0; at < bytes.size(); at += piece) {
                const std::size_t count = std::min(piece, bytes.size() - at);
                // Single bytes go through put, as a writer's last byte of a filled room does.
                if (count == 1) {
                    out.put(bytes[at]);
                } else {
                    out.write(bytes.data() + at, static_cast<std::streamsize>(count));
                }
            }
            if (whole) out.flush();
        });
    }

    std::shared_ptr<HttpRequest> request;
    std::shared_ptr<HttpResponse> response;
    // Last: destroyed first, which waits for the writer.
    StreamedResponseBody body;
};

// Reads the whole body in reads of at most `most` bytes, turn by turn through each way a reader takes bytes:
// single bytes (refilling the get area), bulk reads (the get area's rest, then straight from the buffer),
// reads of what is there without waiting (as the result readers do), and a look at the next byte first.
// `bulk` leaves out bulk reads: a bulk read that meets a break loses the bytes of that read from its count.
std::string ReadInTurns(std::istream& in, std::size_t most, bool bulk) {
    std::string received;
    std::string chunk(most, '\0');
    for (std::size_t turn = 0;; ++turn) {
        switch (turn % 4) {
            case 0: {
                char byte = 0;
                if (!in.get(byte)) return received;
                received += byte;
                break;
            }
            case 1: {
                if (!bulk) break;
                in.read(chunk.data(), static_cast<std::streamsize>(most));
                received.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
                if (!in) return received;
                break;
            }
            case 2: {
                std::streamsize got = in.readsome(chunk.data(), static_cast<std::streamsize>(most));
                if (got == 0) {
                    if (std::istream::traits_type::eq_int_type(in.peek(), std::istream::traits_type::eof())) {
                        return received;
                    }
                    got = in.readsome(chunk.data(), static_cast<std::streamsize>(most));
                }
                received.append(chunk.data(), static_cast<std::size_t>(got));
                break;
            }
            default: {
                if (std::istream::traits_type::eq_int_type(in.peek(), std::istream::traits_type::eof())) {
                    return received;
                }
                char byte = 0;
                if (!in.get(byte)) return received;
                received += byte;
                break;
            }
        }
    }
}

// Every way of reading gives back the bytes written, whatever the pieces they were written in, the sizes of
// the reads and a buffer small enough to wrap and fill many times; a body that broke off gives every byte that
// came, then a failed read.
TEST(StreamedResponseBodyReading, EveryWriteAndReadSizeGivesTheBytesWritten) {
    std::string bytes(211, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 256);
    for (const std::size_t capacity : {1u, 3u, 16u, 1024u}) {
        for (std::size_t piece = 1; piece <= 9; ++piece) {
            for (std::size_t most = 1; most <= 9; ++most) {
                for (const bool whole : {true, false}) {
                    FedBody fed(capacity);
                    fed.Feed(bytes, piece, whole);
                    const std::string received = ReadInTurns(fed.body.Body(), most, whole);
                    const std::string where = "capacity " + std::to_string(capacity) + ", pieces of " +
                                              std::to_string(piece) + ", reads of " + std::to_string(most) +
                                              (whole ? ", whole" : ", broken");
                    ASSERT_EQ(received, bytes) << where;
                    EXPECT_EQ(fed.body.Body().bad(), !whole) << where;
                    EXPECT_EQ(fed.body.Body().eof(), whole) << where;
                }
            }
        }
    }
}

// A body per query does not start a thread per query: bodies read one after another have their calls run on
// fewer threads than there are bodies (kernel thread ids are not handed out again at once), and each body's
// destruction still waits for its call, whose captures are gone by then.
TEST(StreamedResponseBodyCalls, BodiesInTurnReuseTheirCallsThreads) {
    constexpr int kBodies = 30;
    std::set<pid_t> threads;
    for (int turn = 0; turn < kBodies; ++turn) {
        pid_t thread = 0;
        auto captured = std::make_shared<int>(turn);
        {
            StreamedResponseBody body(AcceptOk);
            body.Run([&thread, captured] { thread = gettid(); });
            EXPECT_FALSE(body.WaitForReply().has_value());
        }
        EXPECT_EQ(captured.use_count(), 1);
        threads.insert(thread);
    }
    EXPECT_LT(threads.size(), static_cast<std::size_t>(kBodies));
}

// A wait for a reply that does not come ends once its caller's stop says so (a cancel, a deadline), with the
// call still running; the call ends later on its own.
TEST(StreamedResponseBodyCalls, AStoppedWaitForTheReplyEndsBeforeTheCall) {
    std::promise<void> release;
    StreamedResponseBody body(AcceptOk);
    body.Run([answer = release.get_future().share()] { answer.wait(); });
    const auto stop_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    EXPECT_FALSE(body.WaitForReply([stop_at] { return std::chrono::steady_clock::now() >= stop_at; }).has_value());
    EXPECT_FALSE(body.CallReturned());
    release.set_value();
}

// A forked child's copy of a body that its parent's thread feeds gets nothing more: the child reads the bytes
// already there, then a failed read, and the call counts as ended for it, so its end of the body does not wait
// for the parent's transfer. The parent's body reads on to its end.
TEST(StreamedResponseBodyCalls, AForkedChildsCopyOfALiveBodyEndsInsteadOfWaiting) {
    FedBody fed(16);
    std::promise<void> more;
    fed.body.Run([&fed, rest = more.get_future().share()] {
        std::iostream& out = fed.response->GetResponseBody();
        out.write("head", 4);
        rest.wait();
        out.write("tail", 4);
        out.flush();
    });
    char first[4] = {};
    ASSERT_TRUE(fed.body.Body().read(first, 4));
    const int child = compat::thread::testing::RunInForkedChild(
        [&fed] {
            char rest = 0;
            const bool ended = !fed.body.Body().get(rest) && fed.body.Body().bad();
            return ended && fed.body.CallReturned() ? 0 : 1;
        },
        std::chrono::seconds(3));
    more.set_value();
    EXPECT_EQ(child, 0);
    char rest[4] = {};
    EXPECT_TRUE(fed.body.Body().read(rest, 4));
    EXPECT_EQ(std::string(rest, 4), "tail");
}

class StreamedResponseBodyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new TestServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static TestServer* server;
};
TestServer* StreamedResponseBodyTest::server = nullptr;

TEST_F(StreamedResponseBodyTest, ALargeBodyWaitsForItsReaderAndArrivesWhole) {
    constexpr std::size_t kLength = 32u << 20;
    StreamedGet get(server->Url("/big?n=" + std::to_string(kLength)), 64 << 10);
    const auto reply = get.body.WaitForReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, HttpResponseCode::OK);
    EXPECT_EQ(reply->headers.at("content-length"), std::to_string(kLength));
    // Far more than the buffer and the sockets hold: the transfer cannot finish before the reader reads.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(get.done);

    std::vector<char> chunk(1 << 16);
    std::size_t total = 0;
    bool all_x = true;
    while (get.body.Body().read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || get.body.Body().gcount() > 0) {
        const auto count = static_cast<std::size_t>(get.body.Body().gcount());
        for (std::size_t i = 0; i < count; ++i) all_x = all_x && chunk[i] == 'x';
        total += count;
    }
    EXPECT_EQ(total, kLength);
    EXPECT_TRUE(all_x);
    EXPECT_TRUE(get.body.Body().eof());
    EXPECT_FALSE(get.body.Body().bad());
    while (!get.done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(get.response->HasClientError()) << get.response->GetClientErrorMessage();
}

// A live body passes through to its reader and is never held whole: the limit of replies held in memory does
// not cut it off, however long it is.
TEST_F(StreamedResponseBodyTest, ALiveBodyIsNotHeldToTheLimitOfRepliesInMemory) {
    constexpr std::size_t kLength = 4u << 20;
    StreamedGet get(server->Url("/big?n=" + std::to_string(kLength)), 64 << 10, 1 << 20);
    ASSERT_TRUE(get.body.WaitForReply().has_value());
    std::vector<char> chunk(1 << 16);
    std::size_t total = 0;
    while (get.body.Body().read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || get.body.Body().gcount() > 0) {
        total += static_cast<std::size_t>(get.body.Body().gcount());
    }
    EXPECT_EQ(total, kLength);
    EXPECT_FALSE(get.body.Body().bad());
    while (!get.done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(get.response->HasClientError()) << get.response->GetClientErrorMessage();
}

// A body that breaks off gives its reader the bytes that came, then a failed read; the attempt reports itself
// cancelled, which no retry strategy repeats, because the body already went to its reader.
TEST_F(StreamedResponseBodyTest, ABrokenBodyFailsTheReadAfterItsBytesAndIsNotRetried) {
    for (const std::string path : {"/short", "/chunked-cut"}) {
        StreamedGet get(server->Url(path), 1024);
        ASSERT_TRUE(get.body.WaitForReply().has_value()) << path;
        std::ostringstream received;
        char byte = 0;
        while (get.body.Body().get(byte)) received << byte;
        EXPECT_EQ(received.str(), path == "/short" ? "12345" : "abc") << path;
        EXPECT_TRUE(get.body.Body().bad()) << path;
        while (!get.done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(get.response->GetClientErrorType(), static_cast<int>(CoreErrors::REQUEST_CANCELLED)) << path;
    }
}

TEST_F(StreamedResponseBodyTest, ARefusedStatusKeepsItsBodyForTheClient) {
    StreamedGet get(server->Url("/no-such-path"), 1024);
    EXPECT_FALSE(get.body.WaitForReply().has_value());
    ASSERT_TRUE(get.done);
    EXPECT_EQ(get.response->GetResponseCode(), HttpResponseCode::BAD_REQUEST);
    std::ostringstream body;
    body << get.response->GetResponseBody().rdbuf();
    EXPECT_EQ(body.str(), "unknown path");
}

TEST_F(StreamedResponseBodyTest, AReaderThatLeavesStopsTheTransfer) {
    StreamedGet get(server->Url("/big?n=" + std::to_string(64u << 20)), 64 << 10);
    ASSERT_TRUE(get.body.WaitForReply().has_value());
    char byte = 0;
    ASSERT_TRUE(get.body.Body().get(byte));
    get.body.CloseReader();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!get.done && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(get.done);
    EXPECT_EQ(get.response->GetClientErrorType(), static_cast<int>(CoreErrors::REQUEST_CANCELLED));
}

// The sender holds the body still with its connection open (for 3 s): a reader that leaves ends the transfer
// within one network wait, not when the next bytes or the receive time-out come.
TEST_F(StreamedResponseBodyTest, AReaderThatLeavesEndsAStalledTransferAtOnce) {
    StreamedGet get(server->Url("/stall-body"), 1024);
    ASSERT_TRUE(get.body.WaitForReply().has_value());
    char head[5];
    ASSERT_TRUE(get.body.Body().read(head, sizeof head));
    const auto left = std::chrono::steady_clock::now();
    get.body.CloseReader();
    while (!get.done && std::chrono::steady_clock::now() - left < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - left, std::chrono::seconds(1));
    ASSERT_TRUE(get.done);
    EXPECT_EQ(get.response->GetClientErrorType(), static_cast<int>(CoreErrors::REQUEST_CANCELLED));
}

}  // namespace
