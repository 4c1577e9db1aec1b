// The default HTTP table against a real TLS peer: what one exchange gives back (status, body, the headers
// and body that went out), an answer over its limit, a peer that is slow to answer or not there at all.
// Then what an exchange logs in the words of the source that asked, over a scripted table.
#include "runtime/auth/auth_http.h"
#include "runtime/auth/endpoint_connections.h"
#include "compat/thread/call_deadline.h"
#include "runtime/auth/testing/fake_http_table.h"
#include "runtime/auth/testing/scoped_environment.h"
#include "runtime/auth/testing/scoped_runtime.h"
#include "runtime/common/error.h"
#include "runtime/io/io.h"
#include "runtime/io/testing/peer_process.h"
#include "runtime/testing/trace_capture.h"
#include "runtime/wrapper/io.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace Zuro::Crt::Auth;

class DefaultHttpTableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tlsPeer = new runtime_testing::PeerProcess("http1_peer.py", {"--tls"}); }
    static void TearDownTestSuite() {
        delete tlsPeer;
        tlsPeer = nullptr;
    }

    // Connections to the TLS peer, which the runtime trusts through SSL_CERT_FILE as the sources do.
    static std::unique_ptr<EndpointConnections> ToPeer(uint16_t port, uint32_t readTimeoutMs = 10000) {
        HttpSystem::ConnectionManagerOptions options =
            EndpointConnections::OptionsFor(ServiceEndpoint{"127.0.0.1", port, true}, {});
        options.readTimeoutMs = readTimeoutMs;
        return std::make_unique<EndpointConnections>(nullptr, options);
    }
    // Each test's last request asks the peer to close: no idle connection is left for the runtime's
    // shutdown to wait out.
    static HttpSystem::RequestMessage Get(const std::string& path, bool last = false) {
        HttpSystem::RequestMessage request{"GET", path, {{"Host", "127.0.0.1"}}, ""};
        if (last) request.headers.emplace_back("Connection", "close");
        return request;
    }

    static inline runtime_testing::PeerProcess* tlsPeer = nullptr;
};

TEST_F(DefaultHttpTableTest, AnswersWithinTheLimitComeBackAndLongerOnesFailWithoutSpoilingThePool) {
    ASSERT_TRUE(tlsPeer->Started());
    const Testing::ScopedVariable trust("SSL_CERT_FILE", tlsPeer->Value("ca"));
    const Testing::ScopedRuntime runtime;
    const auto connections = ToPeer(tlsPeer->Port());
    ASSERT_TRUE(connections->IsValid());
    const struct {
        const char* path;
        int errorCode;
        std::size_t bodyBytes;
        bool last;
    } cases[] = {
        {"/length/300", 0, 300, false},
        {"/chunked/2500", 0, 2500, false},
        {"/length/5000", ZURO_ERROR_SHORT_BUFFER, 0, false},
        // The connection that carried the refused answer is not handed out again.
        {"/length/10", 0, 10, true},
    };
    for (const auto& c : cases) {
        const HttpSystem::Exchange exchange = connections->Send(Get(c.path, c.last), 4096);
        EXPECT_EQ(exchange.errorCode, c.errorCode) << c.path;
        if (c.errorCode != 0) continue;
        EXPECT_EQ(exchange.status, 200) << c.path;
        EXPECT_EQ(exchange.body.size(), c.bodyBytes) << c.path;
    }
}

TEST_F(DefaultHttpTableTest, TheRequestGoesOutAsGiven) {
    const Testing::ScopedVariable trust("SSL_CERT_FILE", tlsPeer->Value("ca"));
    const Testing::ScopedRuntime runtime;
    const auto connections = ToPeer(tlsPeer->Port());
    const std::string body = "Action=AssumeRole&Version=2011-06-15";
    const HttpSystem::Exchange exchange =
        connections->Send(HttpSystem::RequestMessage{"POST",
                                                     "/echo?x=1",
                                                     {{"Host", "127.0.0.1"},
                                                      {"content-length", std::to_string(body.size())},
                                                      {"x-vlr-test", "kept"},
                                                      {"Connection", "close"}},
                                                     body},
                          4096);
    ASSERT_EQ(exchange.errorCode, 0);
    EXPECT_EQ(exchange.status, 200);
    EXPECT_NE(exchange.body.find("POST /echo?x=1 HTTP/1.1"), std::string::npos) << exchange.body;
    EXPECT_NE(exchange.body.find("x-vlr-test: kept"), std::string::npos) << exchange.body;
    EXPECT_NE(exchange.body.find(body), std::string::npos) << exchange.body;
}

// An answer that the connection's end cuts short fails the exchange, however its body is delimited; a body
// that a clean closure ends is whole.
TEST_F(DefaultHttpTableTest, AnAnswerCutShortFailsTheExchange) {
    const Testing::ScopedVariable trust("SSL_CERT_FILE", tlsPeer->Value("ca"));
    const Testing::ScopedRuntime runtime;
    const auto connections = ToPeer(tlsPeer->Port());
    ASSERT_TRUE(connections->IsValid());
    const struct {
        const char* path;
        bool whole;
    } cases[] = {
        {"/close/300", true},
        {"/cut-close/300", false},
        {"/cut-chunked/300", false},
        {"/cut-length/300", false},
        {"/reset/300", false},
    };
    for (const auto& c : cases) {
        const HttpSystem::Exchange exchange = connections->Send(Get(c.path), 4096);
        EXPECT_EQ(exchange.errorCode == 0, c.whole) << c.path;
    }
}

TEST_F(DefaultHttpTableTest, SlowAbsentAndUntrustedPeersFailWithTheirErrors) {
    const Testing::ScopedRuntime runtime;
    {
        const Testing::ScopedVariable trust("SSL_CERT_FILE", tlsPeer->Value("ca"));
        const auto slow = ToPeer(tlsPeer->Port(), 200);
        const auto started = std::chrono::steady_clock::now();
        const HttpSystem::Exchange exchange = slow->Send(Get("/stall/5000"), 4096);
        EXPECT_EQ(exchange.errorCode, ZURO_ERROR_HTTP_RESPONSE_FIRST_BYTE_TIMEOUT);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    }
    {
        // A port of a peer that has stopped listening.
        uint16_t freePort = 0;
        {
            runtime_testing::PeerProcess gone("http1_peer.py", {});
            freePort = gone.Port();
        }
        const HttpSystem::Exchange exchange = ToPeer(freePort)->Send(Get("/length/1"), 4096);
        EXPECT_EQ(exchange.errorCode, ZURO_IO_SOCKET_CONNECTION_REFUSED);
        EXPECT_TRUE(HttpSystem::IsTransientError(exchange.errorCode));
    }
    {
        // Without the peer's CA the system's store does not trust it.
        const Testing::ScopedVariable trust("SSL_CERT_FILE", "/nonexistent/ca.pem");
        const HttpSystem::Exchange exchange = ToPeer(tlsPeer->Port())->Send(Get("/length/1"), 4096);
        EXPECT_NE(exchange.errorCode, 0);
        EXPECT_EQ(exchange.status, 0);
    }
}

// The deadline of the caller's call ends an answer that trickles in within the read time-out (10 s for this
// one), and once it has passed no request goes out and no retry is made or waited for.
TEST_F(DefaultHttpTableTest, TheCallersDeadlineEndsTheExchangeAndItsRetries) {
    const Testing::ScopedVariable trust("SSL_CERT_FILE", tlsPeer->Value("ca"));
    const Testing::ScopedRuntime runtime;
    const auto connections = ToPeer(tlsPeer->Port());
    const auto started = std::chrono::steady_clock::now();
    {
        const compat::thread::CallDeadlineScope deadline(started + std::chrono::milliseconds(300));
        const HttpSystem::Exchange trickled = connections->Send(Get("/trickle/100/1000"), 4096);
        EXPECT_EQ(trickled.errorCode, HttpSystem::kErrorSocketTimeout);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));

        const HttpSystem::Exchange late = connections->Send(Get("/length/1"), 4096);
        EXPECT_EQ(late.errorCode, HttpSystem::kErrorSocketTimeout);
        EXPECT_EQ(late.status, 0) << "no request goes out past the deadline";
        int attempt = 0;
        EXPECT_FALSE(HttpSystem::RetryStrategy(3).ScheduleRetry(attempt, HttpSystem::RetryErrorType::Transient));
    }
    {
        // A pause longer than what is left ends with the deadline, and no attempt follows it.
        const auto paused = std::chrono::steady_clock::now();
        const compat::thread::CallDeadlineScope deadline(paused + std::chrono::milliseconds(20));
        int attempt = 10;
        EXPECT_FALSE(HttpSystem::RetryStrategy(100).ScheduleRetry(attempt, HttpSystem::RetryErrorType::Transient));
        EXPECT_LT(std::chrono::steady_clock::now() - paused, std::chrono::milliseconds(500));
    }
    // Outside the scope the exchange keeps its own time-outs only.
    EXPECT_EQ(connections->Send(Get("/length/1", true), 4096).errorCode, 0);
}

// A source given TLS connection options connects with their context: here the only one that trusts the
// peer, since the system's store does not.
TEST_F(DefaultHttpTableTest, GivenTlsOptionsAreTheOnesUsed) {
    const Testing::ScopedVariable trust("SSL_CERT_FILE", "/nonexistent/ca.pem");
    const Testing::ScopedRuntime runtime;
    Zuro::Crt::Io::TlsContextOptions contextOptions =
        Zuro::Crt::Io::TlsContextOptions::InitDefaultClient(zuro_default_allocator());
    ASSERT_TRUE(contextOptions.OverrideDefaultTrustStore(tlsPeer->Value("ca")));
    const Zuro::Crt::Io::TlsContext context(contextOptions, Zuro::Crt::Io::TlsMode::Client, zuro_default_allocator());
    HttpSystem::ConnectionSettings settings;
    settings.tlsOptions = std::make_shared<Zuro::Crt::Io::TlsConnectionOptions>(context.NewConnectionOptions());
    settings.bootstrap = Zuro::Crt::ApiHandle::GetOrCreateStaticDefaultClientBootstrap();
    const EndpointConnections connections(
        nullptr, EndpointConnections::OptionsFor(ServiceEndpoint{"127.0.0.1", tlsPeer->Port(), true}, settings));
    ASSERT_TRUE(connections.IsValid());
    const HttpSystem::Exchange exchange = connections.Send(Get("/length/7", true), 4096);
    EXPECT_EQ(exchange.errorCode, 0);
    EXPECT_EQ(exchange.status, 200);
    EXPECT_EQ(exchange.body.size(), 7U);
}

// Each stage of an exchange that fails logs the source's own line for it, naming the source and the error;
// a stage the source gave no line for logs nothing.
TEST(ExchangeLogTest, EachFailingStageLogsTheSourcesLine) {
    const int source = 0;
    char id[32];
    std::snprintf(id, sizeof(id), "%p", static_cast<const void*>(&source));
    const HttpSystem::ExchangeLog log{.id = &source,
                                      .subject = 0,
                                      .acquireFailed = "id=%p: failed to acquire a connection, error code %d(%s)",
                                      .acquired = "(id=%p): successfully acquired a connection",
                                      .makeRequestFailed = "(id=%p) failed to make request with error: %s",
                                      .activateFailed = "(id=%p) failed to activate the stream with error: %s",
                                      .received = "(id=%p) received %zu response bytes",
                                      .tooLong = "(id=%p) response exceeded maximum allowed length",
                                      .statusFailed = "(id=%p) failed to get http status code: %s"};
    HttpSystem::ExchangeLog nameOnly = log;
    nameOnly.acquireFailed = "(id=%p): failed to acquire http connection: %s";
    nameOnly.acquireFailedTakesCode = false;
    const HttpSystem::ExchangeLog silent{.id = &source};

    enum class Break { Nothing, Acquire, MakeRequest, Activate, Status };
    const struct {
        const char* name;
        Break breaks;
        const char* body;  // of the answer, status 200
        const HttpSystem::ExchangeLog* log;
        int errorCode;
        std::vector<std::string> lines;  // each preceded by the source's address
        std::vector<std::string> absent;
    } cases[] = {
        {"answered", Break::Nothing, "abcd", &log, 0,
         {"): successfully acquired a connection", ") received 2 response bytes"},
         {"exceeded", "failed"}},
        {"over the limit", Break::Nothing, "abcdefghij", &log, ZURO_ERROR_SHORT_BUFFER,
         {") received 5 response bytes", ") response exceeded maximum allowed length"}, {}},
        {"no status line", Break::Status, "", &log, 0, {") failed to get http status code: "}, {}},
        {"no connection", Break::Acquire, "", &log, 1047,
         {": failed to acquire a connection, error code 1047("}, {"successfully acquired"}},
        {"no connection, name only", Break::Acquire, "", &nameOnly, 1047,
         {"): failed to acquire http connection: "}, {"error code"}},
        {"no stream", Break::MakeRequest, "", &log, ZURO_ERROR_UNKNOWN,
         {") failed to make request with error: "}, {}},
        {"not activated", Break::Activate, "", &log, 1048,
         {") failed to activate the stream with error: "}, {}},
        {"silent source", Break::Acquire, "", &silent, 1047, {}, {id}},
    };
    for (const auto& c : cases) {
        Testing::FakeHttpTable fake;
        fake.Script({{200, c.body}});
        auto table = std::make_shared<HttpSystem::Table>(*fake.Table());
        if (c.breaks == Break::Status) {
            // A stream that completes without ever reading a status line.
            table->streamGetIncomingResponseStatus = [](const HttpSystem::Stream&, int&) {
                return HttpSystem::kErrorStreamNoStatus;
            };
        }
        if (c.breaks == Break::Acquire) {
            table->connectionManagerAcquireConnection = [](HttpSystem::ConnectionManager&,
                                                           HttpSystem::OnConnectionAcquired done) {
                done(nullptr, 1047);
            };
        } else if (c.breaks == Break::MakeRequest) {
            table->connectionMakeRequest = [](HttpSystem::Connection&, HttpSystem::MakeRequestOptions) {
                return std::shared_ptr<HttpSystem::Stream>();
            };
        } else if (c.breaks == Break::Activate) {
            table->streamActivate = [](HttpSystem::Stream&) { return 1048; };
        }
        const std::shared_ptr<HttpSystem::ConnectionManager> manager = table->connectionManagerNew({});
        runtime_testing::TraceCapture trace;
        zuro_reset_error();
        const HttpSystem::Exchange exchange = HttpSystem::Send(*table, *manager, {"GET", "/", {}, ""}, 8, *c.log);
        const std::string text = trace.Text();
        EXPECT_EQ(exchange.errorCode, c.errorCode) << c.name;
        for (const std::string& line : c.lines) {
            EXPECT_NE(text.find(id + line), std::string::npos) << c.name << ": " << line << "\n" << text;
        }
        for (const std::string& line : c.absent) {
            EXPECT_EQ(text.find(line), std::string::npos) << c.name << ": " << line << "\n" << text;
        }
    }
}

}  // namespace
