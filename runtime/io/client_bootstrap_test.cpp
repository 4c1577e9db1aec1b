#include "runtime/io/client_bootstrap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "runtime/common/allocator.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"
#include "runtime/io/io.h"
#include "runtime/io/l4_proxy.h"
#include "runtime/io/socks5.h"
#include "runtime/io/testing/channel_probe.h"
#include "runtime/io/testing/peer_process.h"

namespace {

using runtime_testing::ChannelProbe;
using runtime_testing::PeerProcess;

// A TLS context trusting the peer's test CA (or the system store when ca_file is empty).
struct TlsSetup {
    zuro_tls_ctx_options ctx_options{};
    zuro_tls_ctx* ctx = nullptr;
    zuro_tls_connection_options connection{};

    TlsSetup(const std::string& ca_file, const std::string& server_name, const char* alpn = nullptr) {
        zuro_allocator* allocator = zuro_default_allocator();
        zuro_tls_ctx_options_init_default_client(&ctx_options, allocator);
        if (!ca_file.empty()) {
            EXPECT_EQ(zuro_tls_ctx_options_override_default_trust_store_from_path(&ctx_options, nullptr,
                                                                                  ca_file.c_str()),
                      ZURO_OP_SUCCESS);
        }
        ctx = zuro_tls_client_ctx_new(allocator, &ctx_options);
        EXPECT_NE(ctx, nullptr);
        zuro_tls_connection_options_init_from_ctx(&connection, ctx);
        zuro_byte_cursor name = zuro_byte_cursor_from_c_str(server_name.c_str());
        EXPECT_EQ(zuro_tls_connection_options_set_server_name(&connection, allocator, &name), ZURO_OP_SUCCESS);
        if (alpn != nullptr) zuro_tls_connection_options_set_alpn_list(&connection, allocator, alpn);
    }
    ~TlsSetup() {
        zuro_tls_connection_options_clean_up(&connection);
        zuro_tls_ctx_release(ctx);
        zuro_tls_ctx_options_clean_up(&ctx_options);
    }
};

class TlsPeerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peer_ = new PeerProcess("http1_peer.py", {"--tls"}); }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    static PeerProcess* peer_;
};

PeerProcess* TlsPeerTest::peer_ = nullptr;

TEST_F(TlsPeerTest, TrustedPeerCarriesBytesBothWaysWithAlpn) {
    ASSERT_TRUE(peer_->Started());
    TlsSetup tls(peer_->Value("ca"), "127.0.0.1", "h2;http/1.1");
    ChannelProbe probe;
    ASSERT_TRUE(probe.Connect("127.0.0.1", peer_->Port(), &tls.connection));
    ASSERT_EQ(probe.WaitForSetup(), 0);
    EXPECT_EQ(probe.Protocol(), "http/1.1");
    probe.Write("GET /length/40000 HTTP/1.1\r\nHost: peer\r\nConnection: close\r\n\r\n");
    std::string data = probe.WaitForData("never-present");
    EXPECT_NE(data.find("Content-Length: 40000"), std::string::npos);
    size_t body = data.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(data.size() - body - 4, 40000u);
    EXPECT_GE(probe.WaitForShutdown(), 0);
}

TEST_F(TlsPeerTest, CertificateFromAnUnknownAuthorityIsRefused) {
    ASSERT_TRUE(peer_->Started());
    TlsSetup tls("", "127.0.0.1");
    ChannelProbe probe;
    ASSERT_TRUE(probe.Connect("127.0.0.1", peer_->Port(), &tls.connection));
    EXPECT_EQ(probe.WaitForSetup(), ZURO_IO_TLS_ERROR_NEGOTIATION_FAILURE);
}

TEST_F(TlsPeerTest, CertificateForAnotherHostNameIsRefused) {
    ASSERT_TRUE(peer_->Started());
    TlsSetup tls(peer_->Value("ca"), "other.example");
    ChannelProbe probe;
    ASSERT_TRUE(probe.Connect("127.0.0.1", peer_->Port(), &tls.connection));
    EXPECT_EQ(probe.WaitForSetup(), ZURO_IO_TLS_ERROR_NEGOTIATION_FAILURE);
}

TEST(TlsOptionsTest, ServerNamesOfDnsLengthAreTakenLongerOnesRefused) {
    zuro_allocator* allocator = zuro_default_allocator();
    zuro_tls_connection_options options{};
    std::string longest(255, 'a');
    zuro_byte_cursor name = zuro_byte_cursor_from_array(longest.data(), longest.size());
    EXPECT_EQ(zuro_tls_connection_options_set_server_name(&options, allocator, &name), ZURO_OP_SUCCESS);
    std::string too_long(256, 'a');
    name = zuro_byte_cursor_from_array(too_long.data(), too_long.size());
    EXPECT_EQ(zuro_tls_connection_options_set_server_name(&options, allocator, &name), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    zuro_tls_connection_options_clean_up(&options);
}

TEST(TlsOptionsTest, AlpnListsBecomeWireFormAndMoreThanFourNamesAreRefused) {
    uint8_t wire[128];
    size_t length = 0;
    ASSERT_EQ(zuro_tls_alpn_list_to_wire("h2;http/1.1", wire, sizeof(wire), &length), ZURO_OP_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(wire), length), std::string("\x02h2\x08http/1.1"));
    EXPECT_EQ(zuro_tls_alpn_list_to_wire("a;b;c;d;e", wire, sizeof(wire), &length), ZURO_OP_ERR);
    EXPECT_STREQ(zuro_tls_get_version_name(ZURO_IO_TLS_VER_SYS_DEFAULTS), "system defaults");
    EXPECT_STREQ(zuro_tls_get_version_name(static_cast<zuro_tls_versions>(5)), "unrecognized");
}

TEST(TlsOptionsTest, AHandshakeThePeerNeverAnswersEndsAtTheConnectionsTimeOut) {
    PeerProcess silent("h2_peer.py", {"--silent"});
    ASSERT_TRUE(silent.Started());
    TlsSetup tls("", "127.0.0.1");
    tls.connection.timeout_ms = 300;
    ChannelProbe probe;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(probe.Connect("127.0.0.1", silent.Port(), &tls.connection));
    EXPECT_EQ(probe.WaitForSetup(), ZURO_IO_TLS_NEGOTIATION_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(ClientBootstrapTest, RefusedConnectionReportsASetupErrorAndNoShutdown) {
    // Nothing listens on port 1 of the loopback address.
    ChannelProbe probe;
    ASSERT_TRUE(probe.Connect("127.0.0.1", 1, nullptr));
    int error = probe.WaitForSetup();
    EXPECT_TRUE(error == ZURO_IO_SOCKET_CONNECTION_REFUSED || error == ZURO_ERROR_NO_PERMISSION) << error;
}

TEST(ClientBootstrapTest, CleartextPeerAnswersOverTheChannel) {
    PeerProcess peer("http1_peer.py", {});
    ASSERT_TRUE(peer.Started());
    ChannelProbe probe;
    ASSERT_TRUE(probe.Connect("localhost", peer.Port(), nullptr));
    ASSERT_EQ(probe.WaitForSetup(), 0);
    probe.Write("GET /chunked/3000 HTTP/1.1\r\nHost: peer\r\n\r\n");
    std::string data = probe.WaitForData("\r\n0\r\n\r\n");
    EXPECT_NE(data.find("Transfer-Encoding: chunked"), std::string::npos);
}

TEST(ClientBootstrapTest, LocalEndpointNamesMustFitTheAddressField) {
    ChannelProbe probe;
    std::string long_path(300, 'p');
    EXPECT_FALSE(probe.Connect(long_path, 0, nullptr, ZURO_SOCKET_LOCAL));
    EXPECT_EQ(zuro_last_error(), ZURO_IO_SOCKET_INVALID_ADDRESS);
}

// SOCKS5 options for the proxy at 127.0.0.1:port; the test releases them.
zuro_l4_proxy_options* Socks5Proxy(uint16_t port, uint32_t timeout_ms, const std::string& user = {},
                                   const std::string& password = {}) {
    return zuro_socks5_proxy_options_new(zuro_default_allocator(), zuro_byte_cursor_from_c_str("127.0.0.1"), port,
                                         timeout_ms, zuro_byte_cursor_from_array(user.data(), user.size()),
                                         zuro_byte_cursor_from_array(password.data(), password.size()));
}

TEST_F(TlsPeerTest, ASocks5ProxyCarriesCleartextAndTlsChannelsToTheTarget) {
    ASSERT_TRUE(peer_->Started());
    PeerProcess proxy("socks5_peer.py", {});
    ASSERT_TRUE(proxy.Started());
    PeerProcess cleartext_peer("http1_peer.py", {});
    ASSERT_TRUE(cleartext_peer.Started());
    zuro_l4_proxy_options* socks = Socks5Proxy(proxy.Port(), 3000);
    ASSERT_NE(socks, nullptr);
    for (bool use_tls : {false, true}) {
        SCOPED_TRACE(use_tls ? "TLS through the proxy" : "clear text through the proxy");
        TlsSetup tls(peer_->Value("ca"), "127.0.0.1");
        ChannelProbe probe;
        probe.UseL4Proxy(socks);
        ASSERT_TRUE(probe.Connect("127.0.0.1", use_tls ? peer_->Port() : cleartext_peer.Port(),
                                  use_tls ? &tls.connection : nullptr));
        ASSERT_EQ(probe.WaitForSetup(), 0);
        probe.Write("GET /length/3000 HTTP/1.1\r\nHost: peer\r\nConnection: close\r\n\r\n");
        std::string data = probe.WaitForData("never-present");
        EXPECT_NE(data.find("Content-Length: 3000"), std::string::npos) << data.substr(0, 200);
        size_t body = data.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos);
        EXPECT_EQ(data.size() - body - 4, 3000u);
    }
    zuro_l4_proxy_options_release(socks);
}

TEST(L4ProxyTest, NegotiationFailuresEndTheSetupWithTheirCause) {
    PeerProcess target("http1_peer.py", {});
    ASSERT_TRUE(target.Started());
    PeerProcess open_proxy("socks5_peer.py", {});
    ASSERT_TRUE(open_proxy.Started());
    PeerProcess guarded_proxy("socks5_peer.py", {"--auth", "proxyuser:proxypass"});
    ASSERT_TRUE(guarded_proxy.Started());
    // Accepts the connection but never answers a SOCKS greeting (it waits for an HTTP request line).
    PeerProcess silent_proxy("http1_peer.py", {});
    ASSERT_TRUE(silent_proxy.Started());
    PeerProcess chatty_proxy("socks5_peer.py", {"--chatty"});
    ASSERT_TRUE(chatty_proxy.Started());
    struct {
        const char* name;
        uint16_t proxy_port;
        uint16_t target_port;
        std::string user;
        std::string password;
        int error;
    } const cases[] = {
        {"right credentials", guarded_proxy.Port(), target.Port(), "proxyuser", "proxypass", 0},
        {"wrong password", guarded_proxy.Port(), target.Port(), "proxyuser", "wrong", ZURO_IO_SOCKS5_SUBNEGOTIATION_REJECTED},
        {"no credentials for a proxy that asks", guarded_proxy.Port(), target.Port(), "", "",
         ZURO_IO_SOCKS5_NO_ACCEPTABLE_METHODS},
        {"target refuses", open_proxy.Port(), 1, "", "", ZURO_IO_SOCKS5_CONNECT_REQUEST_FAILED},
        {"proxy never answers", silent_proxy.Port(), target.Port(), "", "", ZURO_IO_SOCKS5_NEGOTIATION_TIMEOUT},
        {"proxy sends more than its reply", chatty_proxy.Port(), target.Port(), "", "",
         ZURO_IO_L4_PROXY_SERVER_FIRST_DATA},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        zuro_l4_proxy_options* socks = Socks5Proxy(test.proxy_port, 300, test.user, test.password);
        ASSERT_NE(socks, nullptr);
        ChannelProbe probe;
        probe.UseL4Proxy(socks);
        ASSERT_TRUE(probe.Connect("127.0.0.1", test.target_port, nullptr));
        EXPECT_EQ(probe.WaitForSetup(), test.error);
        zuro_l4_proxy_options_release(socks);
    }
}

TEST(L4ProxyTest, CredentialsLongerThanTheProtocolCarriesAreRefused) {
    EXPECT_EQ(Socks5Proxy(1080, 0, std::string(256, 'u'), "p"), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(Socks5Proxy(1080, 0, "u", std::string(256, 'p')), nullptr);
}

}  // namespace
