// The default HTTP table against a real TLS peer: what one exchange gives back (status, body, the headers
// and body that went out), an answer over its limit, a peer that is slow to answer or not there at all.
#include "runtime/auth/auth_http.h"
#include "runtime/auth/endpoint_connections.h"
#include "runtime/auth/testing/scoped_environment.h"
#include "runtime/auth/testing/scoped_runtime.h"
#include "runtime/common/error.h"
#include "runtime/io/io.h"
#include "runtime/io/testing/peer_process.h"
#include "runtime/wrapper/io.h"

#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
