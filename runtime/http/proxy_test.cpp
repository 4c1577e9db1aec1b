/*
 * Tests HTTP proxy support from its text helpers up to whole connections. The first tests check
 * targets, credentials, environment switches and no-proxy lists as plain functions; the fixture
 * tests then connect through peer processes acting as origin and proxy, over forwarding, CONNECT
 * tunnels and SOCKS5. A refused CONNECT is followed through its retries, with checks that the
 * caller's event loop and host resolution survive them. The last tests cover configs that own
 * their settings and the order in which bad connection options are reported. Several tests change
 * process-wide state, namely environment variables or the proxy system table, and must restore it
 * for those that follow.
 */
#include "runtime/http/proxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/string.h"
#include "runtime/common/thread.h"
#include "runtime/http/connection_monitor.h"
#include "runtime/http/h2_connection.h"
#include "runtime/http/http.h"
#include "runtime/http/proxy_strategy.h"
#include "runtime/http/connection_manager.h"
#include "runtime/http/testing/http_client_probe.h"
#include "runtime/http/testing/peer_tls.h"
#include "runtime/io/host_resolver.h"
#include "runtime/io/io.h"
#include "runtime/io/l4_proxy.h"
#include "runtime/io/socks5.h"
#include "runtime/io/testing/channel_probe.h"
#include "runtime/io/testing/client_stack.h"
#include "runtime/testing/trace_capture.h"
#include "runtime/io/testing/peer_process.h"
#include "runtime/io/tls.h"

namespace {

using runtime_testing::ChannelProbe;
using runtime_testing::HttpClientProbe;
using runtime_testing::HttpResponse;
using runtime_testing::PeerProcess;
using runtime_testing::PeerTls;

// Copies by length, so the text outlives the clean-up of the buffer and needs no terminator.
std::string ToString(const zuro_byte_buf& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.buffer), buffer.len);
}

// Checks two texts for the same endpoint: the host and port a CONNECT names, and the absolute URI
// a forwarded request carries.
TEST(ProxyTargetsTest, Ipv6LiteralsAreBracketedLongPortsFitAndOptionsStarNamesTheServer) {
    zuro_allocator* allocator = zuro_default_allocator();
    struct Case {
        const char* host;
        // Wide enough for ten digits, as in 4294967295, so the buffer for the port must not be
        // sized for five.
        uint32_t port;
        const char* method;
        const char* path;
        // A host containing colons gets brackets, so "::1" with port 8080 becomes "[::1]:8080".
        // One that already has them, "[::1]", is not bracketed again.
        const char* connect_target;
        const char* uri;
    };
    const Case cases[] = {
        {"example.com", 443, "GET", "/a?b=c", "example.com:443", "http://example.com:443/a?b=c"},
        {"::1", 8080, "GET", "/a?b=c", "[::1]:8080", "http://[::1]:8080/a?b=c"},
        {"fe80::1:2:3:4", 4294967295u, "GET", "/a?b=c", "[fe80::1:2:3:4]:4294967295",
         "http://[fe80::1:2:3:4]:4294967295/a?b=c"},
        {"[::1]", 80, "GET", "/a?b=c", "[::1]:80", "http://[::1]:80/a?b=c"},
        {"example.com", 8080, "options", "*", "example.com:8080", "http://example.com:8080"},
        {"example.com", 8080, "GET", "*", "example.com:8080", "http://example.com:8080/*"},
        {"example.com", 8080, "OPTIONS", "/a", "example.com:8080", "http://example.com:8080/a"},
    };
    for (const Case& c : cases) {
        // Starts out zeroed; the helper sets the buffer up with the given allocator, so each
        // successful call is paired with a clean-up.
        zuro_byte_buf target{};
        ASSERT_EQ(zuro_http_proxy_connect_target(&target, allocator, zuro_byte_cursor_from_c_str(c.host), c.port), 0);
        EXPECT_EQ(ToString(target), c.connect_target);
        zuro_byte_buf_clean_up(&target);
        zuro_byte_buf uri{};
        ASSERT_EQ(zuro_http_proxy_absolute_uri(&uri, allocator, zuro_byte_cursor_from_c_str(c.method),
                                               zuro_byte_cursor_from_c_str(c.host), c.port,
                                               zuro_byte_cursor_from_c_str(c.path)),
                  0);
        EXPECT_EQ(ToString(uri), c.uri);
        zuro_byte_buf_clean_up(&uri);
    }
}

// The password itself contains a colon. It is encoded unescaped, because the first colon separates
// user and password.
TEST(ProxyTargetsTest, BasicAuthorizationIsBase64OfUserColonPassword) {
    zuro_byte_buf value{};
    ASSERT_EQ(zuro_http_proxy_basic_authorization(&value, zuro_default_allocator(), zuro_byte_cursor_from_c_str("user"),
                                                  zuro_byte_cursor_from_c_str("pa:ss")),
              0);
    EXPECT_EQ(ToString(value), "Basic dXNlcjpwYTpzcw==");
    // The buffer holds credentials in a reversible encoding, so it is wiped as well as freed.
    zuro_byte_buf_clean_up_secure(&value);
}

// The switch turns off a protection, so it takes a short list of words, compared without regard to
// case for "TRUE". Anything else, such as "2" or an empty value, leaves verification on.
TEST(ProxyEnvironmentTest, OnlyATrueValueTurnsProxyVerificationOff) {
    struct Case {
        const char* value;
        bool disables;
    };
    const Case cases[] = {{"1", true}, {"true", true}, {"TRUE", true}, {"yes", true}, {"on", true},
                          {"0", false}, {"false", false}, {"", false}, {"no", false}, {"2", false}};
    for (const Case& c : cases) {
        setenv("ZURO_PROXY_NO_VERIFY_PEER", c.value, 1);
        EXPECT_EQ(zuro_http_proxy_env_disables_peer_verification(), c.disables) << c.value;
    }
    // Removes the variable for later tests and also covers the unset case.
    unsetenv("ZURO_PROXY_NO_VERIFY_PEER");
    EXPECT_FALSE(zuro_http_proxy_env_disables_peer_verification());
}

// A name entry covers the host itself and names below it. The match has to begin at a dot:
// "example.com" covers "api.EXAMPLE.com" but not "badexample.com".
TEST(ProxyEnvironmentTest, NoProxyListsCoverHostsAndTheirSubdomains) {
    struct Case {
        // Entries are separated by commas. Blanks and tabs before an entry are skipped, but one
        // after it counts as part of the name, so "example.com " matches nothing here. Leading
        // dots are dropped, and "*" counts only when it is the whole list.
        const char* list;
        // May be in upper case, end in a dot or be an IPv6 literal with or without brackets. An
        // empty host matches nothing here.
        const char* host;
        bool matches;
    };
    const Case cases[] = {
        {"*", "anything.example", true},
        {"example.com", "example.com", true},
        {"example.com", "api.EXAMPLE.com", true},
        {".example.com", "api.example.com", true},
        {"example.com", "badexample.com", false},
        {"other.org, 127.0.0.1", "127.0.0.1", true},
        {"other.org,,", "example.com", false},
        {"", "example.com", false},
        {"example.com", "", false},
        {"example.com", "example.com.", true},
        {"..example.com", "a.example.com", true},
        {"other.org,\texample.com", "example.com", true},
        {"example.com ", "example.com", false},
        {"other.org,*", "anything.example", false},
        {"10.0.0.0/8", "10.1.2.3", true},
        {"10.0.0.0/8", "11.1.2.3", false},
        {"10.0.0.0", "10.0.0.0", true},
        {"10.0.0.0", "10.1.2.3", false},
        {"10.0.0.0/0", "10.1.2.3", false},
        {"10.0.0.0/33", "10.0.0.0", false},
        {"10.0.0.0/x", "10.0.0.0", false},
        {"192.168.0.0/23", "192.168.1.200", true},
        {"192.168.0.0/23", "192.168.2.1", false},
        {"fd00::/8", "[fd12::1]", true},
        {"fd00::/8", "fe80::1", false},
        {"::1", "::1", true},
        {"::1", "[::1]", true},
        {"2001:db8::/33", "2001:db8:7fff::1", true},
        {"2001:db8::/33", "2001:db8:8000::1", false},
        {"10.0.0.0/8", "[::1]", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zuro_http_host_matches_no_proxy(zuro_byte_cursor_from_c_str(c.host), zuro_byte_cursor_from_c_str(c.list)),
                  c.matches)
            << c.list << " / " << c.host;
    }
}

// Shares its peer processes between the tests, since starting a process for each test would be
// slow. Tests get fresh connections but must not count on the peers being fresh.
class ProxyPeersTest : public ::testing::Test {
protected:
    // The peers run from the same script in three roles: clear-text origin, TLS origin, and a
    // proxy that demands the user and password given here.
    static void SetUpTestSuite() {
        origin_ = new PeerProcess("http1_peer.py", {});
        tls_origin_ = new PeerProcess("http1_peer.py", {"--tls"});
        proxy_ = new PeerProcess("http1_peer.py", {"--proxy", "--proxy-auth", "proxy-user:proxy-secret"});
    }
    static void TearDownTestSuite() {
        delete proxy_;
        delete tls_origin_;
        delete origin_;
    }
    // Builds options for the shared proxy with its correct user name; the caller picks the
    // password, "proxy-secret" being the one accepted. The options point at the password text,
    // which has to stay alive while they are in use.
    zuro_http_proxy_options ProxyOptions(zuro_http_proxy_connection_type type, const char* password) {
        zuro_http_proxy_options options{};
        options.connection_type = type;
        options.host = zuro_byte_cursor_from_c_str("127.0.0.1");
        options.port = proxy_->Port();
        options.auth_type = ZURO_HPAT_BASIC;
        options.auth_username = zuro_byte_cursor_from_c_str("proxy-user");
        options.auth_password = zuro_byte_cursor_from_c_str(password);
        return options;
    }

    // Static because the suite set-up runs without a fixture object and the processes outlive each
    // single test.
    static PeerProcess* origin_;
    static PeerProcess* tls_origin_;
    static PeerProcess* proxy_;
};

PeerProcess* ProxyPeersTest::origin_ = nullptr;
PeerProcess* ProxyPeersTest::tls_origin_ = nullptr;
PeerProcess* ProxyPeersTest::proxy_ = nullptr;

// Forwarding rewrites the request for the proxy, and the proxy turns it back for the origin. The
// origin's echo therefore shows what arrived there, and the trace log shows what was written about
// the credentials.
TEST_F(ProxyPeersTest, ForwardingSendsAbsoluteTargetsWithProxyCredentialsThatTraceLogsMask) {
    ASSERT_TRUE(origin_->Started() && proxy_->Started());
    // Installed before the connection exists, so that the log covers set-up as well as the
    // request.
    runtime_testing::TraceCapture capture;
    {
        HttpClientProbe probe;
        zuro_http_proxy_options proxy = ProxyOptions(ZURO_HTTP_PROXY_TYPE_FORWARD, "proxy-secret");
        ASSERT_EQ(probe.Connect("127.0.0.1", origin_->Port(), nullptr, &proxy), 0);
        HttpResponse response = probe.Send("GET", "/echo?x=1", {{"Host", "origin"}});
        EXPECT_EQ(response.error, 0);
        EXPECT_EQ(response.status, 200);
        // The origin saw the path part only; the proxy received the absolute form and dropped its credentials.
        EXPECT_NE(response.body.find("GET /echo?x=1 HTTP/1.1"), std::string::npos) << response.body;
        EXPECT_EQ(response.body.find("proxy-authorization"), std::string::npos);
    }
    // Background threads may still be logging after the probe is gone. Joining them first makes
    // the captured text complete, which the checks for absent text depend on.
    zuro_thread_join_all_managed();
    const std::string log = capture.Text();
    EXPECT_NE(log.find("Proxy-Authorization: ***"), std::string::npos);
    // The encoded form gives the password away just as the plain one does, so both are looked for.
    EXPECT_EQ(log.find("cHJveHktdXNlcjpwcm94eS1zZWNyZXQ="), std::string::npos);
    EXPECT_EQ(log.find("proxy-secret"), std::string::npos);
}

// With a forwarding proxy, connecting involves no CONNECT and so succeeds even with bad
// credentials. The refusal arrives as an ordinary response to the first request, not as a set-up
// error.
TEST_F(ProxyPeersTest, ForwardingWithAWrongPasswordGetsTheProxysRefusal) {
    HttpClientProbe probe;
    zuro_http_proxy_options proxy = ProxyOptions(ZURO_HTTP_PROXY_TYPE_FORWARD, "wrong");
    ASSERT_EQ(probe.Connect("127.0.0.1", origin_->Port(), nullptr, &proxy), 0);
    HttpResponse response = probe.Send("GET", "/echo", {{"Host", "origin"}});
    EXPECT_EQ(response.status, 407);
}

// Each case sets the four variables anew and connects to the origin. The outcome shows which proxy
// was picked: 200 for a working path, 407 for the real proxy without usable credentials, and a
// failed set-up for the dead address.
TEST_F(ProxyPeersTest, TheEnvironmentNamesTheProxyAndItsCredentialsUnlessNoProxyCoversTheHost) {
    const std::string proxy = "127.0.0.1:" + std::to_string(proxy_->Port());
    const std::string with_credentials = "http://proxy-user:proxy-secret@" + proxy;
    const std::string dead = "http://127.0.0.1:1";
    // Must stay in the same order as the array of values in the loop, because the two are paired
    // by index.
    const char* names[] = {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"};
    struct Case {
        const char* name;
        // An empty string stands for an unset variable, not for one set to an empty value.
        std::string http_proxy, upper_http_proxy, no_proxy, upper_no_proxy;
        int status;  // 0: the connection fails (the dead proxy was used)
    } const cases[] = {
        {"credentials from the URL", "", with_credentials, "", "", 200},
        {"no credentials, refused", "", "http://" + proxy, "", "", 407},
        {"a user without a password is no credential", "", "http://proxy-user@" + proxy, "", "", 407},
        {"the lower-case name comes first", with_credentials, dead, "", "", 200},
        {"NO_PROXY: straight to the origin", "", dead, "", "localhost,127.0.0.1", 200},
        {"no_proxy comes first", "", dead, "other.example", "127.0.0.1", 0},
        {"no_proxy alone", dead, "", "127.0.0.1", "", 200},
    };
    for (const Case& c : cases) {
        // Traced for "no_proxy comes first": no_proxy names other.example, which does not cover
        // 127.0.0.1. NO_PROXY would cover it but is not consulted, so the dead proxy is used and
        // set-up fails.
        const std::string* values[] = {&c.http_proxy, &c.upper_http_proxy, &c.no_proxy, &c.upper_no_proxy};
        for (size_t i = 0; i < 4; ++i) {
            if (values[i]->empty()) {
                unsetenv(names[i]);
            } else {
                setenv(names[i], values[i]->c_str(), 1);
            }
        }
        HttpClientProbe probe;
        // The probe does not look at the environment unless asked, so this call is what puts the
        // variables to use.
        probe.UseEnvironmentProxy();
        int setup = probe.Connect("127.0.0.1", origin_->Port(), nullptr);
        if (c.status == 0) {
            EXPECT_NE(setup, 0) << c.name;
            continue;
        }
        ASSERT_EQ(setup, 0) << c.name;
        EXPECT_EQ(probe.Send("GET", "/echo", {{"Host", "origin"}}).status, c.status) << c.name;
    }
    // Leftover variables would steer later tests that use the environment's proxy.
    for (const char* name : names) unsetenv(name);
}

// The list in the options is judged against the origin's host, for forwarding and tunnelling
// alike.
TEST_F(ProxyPeersTest, HostsInTheNoProxyListOfTheOptionsAreReachedDirectly) {
    ASSERT_TRUE(origin_->Started() && tls_origin_->Started());
    PeerTls tls(tls_origin_->Value("ca"), "http/1.1");
    struct Case {
        const char* list;
        zuro_http_proxy_connection_type type;
        bool tls;
        bool direct;
    } const cases[] = {
        {"127.0.0.1", ZURO_HTTP_PROXY_TYPE_FORWARD, false, true},
        {"other.example, 127.0.0.0/8", ZURO_HTTP_PROXY_TYPE_TUNNEL, true, true},
        {"other.example", ZURO_HTTP_PROXY_TYPE_FORWARD, false, false},
        {"", ZURO_HTTP_PROXY_TYPE_AUTO, true, false},
    };
    for (const Case& c : cases) {
        // Nothing listens at the proxy's port: only a direct connection can succeed.
        zuro_http_proxy_options proxy{};
        proxy.connection_type = c.type;
        proxy.host = zuro_byte_cursor_from_c_str("127.0.0.1");
        proxy.port = 1;
        proxy.no_proxy_hosts = zuro_byte_cursor_from_c_str(c.list);
        HttpClientProbe probe;
        int setup = probe.Connect("127.0.0.1", c.tls ? tls_origin_->Port() : origin_->Port(),
                                  c.tls ? tls.Options() : nullptr, &proxy);
        // The opposite proof: with no covering entry the connection goes to the unreachable proxy
        // and must fail, not fall back to a direct one.
        if (!c.direct) {
            EXPECT_NE(setup, 0) << c.list;
            continue;
        }
        ASSERT_EQ(setup, 0) << c.list;
        HttpResponse response = probe.Send("GET", "/length/100", {{"Host", "origin"}});
        EXPECT_EQ(response.error, 0) << c.list;
        EXPECT_EQ(response.body.size(), 100u) << c.list;
    }
}

// The client first speaks clear text to the proxy to set up the tunnel and then runs TLS with the
// origin through it, so the certificate checked is the origin's.
TEST_F(ProxyPeersTest, TunnelCarriesTlsToTheOriginThroughConnect) {
    ASSERT_TRUE(tls_origin_->Started());
    zuro_allocator* allocator = zuro_default_allocator();
    zuro_tls_ctx_options ctx_options{};
    zuro_tls_ctx_options_init_default_client(&ctx_options, allocator);
    // Trust is limited to the peer's own authority, passed as a file; the directory argument is
    // left null.
    zuro_tls_ctx_options_override_default_trust_store_from_path(&ctx_options, nullptr,
                                                                tls_origin_->Value("ca").c_str());
    zuro_tls_ctx* ctx = zuro_tls_client_ctx_new(allocator, &ctx_options);
    zuro_tls_connection_options tls{};
    zuro_tls_connection_options_init_from_ctx(&tls, ctx);
    zuro_byte_cursor name = zuro_byte_cursor_from_c_str("127.0.0.1");
    // The name the origin's certificate is checked against, which is the origin's host and not the
    // proxy's.
    zuro_tls_connection_options_set_server_name(&tls, allocator, &name);
    {
        // Explicit proxy options win over the environment, also for the connection to the proxy.
        setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
        // Both variables point at a dead address, so if either were followed, the connection would
        // fail.
        setenv("HTTPS_PROXY", "http://127.0.0.1:1", 1);
        HttpClientProbe probe;
        probe.UseEnvironmentProxy();
        // Automatic type together with TLS options selects a tunnel.
        zuro_http_proxy_options proxy = ProxyOptions(ZURO_HTTP_PROXY_TYPE_AUTO, "proxy-secret");
        ASSERT_EQ(probe.Connect("127.0.0.1", tls_origin_->Port(), &tls, &proxy), 0);
        unsetenv("HTTP_PROXY");
        unsetenv("HTTPS_PROXY");
        // The second request shows that the tunnel stays usable after a complete response. 20000
        // bytes do not fit into one TLS record, which holds at most 16384 bytes of plain text, so
        // the body has to be put together from several.
        for (int i = 0; i < 2; ++i) {
            HttpResponse response = probe.Send("GET", "/length/20000", {{"Host", "origin"}});
            EXPECT_EQ(response.error, 0);
            EXPECT_EQ(response.body.size(), 20000u);
        }
    }
    {
        HttpClientProbe refused;
        zuro_http_proxy_options proxy = ProxyOptions(ZURO_HTTP_PROXY_TYPE_TUNNEL, "wrong");
        // In a tunnel a 407 answers the CONNECT, not a request of the caller. It therefore ends
        // the set-up with an error instead of showing up as a response.
        EXPECT_EQ(refused.Connect("127.0.0.1", tls_origin_->Port(), &tls, &proxy), ZURO_ERROR_HTTP_PROXY_CONNECT_FAILED);
    }
    // Taken down in reverse order of creation: connection options, context, then the options it
    // was made from.
    zuro_tls_connection_options_clean_up(&tls);
    zuro_tls_ctx_release(ctx);
    zuro_tls_ctx_options_clean_up(&ctx_options);
}

// Here CONNECT succeeds and the step after it fails. The caller must see the TLS error itself, not
// the general error for a refused CONNECT.
TEST_F(ProxyPeersTest, TlsThatCannotStartInsideTheTunnelFailsTheSetupWithItsError) {
    ASSERT_TRUE(tls_origin_->Started() && proxy_->Started());
    PeerTls tls(tls_origin_->Value("ca"), "http/1.1");
    // Replaces the call that starts TLS once the tunnel stands. It is static so that the table
    // stays valid for as long as it is installed.
    static const zuro_http_proxy_system_table failing = {
        [](zuro_channel_slot*, zuro_tls_connection_options*) { return zuro_raise_error(ZURO_IO_TLS_CTX_ERROR); },
    };
    // The table applies to the whole process, so it is reset right after the failing connection;
    // otherwise later tunnels with TLS would fail too.
    zuro_http_proxy_set_system_table(&failing);
    {
        HttpClientProbe probe;
        zuro_http_proxy_options proxy = ProxyOptions(ZURO_HTTP_PROXY_TYPE_TUNNEL, "proxy-secret");
        EXPECT_EQ(probe.Connect("127.0.0.1", tls_origin_->Port(), tls.Options(), &proxy), ZURO_IO_TLS_CTX_ERROR);
        // A failed set-up hands out no connection, not even the one already made to the proxy.
        EXPECT_EQ(probe.Connection(), nullptr);
    }
    zuro_http_proxy_set_system_table(nullptr);
    // A second connection with the same options proves that passing null brought back the default
    // behaviour.
    HttpClientProbe probe;
    zuro_http_proxy_options proxy = ProxyOptions(ZURO_HTTP_PROXY_TYPE_TUNNEL, "proxy-secret");
    ASSERT_EQ(probe.Connect("127.0.0.1", tls_origin_->Port(), tls.Options(), &proxy), 0) << "the library's own again";
}

// Token source of the challenge peer's NTLM-like handshake: a first token, then "answer-to:<challenge>".
struct ProxyChallengeAnswers {
    // Neither callback uses its user data, which is why the options below can pass null for it.
    static zuro_string* FirstToken(void*, int* out_error_code) {
        *out_error_code = 0;
        return zuro_string_new_from_c_str(zuro_default_allocator(), "first-token");
    }
    static zuro_string* Answer(void*, const zuro_byte_cursor* challenge, int* out_error_code) {
        *out_error_code = 0;
        // Built from pointer and length, as a cursor's text need not be terminated.
        std::string answer = "answer-to:" + std::string(reinterpret_cast<const char*>(challenge->ptr), challenge->len);
        return zuro_string_new_from_c_str(zuro_default_allocator(), answer.c_str());
    }
};

// The same ideas as in a sequence driven by hand, but against real peers: the directive now
// decides whether the next CONNECT reuses the socket or opens another.
TEST_F(ProxyPeersTest, ARefusedConnectIsRetriedAsTheStrategySaysHereOrOnANewConnection) {
    ASSERT_TRUE(origin_->Started() && proxy_->Started());
    // A separate proxy that issues challenges; the shared one checks a fixed password.
    PeerProcess challenge_proxy("http1_peer.py", {"--proxy", "--proxy-challenge"});
    ASSERT_TRUE(challenge_proxy.Started());
    zuro_allocator* allocator = zuro_default_allocator();
    auto basic = [allocator](const char* password) {
        zuro_http_proxy_strategy_basic_auth_options options{ZURO_HTTP_PROXY_TYPE_TUNNEL,
                                                            zuro_byte_cursor_from_c_str("proxy-user"),
                                                            zuro_byte_cursor_from_c_str(password)};
        return zuro_http_proxy_strategy_new_basic_auth(allocator, &options);
    };
    zuro_http_proxy_strategy_tunneling_ntlm_options ntlm_options{ProxyChallengeAnswers::FirstToken,
                                                                 ProxyChallengeAnswers::Answer, nullptr};
    // Makes a new strategy on each call, because each case gives up its references to its steps
    // after building the sequence.
    auto credential = [&]() { return zuro_http_proxy_strategy_new_tunneling_ntlm_credential(allocator, &ntlm_options); };
    auto answer = [&]() { return zuro_http_proxy_strategy_new_tunneling_ntlm(allocator, &ntlm_options); };
    struct Case {
        const char* name;
        PeerProcess* proxy;
        // Tried in this order. For "basic refused, then challenge answered", the password fails
        // and a new connection is opened; there the credential draws a challenge, and the answer
        // follows on that same connection.
        std::vector<zuro_http_proxy_strategy*> steps;
        // Zero when some step gets through. When the steps run out, the last refusal becomes the
        // set-up error.
        int expected;
    } cases[] = {
        // 407 with Basic: the next strategy tries on a new connection.
        {"wrong then right password", proxy_, {basic("wrong"), basic("proxy-secret")}, 0},
        {"every password wrong", proxy_, {basic("wrong"), basic("also-wrong")}, ZURO_ERROR_HTTP_PROXY_CONNECT_FAILED},
        // The challenge holds for its connection only: the answer must follow on the same one.
        {"challenge answered", &challenge_proxy, {credential(), answer()}, 0},
        {"challenge never answered", &challenge_proxy, {credential()}, ZURO_ERROR_HTTP_PROXY_CONNECT_FAILED},
        {"basic refused, then challenge answered", &challenge_proxy, {basic("proxy-secret"), credential(), answer()}, 0},
    };
    // Not const, since the constructor takes a pointer to modifiable strategy pointers.
    for (Case& c : cases) {
        zuro_http_proxy_strategy* sequence =
            zuro_http_proxy_strategy_new_tunneling_sequence(allocator, c.steps.data(), c.steps.size());
        // The sequence has its own references by now, so dropping these leaves it as the sole
        // owner of its steps.
        for (zuro_http_proxy_strategy* step : c.steps) zuro_http_proxy_strategy_release(step);
        ASSERT_NE(sequence, nullptr) << c.name;
        zuro_http_proxy_options proxy{};
        proxy.connection_type = ZURO_HTTP_PROXY_TYPE_TUNNEL;
        proxy.host = zuro_byte_cursor_from_c_str("127.0.0.1");
        proxy.port = c.proxy->Port();
        proxy.proxy_strategy = sequence;
        {
            HttpClientProbe probe;
            // The origin speaks clear text and no TLS options are given, so success here depends
            // on the explicit tunnel type.
            ASSERT_EQ(probe.Connect("127.0.0.1", origin_->Port(), nullptr, &proxy), c.expected) << c.name;
            if (c.expected == 0) {
                HttpResponse response = probe.Send("GET", "/length/3000", {{"Host", "origin"}});
                EXPECT_EQ(response.error, 0) << c.name;
                EXPECT_EQ(response.body.size(), 3000u) << c.name;
            }
        }
        // Comes after the inner scope, so the probe and its connection are gone before the test's
        // reference is dropped.
        zuro_http_proxy_strategy_release(sequence);
    }
}

// The proxy's host name is known only to the override: every attempt that resolves it without the override
// fails. Each token drops the resolver's cache, so that the next attempt must resolve the name again, and
// notes whether it runs on the loop the caller asked for.
struct ProxyRetryWitness {
    // The resolver the connection itself uses; purging any other would leave the cached name in
    // place.
    zuro_host_resolver* resolver = nullptr;
    zuro_event_loop* requested_loop = nullptr;
    // The counters are atomic because the callbacks can run on other threads than the test, which
    // reads the totals.
    std::atomic<int> resolutions{0};
    std::atomic<int> tokens{0};
    std::atomic<int> tokens_off_the_requested_loop{0};

    static int Resolve(zuro_allocator* allocator, const zuro_string* host, zuro_array_list* out, void* user_data) {
        auto* self = static_cast<ProxyRetryWitness*>(user_data);
        self->resolutions += 1;
        zuro_host_address address{};
        address.allocator = allocator;
        // The entry gets strings of its own, made with the allocator passed in, as it goes into
        // the list and is used after this function returns.
        address.host = zuro_string_new_from_string(allocator, host);
        address.address = zuro_string_new_from_c_str(allocator, "127.0.0.1");
        address.record_type = ZURO_ADDRESS_RECORD_TYPE_A;
        return zuro_array_list_push_back(out, &address);
    }
    static zuro_string* Token(void* user_data, int* out_error_code) {
        auto* self = static_cast<ProxyRetryWitness*>(user_data);
        self->tokens += 1;
        // Each token belongs to one attempt, so this checks the loop per attempt and not only for
        // the connection that succeeds in the end.
        if (!zuro_event_loop_thread_is_callers_thread(self->requested_loop)) self->tokens_off_the_requested_loop += 1;
        zuro_host_resolver_purge_cache(self->resolver);
        *out_error_code = 0;
        return zuro_string_new_from_c_str(zuro_default_allocator(), "not-what-the-proxy-wants");
    }
};

// A retry builds a new connection from stored options. If it lost the resolution override it could
// not find the proxy, and if it lost the loop the witness would count it.
TEST_F(ProxyPeersTest, RetriesAfterARefusalKeepTheCallersEventLoopAndHostResolution) {
    ASSERT_TRUE(origin_->Started() && proxy_->Started());
    zuro_allocator* allocator = zuro_default_allocator();
    // Several loops are needed here: with a single one, each attempt would land on the requested
    // loop anyway.
    HttpClientProbe probe(4);
    ProxyRetryWitness witness;
    witness.resolver = probe.Bootstrap()->host_resolver;
    // Index 2 is within the four loops and is not the first, which a default choice might hit by
    // chance.
    witness.requested_loop = zuro_event_loop_group_get_loop_at(probe.Group(), 2);
    zuro_host_resolution_config resolution{};
    zuro_host_resolution_config_init_default(&resolution);
    resolution.impl = ProxyRetryWitness::Resolve;
    resolution.impl_data = &witness;
    probe.RequestEventLoop(witness.requested_loop);
    probe.OverrideHostResolution(&resolution);
    // Three refused tokens, each on its own connection, then the password the proxy takes.
    zuro_http_proxy_strategy_tunneling_negotiate_options token_options{ProxyRetryWitness::Token, &witness};
    zuro_http_proxy_strategy_basic_auth_options basic_options{ZURO_HTTP_PROXY_TYPE_TUNNEL,
                                                              zuro_byte_cursor_from_c_str("proxy-user"),
                                                              zuro_byte_cursor_from_c_str("proxy-secret")};
    std::vector<zuro_http_proxy_strategy*> steps;
    // Three refused tokens and one password make four attempts, hence three token calls and at
    // least four resolutions.
    for (int i = 0; i < 3; ++i) steps.push_back(zuro_http_proxy_strategy_new_tunneling_negotiate(allocator, &token_options));
    steps.push_back(zuro_http_proxy_strategy_new_basic_auth(allocator, &basic_options));
    zuro_http_proxy_strategy* sequence = zuro_http_proxy_strategy_new_tunneling_sequence(allocator, steps.data(), steps.size());
    for (zuro_http_proxy_strategy* step : steps) zuro_http_proxy_strategy_release(step);
    ASSERT_NE(sequence, nullptr);
    zuro_http_proxy_options proxy{};
    proxy.connection_type = ZURO_HTTP_PROXY_TYPE_TUNNEL;
    // The .test domain is reserved and not found in public DNS, so only the override can supply an
    // address.
    proxy.host = zuro_byte_cursor_from_c_str("proxy.lumara-retry.test");
    proxy.port = proxy_->Port();
    proxy.proxy_strategy = sequence;
    ASSERT_EQ(probe.Connect("127.0.0.1", origin_->Port(), nullptr, &proxy), 0);
    EXPECT_EQ(witness.tokens.load(), 3);
    // A lower bound, as the resolver may call the override more often than once per attempt.
    EXPECT_GE(witness.resolutions.load(), 4) << "every attempt resolved the proxy through the override";
    EXPECT_EQ(witness.tokens_off_the_requested_loop.load(), 0);
    // The counter covers the refused attempts; this covers the connection that was kept.
    EXPECT_EQ(zuro_channel_get_event_loop(zuro_http_connection_get_channel(probe.Connection())), witness.requested_loop);
    EXPECT_EQ(probe.Send("GET", "/length/10", {{"Host", "origin"}}).body.size(), 10u);
    zuro_http_proxy_strategy_release(sequence);
}

// Uses the proxy code to obtain a bare channel with no HTTP connection on top, which makes sense
// only for a tunnel, where the bytes pass through to the origin.
TEST_F(ProxyPeersTest, ATunnelCanHandTheCallerItsChannel) {
    ASSERT_TRUE(origin_->Started() && tls_origin_->Started() && proxy_->Started());
    PeerTls tls(tls_origin_->Value("ca"), "http/1.1");
    struct Case {
        const char* name;
        zuro_http_proxy_connection_type type;
        const char* password;
        bool tls;
        // Zero or the error passed to the set-up callback. The marker -2 means that the call
        // itself fails and no callback is waited for.
        int setup;  // -2: refused at once
    } const cases[] = {
        {"clear text through the tunnel", ZURO_HTTP_PROXY_TYPE_TUNNEL, "proxy-secret", false, 0},
        {"TLS to the host through the tunnel", ZURO_HTTP_PROXY_TYPE_AUTO, "proxy-secret", true, 0},
        {"refused CONNECT", ZURO_HTTP_PROXY_TYPE_TUNNEL, "wrong", false, ZURO_ERROR_HTTP_PROXY_CONNECT_FAILED},
        {"a forwarding proxy has no channel to give", ZURO_HTTP_PROXY_TYPE_AUTO, "proxy-secret", false, -2},
    };
    for (const Case& c : cases) {
        zuro_http_proxy_options proxy = ProxyOptions(c.type, c.password);
        ChannelProbe probe;
        // Swaps the way the probe starts its channel. The lambda refers to the options of this
        // round, which live as long as the probe does.
        probe.UseChannelStarter([&proxy](zuro_socket_channel_bootstrap_options* options) {
            return zuro_http_proxy_new_socket_channel(options, &proxy);
        });
        bool started = probe.Connect("127.0.0.1", c.tls ? tls_origin_->Port() : origin_->Port(),
                                     c.tls ? tls.Options() : nullptr);
        if (c.setup == -2) {
            // Automatic type without TLS settles on forwarding, which has no tunnel to hand out,
            // so the request is rejected before connecting.
            EXPECT_FALSE(started) << c.name;
            EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT) << c.name;
            continue;
        }
        ASSERT_TRUE(started) << c.name;
        ASSERT_EQ(probe.WaitForSetup(), c.setup) << c.name;
        if (c.setup != 0) continue;
        // Written by hand, because there is no HTTP layer on this channel. The extra header comes
        // back in the echo and marks the end of the wait.
        probe.Write("GET /echo HTTP/1.1\r\nHost: origin\r\nX-Through: tunnel\r\n\r\n");
        std::string answer = probe.WaitForData("x-through: tunnel");
        // A reverse search limited to position 0 tests whether the answer starts with this text.
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << c.name << ": " << answer;
        EXPECT_NE(answer.find("x-through: tunnel"), std::string::npos) << c.name << ": " << answer;
    }
}

// Makes a config from buffers, overwrites the buffers and then checks that the config and the
// strategy within it still give the original values.
TEST(ProxyConfigTest, AConfigOwnsItsSettingsAndStandsForTheOptionsCredentials) {
    zuro_allocator* allocator = zuro_default_allocator();
    std::string host = "proxy.example";
    std::string no_proxy = "internal.example";
    std::string user = "proxy-user";
    std::string password = "proxy-secret";
    zuro_http_proxy_options options{};
    options.connection_type = ZURO_HTTP_PROXY_TYPE_FORWARD;
    // Views of local strings, not literals, so the test can change the text behind them later.
    options.host = zuro_byte_cursor_from_array(host.data(), host.size());
    options.port = 3128;
    options.auth_type = ZURO_HPAT_BASIC;
    options.auth_username = zuro_byte_cursor_from_array(user.data(), user.size());
    options.auth_password = zuro_byte_cursor_from_array(password.data(), password.size());
    options.no_proxy_hosts = zuro_byte_cursor_from_array(no_proxy.data(), no_proxy.size());
    zuro_http_proxy_config* config = zuro_http_proxy_config_new(allocator, &options, ZURO_HTTP_PROXY_TYPE_FORWARD);
    ASSERT_NE(config, nullptr);
    // Keeps each length, so the strings stay in place and a config that merely kept the views
    // would now show a row of x.
    for (std::string* text : {&host, &no_proxy, &user, &password}) text->assign(text->size(), 'x');
    zuro_http_proxy_options copy{};
    ASSERT_EQ(zuro_http_proxy_options_init_from_config(&copy, config), 0);
    EXPECT_EQ(copy.connection_type, ZURO_HTTP_PROXY_TYPE_FORWARD);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.host.ptr), copy.host.len), "proxy.example");
    EXPECT_EQ(copy.port, 3128u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.no_proxy_hosts.ptr), copy.no_proxy_hosts.len),
              "internal.example");
    // Basic credentials are turned into a strategy when the config is made. Options filled from it
    // therefore name no credentials, only that strategy.
    EXPECT_EQ(copy.auth_type, ZURO_HPAT_NONE) << "credentials live in the strategy only";
    // The strategy still holds the credentials the caller's buffers no longer do.
    zuro_http_proxy_negotiator* negotiator = zuro_http_proxy_strategy_create_negotiator(copy.proxy_strategy, allocator);
    ASSERT_NE(negotiator, nullptr);
    zuro_http_message* request = zuro_http_message_new_request(allocator);
    zuro_http_message_set_request_path(request, zuro_byte_cursor_from_c_str("/"));
    ASSERT_EQ(negotiator->vtable->forward_request_transform(negotiator, request), 0);
    zuro_byte_cursor value{};
    ASSERT_EQ(zuro_http_headers_get(zuro_http_message_get_headers(request),
                                    zuro_byte_cursor_from_c_str("Proxy-Authorization"), &value),
              0);
    // Made from the user and password as they were before being overwritten.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.ptr), value.len), "Basic cHJveHktdXNlcjpwcm94eS1zZWNyZXQ=");
    zuro_http_message_release(request);
    zuro_http_proxy_negotiator_release(negotiator);
    // Destroyed last, after the options filled from it and the negotiator have served their
    // purpose.
    zuro_http_proxy_config_destroy(config);

    // A config needs a settled kind, so the automatic type is refused here; it has to be resolved
    // by the caller beforehand.
    EXPECT_EQ(zuro_http_proxy_config_new(allocator, &options, ZURO_HTTP_PROXY_TYPE_AUTO), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zuro_http_proxy_config_new(allocator, nullptr, ZURO_HTTP_PROXY_TYPE_TUNNEL), nullptr);
    EXPECT_EQ(zuro_http_proxy_options_init_from_config(&copy, nullptr), ZURO_OP_ERR);
    zuro_http_proxy_config_destroy(nullptr);
}

// A manager's own TLS setting resolves the automatic type: with TLS it becomes a tunnel, without
// it forwarding. An explicit type stands as given, so a tunnel is also possible for clear text.
TEST(ProxyConfigTest, AManagersProxyTunnelsForTlsAndForwardsOtherwiseUnlessItsTypeSays) {
    zuro_allocator* allocator = zuro_default_allocator();
    // Left zeroed, since just its presence decides the kind of proxy.
    zuro_tls_connection_options some_tls{};
    zuro_http_proxy_strategy* tunnel_strategy = zuro_http_proxy_strategy_new_tunnel_identity(allocator);
    struct Case {
        zuro_http_proxy_connection_type given;
        bool manager_tls;
        // Null lets the config supply a strategy, which must be of the resolved kind; the check on
        // the strategy's type covers that.
        zuro_http_proxy_strategy* strategy;
        zuro_http_proxy_connection_type expected;
    } const cases[] = {
        {ZURO_HTTP_PROXY_TYPE_AUTO, true, nullptr, ZURO_HTTP_PROXY_TYPE_TUNNEL},
        {ZURO_HTTP_PROXY_TYPE_AUTO, false, nullptr, ZURO_HTTP_PROXY_TYPE_FORWARD},
        {ZURO_HTTP_PROXY_TYPE_FORWARD, false, nullptr, ZURO_HTTP_PROXY_TYPE_FORWARD},
        {ZURO_HTTP_PROXY_TYPE_TUNNEL, false, tunnel_strategy, ZURO_HTTP_PROXY_TYPE_TUNNEL},
    };
    for (const Case& c : cases) {
        zuro_http_proxy_options proxy{};
        proxy.connection_type = c.given;
        proxy.host = zuro_byte_cursor_from_c_str("proxy.example");
        proxy.proxy_strategy = c.strategy;
        zuro_http_connection_manager_options manager{};
        manager.proxy_options = &proxy;
        manager.tls_connection_options = c.manager_tls ? &some_tls : nullptr;
        zuro_http_proxy_config* config = zuro_http_proxy_config_new_from_manager_options(allocator, &manager);
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(config->connection_type, c.expected) << c.given << "/" << c.manager_tls;
        EXPECT_EQ(config->proxy_strategy->proxy_connection_type, c.expected);
        if (c.strategy != nullptr) {
            EXPECT_EQ(config->proxy_strategy, c.strategy) << "the caller's strategy is kept";
        }
        zuro_http_proxy_config_destroy(config);
    }
    // The config was destroyed above, yet the test still owns its own reference and gives it up
    // here.
    zuro_http_proxy_strategy_release(tunnel_strategy);
    zuro_http_connection_manager_options without_proxy{};
    // Options without a proxy are an error here, not an empty config.
    EXPECT_EQ(zuro_http_proxy_config_new_from_manager_options(allocator, &without_proxy), nullptr);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
}

// Without TLS the automatic type resolves to forwarding, so a tunnel strategy fits neither entry
// and both end in the invalid state error.
TEST_F(ProxyPeersTest, AStrategyMustBeForTheProxyKindTheOptionsName) {
    zuro_http_proxy_strategy* tunnel = zuro_http_proxy_strategy_new_tunnel_identity(zuro_default_allocator());
    const zuro_http_proxy_connection_type types[] = {ZURO_HTTP_PROXY_TYPE_FORWARD, ZURO_HTTP_PROXY_TYPE_AUTO};
    for (zuro_http_proxy_connection_type type : types) {
        HttpClientProbe probe;
        zuro_http_proxy_options proxy = ProxyOptions(type, "proxy-secret");
        proxy.proxy_strategy = tunnel;
        EXPECT_EQ(probe.Connect("127.0.0.1", origin_->Port(), nullptr, &proxy), ZURO_ERROR_INVALID_STATE) << type;
    }
    zuro_http_proxy_strategy_release(tunnel);
}

// A SOCKS5 proxy works below HTTP and simply carries its bytes, so requests need no change. Naming
// an HTTP proxy as well is refused when connecting.
TEST_F(ProxyPeersTest, ASocks5ProxyCarriesHttpAndCannotBeCombinedWithAnHttpProxy) {
    ASSERT_TRUE(origin_->Started());
    PeerProcess socks_peer("socks5_peer.py", {"--auth", "socks-user:socks-secret"});
    ASSERT_TRUE(socks_peer.Started());
    zuro_l4_proxy_options* socks = zuro_socks5_proxy_options_new(
        zuro_default_allocator(), zuro_byte_cursor_from_c_str("127.0.0.1"), socks_peer.Port(), 3000,
        zuro_byte_cursor_from_c_str("socks-user"), zuro_byte_cursor_from_c_str("socks-secret"));
    ASSERT_NE(socks, nullptr);
    {
        // The probe sits in a scope of its own, so it is gone before the shared SOCKS options are
        // released at the end.
        HttpClientProbe probe;
        probe.UseL4Proxy(socks);
        ASSERT_EQ(probe.Connect("127.0.0.1", origin_->Port(), nullptr), 0);
        HttpResponse response = probe.Send("GET", "/length/5000", {{"Host", "origin"}});
        EXPECT_EQ(response.error, 0);
        EXPECT_EQ(response.body.size(), 5000u);
    }
    {
        HttpClientProbe both;
        both.UseL4Proxy(socks);
        zuro_http_proxy_options proxy = ProxyOptions(ZURO_HTTP_PROXY_TYPE_FORWARD, "proxy-secret");
        EXPECT_EQ(both.Connect("127.0.0.1", origin_->Port(), nullptr, &proxy), ZURO_ERROR_INVALID_ARGUMENT);
    }
    zuro_l4_proxy_options_release(socks);
}

// Starts from usable options and spoils them case by case. Where a case has two faults, the logged
// reason shows which check ran first: a missing allocator, for example, is reported before missing
// socket options.
TEST(ClientConnectionOptionsTest, TheFirstProblemInOrderIsReportedAndNothingStarts) {
    runtime_testing::TraceCapture capture;
    {
        runtime_testing::ClientStack stack;
        zuro_socket_options socket_options{};
        socket_options.type = ZURO_SOCKET_STREAM;
        socket_options.domain = ZURO_SOCKET_IPV4;
        zuro_tls_connection_options some_tls{};
        zuro_http2_connection_options settings_without_array{};
        // Watching a connection with options that cannot work is refused before anything starts.
        static zuro_http_connection_monitoring_options unusable_monitoring{};
        // A throughput floor with the rest left at zero makes these monitoring options unusable.
        // The object is static so that the lambda below can refer to it without a capture.
        unusable_monitoring.minimum_throughput_bytes_per_second = 1000;
        // Claims two settings while the pointer to them stays null.
        settings_without_array.num_initial_settings = 2;
        using Change = void (*)(zuro_http_client_connection_options&);
        // The reason is part of the logged text. It is needed because the cases share one error
        // code and could not be told apart by it.
        struct {
            Change change;
            const char* reason;
        } const cases[] = {
            {[](zuro_http_client_connection_options& o) { o.self_size = 0; o.host_name = {}; },
             "self size not initialized"},
            {[](zuro_http_client_connection_options& o) { o.allocator = nullptr; o.socket_options = nullptr; },
             "no allocator supplied"},
            {[](zuro_http_client_connection_options& o) { o.host_name = {}; o.on_setup = nullptr; }, "empty host name."},
            {[](zuro_http_client_connection_options& o) { o.socket_options = nullptr; }, "socket options are null."},
            {[](zuro_http_client_connection_options& o) { o.on_setup = nullptr; }, "setup callback is null"},
            {[](zuro_http_client_connection_options& o) { o.monitoring_options = &unusable_monitoring; },
             "invalid monitoring options"},
            {[](zuro_http_client_connection_options& o) { o.prior_knowledge_http2 = true; },
             "prior knowledge only works with cleartext TCP."},
        };
        for (const auto& test : cases) {
            zuro_http_client_connection_options options{};
            options.self_size = sizeof(options);
            options.allocator = zuro_default_allocator();
            options.bootstrap = stack.Bootstrap();
            options.host_name = zuro_byte_cursor_from_c_str("127.0.0.1");
            options.port = 9;
            options.socket_options = &socket_options;
            // Present in the baseline because the prior-knowledge case depends on it: assuming
            // HTTP/2 without negotiation conflicts with TLS.
            options.tls_options = &some_tls;
            // A refusal is reported by the return value alone. If the callback runs as well, the
            // test fails.
            options.on_setup = [](zuro_http_connection*, int, void*) { ADD_FAILURE() << "nothing may start"; };
            test.change(options);
            // Drops the text of earlier cases, so that the reason found must come from this call.
            capture.Clear();
            EXPECT_EQ(zuro_http_client_connect(&options), ZURO_OP_ERR) << test.reason;
            EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
            EXPECT_NE(capture.Text().find(test.reason), std::string::npos) << capture.Text();
        }
        // A fresh set without TLS, so that the settings count without its array is the fault under
        // test. This case checks the error code and not the log.
        zuro_http_client_connection_options options{};
        options.self_size = sizeof(options);
        options.allocator = zuro_default_allocator();
        options.bootstrap = stack.Bootstrap();
        options.host_name = zuro_byte_cursor_from_c_str("127.0.0.1");
        options.socket_options = &socket_options;
        options.on_setup = [](zuro_http_connection*, int, void*) { ADD_FAILURE() << "nothing may start"; };
        options.http2_options = &settings_without_array;
        EXPECT_EQ(zuro_http_client_connect(&options), ZURO_OP_ERR);
        EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    }
}

}  // namespace
