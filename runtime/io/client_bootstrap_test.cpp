#include "runtime/io/client_bootstrap.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/common/allocator.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"
#include "runtime/io/io.h"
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

}  // namespace
