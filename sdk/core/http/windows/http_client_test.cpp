/*
 * Runs the WinHTTP and WinINet style clients against servers in child processes and checks what a
 * caller sees: codes, headers, bodies, error types and message texts. The usual path is a URL from
 * a TestServer, a request from Get, a client built from a ClientConfiguration, then MakeRequest
 * and checks on the response. The fixture's tests share one server, and finished connections are
 * shared by the whole process, so a test that needs a new connection uses other settings or
 * another server. Tests that install a log system, change the environment or lower the descriptor
 * limit alter process state and have to restore it.
 */
#include "compat/http/http_transport.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/client/core_errors.h"
#include "compat/thread/call_deadline.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/testing/test_server.h"
#include "sdk/core/http/windows/win_connection_pool_mgr.h"
#include "sdk/core/http/windows/win_http_sync_http_client.h"
#include "sdk/core/http/windows/win_inet_sync_http_client.h"
#include "sdk/core/memory/zuro_memory.h"
#include "sdk/core/utils/event/event_decoder_stream.h"
#include "sdk/core/utils/event/event_stream_decoder.h"
#include "sdk/core/utils/event/event_stream_handler.h"
#include "sdk/core/utils/event/testing/event_message_encoder.h"
#include "sdk/core/utils/logging/formatted_log_system.h"
#include "sdk/core/utils/logging/zuro_logging.h"
#include "sdk/core/utils/stream/preallocated_stream_buf.h"
#include "sdk/core/utils/string/string_utils.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace Zuro::Http;
using Zuro::Client::ClientConfiguration;
using Zuro::Client::CoreErrors;
using Zuro::Http::Testing::TestServer;

// Reads from the stream's current position to its end, so a second call on the same response gives
// an empty text. An empty body sets the failure bit on the local stream only and still returns "".
std::string BodyOf(const std::shared_ptr<HttpResponse>& response) {
    std::ostringstream text;
    text << response->GetResponseBody().rdbuf();
    return text.str();
}

// Despite its name it builds a request for whichever method is passed. Each test adds its own
// headers, body and handlers to the request it gets back.
std::shared_ptr<HttpRequest> Get(const std::string& url, HttpMethod method = HttpMethod::HTTP_GET) {
    return DefaultHttpClientFactory().CreateHttpRequest(url, method, nullptr);
}

// A response stream over a caller's fixed block.
class BlockStream : public std::iostream {
public:
    // The base is built without a buffer because m_buffer, a member, does not exist yet at that
    // point. The rdbuf call then attaches it and clears the error state that the null buffer had
    // set. The block stays the caller's and must outlive the stream.
    BlockStream(char* block, std::size_t size)
        : std::iostream(nullptr), m_buffer(reinterpret_cast<unsigned char*>(block), size) {
        rdbuf(&m_buffer);
    }

private:
    Zuro::Utils::Stream::PreallocatedStreamBuf m_buffer;
};

// Keeps the formatted lines in memory so that a test can search them; the level is Trace, so that
// detailed lines are kept too. Lines may be written on one thread while another reads, hence the
// lock in both methods. All returns a copy, since a reference would be read after the lock is
// gone.
class CapturingLogSystem : public Zuro::Utils::Logging::FormattedLogSystem {
public:
    CapturingLogSystem() : FormattedLogSystem(Zuro::Utils::Logging::LogLevel::Trace) {}
    void Flush() override {}
    std::string All() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }

protected:
    void WriteLine(const std::string& line) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_text += line;
    }

private:
    std::mutex m_mutex;
    std::string m_text;
};

// One server process serves every test of the suite. A test may therefore meet a connection that
// an earlier one left open, which is why the tests on reuse compare client ports among their own
// requests and do not assume a new connection at the start.
class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new TestServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static TestServer* server;
};
TestServer* HttpClientTest::server = nullptr;

// Covers the ways a body can end: by its length, by chunks, empty, and left out after a HEAD
// request.
TEST_F(HttpClientTest, ReadsStatusHeadersAndBody) {
    WinHttpSyncHttpClient client{ClientConfiguration()};
    const auto response = client.MakeRequest(Get(server->Url("/ok")));
    EXPECT_FALSE(response->HasClientError()) << response->GetClientErrorMessage();
    EXPECT_EQ(response->GetResponseCode(), HttpResponseCode::OK);
    EXPECT_EQ(response->GetContentType(), "text/plain");
    EXPECT_EQ(BodyOf(response), "hello");

    const auto chunked = client.MakeRequest(Get(server->Url("/chunked")));
    EXPECT_FALSE(chunked->HasClientError());
    EXPECT_EQ(BodyOf(chunked), "abcdef");

    const auto notFound = client.MakeRequest(Get(server->Url("/notfound")));
    // A 404 is an answer of the server and not a failure of the client, so the error state stays
    // clear and only the response code tells.
    EXPECT_FALSE(notFound->HasClientError());
    EXPECT_EQ(notFound->GetResponseCode(), HttpResponseCode::NOT_FOUND);
    EXPECT_EQ(BodyOf(notFound), "");

    const auto head = client.MakeRequest(Get(server->Url("/ok"), HttpMethod::HTTP_HEAD));
    EXPECT_FALSE(head->HasClientError());
    // The reply to HEAD states the length a GET would have had, but no bytes follow. A client that
    // waited for those five would stall here.
    EXPECT_EQ(head->GetHeader("content-length"), "5");
    EXPECT_EQ(BodyOf(head), "");
}

TEST_F(HttpClientTest, TransfersThatEndEarlyFail) {
    WinHttpSyncHttpClient client{ClientConfiguration()};
    // The transport's own failure is what the caller hears, not the length comparison it makes unneeded.
    const auto shortBody = client.MakeRequest(Get(server->Url("/short")));
    EXPECT_EQ(shortBody->GetClientErrorType(), static_cast<int>(CoreErrors::NETWORK_CONNECTION));
    EXPECT_EQ(shortBody->GetClientErrorMessage().rfind("Failed to read the response body", 0), 0u)
        << shortBody->GetClientErrorMessage();
    // The status line had arrived before the body broke off, so the code is still OK. A caller has
    // to look at the client error as well to learn that the body is incomplete.
    EXPECT_EQ(shortBody->GetResponseCode(), HttpResponseCode::OK);

    // A chunked body states no total length to compare with; only the missing end of the chunks
    // shows that it was cut.
    const auto cut = client.MakeRequest(Get(server->Url("/chunked-cut")));
    EXPECT_EQ(cut->GetClientErrorType(), static_cast<int>(CoreErrors::NETWORK_CONNECTION));
    EXPECT_EQ(cut->GetClientErrorMessage().rfind("Failed to read the response body", 0), 0u)
        << cut->GetClientErrorMessage();
}

// Two Content-Length values leave the body's end unknown (RFC 9112 section 6.3): an error of the reply itself,
// given at once and not retried, instead of a wait for bytes the other length promises.
TEST_F(HttpClientTest, ABodyFramedTwoWaysIsRefusedAtOnce) {
    ClientConfiguration configuration;
    // With a limit of 60 s, a client that waited for the two bytes between the lengths 5 and 7
    // would hold the test up for a long time. The error type also tells the outcomes apart:
    // VALIDATION for the contradiction, NETWORK_CONNECTION for a time-out.
    configuration.requestTimeoutMs = 60000;
    WinHttpSyncHttpClient client{configuration};
    const auto response = client.MakeRequest(Get(server->Url("/two-lengths")));
    ASSERT_TRUE(response->HasClientError());
    EXPECT_EQ(response->GetClientErrorType(), static_cast<int>(CoreErrors::VALIDATION));
    EXPECT_NE(response->GetClientErrorMessage().find("gives its body two different lengths (Content-Length 5 and 7)"),
              std::string::npos)
        << response->GetClientErrorMessage();
}

// A response whose status line this reader cannot take fails by name, not with no error at all.
TEST_F(HttpClientTest, AResponseWithoutAStatusLineFailsByName) {
    WinHttpSyncHttpClient client{ClientConfiguration()};
    const auto response = client.MakeRequest(Get(server->Url("/no-status-line")));
    ASSERT_TRUE(response->HasClientError());
    EXPECT_NE(response->GetClientErrorMessage().find("has no status line; it cannot be read"), std::string::npos)
        << response->GetClientErrorMessage();
}

// A reply read into memory stops at the limit instead of growing as long as the server sends; one within
// the limit arrives whole.
TEST_F(HttpClientTest, RepliesHeldInMemoryHaveALimit) {
    WinHttpSyncHttpClient client{ClientConfiguration()};
    // 1 << 20 is 1048576, the number in the expected message. The second request asks for exactly
    // that many bytes, so a reply that just reaches the limit is still accepted.
    client.SetBufferedReplyLimit(1 << 20);
    const auto endless = client.MakeRequest(Get(server->Url("/endless")));
    EXPECT_EQ(endless->GetClientErrorType(), static_cast<int>(CoreErrors::VALIDATION));
    EXPECT_EQ(endless->GetClientErrorMessage(),
              "The reply is larger than the 1048576 bytes a reply held in memory may take; it is refused.");
    const auto whole = client.MakeRequest(Get(server->Url("/big?n=1048576")));
    EXPECT_FALSE(whole->HasClientError()) << whole->GetClientErrorMessage();
    EXPECT_EQ(BodyOf(whole).size(), std::size_t{1} << 20);
}

// Two requests with a limit of 700 ms should each fail after one silent wait, about 1400 ms
// together. The bound of 2800 ms leaves room for a slow machine and is still below the 3 s for
// which the server holds back a single answer.
TEST_F(HttpClientTest, ReceiveTimeOutIsPerRead) {
    ClientConfiguration config;
    config.requestTimeoutMs = 700;
    WinHttpSyncHttpClient client{config};
    const auto start = std::chrono::steady_clock::now();
    const auto headersLate = client.MakeRequest(Get(server->Url("/slow-headers")));
    EXPECT_EQ(headersLate->GetClientErrorType(), static_cast<int>(CoreErrors::NETWORK_CONNECTION));
    // Url with an empty path gives the scheme, host and port alone, which is how the message names
    // the server.
    EXPECT_EQ(headersLate->GetClientErrorMessage(),
              "Encountered network error when sending http request: " + server->Url("") + " sent nothing for 700 ms");
    const auto bodyStalls = client.MakeRequest(Get(server->Url("/stall-body")));
    EXPECT_EQ(bodyStalls->GetClientErrorType(), static_cast<int>(CoreErrors::NETWORK_CONNECTION));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2800));

    // A transfer that keeps delivering may take longer than the per-read limit in total.
    ClientConfiguration patient;
    // 4000 ms is longer than the server's pause of 3 s, so the same stalled body that failed above
    // now arrives.
    patient.requestTimeoutMs = 4000;
    WinHttpSyncHttpClient patientClient{patient};
    EXPECT_FALSE(patientClient.MakeRequest(Get(server->Url("/stall-body")))->HasClientError());
}

// A client waiting on a server that holds its answer back (before the headers, or in the middle of the body, in
// clear text and over TLS) sleeps until the bytes come: over the server's 3 s it spends a small part of that
// in CPU time on its own thread, where a loop that polls without waiting spends all it is given.
TEST_F(HttpClientTest, AClientWaitingForAStalledServerSleeps) {
    // The figure covers the calling thread alone, so other threads of the test process do not
    // disturb it. User and system time are added because a polling loop spends both.
    const auto threadCpuSeconds = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const auto& certificates = Zuro::Http::Testing::MakeTestCertificates();
    // The fixture's server speaks clear text, so the TLS half needs a server of its own. Its
    // certificate is signed by the test authority, which the configuration below names in caFile.
    TestServer tlsServer({"--tls", certificates.certFile, certificates.keyFile});
    ClientConfiguration config;
    config.caFile = certificates.caFile;
    // 10 s is well above the 3 s pause, so that the wait ends with an answer and not with a
    // time-out.
    config.requestTimeoutMs = 10000;
    WinHttpSyncHttpClient client{config};
    for (const bool tls : {false, true}) {
        for (const char* path : {"/slow-headers", "/stall-body"}) {
            SCOPED_TRACE(std::string(path) + (tls ? " over TLS" : ""));
            const double cpuBefore = threadCpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            const auto response = client.MakeRequest(Get(tls ? tlsServer.Url(path, true) : server->Url(path)));
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double cpu = threadCpuSeconds() - cpuBefore;
            EXPECT_FALSE(response->HasClientError()) << response->GetClientErrorMessage();
            // At least 2.5 s must pass, which shows that the server did hold back; without that,
            // the share of CPU time below would say nothing. For a wait of 3 s the bound is 0.6 s
            // of CPU.
            EXPECT_GE(wall, 2.5);
            EXPECT_LT(cpu, 0.2 * wall) << cpu << " s of CPU over " << wall << " s";
        }
    }
}

// Bodies that fit one block go out whole with the request head, longer ones block by block: either way the
// server gets the body, framed as announced, with no content type the caller did not give.
TEST_F(HttpClientTest, StreamsRequestBodiesSizedAndChunked) {
    WinHttpSyncHttpClient client{ClientConfiguration()};
    // The sizes run from nothing to well beyond one block, and each is sent both with a stated
    // length and in chunks, as the two framings announce the body by different headers.
    for (const std::size_t size : {std::size_t{0}, std::size_t{10}, std::size_t{8192}, std::size_t{100000}})
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(std::to_string(size) + " bytes, chunked=" + std::to_string(chunked));
        const std::string payload = Zuro::Http::Testing::PatternBytes(size);
        auto request = Get(server->Url("/echo"), HttpMethod::HTTP_POST);
        auto body = std::make_shared<std::stringstream>(payload);
        request->AddContentBody(body);
        if (chunked) {
            request->SetHeaderValue("transfer-encoding", "chunked");
        } else {
            request->SetHeaderValue("content-length", std::to_string(payload.size()));
        }
        long long sent = 0;
        // Adds up the progress reports. The total is compared with the payload size in both
        // framings, so the bytes of chunk headers must not be reported.
        request->SetDataSentEventHandler([&sent](const HttpRequest*, long long bytes) { sent += bytes; });
        const auto response = client.MakeRequest(request);
        ASSERT_FALSE(response->HasClientError()) << response->GetClientErrorMessage();
        EXPECT_EQ(BodyOf(response), payload);
        // One framing header reaches the server, transfer-encoding or content-length, and the
        // other must be absent, since a message carrying both is ambiguous to its reader.
        EXPECT_EQ(response->GetHeader("x-got-te"), chunked ? "chunked" : "");
        EXPECT_EQ(response->GetHeader("x-got-length"), chunked ? "" : std::to_string(size));
        EXPECT_EQ(response->GetHeader("x-got-content-type"), "(none)");
        EXPECT_EQ(sent, static_cast<long long>(payload.size()));
        // The body stream must come back usable and at its start; sending the same request a
        // second time depends on that.
        EXPECT_TRUE(body->good());
        EXPECT_EQ(body->tellg(), 0);
    }
}

// A length that states no byte count would misframe the body on the wire; the request is refused unsent.
TEST_F(HttpClientTest, ContentLengthsThatAreNotByteCountsAreRefused) {
    WinHttpSyncHttpClient client{ClientConfiguration()};
    // A lenient number parser would take parts of these: "5 bytes" would pass as 5, and "0x10" as
    // 0 or 16. The real body is five bytes long, so a wrong length would leave the server waiting
    // or cut the body.
    for (const char* length : {"-1", "", "5 bytes", "0x10"}) {
        SCOPED_TRACE(length);
        auto request = Get(server->Url("/echo"), HttpMethod::HTTP_PUT);
        request->AddContentBody(std::make_shared<std::stringstream>("hello"));
        request->SetHeaderValue("content-length", length);
        const auto response = client.MakeRequest(request);
        ASSERT_TRUE(response->HasClientError());
        // VALIDATION marks a fault in the request itself, which stays the same however often it is
        // sent, unlike NETWORK_CONNECTION.
        EXPECT_EQ(response->GetClientErrorType(), static_cast<int>(CoreErrors::VALIDATION));
        EXPECT_EQ(response->GetClientErrorMessage(), std::string("Invalid content-length header: ") + length);
    }
}

// Each header must reach the wire as one line: a line break would start a header the caller never set.
TEST_F(HttpClientTest, HeadersWithLineBreaksAreRefusedUnsent) {
    WinHttpSyncHttpClient client{ClientConfiguration()};
    // Covers CR LF, a lone LF and a lone CR in the value, and a break in the name, because a
    // receiver may end a line at any of them.
    const std::pair<std::string, std::string> headers[] = {
        {"x-note", "a\r\nx-injected: 1"},
        {"x-note", "a\nx-injected: 1"},
        {"x-note", "a\rb"},
        {"x-bad\r\nx-injected", "1"},
    };
    for (const auto& [name, value] : headers) {
        SCOPED_TRACE(name + "=" + value);
        auto request = Get(server->Url("/headers"));
        request->SetHeaderValue(name, value);
        const auto response = client.MakeRequest(request);
        ASSERT_TRUE(response->HasClientError());
        EXPECT_EQ(response->GetClientErrorType(), static_cast<int>(CoreErrors::VALIDATION));
        EXPECT_EQ(response->GetClientErrorMessage().rfind("Invalid header (line break in name or value): ", 0), 0u)
            << response->GetClientErrorMessage();
    }

    // The transport refuses a line holding a bare break even when a caller bypasses the client.
    compat::http::Session session{compat::http::SessionOptions{}};
    compat::http::Connection connection(session, "127.0.0.1", server->Port());
    compat::http::Request raw(connection, "GET", "/headers", false);
    // The line ends in a proper CR LF, so it is the bare LF in the middle that makes the call
    // fail. The reason is then read through LastError, as this layer returns only true or false.
    EXPECT_FALSE(raw.AddHeaders("x-note: a\nx-injected: 1\r\n"));
    EXPECT_EQ(compat::http::LastError(), compat::http::kErrorInvalidParameter);
}

TEST_F(HttpClientTest, PathsGoOutAsWritten) {
    WinHttpSyncHttpClient client{ClientConfiguration()};
    const auto response = client.MakeRequest(Get(server->Url("/raw/x/./../y")));
    // The body is the path as the server received it. Shortening "/raw/x/./../y" to "/raw/y" would
    // ask for another resource, and a signature made over the written path would no longer match.
    ASSERT_FALSE(response->HasClientError()) << response->GetClientErrorMessage();
    EXPECT_EQ(BodyOf(response), "/raw/x/./../y");
}

// An address the transport cannot parse can never succeed: no attempt is worth repeating.
TEST_F(HttpClientTest, UnparsableAddressesAreClientErrors) {
    WinHttpSyncHttpClient client{ClientConfiguration()};
    auto request = Get(server->Url("/ok"));
    // SetQueryString stores its text without escaping it, which is how the spaces get into an
    // address that was built correctly before.
    request->GetUri().SetQueryString("?a b=c d");
    const auto response = client.MakeRequest(request);
    ASSERT_TRUE(response->HasClientError());
    EXPECT_EQ(response->GetClientErrorType(), static_cast<int>(CoreErrors::VALIDATION))
        << response->GetClientErrorMessage();
}

// Records the payloads in the order in which the decoder reports them, so that one comparison
// checks the content, the number and the order of the messages.
class PayloadCollector : public Zuro::Utils::Event::EventStreamHandler {
public:
    void OnEvent() override { payloads.push_back(GetMessage().GetEventPayloadAsString()); }
    std::vector<std::string> payloads;
};

TEST_F(HttpClientTest, EventStreamBodiesFeedTheDecoderAsTheyArrive) {
    using Zuro::Utils::Event::EventDecoderStream;
    using Zuro::Utils::Event::Testing::EncodeMessage;
    const std::string large(20000, 'r');  // spans several put areas
    const std::string events =
        EncodeMessage("Records", 1, large) + EncodeMessage("Stats", 2, "s") + EncodeMessage("End", 3, "");
    for (auto library :
         {Zuro::Client::TransferLibType::DEFAULT_CLIENT, Zuro::Client::TransferLibType::WIN_INET_CLIENT}) {
        PayloadCollector handler;
        Zuro::Utils::Event::EventStreamDecoder decoder(&handler);
        // The server returns the events as they were sent, so one encoded text serves as request
        // body and as the response to decode.
        auto request = Get(server->Url("/echo"), HttpMethod::HTTP_POST);
        request->AddContentBody(std::make_shared<std::stringstream>(events));
        request->SetHeaderValue("content-length", std::to_string(events.size()));
        request->SetEventStreamRequest(true);
        // The factory holds the decoder by reference, so decoder and handler must outlive the
        // request and the response. They do, as they are declared first in the loop body and
        // destroyed last. With areas of 8096 bytes, the payload of 20000 bytes needs three.
        request->SetResponseStreamFactory(
            [&decoder] { return Zuro::New<EventDecoderStream>("EventStreamTest", decoder, 8096); });
        ClientConfiguration config;
        config.httpLibOverride = library;
        const auto client = DefaultHttpClientFactory().CreateHttpClient(config);
        const auto response = client->MakeRequest(request);
        ASSERT_FALSE(response->HasClientError()) << response->GetClientErrorMessage();
        // The client flushes an event-stream body once it is read, so every message is decoded by now.
        EXPECT_EQ(handler.payloads, (std::vector<std::string>{large, "s", ""}));
        EXPECT_FALSE(handler.IsFailure());
    }
}

// Covers two ways to cancel: disabling the whole client before a request, and a continuation
// handler that answers false for a single request. Both give the error type REQUEST_CANCELLED, so
// a caller can treat them alike.
TEST_F(HttpClientTest, CancellationAnswers102And444) {
    WinHttpSyncHttpClient client{ClientConfiguration()};
    client.DisableRequestProcessing();
    const auto disabled = client.MakeRequest(Get(server->Url("/ok")));
    EXPECT_EQ(disabled->GetClientErrorType(), static_cast<int>(CoreErrors::REQUEST_CANCELLED));
    EXPECT_EQ(disabled->GetClientErrorMessage(),
              "Request processing disabled or continuation cancelled by user's continuation handler.");
    EXPECT_EQ(disabled->GetResponseCode(), HttpResponseCode::NO_RESPONSE);
    // Without this the next request would be cancelled by the switch, and the handler would not be
    // tested at all.
    client.EnableRequestProcessing();

    auto request = Get(server->Url("/echo"), HttpMethod::HTTP_POST);
    request->AddContentBody(std::make_shared<std::stringstream>(std::string(50000, 'q')));
    request->SetHeaderValue("content-length", "50000");
    request->SetContinueRequestHandler([](const HttpRequest*) { return false; });
    const auto cancelled = client.MakeRequest(request);
    EXPECT_EQ(cancelled->GetClientErrorType(), static_cast<int>(CoreErrors::REQUEST_CANCELLED));
    EXPECT_EQ(static_cast<int>(cancelled->GetResponseCode()), 444);
}

// A continuation handler that turns to stop while the server holds the answer back (before its headers, or in
// the middle of its body) ends the request within a network wait, not when the server goes on 3 s later.
TEST_F(HttpClientTest, AStopAskedDuringAWaitEndsTheRequestAtOnce) {
    WinHttpSyncHttpClient client{ClientConfiguration()};
    for (const char* path : {"/slow-headers", "/stall-body"}) {
        SCOPED_TRACE(path);
        auto request = Get(server->Url(path));
        const auto start = std::chrono::steady_clock::now();
        // The handler keeps the start time by value and asks to stop once 300 ms have gone by. The
        // request must then end within 1500 ms, half of the server's 3 s, which only a client that
        // asks the handler while it waits can manage.
        request->SetContinueRequestHandler([start](const HttpRequest*) {
            return std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300);
        });
        const auto response = client.MakeRequest(request);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
        EXPECT_EQ(response->GetClientErrorType(), static_cast<int>(CoreErrors::REQUEST_CANCELLED));
        EXPECT_EQ(static_cast<int>(response->GetResponseCode()), 444);
    }
}

// The deadline of the call a request serves ends the whole request, however long its own time-out lets the
// server hold the answer back, whether its head or its body is still to come.
TEST_F(HttpClientTest, TheDeadlineOfTheCallEndsTheWholeRequest) {
    ClientConfiguration config;
    config.requestTimeoutMs = 10000;
    WinHttpSyncHttpClient client{config};
    // The same deadline is reported by the stage it hit: the sending message while the head was
    // still to come, the body message after that.
    const struct {
        const char* path;
        const char* failure;
    } cases[] = {
        {"/slow-headers", "Encountered network error when sending http request: "},
        {"/stall-body", "Failed to read the response body: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto start = std::chrono::steady_clock::now();
        // The scope applies while this object is alive, so it is made before MakeRequest and ends
        // with each pass, which gives every case its own 400 ms. The request's own limit of 10 s
        // cannot be what ends it.
        const compat::thread::CallDeadlineScope deadline(start + std::chrono::milliseconds(400));
        const auto response = client.MakeRequest(Get(server->Url(c.path)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
        EXPECT_EQ(response->GetClientErrorType(), static_cast<int>(CoreErrors::NETWORK_CONNECTION));
        EXPECT_EQ(response->GetClientErrorMessage(), c.failure + std::string("the deadline of the call passed before ") +
                                                         server->Url("") + " had answered");
    }
}

// One thread starts a back-off sleep of 5 s and DisableRequestProcessing has to wake it. The pause
// of 50 ms gives that thread time to fall asleep first, so that a wake-up is tested and not merely
// an early check.
TEST_F(HttpClientTest, DisablingWakesBackOffSleeps) {
    WinHttpSyncHttpClient client{ClientConfiguration()};
    const auto start = std::chrono::steady_clock::now();
    auto sleeper = std::async(std::launch::async, [&client] { client.RetryRequestSleep(std::chrono::seconds(5)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    client.DisableRequestProcessing();
    sleeper.get();
    // Processing is still disabled, so a new sleep has to return at once. Left alone, the two
    // sleeps would take 10 s; the bound is 2 s for both.
    client.RetryRequestSleep(std::chrono::seconds(5));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// A response whose first header line is a folded one, after another response on the same handles, is read
// without touching what the earlier transfer left (libcurl would read a freed header through it).
TEST_F(HttpClientTest, AFoldedFirstHeaderLineAfterAnEarlierResponseIsReadSafely) {
    WinHttpSyncHttpClient client{ClientConfiguration()};
    const auto first = client.MakeRequest(Get(server->Url("/ok")));
    ASSERT_EQ(first->GetResponseCode(), HttpResponseCode::OK);
    const auto folded = client.MakeRequest(Get(server->Url("/folded-first-header")));
    // A refusal and a normal reading are both accepted, as the point is that the second response
    // is handled without reaching into the first one's headers. The earlier request on the same
    // client is what leaves that state behind.
    EXPECT_TRUE(folded->HasClientError() || folded->GetResponseCode() == HttpResponseCode::OK);
}

// The server reports the client's port for the connection in x-client-port. Equal ports mean that
// the connection was used again, different ones that a second one was opened.
TEST_F(HttpClientTest, KeepsConnectionsAlive) {
    WinHttpSyncHttpClient client{ClientConfiguration()};
    const auto first = client.MakeRequest(Get(server->Url("/ok")));
    const auto second = client.MakeRequest(Get(server->Url("/ok")));
    EXPECT_EQ(first->GetHeader("x-client-port"), second->GetHeader("x-client-port"));
    ClientConfiguration noKeepAlive;
    // Without keep-alive a connection must not be kept after its reply, so two requests of one
    // client arrive from two ports.
    noKeepAlive.enableTcpKeepAlive = false;
    WinHttpSyncHttpClient closing{noKeepAlive};
    const auto a = closing.MakeRequest(Get(server->Url("/ok")));
    const auto b = closing.MakeRequest(Get(server->Url("/ok")));
    EXPECT_NE(a->GetHeader("x-client-port"), b->GetHeader("x-client-port"));
}

// A finished request leaves its connection to the whole process: another client with the same connection
// settings (as the query-service and results-stream clients of one ODBC connection are) carries on over it;
// a client whose connections are made otherwise does not.
TEST_F(HttpClientTest, ClientsWithTheSameSettingsShareConnections) {
    const auto portOf = [](WinHttpSyncHttpClient& client) {
        return client.MakeRequest(Get(server->Url("/ok")))->GetHeader("x-client-port");
    };
    WinHttpSyncHttpClient first{ClientConfiguration()};
    WinHttpSyncHttpClient second{ClientConfiguration()};
    const std::string port = portOf(first);
    EXPECT_EQ(portOf(second), port);
    // The first client asks again after the second one, to show that the connection goes back
    // after each use and does not stay with the client that used it last.
    EXPECT_EQ(portOf(first), port);

    ClientConfiguration otherTrust;
    // Another caFile makes other connection settings, even though the request is in clear text.
    // The connection of the first two clients must not be picked up for it, and must still be
    // there for the first client afterwards.
    otherTrust.caFile = "/nonexistent/ca.pem";
    WinHttpSyncHttpClient other{otherTrust};
    EXPECT_NE(portOf(other), port);
    EXPECT_EQ(portOf(first), port);
}

// A reply left unread closes its connection: the next request, from any client, never reads the rest of
// someone else's reply as its own.
TEST_F(HttpClientTest, AConnectionLeftMidReplyIsNotReused) {
    compat::http::Session session{compat::http::SessionOptions{}};
    compat::http::Connection connection(session, "127.0.0.1", server->Port());
    // The request is returned on the heap so that each block below decides when it is destroyed.
    // That moment settles whether the connection is kept for others or closed.
    const auto send = [&connection](const std::string& path) {
        auto request = std::make_unique<compat::http::Request>(connection, "GET", path, false);
        EXPECT_TRUE(request->Send());
        EXPECT_TRUE(request->ReceiveResponse());
        return request;
    };
    const auto portOf = [](const compat::http::Request& request) {
        const std::string& headers = request.RawHeaders();
        // The search uses lower case because header names may come in any case, while the value is
        // cut from the original text at the same offset. "x-client-port: " is 15 characters long,
        // and the value runs up to the next CR.
        const std::size_t at = Zuro::Utils::StringUtils::ToLower(headers).find("x-client-port: ");
        return at == std::string::npos ? std::string() : headers.substr(at + 15, headers.find('\r', at) - at - 15);
    };
    std::string port;
    {
        const auto ok = send("/ok");
        port = portOf(*ok);
        char body[16];
        std::size_t read = 0;
        // Reads the reply to its end, which a count of 0 marks. Only then is the connection free
        // for another request.
        while (ok->ReadData(body, sizeof body, read) && read > 0) {
        }
    }
    ASSERT_FALSE(port.empty());
    {
        // Takes at most 1024 of 8388608 bytes and then drops the request, so that the greater part
        // of the reply is unread when the block ends.
        const auto big = send("/big?n=8388608");
        char block[1024];
        std::size_t read = 0;
        ASSERT_TRUE(big->ReadData(block, sizeof block, read));
        EXPECT_GT(read, 0u);
    }
    // A new session to the same host and port is the one that would be given the half-read
    // connection if it had been kept. A status of 200 from another client port shows that a new
    // one was opened.
    compat::http::Session other{compat::http::SessionOptions{}};
    compat::http::Connection otherConnection(other, "127.0.0.1", server->Port());
    compat::http::Request next(otherConnection, "GET", "/ok", false);
    ASSERT_TRUE(next.Send());
    ASSERT_TRUE(next.ReceiveResponse());
    EXPECT_EQ(next.StatusCode(), 200);
    const std::string nextPort = portOf(next);
    EXPECT_FALSE(nextPort.empty());
    EXPECT_NE(nextPort, port);
}

TEST_F(HttpClientTest, SecretsStayOutOfTheLog) {
    auto logSystem = std::make_shared<CapturingLogSystem>();
    // Installed before the clients are built. The proxied client sends nothing, so what it logs
    // while it is being constructed is what the checks on the proxy name and password cover.
    Zuro::Utils::Logging::InstallLogSystem(logSystem);
    {
        ClientConfiguration config;
        config.proxyHost = "127.0.0.1";
        config.proxyPort = 9;
        config.proxyUserName = "proxy-user-name";
        config.proxyPassword = "proxy-password";
        WinHttpSyncHttpClient proxied{config};
        WinHttpSyncHttpClient client{ClientConfiguration()};
        auto request = Get(server->Url("/headers?X-Vlr-Signature=sig-secret&X-Vlr-Security-Token=tok-secret&a=1"));
        request->SetHeaderValue("authorization", "auth-secret");
        request->SetHeaderValue("x-vlr-security-token", "token-secret");
        const auto response = client.MakeRequest(request);
        // The server sends the request headers back. Finding the true value here shows that it was
        // sent, so that the masking touches the log alone.
        EXPECT_NE(BodyOf(response).find("authorization: auth-secret"), std::string::npos);
    }
    // Capture ends before the text is read; the shared pointer held by the test keeps the
    // collected lines alive after the removal.
    Zuro::Utils::Logging::RemoveLogSystem();
    const std::string log = logSystem->All();
    for (const char* secret :
         {"auth-secret", "token-secret", "sig-secret", "tok-secret", "proxy-user-name", "proxy-password"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
    // The masked header and the ordinary parameter must appear. Without these two checks an empty
    // log would pass the loop above.
    EXPECT_NE(log.find("authorization: *****"), std::string::npos);
    EXPECT_NE(log.find("a=1"), std::string::npos);
}

TEST_F(HttpClientTest, WinINetReadsLargeHeaderBlocks) {
    ClientConfiguration config;
    config.httpLibOverride = Zuro::Client::TransferLibType::WIN_INET_CLIENT;
    const auto client = DefaultHttpClientFactory().CreateHttpClient(config);
    // The test says something about the WinINet client only if the factory did build one, so a
    // wrong type ends it here.
    ASSERT_NE(dynamic_cast<WinINetSyncHttpClient*>(client.get()), nullptr);
    const auto response = client->MakeRequest(Get(server->Url("/big-headers")));
    ASSERT_FALSE(response->HasClientError());
    EXPECT_TRUE(response->HasHeader("x-filler-39"));
    // The exact number catches a header block that was cut short or counted twice, which the
    // single name above might miss.
    EXPECT_EQ(response->GetHeaders().size(), 44u);
}

// A body that arrives in pieces of 1 to 13 bytes (each its own TLS record over TLS) reaches a growing response
// stream and a fixed block of its size intact, through both clients.
TEST(HttpClientBodies, BodiesSplitAnywhereArriveWhole) {
    const auto& certificates = Zuro::Http::Testing::MakeTestCertificates();
    TestServer plain;
    TestServer tls({"--tls", certificates.certFile, certificates.keyFile});
    // At 13 bytes a piece at the most, 70000 bytes take at least 5385 pieces, so boundaries fall
    // at many different places in the client's read buffers.
    constexpr std::size_t kSize = 70000;
    const std::string expected = Zuro::Http::Testing::PatternBytes(kSize);
    const std::string query = "/pattern?n=" + std::to_string(kSize);
    for (const std::string& url : {plain.Url(query), tls.Url(query, true)})
    for (auto library :
         {Zuro::Client::TransferLibType::DEFAULT_CLIENT, Zuro::Client::TransferLibType::WIN_INET_CLIENT})
    for (const bool intoBlock : {false, true}) {
        SCOPED_TRACE(url + (intoBlock ? " into a block" : " into a growing stream"));
        ClientConfiguration config;
        config.caFile = certificates.caFile;
        config.httpLibOverride = library;
        const auto client = DefaultHttpClientFactory().CreateHttpClient(config);
        auto request = Get(url);
        // The block has exactly the size of the body, so a client that needed even one spare byte
        // would fail. It is declared before the response, whose stream writes into it, and is
        // therefore destroyed after it.
        std::string block(kSize, '\0');
        if (intoBlock) {
            request->SetResponseStreamFactory([&block]() -> std::iostream* {
                return Zuro::New<BlockStream>("HttpClientBodies", block.data(), block.size());
            });
        }
        const auto response = client->MakeRequest(request);
        ASSERT_FALSE(response->HasClientError()) << response->GetClientErrorMessage();
        // With a block the bytes are compared where they were written; the other case reads them
        // back through the response's stream.
        EXPECT_TRUE(intoBlock ? block == expected : BodyOf(response) == expected);
    }
}

// The second server runs in proxy mode and answers "proxied" by itself, while the target answers
// "hello". The body thus shows which way a request took.
TEST(HttpClientProxy, SendsCredentialsAndHonoursTheBypassList) {
    TestServer target;
    TestServer proxy({"--proxy"});
    ClientConfiguration config;
    config.proxyHost = "127.0.0.1";
    config.proxyPort = proxy.Port();
    config.proxyUserName = "user";
    config.proxyPassword = "p@ss";
    WinHttpSyncHttpClient client{config};
    const auto proxied = client.MakeRequest(Get(target.Url("/ok")));
    ASSERT_FALSE(proxied->HasClientError()) << proxied->GetClientErrorMessage();
    EXPECT_EQ(BodyOf(proxied), "proxied");
    EXPECT_EQ(proxied->GetHeader("x-proxy-auth"), "Basic dXNlcjpwQHNz");
    // In clear text the proxy is given the whole address and not just the path, as it has to know
    // the target from the request line.
    EXPECT_EQ(proxied->GetHeader("x-proxy-target"), target.Url("/ok"));

    // Entries libcurl's list cannot say ('*' patterns, "<local>") are honoured all the same.
    const std::string localName = "http://localhost:" + std::to_string(target.Port()) + "/ok";
    struct Case {
        const char* entry;
        std::string url;
        const char* body;
    };
    const Case cases[] = {
        {" 127.0.0.1 ", target.Url("/ok"), "hello"},
        {"127.0.0.*", target.Url("/ok"), "hello"},
        {"127.0.1.*", target.Url("/ok"), "proxied"},
        {"<local>", localName, "hello"},
        {"<local>", target.Url("/ok"), "proxied"},
        {"local*", localName, "hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " for " + c.url);
        // The list holds one entry at a time, so that one entry cannot make up for another that
        // fails to match. Each pass builds a new client with the changed list.
        config.nonProxyHosts = Zuro::Utils::Array<std::string>(1);
        config.nonProxyHosts[0] = c.entry;
        WinHttpSyncHttpClient bypassing{config};
        EXPECT_EQ(BodyOf(bypassing.MakeRequest(Get(c.url))), c.body);
    }
}

// Through a CONNECT proxy, the response on a new tunnel is read with its own status, not with the proxy's
// "200 Connection established" before it; so is every later one on the same tunnel. A proxy that refuses
// the tunnel fails the request by its name: its 407 is no answer of the server's.
TEST(HttpClientProxy, TunnelledResponsesKeepTheirOwnStatus) {
    const auto& certificates = Zuro::Http::Testing::MakeTestCertificates();
    TestServer target({"--tls", certificates.certFile, certificates.keyFile});
    TestServer plainProxy({"--proxy"});
    TestServer guardedProxy({"--proxy", "--proxy-auth", "user:p@ss"});
    // Apart from the first, each of these differs from the proxy's own 200, so reading the wrong
    // status line would show. 204 carries no body, hence the empty text expected for it below.
    const int statuses[] = {200, 204, 302, 403, 404, 500, 503};
    for (const TestServer* proxy : {&plainProxy, &guardedProxy}) {
        ClientConfiguration config;
        config.caFile = certificates.caFile;
        config.proxyHost = "127.0.0.1";
        config.proxyPort = proxy->Port();
        // Only the guarded proxy demands credentials. The other pass leaves them unset, so tunnels
        // are tested with and without them.
        if (proxy == &guardedProxy) {
            config.proxyUserName = "user";
            config.proxyPassword = "p@ss";
        }
        // Without keep-alive every request opens a tunnel of its own; with it, they take turns on one.
        for (const bool keepAlive : {false, true}) {
            config.enableTcpKeepAlive = keepAlive;
            // One client serves all seven codes. With keep-alive, the later answers therefore come
            // through the tunnel that the first request opened, with no reply of the proxy before
            // them.
            WinHttpSyncHttpClient client{config};
            for (const int status : statuses) {
                SCOPED_TRACE(std::string(proxy == &guardedProxy ? "with" : "without") + " credentials, " +
                             (keepAlive ? "one tunnel, " : "a tunnel each, ") + std::to_string(status));
                const auto response = client.MakeRequest(Get(target.Url("/status/" + std::to_string(status), true)));
                ASSERT_FALSE(response->HasClientError()) << response->GetClientErrorMessage();
                EXPECT_EQ(static_cast<int>(response->GetResponseCode()), status);
                EXPECT_EQ(BodyOf(response), status == 204 ? "" : "status " + std::to_string(status));
            }
        }
    }
    ClientConfiguration wrong;
    wrong.caFile = certificates.caFile;
    wrong.proxyHost = "127.0.0.1";
    wrong.proxyPort = guardedProxy.Port();
    wrong.proxyUserName = "user";
    wrong.proxyPassword = "wrong";
    WinHttpSyncHttpClient refused{wrong};
    // The proxy's refusal must surface as a client error. The message names the proxy, the target
    // and the proxy's status line, so that the 407 is not taken for an answer of the target.
    const auto response = refused.MakeRequest(Get(target.Url("/status/200", true)));
    ASSERT_TRUE(response->HasClientError());
    EXPECT_NE(response->GetClientErrorMessage().find("the proxy http://127.0.0.1:" +
                                                     std::to_string(guardedProxy.Port()) + " refused the tunnel to " +
                                                     target.Url("", true) + " (HTTP/1.1 407"),
              std::string::npos)
        << response->GetClientErrorMessage();
}

// A proxy host that libcurl would read as another host (the one after user information) sends nothing there.
TEST(HttpClientProxy, AHostThatNamesNoSingleHostIsRefused) {
    TestServer target;
    TestServer proxy({"--proxy"});
    ClientConfiguration config;
    config.proxyPort = proxy.Port();
    // The first text puts user information before a host, the second carries a port inside the
    // host although proxyPort holds it. Neither is a plain host name or address, so both are
    // refused as invalid settings.
    for (const std::string& host : {std::string("nothing.invalid@127.0.0.1"), "127.0.0.1:" + std::to_string(proxy.Port())}) {
        SCOPED_TRACE(host);
        config.proxyHost = host;
        WinHttpSyncHttpClient winHttp{config};
        WinINetSyncHttpClient winInet{config};
        // Both clients are driven through the base class, so the same refusal and the same message
        // are demanded of each.
        for (HttpClient* client : std::initializer_list<HttpClient*>{&winHttp, &winInet}) {
            const auto response = client->MakeRequest(Get(target.Url("/ok")));
            ASSERT_TRUE(response->HasClientError());
            EXPECT_EQ(response->GetClientErrorType(), static_cast<int>(CoreErrors::VALIDATION));
            EXPECT_NE(response->GetClientErrorMessage().find("the proxy host " + host + " names no single host"),
                      std::string::npos)
                << response->GetClientErrorMessage();
        }
    }
}

TEST(HttpClientTls, VerifiesPeersAndHonoursTrustedCertificates) {
    const auto& certificates = Zuro::Http::Testing::MakeTestCertificates();
    TestServer server({"--tls", certificates.certFile, certificates.keyFile});
    const std::string url = server.Url("/ok", true);

    // No caFile is given, so the test authority is unknown to this client. The handshake has to
    // fail as a network error before any answer is read.
    WinHttpSyncHttpClient strict{ClientConfiguration()};
    const auto refused = strict.MakeRequest(Get(url));
    EXPECT_EQ(refused->GetClientErrorType(), static_cast<int>(CoreErrors::NETWORK_CONNECTION));

    ClientConfiguration trusted;
    trusted.caFile = certificates.caFile;
    for (auto library :
         {Zuro::Client::TransferLibType::DEFAULT_CLIENT, Zuro::Client::TransferLibType::WIN_INET_CLIENT}) {
        trusted.httpLibOverride = library;
        const auto client = DefaultHttpClientFactory().CreateHttpClient(trusted);
        const auto accepted = client->MakeRequest(Get(url));
        EXPECT_FALSE(accepted->HasClientError()) << accepted->GetClientErrorMessage();
        EXPECT_EQ(BodyOf(accepted), "hello");
    }

    ClientConfiguration unchecked;
    // With the check off, the same server is accepted although no authority is named.
    unchecked.verifySSL = false;
    WinHttpSyncHttpClient lax{unchecked};
    EXPECT_FALSE(lax.MakeRequest(Get(url))->HasClientError());
}

// A shell command's standard output, without its last line end.
std::string CommandOutput(const std::string& command) {
    std::string output;
    // An empty text comes back when the command cannot be started or prints nothing. The line end
    // has to go because callers build file names from the output.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[256];
        while (std::fgets(chunk, sizeof(chunk), pipe) != nullptr) output += chunk;
        pclose(pipe);
    }
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

// An environment variable set for a scope, as it was afterwards.
class ScopedVariable {
public:
    // m_name keeps the pointer only, so the name must outlive this object, as a literal does. The
    // old value is copied before setenv runs, because the text getenv points to may change with
    // the variable.
    ScopedVariable(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        // A variable that was unset and one that held an empty text are different states; the
        // optional keeps them apart, so each is put back as it was.
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// An authority standing for one of the system's, in a folder laid out as the system's is (its certificate
// under its subject hash), and a server certificate for 127.0.0.1 it signed.
struct SystemAuthority {
    std::string folder;
    std::string certFile;
    std::string keyFile;
};
const SystemAuthority& MakeSystemAuthority() {
    // Made at the first call and kept for the process, so the keys are generated once and later
    // callers get the same paths.
    static const SystemAuthority made = [] {
        const std::string d = Zuro::Http::Testing::MakeTestCertificates().directory + "/system";
        SystemAuthority authority{d + "/certs", d + "/server.pem", d + "/server.key"};
        const std::string quiet = " >/dev/null 2>&1";
        // Five steps in one shell line, each run only if the one before succeeded: the folder, a
        // self-signed authority, the server's key and request, an extension file, and the server
        // certificate. The address stands in subjectAltName, where a client looks for an IP
        // address. EXPECT is used because ASSERT needs a function that returns void, and this
        // lambda returns the authority.
        EXPECT_EQ(std::system(("mkdir -p " + authority.folder + " && openssl req -x509 -newkey rsa:2048 -nodes "
                               "-days 2 -subj /CN=SystemTestCA -keyout " + d + "/ca.key -out " + d + "/ca.pem" +
                               quiet + " && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " +
                               authority.keyFile + " -out " + d + "/server.csr" + quiet +
                               " && printf 'subjectAltName=IP:127.0.0.1\\n' > " + d + "/ext.cnf" +
                               " && openssl x509 -req -days 2 -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " +
                               d + "/ca.key -CAcreateserial -extfile " + d + "/ext.cnf -out " + authority.certFile +
                               quiet)
                                  .c_str()),
                  0);
        // OpenSSL looks an authority up in a folder by a file named after its subject hash, with
        // ".0" for the first one of that hash. Under another name the certificate would not be
        // found.
        const std::string hash = CommandOutput("openssl x509 -hash -noout -in " + d + "/ca.pem");
        EXPECT_EQ(std::system(("cp " + d + "/ca.pem " + authority.folder + "/" + hash + ".0").c_str()), 0);
        return authority;
    }();
    return made;
}

// Certificates the connection names (TrustedCerts, a file or a folder) are the whole trust: a server signed by
// an authority of the system's folder is refused then, and trusted without them.
TEST(HttpClientTls, TrustedCertificatesReplaceTheSystemsFolder) {
    const auto& certificates = Zuro::Http::Testing::MakeTestCertificates();
    const SystemAuthority& system = MakeSystemAuthority();
    TestServer server({"--tls", system.certFile, system.keyFile});
    const std::string privateFolder = certificates.directory + "/trusted-folder";
    // The private folder has the same layout of hash and ".0", so that a refusal below comes from
    // the wrong authority in it and not from a file that the lookup cannot find.
    ASSERT_EQ(std::system(("mkdir -p " + privateFolder + " && cp " + certificates.caFile + " " + privateFolder + "/" +
                           CommandOutput("openssl x509 -hash -noout -in " + certificates.caFile) + ".0")
                              .c_str()),
              0);
    // Makes the prepared folder stand for the system's. It is set before any client of this test
    // exists and is put back when the test ends.
    const ScopedVariable systemFolder("SSL_CERT_DIR", system.folder);
    struct Case {
        const char* name;
        std::string caFile;
        std::string caPath;
        bool trusted;
    };
    // With both fields empty the server is trusted through the system's folder. Naming a file or a
    // folder of other authorities replaces that trust, so the same server is refused. Naming the
    // system's folder itself brings the trust back.
    const Case cases[] = {
        {"the system's trust", "", "", true},
        {"a file of other authorities", certificates.caFile, "", false},
        {"a folder of other authorities", "", privateFolder, false},
        {"the system's folder named", "", system.folder, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClientConfiguration config;
        config.caFile = c.caFile;
        config.caPath = c.caPath;
        // A client of its own each time: connections are kept by their settings.
        WinHttpSyncHttpClient client{config};
        const auto response = client.MakeRequest(Get(server.Url("/ok", true)));
        if (c.trusted) {
            EXPECT_FALSE(response->HasClientError()) << response->GetClientErrorMessage();
            EXPECT_EQ(BodyOf(response), "hello");
        } else {
            EXPECT_NE(response->GetClientErrorMessage().find("certificate of 127.0.0.1 is not trusted"),
                      std::string::npos)
                << response->GetClientErrorMessage();
        }
    }
}

// A trusted folder is read without waiting on any of its entries: a FIFO under the name a handshake looks up
// refuses the folder by that name, at once. (Should the client open the FIFO, a writer here lets each open
// go, so that the test fails instead of waiting.)
TEST(HttpClientTls, ATrustedFolderHoldingAFifoIsRefusedWithoutWaiting) {
    const auto& certificates = Zuro::Http::Testing::MakeTestCertificates();
    TestServer server({"--tls", certificates.certFile, certificates.keyFile});
    const std::string folder = certificates.directory + "/fifo-folder";
    const std::string hash = CommandOutput("openssl x509 -hash -noout -in " + certificates.caFile);
    const std::string fifo = folder + "/" + hash + ".0";
    // The folder is emptied first because mkfifo fails when the name already exists.
    ASSERT_EQ(std::system(("rm -rf " + folder + " && mkdir -p " + folder).c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> releasing{false};
    std::atomic<bool> openedByTheClient{false};
    // Every open of the FIFO for reading meets a writer that closes at once, until the test itself opens it.
    std::thread writer([&] {
        while (!releasing) {
            // Opening a FIFO for writing blocks until something opens it for reading. Up to the
            // end of the request, that something can only be the client.
            const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            // The flag is read again after the open, since the open may have been released by the
            // test's own reader below, which must not count as the client's.
            if (!releasing) openedByTheClient = true;
            if (fd >= 0) close(fd);
        }
    });
    ClientConfiguration config;
    config.caPath = folder;
    WinHttpSyncHttpClient client{config};
    const auto response = client.MakeRequest(Get(server.Url("/ok", true)));
    // Set before the reader opens the FIFO, so that the writer takes the wake-up for the end of
    // the test and leaves its loop.
    releasing = true;
    // O_NONBLOCK lets an open for reading return even when no writer is waiting; without it the
    // test could block here.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    // Closed only after the join. A writer that had passed its loop condition but not yet opened
    // the FIFO still needs a reader, or it would wait without end.
    if (reader >= 0) close(reader);
    EXPECT_FALSE(openedByTheClient);
    ASSERT_TRUE(response->HasClientError());
    EXPECT_NE(response->GetClientErrorMessage().find("trusted certificates folder " + folder + " cannot be read (its entry " +
                                                     hash + ".0 is not a regular file)"),
              std::string::npos)
        << response->GetClientErrorMessage();
}

// With certificate checks off, the WinINet client lets through only an authority it does not know and a host
// name the certificate does not name; an expired certificate still fails, as it would not with WinHTTP's
// wider flags.
TEST(HttpClientTls, WinINetWithChecksOffPassesOnlyAnUnknownAuthorityAndAWrongName) {
    const auto& certificates = Zuro::Http::Testing::MakeTestCertificates();
    const std::string d = certificates.directory;
    const std::string expiredCert = d + "/expired.pem";
    // A validity of -1 days ends in the past. The request, the authority's key and the extension
    // file are read from the directory of MakeTestCertificates; reusing that request keeps the new
    // certificate matched to keyFile.
    ASSERT_EQ(std::system(("openssl x509 -req -days -1 -in " + d + "/server.csr -CA " + certificates.caFile +
                           " -CAkey " + d + "/ca.key -CAcreateserial -extfile " + d + "/ext.cnf -out " + expiredCert +
                           " >/dev/null 2>&1")
                              .c_str()),
              0);
    TestServer current({"--tls", certificates.certFile, certificates.keyFile});
    TestServer expired({"--tls", expiredCert, certificates.keyFile});
    const std::string otherName = "https://localhost:" + std::to_string(current.Port()) + "/ok";
    struct Case {
        const char* name;
        Zuro::Client::TransferLibType library;
        std::string url;
        std::string caFile;
        std::string refusal;  // empty: let through
    };
    const auto winInet = Zuro::Client::TransferLibType::WIN_INET_CLIENT;
    const auto winHttp = Zuro::Client::TransferLibType::DEFAULT_CLIENT;
    // WinINet refuses the expired certificate whether or not the authority is known, so passing
    // over an unknown authority must not hide the expiry. The last case sends WinHTTP to the same
    // server and is let through.
    const Case cases[] = {
        {"unknown authority", winInet, current.Url("/ok", true), "", ""},
        {"wrong host name", winInet, otherName, certificates.caFile, ""},
        {"unknown authority and wrong host name", winInet, otherName, "", ""},
        {"expired, unknown authority", winInet, expired.Url("/ok", true), "", "has expired"},
        {"expired, known authority", winInet, expired.Url("/ok", true), certificates.caFile, "has expired"},
        {"expired, WinHTTP", winHttp, expired.Url("/ok", true), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClientConfiguration config;
        config.verifySSL = false;
        config.caFile = c.caFile;
        config.httpLibOverride = c.library;
        const auto client = DefaultHttpClientFactory().CreateHttpClient(config);
        const auto response = client->MakeRequest(Get(c.url));
        if (c.refusal.empty()) {
            EXPECT_FALSE(response->HasClientError()) << response->GetClientErrorMessage();
            EXPECT_EQ(BodyOf(response), "hello");
        } else {
            EXPECT_NE(response->GetClientErrorMessage().find(c.refusal), std::string::npos)
                << response->GetClientErrorMessage();
        }
    }
}

// A failed request says where it went and what failed there, in words a user can act on, and the client's
// warning says the same instead of a Windows error number.
TEST(HttpClientTls, NetworkFailuresNameTheEndpointAndTheReason) {
    const auto& certificates = Zuro::Http::Testing::MakeTestCertificates();
    TestServer server({"--tls", certificates.certFile, certificates.keyFile});
    const std::string port = std::to_string(server.Port());
    const std::string prefix = "Encountered network error when sending http request: ";
    // A CA of its own, which signed nothing the server shows.
    const std::string otherCa = certificates.directory + "/other-ca.pem";
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=OtherCA -keyout " +
                           certificates.directory + "/other-ca.key -out " + otherCa + " >/dev/null 2>&1")
                              .c_str()),
              0);
    struct Case {
        const char* name;
        std::string url;
        std::string caFile;
        std::string message;
    };
    // Each case breaks one thing and leaves the rest in order, so the message has a single reason
    // to name. The first relies on nothing listening on port 1 of the local host.
    const Case cases[] = {
        {"nothing listens", "https://127.0.0.1:1/ok", certificates.caFile,
         prefix + "connection refused by https://127.0.0.1:1"},
        {"unreadable trusted certificates", server.Url("/ok", true), "/nonexistent/ca.pem",
         prefix + "trusted certificates file /nonexistent/ca.pem cannot be read"},
        {"certificate from an unknown issuer", server.Url("/ok", true), otherCa,
         prefix + "certificate of 127.0.0.1 is not trusted by the certificates in " + otherCa},
        {"name not in the certificate", "https://localhost:" + port + "/ok", certificates.caFile,
         prefix + "host name does not match the certificate of https://localhost:" + port},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new log for each case, so that a line from one case cannot satisfy the search of the
        // next.
        auto logs = std::make_shared<CapturingLogSystem>();
        Zuro::Utils::Logging::InstallLogSystem(logs);
        ClientConfiguration config;
        config.caFile = c.caFile;
        WinHttpSyncHttpClient client{config};
        const auto failed = client.MakeRequest(Get(c.url));
        Zuro::Utils::Logging::RemoveLogSystem();
        EXPECT_EQ(failed->GetClientErrorType(), static_cast<int>(CoreErrors::NETWORK_CONNECTION));
        // Only the beginning is compared, so further detail may follow the reason.
        EXPECT_EQ(failed->GetClientErrorMessage().substr(0, c.message.size()), c.message);
        const std::string log = logs->All();
        EXPECT_NE(log.find("Send request failed: " + c.message.substr(prefix.size())), std::string::npos) << log;
        EXPECT_EQ(log.find("Windows/WinHTTP error code"), std::string::npos) << log;
    }
}

// A process out of file descriptors cannot open a connection's socket: the failure says so, instead of a
// connect failure without a reason (or the reason of an earlier transfer). A client that has its handles
// already meets it at the socket; a new one meets it when it reads its trusted certificates.
TEST(HttpClientFailures, AProcessOutOfFileDescriptorsHearsSo) {
    ClientConfiguration config;
    WinHttpSyncHttpClient client{config};
    // Once with descriptors to spare, so that nothing but the socket is new the second time.
    EXPECT_TRUE(client.MakeRequest(Get("http://127.0.0.1:1/ok"))->HasClientError());
    ClientConfiguration other_config;
    // A different keep-alive setting gives this client connection settings of its own, so it does
    // not take over what the first client has open. It is built while descriptors are free but
    // sends nothing until they are gone.
    other_config.enableTcpKeepAlive = false;
    WinHttpSyncHttpClient new_client{other_config};
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without privileges.
    lowered.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> held;
    // Takes descriptors until open fails, which happens after 64 at the most, and remembers each
    // one so that it can be closed.
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
    // Saved at once, because the requests that follow overwrite errno. The check further down uses
    // it to show that the loop ended for lack of descriptors and not for another reason.
    const int exhausted = errno;
    const auto at_the_socket = client.MakeRequest(Get("http://127.0.0.1:1/ok"));
    const auto at_the_certificates = new_client.MakeRequest(Get("https://127.0.0.1:1/ok"));
    // The descriptors and the limit are restored before the outcome is checked: a failed ASSERT
    // returns from the test, and the rest of the process would be left without descriptors.
    for (const int fd : held) close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
    ASSERT_EQ(exhausted, EMFILE);
    EXPECT_EQ(at_the_socket->GetClientErrorType(), static_cast<int>(CoreErrors::NETWORK_CONNECTION));
    EXPECT_EQ(at_the_socket->GetClientErrorMessage(),
              "Encountered network error when sending http request: cannot connect to http://127.0.0.1:1: Too many "
              "open files");
    EXPECT_NE(at_the_certificates->GetClientErrorMessage().find("(Too many open files)"), std::string::npos)
        << at_the_certificates->GetClientErrorMessage();
}

// A redirect is followed only where nothing it carries can leak: never from https down to http, never for a
// signed request (its signature names the address), a request body or a security token going elsewhere.
TEST(HttpClientRedirects, FollowsOnlyWhereNothingLeaks) {
    const auto& certificates = Zuro::Http::Testing::MakeTestCertificates();
    TestServer tls({"--tls", certificates.certFile, certificates.keyFile});
    TestServer plain;
    TestServer other;
    // The target is escaped so that its own '?' and '&' stay inside the parameter "to". The
    // default status 307 keeps method and body, so a POST would be sent again in full.
    const auto redirect = [](const std::string& url, const std::string& to, int status = 307) {
        return url + "?status=" + std::to_string(status) + "&to=" + Zuro::Utils::StringUtils::URLEncode(to.c_str());
    };
    const std::string otherHeaders = other.Url("/headers");
    struct Case {
        const char* name;
        std::string url;
        HttpMethod method;
        std::vector<std::pair<std::string, std::string>> headers;
        bool followed;
        // The addresses a refusal must name. Where "from" is given, " to " follows right after the
        // path, so the message must leave out the query of the redirecting address.
        std::string places;
    };
    const std::string tlsRedirect = tls.Url("/redirect", true);
    const std::string plainRedirect = plain.Url("/redirect");
    // Another port on the same host already counts as elsewhere for a security token. A relative
    // target such as "/headers" is resolved against the address that redirected, hence the full
    // address in the expected text. A 301 would drop the body of a POST and a 307 would send it
    // again; both are refused.
    const Case cases[] = {
        {"https to http", redirect(tlsRedirect, otherHeaders), HttpMethod::HTTP_GET, {}, false,
         "from " + tlsRedirect + " to " + otherHeaders},
        {"security token to another port", redirect(plainRedirect, otherHeaders), HttpMethod::HTTP_GET,
         {{"x-vlr-security-token", "token"}}, false, "from " + plainRedirect + " to " + otherHeaders},
        {"signed request, same host", redirect(plainRedirect, "/headers"), HttpMethod::HTTP_GET,
         {{"authorization", "signature"}}, false, "to " + plain.Url("/headers")},
        {"body dropped by a 301", redirect(plainRedirect, "/headers", 301), HttpMethod::HTTP_POST, {}, false,
         "to " + plain.Url("/headers")},
        {"body sent again by a 307", redirect(plainRedirect, otherHeaders), HttpMethod::HTTP_POST, {}, false,
         "to " + otherHeaders},
        {"plain request, same host", redirect(plainRedirect, "/ok"), HttpMethod::HTTP_GET, {}, true, ""},
        {"plain request, other port", redirect(plainRedirect, other.Url("/ok")), HttpMethod::HTTP_GET, {}, true, ""},
    };
    ClientConfiguration config;
    config.caFile = certificates.caFile;
    WinHttpSyncHttpClient client{config};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto request = Get(test.url, test.method);
        for (const auto& [name, value] : test.headers) request->SetHeaderValue(name, value);
        if (test.method == HttpMethod::HTTP_POST) {
            request->AddContentBody(std::make_shared<std::stringstream>("client_secret=s"));
            // "client_secret=s" is 15 bytes long.
            request->SetHeaderValue("content-length", "15");
        }
        const auto response = client.MakeRequest(request);
        if (test.followed) {
            EXPECT_FALSE(response->HasClientError()) << response->GetClientErrorMessage();
            EXPECT_EQ(BodyOf(response), "hello");
            continue;
        }
        // The refusal is an error of type VALIDATION, so the caller does not get the redirect
        // answer as if it were the result.
        EXPECT_EQ(response->GetClientErrorType(), static_cast<int>(CoreErrors::VALIDATION));
        EXPECT_NE(response->GetClientErrorMessage().find("Refused to follow a redirect"), std::string::npos)
            << response->GetClientErrorMessage();
        EXPECT_NE(response->GetClientErrorMessage().find(test.places), std::string::npos)
            << response->GetClientErrorMessage();
    }
}

// Each answer of a redirect chain has the bounds of one answer's header lines to itself: two answers of 600
// lines each pass where one of 1200 is refused.
TEST(HttpClientRedirects, EachAnswerOfAChainIsHeldToTheHeadBoundsOnItsOwn) {
    TestServer server;
    // Each target is escaped as a whole. In the nested call the inner "filler" and "to" thus stay
    // inside the outer "to" and are read only by the second hop.
    const auto redirect = [&server](const std::string& to, int fillerLines) {
        return server.Url("/redirect") + "?status=307&filler=" + std::to_string(fillerLines) +
               "&to=" + Zuro::Utils::StringUtils::URLEncode(to.c_str());
    };
    ClientConfiguration config;
    // ALWAYS takes the region out of the decision, so that only the bound on header lines can stop
    // the chain.
    config.followRedirects = Zuro::Client::FollowRedirectsPolicy::ALWAYS;
    WinHttpSyncHttpClient client{config};
    // A count carried from hop to hop would pass 1000 during the second answer and fail this
    // request; it succeeds because the count starts anew with each one.
    const auto chain = client.MakeRequest(Get(redirect(redirect(server.Url("/ok"), 600), 600)));
    EXPECT_FALSE(chain->HasClientError()) << chain->GetClientErrorMessage();
    EXPECT_EQ(BodyOf(chain), "hello");
    const auto single = client.MakeRequest(Get(redirect(server.Url("/ok"), 1200)));
    EXPECT_NE(single->GetClientErrorMessage().find("more than 1000 header and trailer lines"), std::string::npos)
        << single->GetClientErrorMessage();
}

// The redirect policy: followRedirects 0 follows, except in the region "zuro-global"; 1 always follows; 2 never.
TEST(HttpClientRedirects, ThePolicyAndTheRegionDecideWhetherToFollow) {
    TestServer server;
    const std::string url =
        server.Url("/redirect") + "?status=307&to=" + Zuro::Utils::StringUtils::URLEncode(server.Url("/ok").c_str());
    using Zuro::Client::FollowRedirectsPolicy;
    struct Case {
        FollowRedirectsPolicy policy;
        const char* region;
        bool followed;
    };
    const Case cases[] = {
        {FollowRedirectsPolicy::DEFAULT, "zuro-global", false}, {FollowRedirectsPolicy::DEFAULT, "us-east-1", true},
        {FollowRedirectsPolicy::ALWAYS, "zuro-global", true},   {FollowRedirectsPolicy::NEVER, "us-east-1", false},
    };
    for (const auto library :
         {Zuro::Client::TransferLibType::DEFAULT_CLIENT, Zuro::Client::TransferLibType::WIN_INET_CLIENT}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(static_cast<int>(library)) + ": policy " +
                         std::to_string(static_cast<int>(c.policy)) + " in " + c.region);
            ClientConfiguration config;
            config.followRedirects = c.policy;
            config.region = c.region;
            config.httpLibOverride = library;
            const auto response = DefaultHttpClientFactory().CreateHttpClient(config)->MakeRequest(Get(url));
            // A redirect that the policy does not follow is no error: the caller gets the 307
            // itself, here with an empty body.
            ASSERT_FALSE(response->HasClientError()) << response->GetClientErrorMessage();
            EXPECT_EQ(static_cast<int>(response->GetResponseCode()), c.followed ? 200 : 307);
            EXPECT_EQ(BodyOf(response), c.followed ? "hello" : "");
        }
    }
}

// With the client trace on, a request's steps are logged as the Windows HTTP library's status notifications
// name them, and a failure as a request error, a TLS one first as a TLS failure with its flags.
TEST(HttpClientTrace, StatusNotificationsNameEachStep) {
    const auto& certificates = Zuro::Http::Testing::MakeTestCertificates();
    TestServer server({"--tls", certificates.certFile, certificates.keyFile});
    auto logs = std::make_shared<CapturingLogSystem>();
    Zuro::Utils::Logging::InstallLogSystem(logs);
    ClientConfiguration config;
    config.enableHttpClientTrace = true;
    config.caFile = certificates.caFile;
    // The two requests differ in trust alone. With caFile the exchange completes and its steps are
    // logged; once caFile is cleared, the authority is unknown and the failure lines follow.
    const auto answered = WinHttpSyncHttpClient{config}.MakeRequest(Get(server.Url("/ok", true)));
    config.caFile.clear();
    const auto refused = WinHttpSyncHttpClient{config}.MakeRequest(Get(server.Url("/ok", true)));
    Zuro::Utils::Logging::RemoveLogSystem();
    EXPECT_FALSE(answered->HasClientError()) << answered->GetClientErrorMessage();
    EXPECT_TRUE(refused->HasClientError());
    const std::string log = logs->All();
    // The lines are searched for one by one, whatever their order in the log. Several stop where a
    // changing part begins, such as the number of bytes sent.
    for (const std::string& line : {
             std::string("An HINTERNET handle has been created."),
             std::string("Looking up the IP address of a server name. Trying to resolve '127.0.0.1'"),
             std::string("Successfully found the IP address of the server. Name resolved is 127.0.0.1"),
             std::string("Connecting to the server. IP address is 127.0.0.1"),
             std::string("Successfully connected to the server. IP address is 127.0.0.1"),
             std::string("Sending the information request to the server."),
             std::string("Successfully sent the information request to the server. Sent "),
             std::string("The request completed successfully."),
             std::string("Waiting for the server to respond to a request."),
             std::string("Successfully received a response from the server. Received "),
             std::string("The response header has been received and is available with WinHttpQueryHeaders."),
             std::string("Data was successfully read from the server. Buffer size read is 5"),
             std::string("One or more errors were encountered while retrieving a Secure Sockets Layer (SSL) certificate "
                         "from the server. TLS error occurred. dwFlags is 8.The function is unfamiliar with the "
                         "Certificate Authority that generated the server's certificate."),
             std::string("An error occurred while sending an HTTP request. dwResult is 1.The error occurred during a "
                         "call to WinHttpReceiveResponse.error code is 12045"),
         }) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    // Of several failure flags the last one in the library's order is described.
    WinHttpStatusInformation flags;
    // 0x18 is 24 and combines 0x08 with 0x10. The refusal above logged 8 alone and described an
    // unknown authority; with both set, the text must be the one for the wrong name.
    flags.tlsFlags = 0x18;
    EXPECT_NE(WinHttpStatusLine(WinHttpStatus::SecureFailure, flags)
                  .find("dwFlags is 24.SSL certificate common name (host name field) is incorrect"),
              std::string::npos);
}

// A proxy user name or password libcurl could not send whole (it holds a zero byte) is refused and logged.
TEST(HttpClientTrace, RefusedProxyCredentialsAreLogged) {
    auto logs = std::make_shared<CapturingLogSystem>();
    Zuro::Utils::Logging::InstallLogSystem(logs);
    ClientConfiguration config;
    config.proxyHost = "127.0.0.1";
    config.proxyPort = 9;
    // The length is given because a C string ends at its first zero byte: without it the name
    // would be just "us", with no zero byte left to refuse.
    config.proxyUserName = std::string("us\0er", 5);
    config.proxyPassword = std::string("pass\0word", 9);
    // Only the log is checked, so the response is dropped. Both failures must appear, so a refused
    // name must not keep the password from being tried.
    WinHttpSyncHttpClient{config}.MakeRequest(Get("http://127.0.0.1:1/ok"));
    Zuro::Utils::Logging::RemoveLogSystem();
    const std::string log = logs->All();
    EXPECT_NE(log.find("Failed setting username for proxy with error code: 87"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed setting password for proxy with error code: 87"), std::string::npos) << log;
}

TEST(HttpClientNaming, BypassListsAndProtocolFlags) {
    EXPECT_EQ(WinHttpSyncHttpClient::BuildProxyBypassList({" localhost ", "10.0.0.0/8", ".intranet"}),
              "localhost;*.localhost;10.0.0.0/8;intranet;*.intranet");
    EXPECT_EQ(WinHttpSyncHttpClient::BuildProxyBypassList({"*"}), "*");
    EXPECT_EQ(WinHttpSyncHttpClient::BuildProxyBypassList({}), "");
    // A name in libcurl's list also covers its subdomains, so "*.localhost" beside "localhost"
    // would add nothing and is left out. The separator changes from ';' to ','.
    EXPECT_EQ(WinHttpSyncHttpClient::ToCurlNoProxyList("localhost;*.localhost;10.0.0.0/8;intranet;*.intranet"),
              "localhost,10.0.0.0/8,intranet");
    EXPECT_EQ(WinHttpSyncHttpClient::ToCurlNoProxyList("10.*;<local>;*.corp;intranet;*.intranet"), "intranet");
    // Together with the line above this divides one list in two: "intranet" goes to libcurl, and
    // the three entries its list cannot express come back as patterns. "*.intranet" is in neither
    // part, as "intranet" covers it.
    EXPECT_EQ(WinHttpSyncHttpClient::BypassPatternsOf("10.*;<local>;*.corp;intranet;*.intranet"),
              (std::vector<std::string>{"10.*", "<local>", "*.corp"}));
    // The vectors are compared element by element, so the order {3, 1} is part of the result.
    // Version 1 gives an empty list, which differs from the {1} that 4 and 42 give.
    EXPECT_EQ(WinHttpSyncHttpClient::GetProtocolFlagsForVersion(0), (std::vector<int>{3, 1}));
    EXPECT_TRUE(WinHttpSyncHttpClient::GetProtocolFlagsForVersion(1).empty());
    EXPECT_EQ(WinHttpSyncHttpClient::GetProtocolFlagsForVersion(4), (std::vector<int>{1}));
    EXPECT_EQ(WinHttpSyncHttpClient::GetProtocolFlagsForVersion(7), (std::vector<int>{2}));
    EXPECT_EQ(WinHttpSyncHttpClient::GetProtocolFlagsForVersion(42), (std::vector<int>{1}));
}

// A pool of plain handles, so that growth and reuse can be tested without a server.
class CountingPool : public WinConnectionPoolMgr {
public:
    CountingPool(compat::http::Session* session, unsigned max)
        : WinConnectionPoolMgr(session, max, 1000, 1000, true, 0) {}
    // Cleanup has to run in this destructor. Once the base destructor runs, the virtual call to
    // DoCloseHandle would no longer reach this class and the handles would not be deleted here.
    ~CountingPool() override { DoCleanup(); }
    void DoCloseHandle(compat::http::Handle* handle) const override { delete handle; }

protected:
    compat::http::Handle* CreateNewConnection(const std::string&, HostConnectionContainer&) const override {
        // Without a session there is nothing to open a connection on, and null tells the pool so.
        if (GetOpenHandle() == nullptr) return nullptr;
        return new compat::http::Handle();
    }
};

TEST(ConnectionPool, GrowsByDoublingUpToTheMaximum) {
    // Declared before the pool, which holds a pointer to it, and therefore destroyed after it.
    compat::http::Session session{compat::http::SessionOptions()};
    CountingPool pool(&session, 25);
    std::vector<compat::http::Handle*> taken;
    // The pool grows only when no handle is free. The first acquire makes 2, the third adds 4 for
    // 6, and the seventh adds 12 for 18. The nineteenth would add 36 but is held to the maximum of
    // 25.
    const unsigned expectedSizes[] = {2, 2, 6, 6, 6, 6, 18};
    for (unsigned expected : expectedSizes) {
        taken.push_back(pool.AcquireConnectionForHost("h", 1));
        EXPECT_EQ(pool.GetPoolSize("h", 1), expected);
    }
    while (taken.size() < 25) taken.push_back(pool.AcquireConnectionForHost("h", 1));
    EXPECT_EQ(pool.GetPoolSize("h", 1), 25u);
    // Sizes are kept for each pair of host and port: port 2 was never asked for and has no
    // handles, however many port 1 has.
    EXPECT_EQ(pool.GetPoolSize("h", 2), 0u);
    compat::http::Handle* last = taken.back();
    taken.pop_back();
    // All 25 handles are out, so the one returned here is the only free one. The next acquire has
    // to hand out that same handle, neither waiting nor making a new one.
    pool.ReleaseConnectionForHost("h", 1, last);
    EXPECT_EQ(pool.AcquireConnectionForHost("h", 1), last);
    taken.push_back(last);
    // Returning null must be accepted, since an acquire can give null and a caller may pass it
    // back.
    pool.ReleaseConnectionForHost("h", 1, nullptr);
    // The handles go back before the pool ends, as it is the cleanup in the pool's destructor that
    // closes them.
    for (auto* handle : taken) pool.ReleaseConnectionForHost("h", 1, handle);
}

TEST(ConnectionPool, WithoutASessionFailsInsteadOfWaiting) {
    CountingPool pool(nullptr, 25);
    // A pool that cannot make a handle must not wait for one to be returned, as none is in use.
    // The acquire runs on a thread of its own and has to be done within 5 s, with null as its
    // result.
    auto acquire = std::async(std::launch::async, [&pool] { return pool.AcquireConnectionForHost("h", 1); });
    ASSERT_EQ(acquire.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(acquire.get(), nullptr);
}

}  // namespace
