/*
 * Runs an HTTP/1.1 client connection against a separate peer process, over TLS, plain TCP and a
 * Unix domain socket, and checks bodies, errors and shutdown as the caller sees them. Request
 * paths such as /chunked/25000 select the form and size of the answer, and PatternBody of the same
 * size gives the expected bytes. The TLS tests share one peer process and one set of TLS options,
 * while the remaining network tests start their own peer. Where a test drives a stream by hand,
 * callbacks on the channel's thread record into a mutex-guarded structure and the test thread
 * waits on its condition variable. The last test needs no peer and checks lookup tables and error
 * codes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/testing/log_formats.h"
#include "runtime/http/connection.h"
#include "runtime/http/http.h"
#include "runtime/http/testing/http_client_probe.h"
#include "runtime/http/testing/peer_tls.h"
#include "runtime/http/testing/plain_channel_handler.h"
#include "runtime/io/channel.h"
#include "runtime/io/io.h"
#include "runtime/io/stream.h"
#include "runtime/io/testing/peer_process.h"
#include "runtime/io/tls.h"

namespace {

using runtime_testing::HttpClientProbe;
using runtime_testing::HttpResponse;
using runtime_testing::PatternBody;
using runtime_testing::PeerProcess;
using runtime_testing::PeerTls;

// Starting the peer once per suite spares a process per test. googletest builds a new fixture
// object for each test, so probe_ is a new connection each time and a test may break its own
// without harming the next.
class Http1OverTlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        peer_ = new PeerProcess("http1_peer.py", {"--tls"});
        // The peer has to exist first: the CA its certificate is checked against comes from a
        // value the peer process reports.
        tls_ = new PeerTls(peer_->Value("ca"), "http/1.1");
    }
    static void TearDownTestSuite() {
        delete tls_;
        delete peer_;
    }
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so a peer that did not start shows up here
        // and not as a confusing connection error later.
        ASSERT_TRUE(peer_->Started());
        ASSERT_EQ(probe_.Connect("127.0.0.1", peer_->Port(), tls_->Options()), 0);
    }

    // Static because the suite-level setup runs without a fixture object. Both pointers are valid
    // from SetUpTestSuite until TearDownTestSuite.
    static PeerProcess* peer_;
    static PeerTls* tls_;
    HttpClientProbe probe_;
};

PeerProcess* Http1OverTlsTest::peer_ = nullptr;
PeerTls* Http1OverTlsTest::tls_ = nullptr;

TEST_F(Http1OverTlsTest, AConnectionLogsItsStartAndItsEstablishment) {
    runtime_testing::LogFormats lines(ZURO_LS_HTTP_CONNECTION);
    // A second connection is needed: probe_ connected in SetUp, before the capture above began, so
    // its log lines are not in it.
    HttpClientProbe probe;
    ASSERT_EQ(probe.Connect("127.0.0.1", peer_->Port(), tls_->Options()), 0);
    // Logged is given the unexpanded format string, so rewording the log call breaks this check.
    // The next line looks at the expanded text instead, with the real address and port.
    EXPECT_TRUE(lines.Logged(ZURO_LL_TRACE, "static: attempting to initialize a new client channel to %s:%u"));
    EXPECT_TRUE(lines.AnyLineHolds("to 127.0.0.1:" + std::to_string(peer_->Port())));
    EXPECT_TRUE(lines.Logged(ZURO_LL_INFO, "id=%p: %.*s %s connection established."));
}

TEST_F(Http1OverTlsTest, KeepAliveCarriesSeveralRequestsOnOneConnection) {
    // An empty body, a single byte, and one that needs at least five TLS records (70000 bytes at
    // no more than 16384 each). The empty one comes first, so a decoder that kept waiting for its
    // body would stall the requests after it.
    for (size_t size : {0u, 1u, 70000u}) {
        HttpResponse response = probe_.Send("GET", "/length/" + std::to_string(size), {{"Host", "peer"}});
        EXPECT_EQ(response.error, 0);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, PatternBody(size));
    }
    // Still open after three answers: none of the exchanges ended the connection.
    EXPECT_TRUE(zuro_http_connection_is_open(probe_.Connection()));
}

TEST_F(Http1OverTlsTest, AManagedReadWindowHoldsBackTheBodyUntilTheCallerGivesItBack) {
    HttpClientProbe managed;
    // The connection takes its initial stream window when it is created, so this has to come
    // before Connect. After 1000 body bytes the window is used up and nothing more is decoded
    // until the probe gives some back.
    managed.ManageWindow(1000);
    ASSERT_EQ(managed.Connect("127.0.0.1", peer_->Port(), tls_->Options()), 0);
    for (const char* path : {"/length/200000", "/chunked/50000"}) {
        // The padding makes the request head larger than the window. The window counts received
        // body bytes alone, so the request must still go out whole.
        HttpResponse response = managed.Send("GET", path, {{"Host", "peer"}, {"X-Padding", std::string(3000, 'p')}});
        EXPECT_EQ(response.error, 0) << path;
        // The expected size is chosen from the path: "/length/200000" contains "200000", and
        // anything else is compared with 50000. A path of a third size needs this choice extended.
        EXPECT_EQ(response.body, PatternBody(std::string(path).find("200000") != std::string::npos ? 200000 : 50000));
    }
}

TEST_F(Http1OverTlsTest, ABodyTheWindowHoldsBackIsDeliveredWholeWhenThePeerClosesMeanwhile) {
    // The peer sends the whole answer and closes at once; the TLS handler still holds most of it, undelivered,
    // when the end of the connection arrives: it must deliver it before the read side shuts down.
    for (const char* path : {"/close/200000", "/length/200000"}) {
        // The request asks to close, which makes it the last one on its connection, so each path
        // gets a new probe.
        HttpClientProbe managed;
        managed.ManageWindow(1000);
        ASSERT_EQ(managed.Connect("127.0.0.1", peer_->Port(), tls_->Options()), 0);
        HttpResponse response = managed.Send("GET", path, {{"Host", "peer"}, {"Connection", "close"}});
        EXPECT_EQ(response.error, 0) << path;
        EXPECT_EQ(response.body.size(), 200000u) << path;
        // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of 200000
        // bytes; the size check before it already tells a short body from a wrong one.
        EXPECT_TRUE(response.body == PatternBody(200000)) << path;
    }
}

// A consumer that stops giving window back holds the body in the connection's read buffer, the socket
// included: the peer's close then waits for it, and the body is whole once it takes the rest.
TEST_F(Http1OverTlsTest, AStalledConsumerHoldsTheBodyBackAndTheClosingPeerWaitsUntilItResumes) {
    struct Case {
        const char* name;
        const char* path;
        size_t size;
        // Resume only once the peer's close reached the connection (new requests are refused then): the
        // whole answer fits in its read buffer, so the close waits there. A close-delimited body refuses new
        // requests from its head on, and a larger body leaves the close behind it in the TLS handler: those
        // rows resume at once.
        bool resume_after_close;
    } const cases[] = {{"length then close", "/length-close/6000", 6000, true},
                       {"close-delimited", "/close/200000", 200000, false},
                       {"length, kept alive", "/length/200000", 200000, false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        HttpClientProbe stalled;
        stalled.ManageWindow(1000);
        // The limit equals the window, so the probe stops reopening it after about the first 1000
        // bytes and the rest stays queued on the connection's side.
        stalled.StallAfter(1000);
        stalled.ResumeWhen([&](zuro_http_connection* connection) {
            // When the peer's close arrives while undelivered bytes are queued, the connection
            // refuses new requests but stays open, so this flag is the visible sign of the close.
            // Rows with resume_after_close false get true at the first call.
            return !test.resume_after_close || !zuro_http_connection_new_requests_allowed(connection);
        });
        ASSERT_EQ(stalled.Connect("127.0.0.1", peer_->Port(), tls_->Options()), 0);
        // The request must not say "Connection: close". The client refuses new requests once such
        // a request is sent, so the first row would resume before the peer's close had arrived.
        HttpResponse response = stalled.Send("GET", test.path, {{"Host", "peer"}});
        EXPECT_EQ(response.error, 0);
        EXPECT_EQ(response.body.size(), test.size);
        // After the resume the whole body must be there, although the read shutdown was already
        // waiting: the connection ends its read side only when its queue is empty.
        EXPECT_TRUE(response.body == PatternBody(test.size));
    }
}

// While its read shutdown waits for queued data, the connection refuses new requests but still
// counts as open. That is what lets the cancel through, since a cancel on a connection no longer
// open does nothing. The resulting stop then ends the waiting read shutdown without delivering the
// rest.
TEST_F(Http1OverTlsTest, CancellingAStalledExchangeEndsTheConnectionEvenWhileItsCloseWaitsForTheConsumer) {
    HttpClientProbe stalled;
    stalled.ManageWindow(1000);
    stalled.StallAfter(1000);
    stalled.SetWaitLimit(std::chrono::seconds(2));  // the probe cancels an exchange it waited this long for
    ASSERT_EQ(stalled.Connect("127.0.0.1", peer_->Port(), tls_->Options()), 0);
    HttpResponse response = stalled.Send("GET", "/length-close/6000", {{"Host", "peer"}});
    EXPECT_NE(response.error, 0);
    EXPECT_LT(response.body_bytes, 6000u) << "nothing past the window";
    // WaitForShutdown gives the code the connection ended with. Any code from 0 up is accepted
    // here, because the point is that the shutdown finishes at all.
    EXPECT_GE(stalled.WaitForShutdown(), 0);
}

TEST_F(Http1OverTlsTest, AnIdleKeepAliveConnectionShutsDownPromptlyOnceReleased) {
    // The first-byte timer of an answered request must not hold the connection (nor its event loop) until
    // the timer's deadline: the peer keeps the connection open, so only the release can end it.
    std::optional<HttpClientProbe> keptAlive;
    // The optional lets the test destroy the probe at a moment it chooses, so that the release can
    // be timed.
    keptAlive.emplace();
    // Longer than the 10 second first-byte timeout set below, so a timer that did hold the
    // connection would show as a long release and not as a wait given up early.
    keptAlive->SetWaitLimit(std::chrono::seconds(15));
    // The last argument is the first-byte timeout in milliseconds. The timer starts once a request
    // is fully sent and must be cancelled when the first response bytes are decoded.
    ASSERT_EQ(keptAlive->Connect("127.0.0.1", peer_->Port(), tls_->Options(), nullptr, 10000), 0);
    for (const char* path : {"/length/10", "/chunked/3000"}) {
        HttpResponse response = keptAlive->Send("GET", path, {{"Host", "peer"}});
        ASSERT_EQ(response.error, 0) << path;
        ASSERT_EQ(response.status, 200) << path;
    }
    ASSERT_TRUE(zuro_http_connection_is_open(keptAlive->Connection()));
    const auto released = std::chrono::steady_clock::now();
    keptAlive.reset();  // releases the connection and waits for its shutdown
    // Two seconds lies far below the 10 second timer, so a timer still scheduled after the answers
    // would fail this check.
    EXPECT_LT(std::chrono::steady_clock::now() - released, std::chrono::seconds(2));
}

TEST_F(Http1OverTlsTest, ChunkedBodiesAreReassembled) {
    HttpResponse response = probe_.Send("GET", "/chunked/25000", {{"Host", "peer"}});
    EXPECT_EQ(response.error, 0);
    EXPECT_EQ(response.body, PatternBody(25000));
    // The framing header is still handed to the caller, although the body arrives with the chunk
    // framing removed.
    EXPECT_EQ(response.Header("Transfer-Encoding"), "chunked");
}

TEST_F(Http1OverTlsTest, CloseDelimitedBodyEndsWithTheConnection) {
    HttpResponse response = probe_.Send("GET", "/close/30000", {{"Host", "peer"}});
    EXPECT_EQ(response.error, 0);
    EXPECT_EQ(response.body, PatternBody(30000));
    // Waiting for the shutdown makes the next check independent of how far the connection had got
    // when the response completed.
    probe_.WaitForShutdown();
    EXPECT_FALSE(zuro_http_connection_new_requests_allowed(probe_.Connection()));
}

TEST_F(Http1OverTlsTest, ResetInTheMiddleOfALengthDelimitedBodyIsAnError) {
    HttpResponse response = probe_.Send("GET", "/reset/20000", {{"Host", "peer"}});
    EXPECT_NE(response.error, 0);
    EXPECT_LT(response.body.size(), 40000u);
}

// A body delimited by the close has no length to compare with, so the manner of the ending is the
// only sign that it is whole. The connection completes it on a clean end and reports an error on a
// reset.
TEST_F(Http1OverTlsTest, ResetInTheMiddleOfACloseDelimitedBodyIsAnErrorNotACompleteBody) {
    HttpResponse response = probe_.Send("GET", "/reset-close/20000", {{"Host", "peer"}});
    EXPECT_NE(response.error, 0) << "a cut body must not pass for complete";
    // The value -1 stands for a stream that never completed, so this asks for a real error code
    // and not just for a missing success.
    EXPECT_NE(response.error, -1);
}

// An answer the connection's end cuts short is an error, whichever way its body is delimited: the closure
// without close_notify for a body the closing ends, the clean closure before the last chunk or before the
// declared length for the others.
TEST_F(Http1OverTlsTest, AnAnswerTheClosingCutsShortIsAnErrorNeverABody) {
    for (const char* path : {"/cut-close/3000", "/cut-chunked/3000", "/cut-length/3000"}) {
        SCOPED_TRACE(path);
        HttpClientProbe probe;
        ASSERT_EQ(probe.Connect("127.0.0.1", peer_->Port(), tls_->Options()), 0);
        HttpResponse response = probe.Send("GET", path, {{"Host", "peer"}});
        EXPECT_NE(response.error, 0) << "a cut body must not pass for complete";
        EXPECT_NE(response.error, -1) << "the stream must complete";
        // The head arrived whole, so the failure comes from the body and not from an unreadable
        // response.
        EXPECT_EQ(response.status, 200);
        // All 3000 bytes are allowed: a chunked body can deliver its data in full and still lack
        // the last chunk, which makes it incomplete.
        EXPECT_LE(response.body.size(), 3000u);
    }
}

TEST_F(Http1OverTlsTest, RequestBodiesWithLengthOrChunksReachThePeer) {
    std::string body = PatternBody(50000);
    HttpResponse sized = probe_.Send("POST", "/echo",
                                     {{"Host", "peer"}, {"Content-Length", std::to_string(body.size())}}, body);
    EXPECT_EQ(sized.error, 0);
    // The echo answer shows the request head as the peer read it, with header names in lower case,
    // followed by the request body.
    EXPECT_NE(sized.body.find("content-length: 50000"), std::string::npos);
    // The body stands last in the answer, so its final 50000 bytes are compared and the echoed
    // head before them is skipped.
    EXPECT_EQ(sized.body.substr(sized.body.size() - body.size()), body);

    HttpResponse chunked = probe_.Send("PUT", "/echo", {{"Host", "peer"}, {"Transfer-Encoding", "chunked"}}, body);
    EXPECT_EQ(chunked.error, 0);
    EXPECT_NE(chunked.body.find("PUT /echo HTTP/1.1"), std::string::npos);
    EXPECT_EQ(chunked.body.substr(chunked.body.size() - body.size()), body);
}

TEST_F(Http1OverTlsTest, OversizedHeaderLinesAndBlocksAreRefused) {
    HttpResponse line = probe_.Send("GET", "/long-header/200000", {{"Host", "peer"}});
    EXPECT_EQ(line.error, ZURO_ERROR_HTTP_PROTOCOL_ERROR);
    // A response the decoder refuses shuts the client's connection down, so the next case needs a
    // new one.
    HttpClientProbe second;
    ASSERT_EQ(second.Connect("127.0.0.1", peer_->Port(), tls_->Options()), 0);
    HttpResponse block = second.Send("GET", "/many-headers/60000", {{"Host", "peer"}});
    EXPECT_EQ(block.error, ZURO_ERROR_HTTP_PROTOCOL_ERROR);
    HttpClientProbe third;
    ASSERT_EQ(third.Connect("127.0.0.1", peer_->Port(), tls_->Options()), 0);
    // The counterpart to the refusals: a line of 8000 bytes must pass, so the limit for a single
    // line lies somewhere between 8000 and 200000.
    HttpResponse fine = third.Send("GET", "/long-header/8000", {{"Host", "peer"}});
    EXPECT_EQ(fine.error, 0);
    EXPECT_EQ(fine.Header("X-Long").size(), 8000u);
}

TEST_F(Http1OverTlsTest, HeaderValuesThatWouldAddLinesAreRefusedBeforeSending) {
    // Written as it stands, this value would end its own line and put "Injected: yes" on the wire
    // as a header of its own.
    HttpResponse response = probe_.Send("GET", "/echo", {{"Host", "peer"}, {"X-Bad", "a\r\nInjected: yes"}});
    EXPECT_EQ(response.error, ZURO_ERROR_HTTP_INVALID_HEADER_VALUE);
    // Sent on the same connection: the bad request must be refused without ending it, and a partly
    // written head would have spoiled what follows.
    HttpResponse after = probe_.Send("GET", "/echo", {{"Host", "peer"}});
    EXPECT_EQ(after.error, 0);
}

TEST_F(Http1OverTlsTest, ManualDataWritesCarryTheBodyAsChunksOrToTheDeclaredLength) {
    const int kLength = ZURO_ERROR_HTTP_OUTGOING_STREAM_LENGTH_INCORRECT;
    // "hello " is 6 bytes and "world" 5, 11 together. With 5 declared, the first write already
    // runs over and gets the length error, and the second is never sent and hears that the stream
    // has completed. With 12 declared, both writes succeed and the stream itself fails for the
    // missing byte. Without a length, the empty write makes no chunk, since a zero-size chunk
    // would end the body, and completes with 0.
    struct {
        const char* name;
        const char* length;  // the Content-Length declared, null for none
        std::vector<std::string> writes;
        int error;
        std::vector<int> write_results;
        const char* framing;  // what the peer saw of the framing
    } const cases[] = {
        {"no length: each write a chunk", nullptr, {"hello ", "", "world"}, 0, {0, 0, 0}, "transfer-encoding: chunked"},
        {"the declared length", "11", {"hello ", "world"}, 0, {0, 0}, "content-length: 11"},
        {"writes past the declared length", "5", {"hello ", "world"}, kLength,
         {kLength, ZURO_ERROR_HTTP_STREAM_HAS_COMPLETED}, nullptr},
        {"writes short of the declared length", "12", {"hello ", "world"}, kLength, {0, 0}, nullptr},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A wrong length makes the encoder fail, which shuts the connection down, so the rows
        // cannot share one.
        HttpClientProbe probe;
        ASSERT_EQ(probe.Connect("127.0.0.1", peer_->Port(), tls_->Options()), 0);
        // The request names no Transfer-Encoding itself, yet the first row expects the peer to see
        // chunked: with manual writes and no declared length the encoder chooses it.
        runtime_testing::HttpRequest request{"PUT", "/echo", {{"Host", "peer"}}, {}, true, test.writes};
        if (test.length != nullptr) request.headers.emplace_back("Content-Length", test.length);
        HttpResponse response = probe.SendConcurrently({request}).front();
        EXPECT_EQ(response.error, test.error);
        EXPECT_EQ(response.write_results, test.write_results);
        // The failing rows have a null framing, which must not reach find.
        if (test.error == 0) {
            EXPECT_NE(response.body.find(test.framing), std::string::npos) << response.body;
            EXPECT_EQ(response.body.substr(response.body.size() - 11), "hello world");
        }
    }
}

TEST_F(Http1OverTlsTest, WritesToARequestWithoutManualWritesAreRefused) {
    zuro_http_message* request = zuro_http_message_new_request(zuro_default_allocator());
    zuro_http_message_set_request_method(request, zuro_byte_cursor_from_c_str("GET"));
    zuro_http_message_set_request_path(request, zuro_byte_cursor_from_c_str("/echo"));
    zuro_http_make_request_options options{};
    options.self_size = sizeof(options);
    options.request = request;
    zuro_http_stream* stream = zuro_http_connection_make_request(probe_.Connection(), &options);
    ASSERT_NE(stream, nullptr);
    const std::string text = "x";
    zuro_byte_cursor bytes = zuro_byte_cursor_from_array(text.data(), text.size());
    zuro_input_stream* data = zuro_input_stream_new_from_cursor(zuro_default_allocator(), &bytes);
    zuro_http_stream_write_data_options write{};
    write.data = data;
    // The stream is not activated either, but the check for manual writes comes before the check
    // of the stream's state, so the error is this one and not the one for a stream not activated.
    EXPECT_EQ(zuro_http_stream_write_data(stream, &write), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_HTTP_MANUAL_WRITE_NOT_ENABLED);
    zuro_input_stream_release(data);
    // Activation is what gives the connection its own reference to a client stream. This one was
    // never activated, so the test's reference is the one to give up.
    zuro_http_stream_release(stream);
    zuro_http_message_release(request);
    EXPECT_EQ(probe_.Send("GET", "/echo", {{"Host", "peer"}}).error, 0) << "the connection goes on";
}

TEST_F(Http1OverTlsTest, AnInformationalResponseComesInItsOwnBlockBeforeTheFinalOne) {
    HttpResponse response = probe_.Send("GET", "/continue/10", {{"Host", "peer"}});
    EXPECT_EQ(response.error, 0);
    // The status of the informational answer is overwritten when the final status line is decoded,
    // so the caller ends up with 200.
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, PatternBody(10));
    ASSERT_FALSE(response.headers.empty());
    EXPECT_EQ(response.headers.front().first, "X-Informational");
    EXPECT_EQ(response.header_blocks.front(), ZURO_HTTP_HEADER_BLOCK_INFORMATIONAL);
    EXPECT_EQ(response.header_blocks.back(), ZURO_HTTP_HEADER_BLOCK_MAIN);
}

// What the callbacks of a request driven by hand reported.
struct StreamWatch {
    // Guards all the fields below: the callbacks write them on the channel's thread while the test
    // thread reads them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<zuro_http_header_block> blocks;
    bool done = false;
    // Stays -1 until the completion callback runs, which keeps "not finished" apart from the
    // success code 0.
    int error = -1;
};

// The caller owns the returned message and releases it. A stream made from it takes its own
// reference, so the message may be used for further requests.
zuro_http_message* NewGetRequest(const char* path) {
    zuro_http_message* request = zuro_http_message_new_request(zuro_default_allocator());
    zuro_http_message_set_request_method(request, zuro_byte_cursor_from_c_str("GET"));
    zuro_http_message_set_request_path(request, zuro_byte_cursor_from_c_str(path));
    return request;
}

// Options whose completion the watch records.
zuro_http_make_request_options WatchedRequestOptions(zuro_http_message* request, StreamWatch* watch) {
    zuro_http_make_request_options options{};
    options.self_size = sizeof(options);
    options.request = request;
    // A plain pointer: the watch has to outlive the stream's completion, so tests wait for done
    // before they return.
    options.user_data = watch;
    options.on_complete = [](zuro_http_stream*, int error, void* user_data) {
        auto* self = static_cast<StreamWatch*>(user_data);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->error = error;
        self->done = true;
        // Notified with the lock still held, so the waiting test cannot go on and destroy the
        // watch on its stack before notify_all has finished.
        self->changed.notify_all();
    };
    return options;
}

TEST(Http1CleartextTest, A101AnswerSwitchesTheConnectionWhichThenTakesNoRequestsAndRelaysOnlyToAHandler) {
    PeerProcess peer("http1_peer.py", {});
    ASSERT_TRUE(peer.Started());
    HttpClientProbe probe;
    // Null TLS options make a cleartext connection.
    ASSERT_EQ(probe.Connect("127.0.0.1", peer.Port(), nullptr), 0);
    zuro_http_message* request = NewGetRequest("/upgrade");
    StreamWatch watch;
    zuro_http_make_request_options options = WatchedRequestOptions(request, &watch);
    options.on_response_header_block_done = [](zuro_http_stream*, zuro_http_header_block block, void* user_data) {
        auto* self = static_cast<StreamWatch*>(user_data);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->blocks.push_back(block);
        self->changed.notify_all();
        return ZURO_OP_SUCCESS;
    };
    zuro_http_stream* stream = zuro_http_connection_make_request(probe.Connection(), &options);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(zuro_http_stream_activate(stream), ZURO_OP_SUCCESS);
    {
        std::unique_lock<std::mutex> lock(watch.mutex);
        ASSERT_TRUE(watch.changed.wait_for(lock, std::chrono::seconds(20), [&] { return !watch.blocks.empty(); }));
        EXPECT_EQ(watch.blocks.front(), ZURO_HTTP_HEADER_BLOCK_INFORMATIONAL);
    }
    // The options are used again below for requests that must be refused; clearing these keeps
    // them from touching the watch.
    options.user_data = nullptr;
    options.on_response_header_block_done = nullptr;
    options.on_complete = nullptr;
    // No race here: the connection sets its refusal code before it reports the 101 header block,
    // and the wait above saw that block. A shutdown in between does not replace a code already
    // set.
    EXPECT_EQ(zuro_http_connection_make_request(probe.Connection(), &options), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_HTTP_SWITCHED_PROTOCOLS);
    // Stopping new requests keeps the reason they are refused.
    zuro_http_connection_stop_new_requests(probe.Connection());
    EXPECT_EQ(zuro_http_connection_make_request(probe.Connection(), &options), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_HTTP_SWITCHED_PROTOCOLS);
    {
        // The bytes of the new protocol find no handler installed for it: the connection ends with that.
        std::unique_lock<std::mutex> lock(watch.mutex);
        EXPECT_TRUE(watch.changed.wait_for(lock, std::chrono::seconds(20), [&] { return watch.done; }));
        EXPECT_EQ(watch.error, ZURO_ERROR_HTTP_SWITCHED_PROTOCOLS);
    }
    zuro_http_stream_release(stream);
    zuro_http_message_release(request);
}

// What the handler of a switched-to protocol saw: the bytes it received and the completions of its writes.
struct SwitchedProtocolLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::string received;
    std::vector<int> write_completions;
};

// The handler a client installs above the connection once the peer switched protocols: it keeps what
// arrives and, once the peer's greeting is in, answers it through the connection.
struct SwitchedProtocolHandler : runtime_testing::PlainChannelHandler<SwitchedProtocolHandler> {
    // Shared by the test, this handler and the writes still under way, so the log lives until the
    // last of them is done, whichever that is.
    std::shared_ptr<SwitchedProtocolLog> log;
    std::string answer;
    bool answered = false;  // loop thread only

    SwitchedProtocolHandler(std::shared_ptr<SwitchedProtocolLog> shared_log, std::string text)
        : log(std::move(shared_log)), answer(std::move(text)) {}

    static int ProcessRead(zuro_channel_handler* handler, zuro_channel_slot* slot, zuro_io_message* message) {
        SwitchedProtocolHandler* self = Of(handler);
        // Read before the message is released, because the window update below still needs it.
        size_t size = message->message_data.len;
        bool greeted = false;
        {
            std::lock_guard<std::mutex> lock(self->log->mutex);
            self->log->received.append(reinterpret_cast<const char*>(message->message_data.buffer), size);
            // Searched in everything received so far and not in this message alone, since the
            // greeting may arrive split, such as "swit" and then "ched".
            greeted = self->log->received.find("switched") != std::string::npos;
            self->log->changed.notify_all();
        }
        zuro_mem_release(message->allocator, message);
        // The connection forwards no more than this slot's window allows, so bytes not given back
        // here would in the end stop the relay.
        zuro_channel_slot_increment_read_window(slot, size);
        // The collected text keeps the greeting, so the peer's echo would pass the first test
        // again. Without answered, each echo would set off another write.
        if (!greeted || self->answered) return ZURO_OP_SUCCESS;
        self->answered = true;
        // Called after the lock is released: the connection completes a write it cannot pass on
        // from within the send, and that completion takes the same mutex.
        return self->Write(slot);
    }
    // The last slot is written to by no one.
    static int ProcessWrite(zuro_channel_handler*, zuro_channel_slot*, zuro_io_message*) {
        return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    }
    static void Destroy(zuro_channel_handler* handler) { delete Of(handler); }

    // Each write's completion keeps the log alive until it is heard; one never heard shows as a leak.
    int Write(zuro_channel_slot* slot) {
        zuro_io_message* message =
            zuro_channel_acquire_message_from_pool(slot->channel, ZURO_IO_MESSAGE_APPLICATION_DATA, answer.size());
        if (message == nullptr) return ZURO_OP_ERR;
        zuro_byte_buf_write(&message->message_data, reinterpret_cast<const uint8_t*>(answer.data()), answer.size());
        message->user_data = new std::shared_ptr<SwitchedProtocolLog>(log);
        message->on_completion = [](zuro_channel*, zuro_io_message*, int error, void* user_data) {
            auto* held = static_cast<std::shared_ptr<SwitchedProtocolLog>*>(user_data);
            {
                // The inner scope unlocks the mutex before held is deleted. That may be the last
                // reference to the log, and the mutex lives inside the log.
                std::lock_guard<std::mutex> lock((*held)->mutex);
                (*held)->write_completions.push_back(error);
                (*held)->changed.notify_all();
            }
            delete held;
        };
        if (zuro_channel_slot_send_message(slot, message, ZURO_CHANNEL_DIR_WRITE) != ZURO_OP_SUCCESS) {
            // A message that could not be sent stays with the handler and its completion does not
            // run, so the reference and the message are both freed here.
            delete static_cast<std::shared_ptr<SwitchedProtocolLog>*>(message->user_data);
            zuro_mem_release(message->allocator, message);
            return ZURO_OP_ERR;
        }
        return ZURO_OP_SUCCESS;
    }
};

TEST(Http1CleartextTest, AfterA101TheHandlerOfTheNewProtocolTalksToThePeerThroughTheConnection) {
    PeerProcess peer("http1_peer.py", {});
    ASSERT_TRUE(peer.Started());
    auto log = std::make_shared<SwitchedProtocolLog>();
    HttpClientProbe probe;
    ASSERT_EQ(probe.Connect("127.0.0.1", peer.Port(), nullptr), 0);
    zuro_http_message* request = NewGetRequest("/upgrade-echo");
    zuro_http_make_request_options options{};
    options.self_size = sizeof(options);
    options.request = request;
    // Points at the test's local shared_ptr. The callback copies it into the handler, which from
    // then on holds its own reference.
    options.user_data = &log;
    // The handler must be in place before the bytes that follow the 101 answer are relayed.
    options.on_response_header_block_done = [](zuro_http_stream* stream, zuro_http_header_block block,
                                               void* user_data) {
        // The tunnel handler belongs to the 101 answer, which is reported as an informational
        // block; other blocks pass without effect.
        if (block != ZURO_HTTP_HEADER_BLOCK_INFORMATIONAL) return ZURO_OP_SUCCESS;
        const auto& shared_log = *static_cast<std::shared_ptr<SwitchedProtocolLog>*>(user_data);
        zuro_channel_slot* connection_slot = zuro_http_stream_get_connection(stream)->channel_slot;
        zuro_channel_slot* slot = zuro_channel_slot_new(connection_slot->channel);
        // An error returned from this callback fails the decoding and ends the connection, so the
        // wait below would run out instead of hanging.
        if (slot == nullptr || zuro_channel_slot_insert_right(connection_slot, slot)) return ZURO_OP_ERR;
        auto* handler = new SwitchedProtocolHandler(shared_log, "ping through the tunnel");
        return zuro_channel_slot_set_handler(slot, &handler->handler);
    };
    zuro_http_stream* stream = zuro_http_connection_make_request(probe.Connection(), &options);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(zuro_http_stream_activate(stream), ZURO_OP_SUCCESS);
    {
        std::unique_lock<std::mutex> lock(log->mutex);
        // The echo and the completion of the write are reported separately and may come in either
        // order, so the wait asks for both.
        EXPECT_TRUE(log->changed.wait_for(lock, std::chrono::seconds(20), [&] {
            return log->received.find("ping through the tunnel") != std::string::npos &&
                   !log->write_completions.empty();
        }));
        EXPECT_EQ(log->received, "switchedping through the tunnel") << "the peer echoed what the handler wrote";
        // Exactly one entry: the handler wrote once, the completion ran once, and it reported
        // success.
        EXPECT_EQ(log->write_completions, std::vector<int>{0});
    }
    EXPECT_TRUE(zuro_http_connection_is_open(probe.Connection()));
    zuro_http_connection_close(probe.Connection());
    EXPECT_GE(probe.WaitForShutdown(), 0);
    zuro_http_stream_release(stream);
    zuro_http_message_release(request);
}

// A cancel ends the whole connection with its code; a close asked for before that took effect does not
// replace it.
TEST(Http1CleartextTest, TheFirstOfTwoClosesGivesTheConnectionItsCode) {
    PeerProcess peer("http1_peer.py", {});
    ASSERT_TRUE(peer.Started());
    HttpClientProbe probe;
    ASSERT_EQ(probe.Connect("127.0.0.1", peer.Port(), nullptr), 0);
    zuro_http_message* request = NewGetRequest("/stall/10000");
    StreamWatch watch;
    zuro_http_make_request_options options = WatchedRequestOptions(request, &watch);
    zuro_http_stream* stream = zuro_http_connection_make_request(probe.Connection(), &options);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(zuro_http_stream_activate(stream), ZURO_OP_SUCCESS);
    // The order matters. The cancel needs an active stream on an open connection, and the close
    // marks the connection as not open at once, so after it a cancel would do nothing and the code
    // would be 0. Activation alone makes the stream active, so the cancel need not wait for the
    // channel's thread.
    zuro_http_stream_cancel(stream, ZURO_ERROR_HTTP_STREAM_CANCELLED);
    zuro_http_connection_close(probe.Connection());
    {
        std::unique_lock<std::mutex> lock(watch.mutex);
        EXPECT_TRUE(watch.changed.wait_for(lock, std::chrono::seconds(20), [&] { return watch.done; }));
        EXPECT_EQ(watch.error, ZURO_ERROR_HTTP_STREAM_CANCELLED);
    }
    EXPECT_EQ(probe.WaitForShutdown(), ZURO_ERROR_HTTP_STREAM_CANCELLED);
    zuro_http_stream_release(stream);
    zuro_http_message_release(request);
}

TEST_F(Http1OverTlsTest, PipelinedRequestsGetTheirOwnResponsesInOrder) {
    std::vector<runtime_testing::HttpRequest> requests;
    // An empty body between larger ones: a message boundary found wrongly would hand the following
    // streams each other's bytes.
    for (size_t size : {3000u, 0u, 70000u, 1u}) {
        requests.push_back({"GET", "/length/" + std::to_string(size), {{"Host", "peer"}}, {}, false, {}});
    }
    requests.push_back({"GET", "/chunked/5000", {{"Host", "peer"}}, {}, false, {}});
    std::vector<HttpResponse> responses = probe_.SendConcurrently(requests);
    // Listed in the order of the requests, with the chunked one last; a change to one list needs
    // the same change in the other.
    const size_t sizes[] = {3000, 0, 70000, 1, 5000};
    for (size_t i = 0; i < responses.size(); ++i) {
        EXPECT_EQ(responses[i].error, 0) << i;
        EXPECT_TRUE(responses[i].body == PatternBody(sizes[i])) << i;
    }
}

TEST(Http1FirstByteTimeoutTest, ASilentPeerEndsTheRequestWithTheTimeout) {
    PeerProcess peer("http1_peer.py", {});
    ASSERT_TRUE(peer.Started());
    HttpClientProbe probe;
    // The timeout is 200 ms from the moment the request is fully sent. When it passes without a
    // response byte, the connection shuts down with this error, and the stream completes with the
    // same code.
    ASSERT_EQ(probe.Connect("127.0.0.1", peer.Port(), nullptr, nullptr, 200), 0);
    HttpResponse response = probe.Send("GET", "/stall/3000", {{"Host", "peer"}});
    EXPECT_EQ(response.error, ZURO_ERROR_HTTP_RESPONSE_FIRST_BYTE_TIMEOUT);
}

// Over plain TCP there is no close_notify, so the peer's FIN counts as the clean end of the body,
// while a reset leaves it cut short.
TEST(Http1CleartextTest, CloseDelimitedBodyOverTcpEndsCleanlyAndAResetDoesNot) {
    PeerProcess peer("http1_peer.py", {});
    ASSERT_TRUE(peer.Started());
    HttpClientProbe clean;
    ASSERT_EQ(clean.Connect("127.0.0.1", peer.Port(), nullptr), 0);
    HttpResponse complete = clean.Send("GET", "/close/5000", {{"Host", "peer"}});
    EXPECT_EQ(complete.error, 0);
    EXPECT_EQ(complete.body, PatternBody(5000));

    HttpClientProbe reset;
    ASSERT_EQ(reset.Connect("127.0.0.1", peer.Port(), nullptr), 0);
    HttpResponse cut = reset.Send("GET", "/reset-close/5000", {{"Host", "peer"}});
    EXPECT_NE(cut.error, 0);
}

TEST(Http1LocalEndpointTest, RequestsTravelOverAUnixDomainSocket) {
    // The process id keeps test processes running at the same time from using the same socket
    // file.
    std::string path = "/tmp/runtime-http1-" + std::to_string(getpid()) + ".sock";
    {
        PeerProcess peer("http1_peer.py", {"--unix", path});
        ASSERT_TRUE(peer.Started());
        HttpClientProbe probe;
        ASSERT_EQ(probe.ConnectLocal(path), 0);
        HttpResponse response = probe.Send("GET", "/length/3000", {{"Host", "local"}});
        EXPECT_EQ(response.error, 0);
        EXPECT_EQ(response.body, PatternBody(3000));
        HttpClientProbe missing;
        EXPECT_NE(missing.ConnectLocal(path + ".absent"), 0);
    }
    // Runs after the scope above has ended the probe and the peer. The result is ignored because
    // the file may already be gone.
    unlink(path.c_str());
}

TEST(HttpLibraryTest, VocabularyTables) {
    EXPECT_EQ(zuro_http_str_to_method(zuro_byte_cursor_from_c_str("GET")), ZURO_HTTP_METHOD_GET);
    // Method names are matched with regard to case, so the lower-case form is unknown.
    EXPECT_EQ(zuro_http_str_to_method(zuro_byte_cursor_from_c_str("get")), ZURO_HTTP_METHOD_UNKNOWN);
    EXPECT_EQ(zuro_http_str_to_header_name(zuro_byte_cursor_from_c_str("Content-Length")),
              ZURO_HTTP_HEADER_CONTENT_LENGTH);
    // This lookup expects text already in lower case and does not convert it, so the capitals make
    // a known header unknown.
    EXPECT_EQ(zuro_http_lowercase_str_to_header_name(zuro_byte_cursor_from_c_str("Content-Length")),
              ZURO_HTTP_HEADER_UNKNOWN);
    EXPECT_STREQ(zuro_http_status_text(413), "Payload Too Large");
    // A status missing from the table gives an empty string and not null, so callers can print it
    // directly.
    EXPECT_STREQ(zuro_http_status_text(418), "");
    zuro_byte_cursor version = zuro_http_version_to_str(static_cast<zuro_http_version>(7));
    EXPECT_TRUE(zuro_byte_cursor_eq_c_str(&version, "Unknown"));
    // A closed connection or server and a proxy negotiation that can go on elsewhere are worth another try;
    // so are the I/O library's retryable codes; nothing else is.
    const struct {
        int code;
        bool retryable;
    } retry_cases[] = {
        {ZURO_ERROR_HTTP_CONNECTION_CLOSED, true},
        {ZURO_ERROR_HTTP_SERVER_CLOSED, true},
        {ZURO_ERROR_HTTP_PROXY_CONNECT_FAILED_RETRYABLE, true},
        {ZURO_IO_SOCKET_CLOSED, true},
        {ZURO_ERROR_HTTP_PROXY_CONNECT_FAILED, false},
        {ZURO_ERROR_HTTP_UNKNOWN, false},
        {ZURO_IO_TLS_ERROR_NEGOTIATION_FAILURE, false},
    };
    for (const auto& c : retry_cases) {
        EXPECT_EQ(zuro_http_error_code_is_retryable(c.code), c.retryable) << zuro_error_name(c.code);
    }
    // Pins the number itself, so a shift in the numbering of the error codes is noticed here.
    EXPECT_EQ(ZURO_ERROR_HTTP_STREAM_MANAGER_ACQUISITION_TIMEOUT, 2097);
    EXPECT_STREQ(zuro_error_debug_str(ZURO_ERROR_HTTP_UNKNOWN),
                 "zuro-c-http: ZURO_ERROR_HTTP_UNKNOWN, Encountered an unknown error.");
}

}  // namespace
