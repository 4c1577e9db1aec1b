#include "runtime/io/client_bootstrap.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/testing/log_formats.h"
#include "runtime/common/string.h"
#include "runtime/io/event_loop.h"
#include "runtime/io/host_resolver.h"
#include "runtime/io/io.h"
#include "runtime/io/l4_proxy.h"
#include "runtime/io/socks5.h"
#include "runtime/io/testing/channel_probe.h"
#include "runtime/io/testing/client_stack.h"
#include "runtime/io/testing/loop_journal.h"
#include "runtime/io/testing/peer_process.h"
#include "runtime/io/testing/scripted_dns.h"

namespace {

using runtime_testing::ChannelProbe;
using runtime_testing::PeerProcess;
using runtime_testing::ScriptedDns;

// A TLS context trusting the peer's test CA (or the system store when ca_file is empty).
struct TlsSetup {
    zuro_tls_ctx_options ctx_options{};
    zuro_tls_ctx* ctx = nullptr;
    zuro_tls_connection_options connection{};

    // alpn goes into the connection options, context_alpn into the context.
    TlsSetup(const std::string& ca_file, const std::string& server_name, const char* alpn = nullptr,
             const char* context_alpn = nullptr) {
        zuro_allocator* allocator = zuro_default_allocator();
        zuro_tls_ctx_options_init_default_client(&ctx_options, allocator);
        if (context_alpn != nullptr) zuro_tls_ctx_options_set_alpn_list(&ctx_options, context_alpn);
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

// The TLS handler says what it takes in and gives out, and which version it agreed against which minimum.
TEST_F(TlsPeerTest, TheHandlerLogsEachMessageWindowAndTheNegotiatedVersion) {
    ASSERT_TRUE(peer_->Started());
    runtime_testing::LogFormats lines(ZURO_LS_IO_TLS);
    TlsSetup tls(peer_->Value("ca"), "127.0.0.1", "http/1.1");
    ChannelProbe probe;
    ASSERT_TRUE(probe.Connect("127.0.0.1", peer_->Port(), &tls.connection));
    ASSERT_EQ(probe.WaitForSetup(), 0);
    probe.Write("GET /length/100 HTTP/1.1\r\nHost: peer\r\nConnection: close\r\n\r\n");
    probe.WaitForData("never-present");
    EXPECT_GE(probe.WaitForShutdown(), 0);
    const std::pair<zuro_log_level, const char*> expected[] = {
        {ZURO_LL_DEBUG, "id=%p: Negotiated TLS version %s (locally configured minimum %s)"},
        {ZURO_LL_TRACE, "id=%p: processing incoming message of size %zu"},
        {ZURO_LL_TRACE, "id=%p: processing outgoing message of size %zu"},
        {ZURO_LL_TRACE, "id=%p: Processing incoming messages. Downstream window is %zu"},
        {ZURO_LL_TRACE, "id=%p: Requested message size is %zu"},
        {ZURO_LL_TRACE, "id=%p: Decrypted message with length %zu."},
        {ZURO_LL_TRACE, "id=%p: Downstream window is %zu"},
    };
    for (const auto& [level, format] : expected) EXPECT_TRUE(lines.Logged(level, format)) << format;
    EXPECT_TRUE(lines.AnyLineHolds("(locally configured minimum "));
}

TEST(TlsAlpnTest, TheConnectionsListWinsOverTheContextsWhichServesWhenTheConnectionHasNone) {
    // The peer speaks h2 only.
    PeerProcess h2_peer("h2_peer.py", {"--tls"});
    ASSERT_TRUE(h2_peer.Started());
    struct Case {
        const char* connection_alpn;
        const char* context_alpn;
    } const cases[] = {{"h2", "http/1.1"}, {nullptr, "h2"}};
    for (const Case& test : cases) {
        TlsSetup tls(h2_peer.Value("ca"), "127.0.0.1", test.connection_alpn, test.context_alpn);
        ChannelProbe probe;
        ASSERT_TRUE(probe.Connect("127.0.0.1", h2_peer.Port(), &tls.connection));
        ASSERT_EQ(probe.WaitForSetup(), 0) << test.context_alpn;
        EXPECT_EQ(probe.Protocol(), "h2") << test.context_alpn;
    }
}

TEST_F(TlsPeerTest, CertificateFromAnUnknownAuthorityIsRefused) {
    ASSERT_TRUE(peer_->Started());
    TlsSetup tls("", "127.0.0.1");
    ChannelProbe probe;
    ASSERT_TRUE(probe.Connect("127.0.0.1", peer_->Port(), &tls.connection));
    EXPECT_EQ(probe.WaitForSetup(), ZURO_IO_TLS_UNKNOWN_ROOT_CERTIFICATE);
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

// A listening socket on the loopback address of one family. Connections wait in its backlog until the
// test accepts them.
class LoopbackListener {
public:
    LoopbackListener(int family, uint16_t port) {
        fd_ = socket(family, SOCK_STREAM, 0);
        int on = 1;
        if (family == AF_INET6) setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET6) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = in6addr_loopback;
            v6->sin6_port = htons(port);
            length = sizeof(*v6);
        } else {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            v4->sin_port = htons(port);
            length = sizeof(*v4);
        }
        listening_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd_, 4) == 0;
        if (listening_ && getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
        }
    }
    ~LoopbackListener() {
        for (int fd : accepted_) close(fd);
        close(fd_);
    }
    bool Listening() const { return listening_; }
    uint16_t Port() const { return port_; }
    // A connection that reached the backlog, or -1 when none came within the time.
    int Accept(int timeout_ms) {
        pollfd poll_fd{fd_, POLLIN, 0};
        if (poll(&poll_fd, 1, timeout_ms) != 1) return -1;
        int fd = accept(fd_, nullptr, nullptr);
        if (fd >= 0) accepted_.push_back(fd);
        return fd;
    }

private:
    int fd_ = -1;
    bool listening_ = false;
    uint16_t port_ = 0;
    std::vector<int> accepted_;
};

// Whether the client closed this accepted connection (it reads as the end of the stream).
bool ClosedByClient(int fd) {
    char byte = 0;
    return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// The bootstrap dials the addresses the scripted resolver gives for the name, on the loop the test may ask for.
void UseScriptedResolution(ChannelProbe& probe, zuro_host_resolution_config* config,
                           zuro_event_loop* requested_loop = nullptr) {
    probe.UseChannelStarter([config, requested_loop](zuro_socket_channel_bootstrap_options* options) {
        options->host_resolution_override_config = config;
        options->requested_event_loop = requested_loop;
        return zuro_client_bootstrap_new_socket_channel(options);
    });
}

TEST(ClientBootstrapTest, BothAddressFamiliesAreTriedAndOnlyTheFirstConnectionBecomesTheChannel) {
    std::unique_ptr<LoopbackListener> v6;
    std::unique_ptr<LoopbackListener> v4;
    // The same port on both loopback addresses; another process may hold it on one of them.
    for (int tries = 0; tries < 20 && (v4 == nullptr || !v4->Listening()); ++tries) {
        v6 = std::make_unique<LoopbackListener>(AF_INET6, 0);
        ASSERT_TRUE(v6->Listening());
        v4 = std::make_unique<LoopbackListener>(AF_INET, v6->Port());
    }
    ASSERT_TRUE(v4->Listening());
    ScriptedDns dns;
    dns.Set({{"::1", ZURO_ADDRESS_RECORD_TYPE_AAAA}, {"127.0.0.1", ZURO_ADDRESS_RECORD_TYPE_A}});
    zuro_host_resolution_config config = dns.Config();
    ChannelProbe probe;
    UseScriptedResolution(probe, &config);
    ASSERT_TRUE(probe.Connect("both-families.test", v6->Port(), nullptr));
    ASSERT_EQ(probe.WaitForSetup(), 0);

    const int over_v6 = v6->Accept(5000);
    const int over_v4 = v4->Accept(5000);
    ASSERT_GE(over_v6, 0) << "the AAAA address was dialled";
    ASSERT_GE(over_v4, 0) << "the A address was dialled";
    // The connection that lost the race is closed by the client; the channel carries the other one.
    pollfd both[2] = {{over_v6, POLLIN, 0}, {over_v4, POLLIN, 0}};
    ASSERT_GE(poll(both, 2, 5000), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const bool v6_closed = ClosedByClient(over_v6);
    const bool v4_closed = ClosedByClient(over_v4);
    ASSERT_NE(v6_closed, v4_closed);
    const int winner = v6_closed ? over_v4 : over_v6;
    probe.Write("ping");
    char received[4] = {};
    pollfd poll_fd{winner, POLLIN, 0};
    ASSERT_EQ(poll(&poll_fd, 1, 5000), 1);
    EXPECT_EQ(recv(winner, received, sizeof(received), MSG_WAITALL), 4);
    EXPECT_EQ(std::string(received, 4), "ping");
    EXPECT_EQ(probe.SetupCount(), 1);
}

TEST(ClientBootstrapTest, WhenEveryAddressFailsTheSetupReportsTheFailureOnceAndTheResolverLearnsOfIt) {
    ScriptedDns dns;
    dns.Set({{"::1", ZURO_ADDRESS_RECORD_TYPE_AAAA}, {"127.0.0.1", ZURO_ADDRESS_RECORD_TYPE_A}});
    zuro_host_resolution_config config = dns.Config();
    ChannelProbe probe;
    UseScriptedResolution(probe, &config);
    // Nothing listens on port 1 of either loopback address.
    ASSERT_TRUE(probe.Connect("refused.test", 1, nullptr));
    int error = probe.WaitForSetup();
    EXPECT_TRUE(error == ZURO_IO_SOCKET_CONNECTION_REFUSED || error == ZURO_ERROR_NO_PERMISSION) << error;
    zuro_string* name = zuro_string_new_from_c_str(zuro_default_allocator(), "refused.test");
    EXPECT_EQ(zuro_host_resolver_get_host_address_count(probe.Bootstrap()->host_resolver, name,
                                                        ZURO_GET_HOST_ADDRESS_COUNT_RECORD_TYPE_A |
                                                            ZURO_GET_HOST_ADDRESS_COUNT_RECORD_TYPE_AAAA),
              0u)
        << "both addresses moved to the bad list";
    zuro_string_destroy(name);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(probe.SetupCount(), 1);
}

TEST(ClientBootstrapTest, AConnectionThatSucceedsAndOneThatFailsLogEachStepAtItsLevel) {
    runtime_testing::LogFormats lines(ZURO_LS_IO_CHANNEL_BOOTSTRAP);
    {
        LoopbackListener listener(AF_INET, 0);
        ASSERT_TRUE(listener.Listening());
        ScriptedDns dns;
        dns.Set({{"127.0.0.1", ZURO_ADDRESS_RECORD_TYPE_A}});
        zuro_host_resolution_config config = dns.Config();
        ChannelProbe connected;
        UseScriptedResolution(connected, &config);
        ASSERT_TRUE(connected.Connect("listening.test", listener.Port(), nullptr));
        ASSERT_EQ(connected.WaitForSetup(), 0);
        ChannelProbe refused;
        UseScriptedResolution(refused, &config);
        ASSERT_TRUE(refused.Connect("refused.test", 1, nullptr));
        EXPECT_NE(refused.WaitForSetup(), 0);
    }
    EXPECT_TRUE(lines.WaitFor(ZURO_LL_DEBUG, "id=%p: bootstrap destroying"));
    const std::pair<zuro_log_level, std::string> expected[] = {
        {ZURO_LL_DEBUG, "id=%p: acquiring bootstrap reference"},
        {ZURO_LL_DEBUG, "id=%p: releasing bootstrap reference"},
        {ZURO_LL_TRACE, "acquiring client connection args, args=%p"},
        {ZURO_LL_TRACE, "destroying client connection args, args=%p"},
        {ZURO_LL_TRACE, "id=%p: Successful connection, creating a new channel using socket %p."},
        {ZURO_LL_TRACE, "id=%p: Setting up socket handler on channel %p with handler %p on slot %p."},
        {ZURO_LL_DEBUG, "id=%p: recording bad address %s."},
        {ZURO_LL_DEBUG, "id=%p: releasing socket %p due to error_code %d : %s"},
        {ZURO_LL_ERROR, "id=%p: Connection failed with error_code %d : %s."},
    };
    for (const auto& [level, format] : expected) EXPECT_TRUE(lines.Logged(level, format)) << format;
}

// An address that does not fit a socket endpoint is never dialled cut short: no attempt starts, the setup fails.
TEST(ClientBootstrapTest, AnAddressTooLongForAnEndpointFailsTheSetupBeforeAnyAttempt) {
    runtime_testing::LogFormats lines(ZURO_LS_IO_CHANNEL_BOOTSTRAP);
    {
        LoopbackListener listener(AF_INET, 0);
        ASSERT_TRUE(listener.Listening());
        ScriptedDns dns;
        // The resolver hands out one address of each family.
        dns.Set({{"::" + std::string(300, '0') + "1", ZURO_ADDRESS_RECORD_TYPE_AAAA},
                 {"127.0.0.1", ZURO_ADDRESS_RECORD_TYPE_A}});
        zuro_host_resolution_config config = dns.Config();
        ChannelProbe probe;
        UseScriptedResolution(probe, &config);
        ASSERT_TRUE(probe.Connect("long.test", listener.Port(), nullptr));
        EXPECT_EQ(probe.WaitForSetup(), ZURO_IO_SOCKET_INVALID_ADDRESS);
        EXPECT_EQ(probe.SetupCount(), 1);
    }
    // Read once the bootstrap has logged its last line.
    EXPECT_TRUE(lines.WaitFor(ZURO_LL_DEBUG, "id=%p: bootstrap destroying"));
    EXPECT_TRUE(lines.Logged(ZURO_LL_ERROR, "id=%p: failed to allocate connection task data: err=%d"));
    EXPECT_FALSE(lines.Logged(ZURO_LL_TRACE, "acquiring client connection args, args=%p"));
}

TEST(ClientBootstrapTest, ARequestedLoopMustBelongToTheBootstrapsGroup) {
    runtime_testing::ClientStack other;
    ScriptedDns dns;
    dns.Set({{"127.0.0.1", ZURO_ADDRESS_RECORD_TYPE_A}});
    zuro_host_resolution_config config = dns.Config();
    ChannelProbe probe;
    UseScriptedResolution(probe, &config, zuro_event_loop_group_get_next_loop(other.Group()));
    EXPECT_FALSE(probe.Connect("pinned.test", 1, nullptr));
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_IO_PINNED_EVENT_LOOP_MISMATCH);
    EXPECT_EQ(dns.Calls(), 0);
    EXPECT_EQ(probe.SetupCount(), 0);
}

TEST(ClientBootstrapTest, AFailedResolutionIsReportedOnTheLoopTheCallerAskedFor) {
    ScriptedDns dns;
    dns.Fail(ZURO_IO_DNS_INVALID_NAME);
    zuro_host_resolution_config config = dns.Config();
    ChannelProbe probe;
    zuro_event_loop* loop = zuro_event_loop_group_get_next_loop(probe.Bootstrap()->event_loop_group);
    std::thread::id loop_thread;
    ASSERT_TRUE(runtime_testing::RunOnLoop(loop, [&] { loop_thread = std::this_thread::get_id(); }));
    UseScriptedResolution(probe, &config, loop);
    ASSERT_TRUE(probe.Connect("unknown.test", 443, nullptr));
    EXPECT_EQ(probe.WaitForSetup(), ZURO_IO_DNS_INVALID_NAME);
    EXPECT_EQ(probe.SetupThread(), loop_thread) << "not on the resolver's thread";
    EXPECT_EQ(probe.SetupCount(), 1);
}

TEST(ClientBootstrapTest, ANameThatIsNeverResolvedFailsTheSetupAtTheConnectTimeOutAndALateAnswerIsDropped) {
    ScriptedDns dns;
    dns.Set({{"127.0.0.1", ZURO_ADDRESS_RECORD_TYPE_A}});
    dns.Hold();
    zuro_host_resolution_config config = dns.Config();
    ChannelProbe probe;
    zuro_socket_options quick{};
    probe.UseChannelStarter([&config, &quick](zuro_socket_channel_bootstrap_options* options) {
        quick = *options->socket_options;
        quick.connect_timeout_ms = 300;
        options->socket_options = &quick;
        options->host_resolution_override_config = &config;
        return zuro_client_bootstrap_new_socket_channel(options);
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(probe.Connect("silent.test", 1, nullptr));
    const int error = probe.WaitForSetup();
    const auto waited = std::chrono::steady_clock::now() - started;
    // The name server answers at last; nothing is dialled for a connect that has already failed.
    dns.Release();
    EXPECT_EQ(error, ZURO_IO_SOCKET_TIMEOUT) << zuro_error_name(error);
    EXPECT_LT(waited, std::chrono::seconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(probe.SetupCount(), 1);
    EXPECT_EQ(dns.Calls(), 1);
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
