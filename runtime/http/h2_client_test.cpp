/*
 * Drives an HTTP/2 client through a probe against a peer process and checks what comes back:
 * status, body, error code, header blocks and log lines. The parameterized tests run twice, over
 * TLS and in clear text, mostly against two peers started once for the suite; a test that needs
 * other peer settings starts its own. The probe connects and sends requests one after another or
 * side by side, and a few tests call the connection's C interface directly through callbacks that
 * report under a mutex. Tests that read logs start capturing before the probe exists, let the
 * probe go, join the library's threads, and then search the text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/hash_table.h"
#include "runtime/common/string.h"
#include "runtime/common/testing/log_formats.h"
#include "runtime/common/thread.h"
#include "runtime/http/connection.h"
#include "runtime/http/h2_connection.h"
#include "runtime/http/http.h"
#include "runtime/http/proxy.h"
#include "runtime/http/testing/http_client_probe.h"
#include "runtime/http/testing/peer_tls.h"
#include "runtime/io/testing/peer_process.h"
#include "runtime/io/stream.h"
#include "runtime/io/tls.h"
#include "runtime/testing/trace_capture.h"

// The HTTP/2 client against Python's h2 on 127.0.0.1, over TLS with ALPN and in clear text with prior
// knowledge.


namespace {

using runtime_testing::HttpClientProbe;
using runtime_testing::HttpRequest;
using runtime_testing::HttpResponse;
using runtime_testing::PatternBody;
using runtime_testing::PeerProcess;
using runtime_testing::PeerTls;

// The peer, like most servers, wants an authority in every request.
const std::vector<std::pair<std::string, std::string>> kHost = {{"Host", "127.0.0.1"}};

// One peer per case that needs its own settings; each test connects anew.
struct Peer {
    // The peer's own argument list decides the transport: "--tls" anywhere in it makes the client
    // side use TLS too, so the two cannot disagree. The CA comes from the running process, so the
    // TLS options are built only once it has started; they offer h2 ahead of http/1.1 in ALPN.
    explicit Peer(std::vector<std::string> arguments) : process("h2_peer.py", arguments) {
        for (const auto& argument : arguments) tls = tls || argument == "--tls";
        if (tls && process.Started()) tls_options = std::make_unique<PeerTls>(process.Value("ca"), "h2;http/1.1");
    }
    // Gives -2 when the peer process did not start, before the port or the TLS options are
    // touched: for a TLS peer those options are still null then. Callers compare with 0, so a peer
    // that failed to start shows as a failed connect in the test itself. Without TLS there is no
    // ALPN to choose the protocol, hence the prior knowledge.
    int Connect(HttpClientProbe& probe, uint64_t first_byte_timeout_ms = 0) {
        if (!process.Started()) return -2;
        if (!tls) probe.UseHttp2PriorKnowledge();
        return probe.Connect("127.0.0.1", process.Port(), tls ? tls_options->Options() : nullptr, nullptr,
                             first_byte_timeout_ms);
    }
    PeerProcess process;
    bool tls = false;
    std::unique_ptr<PeerTls> tls_options;
};

class Http2Test : public ::testing::TestWithParam<bool> {
protected:
    // GoogleTest builds a new fixture object for each test, so the peers sit in static members to
    // be started once for the suite. Nothing is asserted here; a peer that did not start is
    // reported by Connect in the tests that use it.
    static void SetUpTestSuite() {
        tls_peer_ = new Peer({"--tls"});
        clear_peer_ = new Peer({});
    }
    static void TearDownTestSuite() {
        delete tls_peer_;
        delete clear_peer_;
    }
    // The test parameter picks the peer: true is TLS, false is clear text.
    Peer& ThePeer() { return GetParam() ? *tls_peer_ : *clear_peer_; }

    static Peer* tls_peer_;
    static Peer* clear_peer_;
};

Peer* Http2Test::tls_peer_ = nullptr;
Peer* Http2Test::clear_peer_ = nullptr;

// Bool() yields false and true, and the lambda turns them into name suffixes, so a failure reads
// as PriorKnowledge or Tls instead of an index.
INSTANTIATE_TEST_SUITE_P(TlsAndClearText, Http2Test, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tls" : "PriorKnowledge"; });

TEST_P(Http2Test, BodiesOfEverySizeArriveWholeOnOneConnection) {
    HttpClientProbe probe;
    ASSERT_EQ(ThePeer().Connect(probe), 0);
    // A TLS connection could also have settled on http/1.1, which the client offers as well; the
    // rest of the test means something only on HTTP/2.
    EXPECT_EQ(zuro_http_connection_get_version(probe.Connection()), ZURO_HTTP_VERSION_2);
    // 0 and 1 byte, one frame, and bodies well past the 65535-byte stream window.
    for (size_t size : {0u, 1u, 16384u, 200000u, 3000000u}) {
        // The requests go out one after another on the same connection, so window used up by one
        // body must be handed back for the next. 200000 bytes is a little over three windows of
        // 65535 and 3000000 is more than 45, so these bodies end only if the client keeps granting
        // credit.
        HttpResponse response = probe.Send("GET", "/bytes/" + std::to_string(size), kHost);
        EXPECT_EQ(response.error, 0) << size;
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body.size(), size);
        // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of up to 3 MB.
        EXPECT_TRUE(response.body == PatternBody(size)) << size;
    }
}

TEST_P(Http2Test, RequestCarriesTheConnectionsSchemeAndTheHostAsAuthority) {
    // Must exist before the probe, so that lines logged while the connection and stream are set up
    // are caught too.
    runtime_testing::LogFormats lines(ZURO_LS_HTTP_STREAM);
    {
        HttpClientProbe probe;
        ASSERT_EQ(ThePeer().Connect(probe), 0);
        HttpResponse response = probe.Send("GET", "/headers",
                                           {{"Host", "peer.example"}, {"X-Custom", "Value"}, {"Connection", "keep-alive"}});
        ASSERT_EQ(response.error, 0);
        const std::string scheme = GetParam() ? "https" : "http";
        // The peer echoes the request headers it saw. Host has become :authority, the
        // pseudo-headers come before the regular one, X-Custom arrives in lower case as HTTP/2
        // demands, and Connection is gone because HTTP/2 does not allow connection-specific
        // headers.
        EXPECT_EQ(response.body, ":method: GET\n:scheme: " + scheme +
                                     "\n:authority: peer.example\n:path: /headers\nx-custom: Value\n");
    }
    // The loop threads have logged their last line before the lines are read and let go.
    zuro_thread_join_all_managed();
    // The stream is made before it has an id.
    EXPECT_TRUE(lines.Logged(ZURO_LL_DEBUG, "id=%u connection=%p state=%s: Created HTTP/2 request stream, method: "
                                            "%.*s. path: %.*s"));
    // The filled-in lines are checked as well as the format string, since the format alone would
    // match whatever state or path was logged.
    EXPECT_TRUE(lines.AnyLineHolds("state=IDLE: Created HTTP/2 request stream, method: GET. path: /headers"));
    EXPECT_TRUE(lines.AnyLineHolds("state=CLOSED: Client stream complete, response status 200 (OK)"));
}

TEST_P(Http2Test, EachReleaseOfAConnectionSaysHowManyReferencesRemain) {
    runtime_testing::LogFormats lines(ZURO_LS_HTTP_CONNECTION);
    {
        HttpClientProbe probe;
        ASSERT_EQ(ThePeer().Connect(probe), 0);
        // The probe holds one reference. This pair raises the count to two and drops it again,
        // which must log "1 remaining"; the probe's own release at the end of the scope then logs
        // the final line.
        zuro_http_connection_acquire(probe.Connection());
        zuro_http_connection_release(probe.Connection());
    }
    zuro_thread_join_all_managed();
    EXPECT_TRUE(lines.Logged(ZURO_LL_TRACE, "id=%p: Connection refcount released, %zu remaining."));
    EXPECT_TRUE(lines.AnyLineHolds(": Connection refcount released, 1 remaining."));
    EXPECT_TRUE(lines.Logged(ZURO_LL_TRACE, "id=%p: Final connection refcount released, shut down if necessary."));
}

TEST_P(Http2Test, TraceLogsShowHeadersButNotTheValuesOfCredentials) {
    runtime_testing::TraceCapture capture;
    {
        HttpClientProbe probe;
        ASSERT_EQ(ThePeer().Connect(probe), 0);
        // The names come in mixed and in lower case to show that masking does not depend on how
        // the caller spells them. The four credential values share the prefix "secret-", so one
        // search of the log at the end covers them together, while X-Custom proves that ordinary
        // values are still logged.
        HttpResponse response = probe.Send("GET", "/bytes/1",
                                           {{"Host", "127.0.0.1"},
                                            {"Authorization", "Bearer secret-one"},
                                            {"Proxy-Authorization", "Basic secret-two"},
                                            {"X-Vlr-Security-Token", "secret-three"},
                                            {"x-vlr-strovasession-token", "secret-four"},
                                            {"X-Custom", "in-the-clear"}});
        EXPECT_EQ(response.error, 0);
    }
    zuro_thread_join_all_managed();
    const std::string log = capture.Text();
    EXPECT_NE(log.find("Sending header: x-custom: in-the-clear"), std::string::npos) << log;
    for (const char* name :
         {"authorization", "proxy-authorization", "x-vlr-security-token", "x-vlr-strovasession-token"}) {
        EXPECT_NE(log.find(std::string("Sending header: ") + name + ": ***"), std::string::npos) << name;
    }
    // Searches the whole captured text, not just the header lines, so a value that leaked through
    // some other log line would fail the test as well.
    EXPECT_EQ(log.find("secret-"), std::string::npos);
}

TEST_P(Http2Test, UploadsWaitForThePeersWindowUpdates) {
    // The peer grants 100 bytes per stream and gives window back only as it takes the data.
    Peer peer(GetParam() ? std::vector<std::string>{"--tls", "--initial-window", "100"}
                         : std::vector<std::string>{"--initial-window", "100"});
    HttpClientProbe probe;
    ASSERT_EQ(peer.Connect(probe), 0);
    // The first request lets the peer's SETTINGS arrive; the second starts with the small window.
    ASSERT_EQ(probe.Send("GET", "/bytes/1", kHost).error, 0);
    // One byte fits the 100-byte window at once. 5000 bytes need at least 50 windows' worth of
    // credit and 20000 at least 200, so those uploads must stop and resume many times. The peer
    // answers with the count it received, which shows that nothing was lost or sent twice at a
    // pause.
    for (size_t size : {1u, 5000u, 20000u}) {
        HttpResponse response = probe.Send("POST", "/upload", kHost, PatternBody(size));
        EXPECT_EQ(response.error, 0) << size;
        EXPECT_EQ(response.body, "ok " + std::to_string(size));
    }
}

TEST_P(Http2Test, ManualWritesCarryTheBodyAfterAnyBodyStream) {
    HttpClientProbe probe;
    ASSERT_EQ(ThePeer().Connect(probe), 0);
    // The second case uses all of it, as 1 + 69999 + 20000 bytes: more than a 16384-byte frame and
    // more than the 65535-byte window. The third sends 5000 by body stream and then 3000 and 2000
    // by writes, for a total of 10000.
    const std::string pattern = PatternBody(90000);
    struct Case {
        const char* name;
        std::string body;  // the request's body stream, sent first
        std::vector<std::string> writes;
    } const cases[] = {
        {"one write", "", {pattern.substr(0, 10)}},
        {"writes beyond a frame and a window",
         "",
         {pattern.substr(0, 1), pattern.substr(1, 69999), pattern.substr(70000)}},
        {"body stream, then writes", pattern.substr(0, 5000), {pattern.substr(5000, 3000), pattern.substr(8000, 2000)}},
        {"an empty last write", "", {pattern.substr(0, 3000), ""}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        HttpRequest request{"POST", "/upload", kHost, test.body, true, test.writes};
        HttpResponse response = probe.SendConcurrently({request}).front();
        size_t total = test.body.size();
        for (const std::string& write : test.writes) total += write.size();
        EXPECT_EQ(response.error, 0);
        EXPECT_EQ(response.body, "ok " + std::to_string(total));
        // Compares the number of results as well as their values: each write, the empty one
        // included, must have reported success exactly once.
        EXPECT_EQ(response.write_results, std::vector<int>(test.writes.size(), 0));
    }
}

// A stream driven by hand, for the writes the probe does not make: what each write's callback reported.
struct H2ManualWriteStream {
    // Taken by the callbacks before they touch the fields below, and by the test when it waits on
    // changed for done.
    std::mutex mutex;
    std::condition_variable changed;
    std::string body;
    bool done = false;
    // Starts at -1 so that a stream that has not completed cannot pass for one that ended with 0.
    int error = -1;
    std::vector<int> write_results;
};

// A response body can come in several pieces, so each is appended to what is there; the bytes are
// copied out within the call.
int H2ManualWriteOnBody(zuro_http_stream*, const zuro_byte_cursor* data, void* user_data) {
    auto* state = static_cast<H2ManualWriteStream*>(user_data);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->body.append(reinterpret_cast<const char*>(data->ptr), data->len);
    return ZURO_OP_SUCCESS;
}

// The error is stored before done is set, both under the lock, so a waiter that sees done also
// sees the final error.
void H2ManualWriteOnComplete(zuro_http_stream*, int error, void* user_data) {
    auto* state = static_cast<H2ManualWriteStream*>(user_data);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->error = error;
    state->done = true;
    state->changed.notify_all();
}

// Takes state->mutex, and a refused write runs this on the thread that made the write.
// H2ManualWrite must therefore not be called with that mutex held, or the thread would block on
// itself.
void H2ManualWriteOnWriteComplete(zuro_http_stream*, int error, void* user_data) {
    auto* state = static_cast<H2ManualWriteStream*>(user_data);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->write_results.push_back(error);
}

// The write's result, and the error raised when it was refused.
std::pair<int, int> H2ManualWrite(zuro_http_stream* stream, H2ManualWriteStream& state, const std::string* data,
                                  bool end_stream) {
    // Null data means a write with no input stream at all, which can only carry the end of the
    // stream. That differs from an empty string, which still makes a stream, of zero bytes.
    zuro_byte_cursor bytes =
        data != nullptr ? zuro_byte_cursor_from_array(data->data(), data->size()) : zuro_byte_cursor{};
    zuro_input_stream* input =
        data != nullptr ? zuro_input_stream_new_from_cursor(zuro_default_allocator(), &bytes) : nullptr;
    zuro_http_stream_write_data_options write{};
    write.data = input;
    write.end_stream = end_stream;
    write.on_complete = H2ManualWriteOnWriteComplete;
    write.user_data = &state;
    int result = zuro_http_stream_write_data(stream, &write);
    // Read at once, before the release below makes another library call, and only after a failure:
    // a success is given as 0 and not as whatever error was last raised on the thread.
    int error = result == ZURO_OP_SUCCESS ? 0 : zuro_last_error();
    // This reference is dropped whether the write was accepted or refused, so a refusal does not
    // leak the input stream.
    if (input != nullptr) zuro_input_stream_release(input);
    return {result, error};
}

// The stream comes back not yet activated, so nothing is sent until the caller activates it, and
// the caller must release it. The state is passed as a raw pointer and has to outlive the stream's
// callbacks. The request message stays the caller's, which lets one message serve two streams.
zuro_http_stream* H2ManualWriteRequest(zuro_http_connection* connection, zuro_http_message* request,
                                       H2ManualWriteStream& state, bool manual_writes) {
    zuro_http_make_request_options options{};
    options.self_size = sizeof(options);
    options.request = request;
    options.user_data = &state;
    options.on_response_body = H2ManualWriteOnBody;
    options.on_complete = H2ManualWriteOnComplete;
    options.http2_use_manual_data_writes = manual_writes;
    return zuro_http_connection_make_request(connection, &options);
}

TEST_P(Http2Test, ManualWritesAreRefusedOutsideTheirStateAndAfterTheLastOne) {
    HttpClientProbe probe;
    ASSERT_EQ(ThePeer().Connect(probe), 0);
    zuro_http_message* request = zuro_http_message_new_request(zuro_default_allocator());
    zuro_http_message_set_request_method(request, zuro_byte_cursor_from_c_str("POST"));
    // The peer answers a while after the body ended: a stream already complete would refuse the write after
    // the last one as "has completed", not as a write after the end.
    zuro_http_message_set_request_path(request, zuro_byte_cursor_from_c_str("/upload/after/300"));
    zuro_http_message_add_header(request,
                                 {zuro_byte_cursor_from_c_str("Host"), zuro_byte_cursor_from_c_str("127.0.0.1"),
                                  ZURO_HTTP_HEADER_COMPRESSION_USE_CACHE});
    const std::string piece = PatternBody(2000);

    H2ManualWriteStream plain;
    // This stream is not activated either, yet the error below is about the option, not the
    // activation: the option is checked first. Such a refusal also skips the write's callback,
    // unlike the later refusals on the other stream.
    zuro_http_stream* without = H2ManualWriteRequest(probe.Connection(), request, plain, false);
    ASSERT_NE(without, nullptr);
    EXPECT_EQ(H2ManualWrite(without, plain, &piece, true),
              std::make_pair(-1, int(ZURO_ERROR_HTTP_MANUAL_WRITE_NOT_ENABLED)));
    EXPECT_TRUE(plain.write_results.empty()) << "a write refused for its stream's options is not completed";
    zuro_http_stream_release(without);

    H2ManualWriteStream state;
    zuro_http_stream* stream = H2ManualWriteRequest(probe.Connection(), request, state, true);
    ASSERT_NE(stream, nullptr);
    struct Row {
        const char* name;
        const std::string* data;
        bool end_stream;
        int result;
        int error;  // raised, and reported to the write's callback
    };
    // A write that comes too early is refused and its callback runs with the error, but the stream
    // is not harmed: it is activated and used next.
    EXPECT_EQ(H2ManualWrite(stream, state, &piece, false),
              std::make_pair(-1, int(ZURO_ERROR_HTTP_STREAM_NOT_ACTIVATED)));
    ASSERT_EQ(zuro_http_stream_activate(stream), ZURO_OP_SUCCESS);
    // The rows run in order on one stream. The 2000-byte piece leaves the stream open, the second
    // row ends it without data, and the third is refused because the end was already given. The
    // answer "ok 2000" then shows that the refused pieces added nothing to the body.
    const Row rows[] = {
        {"a piece", &piece, false, 0, 0},
        {"the end without data", nullptr, true, 0, 0},
        {"after the end", &piece, true, -1, ZURO_ERROR_HTTP_MANUAL_WRITE_HAS_COMPLETED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(H2ManualWrite(stream, state, row.data, row.end_stream), std::make_pair(row.result, row.error));
    }
    {
        std::unique_lock<std::mutex> lock(state.mutex);
        // The predicate covers a stream that completed before the wait began, when the
        // notification has already gone by.
        ASSERT_TRUE(state.changed.wait_for(lock, std::chrono::seconds(20), [&] { return state.done; }));
        EXPECT_EQ(state.error, 0);
        EXPECT_EQ(state.body, "ok 2000");
    }
    // The same write as the last row now fails with another code, because the whole stream is over
    // and not just its request body.
    EXPECT_EQ(H2ManualWrite(stream, state, &piece, true),
              std::make_pair(-1, int(ZURO_ERROR_HTTP_STREAM_HAS_COMPLETED)));
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        // In the order the callbacks ran: the refusals on the caller's thread, the accepted writes once sent.
        std::vector<int> sorted = state.write_results;
        // Accepted and refused writes report from different threads, so their order in the list
        // can vary from run to run; only the set of results is fixed.
        std::sort(sorted.begin(), sorted.end());
        // Five writes were made on this stream and five callbacks are expected: the piece and the
        // empty end succeed, and the three refusals each report their own code.
        std::vector<int> expected = {0, 0, ZURO_ERROR_HTTP_STREAM_NOT_ACTIVATED, ZURO_ERROR_HTTP_STREAM_HAS_COMPLETED,
                                     ZURO_ERROR_HTTP_MANUAL_WRITE_HAS_COMPLETED};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected);
    }
    zuro_http_stream_release(stream);
    zuro_http_message_release(request);
}

TEST_P(Http2Test, ManyStreamsRunSideBySide) {
    HttpClientProbe probe;
    ASSERT_EQ(ThePeer().Connect(probe), 0);
    std::vector<HttpRequest> requests;
    // Every third request uploads, which makes 20 uploads of 70000 to 70057 bytes and 40 downloads
    // of 1000 to 59000. The sizes all differ, so an answer handed to the wrong stream is noticed.
    // Each upload is larger than a 65535-byte window, and the downloads add up to 1200000 bytes,
    // so both directions depend on window updates. Sixty streams stay below the 100 that this peer
    // allows at once.
    for (int i = 0; i < 60; ++i) {
        if (i % 3 == 0) {
            requests.push_back({"POST", "/upload", kHost, PatternBody(70000 + i)});
        } else {
            requests.push_back({"GET", "/bytes/" + std::to_string(1000 * i), kHost, {}});
        }
    }
    std::vector<HttpResponse> responses = probe.SendConcurrently(requests);
    // Responses stand in the order of their requests, whatever order the streams finished in, so
    // the index gives the expected size again.
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(responses[i].error, 0) << i;
        if (i % 3 == 0) {
            EXPECT_EQ(responses[i].body, "ok " + std::to_string(70000 + i));
        } else {
            EXPECT_TRUE(responses[i].body == PatternBody(1000 * i)) << i;
        }
    }
}

TEST_P(Http2Test, GoawayEndsTheStreamsThePeerWillNotProcessAndRefusesNewOnes) {
    HttpClientProbe probe;
    ASSERT_EQ(ThePeer().Connect(probe), 0);
    // Stream 1 asks for GOAWAY naming itself the last; stream 3 is above it and must be retried elsewhere.
    std::vector<HttpResponse> responses =
        probe.SendConcurrently({{"GET", "/goaway", kHost, {}}, {"GET", "/delay/500/10", kHost, {}}});
    // Client streams take odd numbers, so the two requests are streams 1 and 3. The delay on the
    // second keeps it open when the GOAWAY arrives; an answer sent at once could have completed it
    // first. Stream 1 is within the GOAWAY's limit and still gets its full answer.
    EXPECT_EQ(responses[0].error, 0);
    EXPECT_EQ(responses[0].body, "bye");
    EXPECT_EQ(responses[1].error, ZURO_ERROR_HTTP_GOAWAY_RECEIVED);
    EXPECT_FALSE(zuro_http_connection_new_requests_allowed(probe.Connection()));
    // The peer may also have closed the connection since: either refusal is right.
    int refused = probe.Send("GET", "/bytes/1", kHost).error;
    EXPECT_TRUE(refused == ZURO_ERROR_HTTP_GOAWAY_RECEIVED || refused == ZURO_ERROR_HTTP_CONNECTION_CLOSED) << refused;
}

TEST_P(Http2Test, PeerResetEndsOnlyItsStream) {
    HttpClientProbe probe;
    ASSERT_EQ(ThePeer().Connect(probe), 0);
    EXPECT_EQ(probe.Send("GET", "/reset", kHost).error, ZURO_ERROR_HTTP_RST_STREAM_RECEIVED);
    // Sent through the same probe, so its success shows that the connection outlived the reset.
    HttpResponse after = probe.Send("GET", "/bytes/10", kHost);
    EXPECT_EQ(after.error, 0);
    EXPECT_EQ(after.body, PatternBody(10));
}

// A stream that ends without END_STREAM delivered part of an answer at most: the peer's reset after some of the
// body, or the connection's clean end before the stream's, is an error to the caller, never a complete body.
TEST_P(Http2Test, AStreamCutBeforeItsEndIsAnErrorNeverABody) {
    const struct {
        const char* path;
        int error;
    } cases[] = {
        {"/reset-after/3000", ZURO_ERROR_HTTP_RST_STREAM_RECEIVED},
        {"/cut/3000", ZURO_ERROR_HTTP_CONNECTION_CLOSED},
    };
    // A new connection for each case, because the second one ends its connection.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HttpClientProbe probe;
        ASSERT_EQ(ThePeer().Connect(probe), 0);
        HttpResponse response = probe.Send("GET", c.path, kHost);
        EXPECT_EQ(response.error, c.error);
        // The headers came through before the cut, so the status is 200 although the stream
        // failed: a caller has to look at the error and not at the status alone.
        EXPECT_EQ(response.status, 200);
    }
}

TEST_P(Http2Test, FirstByteTimeoutEndsASilentStreamAndTheConnectionGoesOn) {
    HttpClientProbe probe;
    ASSERT_EQ(ThePeer().Connect(probe, 300), 0);
    // The limit of 5 seconds is far above the 300 ms timeout, to leave room for a slow machine,
    // yet still tells a timer that fired from a request that just hung.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(probe.Send("GET", "/silent", kHost).error, ZURO_ERROR_HTTP_RESPONSE_FIRST_BYTE_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    HttpResponse after = probe.Send("GET", "/bytes/10", kHost);
    EXPECT_EQ(after.error, 0);
}

TEST_P(Http2Test, AnIdleConnectionShutsDownPromptlyOnceReleased) {
    // The first-byte timer of an answered stream must not hold the connection until its deadline.
    std::optional<HttpClientProbe> idle;
    // Held in an optional so that the probe can be destroyed at a chosen moment and that step
    // alone timed.
    idle.emplace();
    // Longer than the 10-second first-byte timeout set below. A connection held back by that timer
    // would be waited out and show as about 10 seconds against the 2-second bound, instead of as a
    // wait cut short.
    idle->SetWaitLimit(std::chrono::seconds(15));
    ASSERT_EQ(ThePeer().Connect(*idle, 10000), 0);
    ASSERT_EQ(idle->Send("GET", "/bytes/10", kHost).error, 0);
    const auto released = std::chrono::steady_clock::now();
    idle.reset();  // releases the connection and waits for its shutdown
    EXPECT_LT(std::chrono::steady_clock::now() - released, std::chrono::seconds(2));
}

TEST_P(Http2Test, ManualWindowManagementGivesCreditOnlyAsTheBodyIsTaken) {
    HttpClientProbe probe;
    probe.ManageWindow(16384);
    ASSERT_EQ(ThePeer().Connect(probe), 0);
    // 500000 bytes are more than 30 windows of 16384, so the body arrives whole only if credit is
    // given back again and again while it is being read.
    HttpResponse response = probe.Send("GET", "/bytes/500000", kHost);
    EXPECT_EQ(response.error, 0);
    EXPECT_TRUE(response.body == PatternBody(500000));
}

// The blocks of the response's headers, in order, without repeats: "1" informational, "0" main, "2" trailing.
std::string BlockSequence(const HttpResponse& response) {
    // Only neighbouring repeats are merged: blocks 0, 0, 2 give "02", while 0, 2, 0 would give
    // "020", so a block out of order stays visible. A response without headers gives an empty
    // string.
    std::string sequence;
    for (zuro_http_header_block block : response.header_blocks) {
        char kind = static_cast<char>('0' + static_cast<int>(block));
        if (sequence.empty() || sequence.back() != kind) sequence += kind;
    }
    return sequence;
}

TEST_P(Http2Test, ResponsesCarryTheirBlocksInOrderAndMustHoldTheBodyTheyDeclare) {
    HttpClientProbe probe;
    ASSERT_EQ(ThePeer().Connect(probe), 0);
    struct {
        const char* path;
        int error;
        std::string body;
        std::string blocks;
    } const cases[] = {
        {"/trailers", 0, "body", "02"},
        {"/informational", 0, "ok", "10"},
        {"/declared/10/10", 0, PatternBody(10), "0"},
        // A malformed answer: the stream is reset (PROTOCOL_ERROR) at the DATA frame that passes the declared
        // length, or at the end of the stream when it falls short.
        {"/declared/10/12", ZURO_ERROR_HTTP_PROTOCOL_ERROR, "", "0"},
        {"/declared/10/8", ZURO_ERROR_HTTP_PROTOCOL_ERROR, "", "0"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.path);
        HttpResponse response = probe.Send("GET", test.path, kHost);
        EXPECT_EQ(response.error, test.error);
        // A failed response may have delivered part of its body before the error, so status and
        // body are compared only on success. The block sequence is checked either way, since the
        // headers precede the failure.
        if (test.error == 0) {
            EXPECT_EQ(response.status, 200);
            EXPECT_EQ(response.body, test.body);
        }
        EXPECT_EQ(BlockSequence(response), test.blocks);
    }
    // A header that came in the trailing block is looked up like one from the main block.
    EXPECT_EQ(probe.Send("GET", "/trailers", kHost).Header("x-checksum"), "abc");
    EXPECT_EQ(probe.Send("GET", "/bytes/3", kHost).error, 0) << "a reset stream leaves the connection usable";
}

// What keeps a hostile server in bounds: a frame on a stream the client has not opened, and DATA beyond the
// window the client gave the connection, are connection errors: the connection ends with a protocol error and
// says why.
TEST_P(Http2Test, FramesOutsideTheProtocolFromTheServerEndTheConnection) {
    zuro_http2_connection_options manual_connection_window{};
    // Keeps the client from reopening the connection's window by itself. Three frames of 16384
    // bytes leave 65535 - 49152 = 16383, so the fourth is one byte too large, which is where the
    // numbers in the expected log line come from.
    manual_connection_window.conn_manual_window_management = true;
    const struct {
        const char* path;
        bool manual_connection_window;
        const char* logged;
    } cases[] = {
        {"/idle-stream-frame", false, "Illegal to receive DATA frame on stream id=3 state=IDLE"},
        // 5 frames of 16 KiB against the 65,535 bytes of the connection's first window, which the client does
        // not give back by itself; the stream's own window is far larger, so only the connection's is passed.
        {"/beyond-window/81920", true, "DATA length 16384 exceeds flow-control window 16383."},
        // A peer may only lower the last stream it will process.
        {"/goaway-raised", false,
         "Received GOAWAY with invalid last-stream-id=3, must not exceed previous last-stream-id=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        runtime_testing::TraceCapture capture;
        {
            HttpClientProbe probe;
            if (c.manual_connection_window) {
                // The options are passed by address, so they are declared outside the loop and
                // outlive the probes that use them.
                probe.UseHttp2Options(&manual_connection_window);
                // 16 MiB per stream, far above the 81920 bytes sent, so the stream's window cannot
                // be the one that is exceeded first.
                probe.ManageWindow(size_t{1} << 24);
            }
            ASSERT_EQ(ThePeer().Connect(probe), 0);
            HttpResponse response = probe.Send("GET", c.path, kHost);
            // The two codes differ by design of the check: the request only learns that its
            // connection closed, while the connection's shutdown carries the reason.
            EXPECT_EQ(response.error, ZURO_ERROR_HTTP_CONNECTION_CLOSED);
            EXPECT_EQ(probe.WaitForShutdown(), ZURO_ERROR_HTTP_PROTOCOL_ERROR);
        }
        zuro_thread_join_all_managed();
        EXPECT_NE(capture.Text().find(c.logged), std::string::npos);
    }
}

// A server that sends frames to be acknowledged without end and reads nothing: the acknowledgements it is
// owed cannot be written and pile up. Past a bound the client takes the frames for a flood, a connection error
// (ENHANCE_YOUR_CALM), and ends the connection without waiting for the server to read.
TEST_P(Http2Test, AFloodOfFramesToAcknowledgeEndsTheConnectionWithEnhanceYourCalm) {
    for (const char* kind : {"PING", "SETTINGS"}) {
        SCOPED_TRACE(kind);
        runtime_testing::TraceCapture capture;
        {
            HttpClientProbe probe;
            ASSERT_EQ(ThePeer().Connect(probe), 0);
            // The peer's paths use lower case and the log names the frame type in upper case, so
            // the path is chosen from the first letter of kind. A million frames is far beyond the
            // 1000 unsent acknowledgements at which the client gives up.
            const std::string path = std::string("/flood/") + (kind[0] == 'P' ? "ping" : "settings") + "/1000000";
            HttpResponse response = probe.Send("GET", path, kHost);
            EXPECT_EQ(response.error, ZURO_ERROR_HTTP_CONNECTION_CLOSED);
            // ENHANCE_YOUR_CALM is what goes to the peer in the GOAWAY; on the local side the
            // shutdown reports the general protocol error.
            EXPECT_EQ(probe.WaitForShutdown(), ZURO_ERROR_HTTP_PROTOCOL_ERROR);
        }
        zuro_thread_join_all_managed();
        const std::string log = capture.Text();
        EXPECT_NE(log.find(std::string("The peer sends ") + kind +
                           " frames faster than it reads their acknowledgements (1000 unsent), treating them as a "
                           "flood."),
                  std::string::npos);
        EXPECT_NE(log.find("Sending GOAWAY ENHANCE_YOUR_CALM(0xb) and closing connection"), std::string::npos);
    }
}

// Waits for one callback's error code (and a value it carries).
struct Completion {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    int error = -1;
    uint64_t value = 0;
    // Notifies while still holding the lock. The waiter has this object on its stack and cannot
    // return from Wait, and so destroy the condition variable, until the lock is let go.
    void Set(int error_code, uint64_t carried) {
        std::lock_guard<std::mutex> lock(mutex);
        error = error_code;
        value = carried;
        done = true;
        changed.notify_all();
    }
    // Returns false after 10 seconds without a callback, so a lost acknowledgement fails the test
    // instead of hanging it. A Set that came before the wait is seen through done.
    bool Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return done; });
    }
};

TEST_P(Http2Test, PingSettingsAndGoawayRoundTripWithThePeer) {
    HttpClientProbe probe;
    ASSERT_EQ(ThePeer().Connect(probe), 0);
    // A finished exchange means the peer's SETTINGS have arrived, which the check of the remote
    // settings below relies on.
    ASSERT_EQ(probe.Send("GET", "/bytes/1", kHost).error, 0);
    zuro_http_connection* connection = probe.Connection();

    Completion ping;
    // The lambdas given to the C interface capture nothing, as they must to convert to plain
    // function pointers; the Completion travels through the user-data argument.
    ASSERT_EQ(zuro_h2_connection_send_ping(
                  connection, nullptr,
                  [](zuro_http_connection*, uint64_t rtt, int error, void* data) {
                      static_cast<Completion*>(data)->Set(error, rtt);
                  },
                  &ping),
              ZURO_OP_SUCCESS);
    ASSERT_TRUE(ping.Wait());
    EXPECT_EQ(ping.error, 0);
    EXPECT_GT(ping.value, 0u) << "a round-trip time";
    // A PING carries exactly 8 bytes of data, so 7 are refused by the call itself, and no callback
    // is needed.
    zuro_byte_cursor seven_bytes = zuro_byte_cursor_from_c_str("1234567");
    EXPECT_EQ(zuro_h2_connection_send_ping(connection, &seven_bytes, nullptr, nullptr), ZURO_OP_ERR);

    Completion settings;
    zuro_http2_setting change{ZURO_HTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, 65536};
    // The callback runs once the peer has acknowledged the change, so the local settings are read
    // only after the wait.
    ASSERT_EQ(zuro_h2_connection_change_settings(
                  connection, &change, 1,
                  [](zuro_http_connection*, int error, void* data) { static_cast<Completion*>(data)->Set(error, 0); },
                  &settings),
              ZURO_OP_SUCCESS);
    ASSERT_TRUE(settings.Wait());
    EXPECT_EQ(settings.error, 0);
    // HTTP/2 numbers its six basic settings from 1, so a setting sits at its identifier minus one:
    // MAX_HEADER_LIST_SIZE is 6 and found at index 5. No length is passed to the getters, so the
    // array must have room for all six.
    zuro_http2_setting local[6];
    zuro_h2_connection_get_local_settings(connection, local);
    EXPECT_EQ(local[ZURO_HTTP2_SETTINGS_MAX_HEADER_LIST_SIZE - 1].value, 65536u);
    zuro_http2_setting remote[6];
    zuro_h2_connection_get_remote_settings(connection, remote);
    EXPECT_EQ(remote[ZURO_HTTP2_SETTINGS_MAX_CONCURRENT_STREAMS - 1].value, 100u) << "the peer's own setting";

    uint32_t code = 0, last = 0;
    // Before a GOAWAY has been sent there is none to report, and the call fails.
    EXPECT_EQ(zuro_h2_connection_get_sent_goaway(connection, &code, &last), ZURO_OP_ERR);
    zuro_h2_connection_send_goaway(connection, ZURO_HTTP2_ERR_NO_ERROR, true, nullptr);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Sending is asynchronous and no callback is given for it, so the test polls until the GOAWAY
    // shows as sent. If that does not happen within 5 seconds, last is still 0 and the check below
    // fails.
    while (zuro_h2_connection_get_sent_goaway(connection, &code, &last) != ZURO_OP_SUCCESS &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // 2147483647 is 2^31 - 1, the highest stream identifier there is, so no stream is ruled out
    // yet.
    EXPECT_EQ(last, 2147483647u) << "a graceful warning names no stream";
}

TEST_P(Http2Test, APingAcknowledgedWithOtherDataFailsAndEndsTheConnection) {
    runtime_testing::TraceCapture capture;
    {
        HttpClientProbe probe;
        ASSERT_EQ(ThePeer().Connect(probe), 0);
        // Switches the peer to answering pings with altered data, so it has to finish before the
        // ping is sent.
        ASSERT_EQ(probe.Send("GET", "/garbled-ping-acks", kHost).error, 0);
        Completion ping;
        ASSERT_EQ(zuro_h2_connection_send_ping(
                      probe.Connection(), nullptr,
                      [](zuro_http_connection*, uint64_t rtt, int error, void* data) {
                          static_cast<Completion*>(data)->Set(error, rtt);
                      },
                      &ping),
                  ZURO_OP_SUCCESS);
        ASSERT_TRUE(ping.Wait());
        // The ping's callback still runs when the acknowledgement does not match, so a caller
        // waiting for it is not left hanging; the error also ends the connection.
        EXPECT_EQ(ping.error, ZURO_ERROR_HTTP_PROTOCOL_ERROR);
        EXPECT_EQ(ping.value, 0u) << "no round-trip time";
        EXPECT_EQ(probe.WaitForShutdown(), ZURO_ERROR_HTTP_PROTOCOL_ERROR);
    }
    zuro_thread_join_all_managed();
    EXPECT_NE(capture.Text().find("Received PING ACK with mismatched opaque-data."), std::string::npos);
}

// HTTP/2 through a CONNECT tunnel, with the caller's prior knowledge or by what TLS negotiated with the
// origin. A far end that speaks at once can have its first frames arrive in the same read as the proxy's
// answer, before the HTTP/2 connection is in the channel: they must reach it all the same.
TEST(Http2TunnelTest, Http2RunsThroughAConnectTunnel) {
    PeerProcess proxy("http1_peer.py", {"--proxy"});
    ASSERT_TRUE(proxy.Started());
    struct {
        const char* name;
        std::vector<std::string> peer_arguments;
        // When set, the peer accepts the CONNECT itself, so proxy and origin are one process on
        // one port. That lets it put its answer to the CONNECT and its first HTTP/2 frames
        // together.
        bool peer_is_the_proxy;
    } const cases[] = {
        {"prior knowledge", {}, false},
        {"TLS with ALPN h2", {"--tls"}, false},
        {"prior knowledge, answer and first frames in one read", {"--behind-connect"}, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Peer peer(test.peer_arguments);
        ASSERT_TRUE(peer.process.Started());
        zuro_http_proxy_options options{};
        options.connection_type = ZURO_HTTP_PROXY_TYPE_TUNNEL;
        options.host = zuro_byte_cursor_from_c_str("127.0.0.1");
        options.port = test.peer_is_the_proxy ? peer.process.Port() : proxy.Port();
        HttpClientProbe probe;
        // Repeats the choice made in Peer::Connect, which takes no proxy options.
        if (!peer.tls) probe.UseHttp2PriorKnowledge();
        ASSERT_EQ(probe.Connect("127.0.0.1", peer.process.Port(), peer.tls ? peer.tls_options->Options() : nullptr,
                                &options),
                  0);
        EXPECT_EQ(zuro_http_connection_get_version(probe.Connection()), ZURO_HTTP_VERSION_2);
        for (size_t size : {10u, 300000u}) {
            HttpResponse response = probe.Send("GET", "/bytes/" + std::to_string(size), kHost);
            EXPECT_EQ(response.error, 0) << size;
            EXPECT_TRUE(response.body == PatternBody(size)) << size;
        }
        // Eight uploads of 70000 bytes, 560000 in all, so both the stream windows and the
        // connection's window have to be reopened through the tunnel while the streams share it.
        std::vector<HttpResponse> side_by_side = probe.SendConcurrently(
            std::vector<HttpRequest>(8, HttpRequest{"POST", "/upload", kHost, PatternBody(70000)}));
        for (const HttpResponse& response : side_by_side) {
            EXPECT_EQ(response.error, 0);
            EXPECT_EQ(response.body, "ok 70000");
        }
    }
}

TEST(Http2LimitsTest, StreamsBeyondThePeersConcurrencyLimitAreRefused) {
    Peer peer({"--max-streams", "2"});
    HttpClientProbe probe;
    ASSERT_EQ(peer.Connect(probe), 0);
    ASSERT_EQ(probe.Send("GET", "/bytes/1", kHost).error, 0);  // the peer's SETTINGS are in force now
    // The delay keeps the first two streams open while the third and fourth are started; quick
    // answers could free a place in time. The surplus requests fail with an error and are not
    // queued until a stream ends.
    std::vector<HttpRequest> requests(4, HttpRequest{"GET", "/delay/200/10", kHost, {}});
    std::vector<HttpResponse> responses = probe.SendConcurrently(requests);
    EXPECT_EQ(responses[0].error, 0);
    EXPECT_EQ(responses[1].error, 0);
    EXPECT_EQ(responses[2].error, ZURO_ERROR_HTTP_MAX_CONCURRENT_STREAMS_EXCEEDED);
    EXPECT_EQ(responses[3].error, ZURO_ERROR_HTTP_MAX_CONCURRENT_STREAMS_EXCEEDED);
}

TEST(Http2AlpnMapTest, AnAlpnMapDecidesWhatTheNegotiatedProtocolStandsFor) {
    Peer peer({"--tls"});
    ASSERT_TRUE(peer.process.Started());
    struct {
        const char* name;
        std::vector<std::pair<const char*, zuro_http_version>> entries;
        // Tells "no map given" apart from a map without entries: in the first case a map is set up
        // and cleaned up but not handed to the probe.
        bool use_map;
        int error;
        zuro_http_version version;
    } const cases[] = {
        {"no map: h2 is HTTP/2", {}, false, 0, ZURO_HTTP_VERSION_2},
        {"h2 mapped to HTTP/1.1", {{"h2", ZURO_HTTP_VERSION_1_1}}, true, 0, ZURO_HTTP_VERSION_1_1},
        {"map without the negotiated protocol", {{"http/1.1", ZURO_HTTP_VERSION_1_1}}, true,
         ZURO_ERROR_HTTP_UNSUPPORTED_PROTOCOL, ZURO_HTTP_VERSION_UNKNOWN},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        zuro_allocator* allocator = zuro_default_allocator();
        zuro_hash_table map{};
        ASSERT_EQ(zuro_http_alpn_map_init(allocator, &map), ZURO_OP_SUCCESS);
        // The version number itself is stored as the pointer value, so the entry refers to no
        // memory that would have to stay alive or be freed.
        for (const auto& [id, version] : test.entries) {
            zuro_hash_table_put(&map, zuro_string_new_from_c_str(allocator, id),
                                reinterpret_cast<void*>(static_cast<uintptr_t>(version)), nullptr);
        }
        HttpClientProbe probe;
        if (test.use_map) probe.UseAlpnMap(&map);
        // An EXPECT and not an ASSERT: a mismatch must not leave the test before the map is
        // cleaned up. The peer negotiates h2 in each case; the map changes only what the client
        // takes that to mean, so a map that lacks h2 fails the connect.
        EXPECT_EQ(peer.Connect(probe), test.error);
        // The connection keeps its own copy of the map.
        zuro_hash_table_clean_up(&map);
        // After a failed connect there is no connection to ask for its version, so the version in
        // the last case is not compared.
        if (test.error == 0) {
            EXPECT_EQ(zuro_http_connection_get_version(probe.Connection()), test.version);
        }
    }
}

}  // namespace
