#include "src/lib/auth/idp_http/integrated_auth_client.h"

#include "compat/http/negotiate_exchange.h"
#include "runtime/io/testing/peer_process.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "src/lib/auth/idp_http/testing/loopback_http_peer.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/testing/log_capture.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string WiaAnswer(int status, const std::string& body, const std::string& headers = "{}") {
    return R"({"status": )" + std::to_string(status) + R"(, "body": ")" + body + R"(", "headers": )" + headers + "}";
}

Zuro::Utils::Json::JsonValue WiaRequestsOf(const LoopbackHttpPeer& peer) {
    return Zuro::Utils::Json::JsonValue(peer.Requests());
}

compat::http::NegotiateOptions Direct() {
    return {};
}

class IntegratedSignOn : public ::testing::Test {
protected:
    void SetUp() override {
        if (!compat::http::IsNegotiateSupported()) GTEST_SKIP() << "this libcurl offers no Negotiate";
    }
};

TEST_F(IntegratedSignOn, TheSignOnPageOfTheConfiguredHost) {
    ConnectionSettings settings;
    settings.Set("idp_host", "adfs.example.com");
    settings.Set("idp_port", "8443");
    EXPECT_EQ(IntegratedSignOnUrl(settings),
              "https://adfs.example.com:8443/adfs/ls/IdpInitiatedSignOn.aspx?loginToRp=urn:velarin:webservices");
    settings.Set("idp_port", "");
    EXPECT_EQ(IntegratedSignOnUrl(settings),
              "https://adfs.example.com/adfs/ls/IdpInitiatedSignOn.aspx?loginToRp=urn:velarin:webservices");
}

TEST_F(IntegratedSignOn, ANegotiateChallengeIsAnsweredAndThePageReturned) {
    const LoopbackHttpPeer adfs("[" + WiaAnswer(401, "", R"({"WWW-Authenticate": "Negotiate"})") + "," +
                                WiaAnswer(200, "<form>SAMLResponse</form>") + "]");
    EXPECT_EQ(MakeRequestWithWia(adfs.Url("/adfs/ls/IdpInitiatedSignOn.aspx"), Direct()), "<form>SAMLResponse</form>");
    const auto requests = WiaRequestsOf(adfs);
    ASSERT_EQ(requests.View().AsArray().GetLength(), 2u);
    EXPECT_EQ(requests.View().AsArray()[0].GetObject("headers").GetString("user-agent"),
              "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2; WOW64; Trident/6.0)");
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string authorization =
            requests.View().AsArray()[i].GetObject("headers").GetString("authorization");
        EXPECT_EQ(authorization.rfind("Basic", 0), std::string::npos) << authorization;
    }
}

TEST_F(IntegratedSignOn, RedirectsAreFollowedOnlyOnTheSameHost) {
    const LoopbackHttpPeer adfs;
    const LoopbackHttpPeer same("[" + WiaAnswer(302, "", R"({"Location": "/next"})") + "," + WiaAnswer(200, "page") + "]");
    EXPECT_EQ(MakeRequestWithWia(same.Url("/first"), Direct()), "page");
    EXPECT_EQ(WiaRequestsOf(same).View().AsArray()[1].GetString("path"), "/next");

    // Another host (here another loopback address) never sees the request.
    const std::string elsewhere = "http://localhost:" + adfs.Url().substr(adfs.Url().rfind(':') + 1) + "/steal";
    const LoopbackHttpPeer away("[" + WiaAnswer(302, "", R"({"Location": ")" + elsewhere + "\"}") + "]");
    EXPECT_EQ(MakeRequestWithWia(away.Url("/first"), Direct()), "");
    EXPECT_EQ(WiaRequestsOf(away).View().AsArray().GetLength(), 1u);
    EXPECT_EQ(WiaRequestsOf(adfs).View().AsArray().GetLength(), 0u);
}

// A status the exchange does not handle is no error: the page is empty, and the trace says which status came.
TEST_F(IntegratedSignOn, AnUnexpectedStatusIsTracedAndGivesAnEmptyPage) {
    const LogCapture log(Logger::TRACE);
    const LoopbackHttpPeer adfs("[" + WiaAnswer(500, "server error page") + "]");
    EXPECT_EQ(MakeRequestWithWia(adfs.Url("/adfs/ls/IdpInitiatedSignOn.aspx"), Direct()), "");
    EXPECT_EQ(WiaRequestsOf(adfs).View().AsArray().GetLength(), 1u);
    const std::string text = log.Text();
    const std::size_t traced = text.find("Received unexpected code:");
    ASSERT_NE(traced, std::string::npos) << text;
    EXPECT_NE(text.find("500", traced), std::string::npos) << text;
}

TEST_F(IntegratedSignOn, AProxyGetsNoPassword) {
    const LoopbackHttpPeer proxy("[" + WiaAnswer(407, "", R"({"Proxy-Authenticate": "Basic realm=\"proxy\""})") + "]");
    const char* saved = std::getenv("http_proxy");
    const std::string saved_value = saved != nullptr ? saved : "";
    setenv("http_proxy", proxy.Url().c_str(), 1);
    unsetenv("no_proxy");
    compat::http::NegotiateOptions system_proxy;
    system_proxy.useSystemProxy = true;
    try {
        MakeRequestWithWia("http://adfs.invalid/adfs/ls/IdpInitiatedSignOn.aspx", system_proxy);
        ADD_FAILURE() << "signed on through a Basic proxy";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "NTLM auth scheme is not supported.");
    }
    saved != nullptr ? setenv("http_proxy", saved_value.c_str(), 1) : unsetenv("http_proxy");
    const auto requests = WiaRequestsOf(proxy);
    ASSERT_EQ(requests.View().AsArray().GetLength(), 1u);
    EXPECT_FALSE(requests.View().AsArray()[0].GetObject("headers").ValueExists("proxy-authorization"));
}

// ---- The exchange against an NTLM-challenging server, with the stand-in winbind helper ----------------------

std::string SourceFolder(const std::string& relative) {
    const char* root = std::getenv("LUMARA_SOURCE_DIR");
    const fs::path base = root != nullptr ? fs::path(root)
                                          : fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path()
                                                .parent_path();
    return (base / relative).string();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A private folder for the peers' and the helper's logs.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/wia-test-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct Outcome {
    std::string body;
    std::string error;  // empty when the exchange returned
};

// Runs the exchange in a child process with a mount namespace of its own, whose /usr/bin (where libcurl runs
// ntlm_auth from) has the stand-in helper laid over it; with `helper` false, /usr/bin is an empty folder there
// (libcurl needs nothing from it), so no helper is installed whatever this machine has.
Outcome InOwnMountNamespace(bool helper, const std::function<std::string()>& exchange) {
    int channel[2];
    if (pipe(channel) != 0) return {"", "no pipe"};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        std::string result;
        const std::string layers = "lowerdir=" + SourceFolder("tests/peers/ntlm_auth") + ":/usr/bin";
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            (helper ? mount("overlay", "/usr/bin", "overlay", MS_RDONLY, layers.c_str())
                    : mount("tmpfs", "/usr/bin", "tmpfs", MS_RDONLY, "size=64k")) != 0) {
            result = std::string("Ea private /usr/bin: ") + std::strerror(errno);
        } else {
            try {
                result = "B" + exchange();
            } catch (const std::exception& error) {
                result = std::string("E") + error.what();
            }
        }
        for (std::size_t written = 0; written < result.size();) {
            const ssize_t n = write(channel[1], result.data() + written, result.size() - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(channel[1]);
    std::string result;
    char buffer[65536];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<std::size_t>(n));
    close(channel[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    if (result.empty()) return {"", "the child process gave no outcome"};
    return result[0] == 'B' ? Outcome{result.substr(1), ""} : Outcome{"", result.substr(1)};
}

// The peer's log, one entry per request: "<status> <authorization>", "proxy " before a request to the proxy,
// " +proxy-credentials" after one that carried them; joined with ", ".
std::string PeerTrace(const std::string& log) {
    std::istringstream lines(ReadFile(log));
    std::string trace;
    for (std::string line; std::getline(lines, line);) {
        const Zuro::Utils::Json::JsonValue entry(line);
        const auto view = entry.View();
        std::string step = (view.GetBool("proxied") ? "proxy " : "") + std::to_string(view.GetInteger("status")) + " " +
                           (view.GetObject("authorization").IsNull() ? "none" : view.GetString("authorization"));
        if (view.GetBool("proxy_authorization")) step += " +proxy-credentials";
        if (view.ValueExists("refusal")) step += " (" + view.GetString("refusal") + ")";
        trace += (trace.empty() ? "" : ", ") + step;
    }
    return trace;
}

struct ExchangeCase {
    const char* name;
    std::vector<std::string> peer;  // ntlm_peer.py's arguments, besides --tls and --log
    bool helper = true;             // the stand-in ntlm_auth is installed
    bool through_proxy = false;     // the system proxy (https_proxy) is the peer itself
    bool idp_port_unset = false;    // the sign-on address of idp_host 127.0.0.1 without idp_port
    const char* body = nullptr;     // the page returned, or
    std::size_t body_size = 0;      // its size
    const char* error = nullptr;    // the start of the error thrown
    const char* trace = nullptr;    // PeerTrace of the requests that arrived (each attempt through the proxy
                                    // opens a tunnel of its own); null: not looked at
    const char* helper_mode = nullptr;  // an NTLM_AUTH_STAND_IN_* variable set for the helper
};

constexpr const char* kPage =
    "<html><body><form method=\"post\" action=\"https://signin.zuro.local/saml\"><input type=\"hidden\" "
    "name=\"SAMLResponse\" value=\"UGFnZSBvZiB0aGUgTlRMTSBwZWVy\" /></form></body></html>";
constexpr const char* kNtlmSignOn = "401 none, 401 NTLM negotiate, 200 NTLM authenticate";

const ExchangeCase kExchangeCases[] = {
    {"401 NTLM, then 200: two attempts, the page returned", {}, true, false, false, kPage, 0, nullptr, kNtlmSignOn},
    {"401 offering NTLM and Negotiate: NTLM is the scheme chosen", {"--offer", "Negotiate,NTLM"}, true, false, false,
     kPage, 0, nullptr, kNtlmSignOn},
    {"407 offering NTLM, then 401, then 200: no proxy credentials in any attempt", {"--proxy-demands", "1"}, true,
     true, false, kPage, 0, nullptr,
     "proxy 407 none, proxy 200 none, 401 none, proxy 200 none, 401 NTLM negotiate, 200 NTLM authenticate"},
    {"407 with an empty user name: the next attempt goes without proxy credentials", {"--proxy-demands", "1",
     "--status", "200"}, true, true, false, "not today", 0, nullptr, "proxy 407 none, proxy 200 none, 200 none"},
    {"407 to every attempt: the error names the proxy and its NTLM demand", {"--proxy-demands", "9"}, true, true,
     false, nullptr, 0, "The proxy at 127.0.0.1:", "proxy 407 none, proxy 407 none, proxy 407 none, proxy 407 none"},
    {"401 offering only Basic", {"--offer", "Basic realm=\"adfs\""}, true, false, false, nullptr, 0,
     "NTLM auth scheme is not supported.", "401 none"},
    {"401 offering only Negotiate, no Kerberos ticket: four attempts, then the refusal naming kinit",
     {"--offer", "Negotiate"}, true, false, false, nullptr, 0,
     "The identity provider refused the integrated sign-on: HTTP 401 to the signed-in user's Negotiate answer",
     "401 none, 401 none, 401 none, 401 none"},
    {"four 401s: the loop ends after the fourth attempt", {"--refuse"}, true, false, false, nullptr, 0,
     "The identity provider refused the integrated sign-on: HTTP 401 to the signed-in user's NTLM answer",
     "401 none, 401 NTLM negotiate, 401 NTLM authenticate (refused by --refuse), 401 NTLM negotiate, 401 NTLM "
     "authenticate (refused by --refuse), 401 NTLM negotiate, 401 NTLM authenticate (refused by --refuse)"},
    {"500: no error here, the empty page", {"--status", "500"}, true, false, false, "", 0, nullptr, "500 none"},
    {"a body of 204800 bytes is returned", {"--body-bytes", "204800"}, true, false, false, nullptr, 204800, nullptr,
     kNtlmSignOn},
    {"a body of 204801 bytes fails", {"--body-bytes", "204801"}, true, false, false, nullptr, 0,
     "SAML assertion size exceeded maximum limit", kNtlmSignOn},
    {"idp_port unset: the default port of https (443)", {}, true, false, true, nullptr, 0,
     "Sending the integrated sign-on request failed: Failed to connect to 127.0.0.1 port 443", ""},
    {"an answerless close is sent again and uses up an attempt", {"--empty-replies", "1"}, true, false, false, kPage,
     0, nullptr, "0 none, 401 none, 401 NTLM negotiate, 200 NTLM authenticate"},
    {"three answerless closes leave one attempt, whose 401 ends the exchange", {"--empty-replies", "3"}, true, false,
     false, nullptr, 0, "The identity provider refused the integrated sign-on", "0 none, 0 none, 0 none, 401 none"},
    {"401 NTLM and no helper installed: NTLM, the helper and the other routes are named", {}, false, false, false,
     nullptr, 0, "The identity provider asks for NTLM, which the integrated sign-on answers through winbind's "
     "ntlm_auth helper", "401 none"},
    {"a helper without cached credentials: the refusal names winbind's credentials", {}, true, false, false, nullptr,
     0, "The identity provider refused the integrated sign-on: HTTP 401 to the signed-in user's NTLM answer "
     "(winbind's cached credentials)", nullptr, "NTLM_AUTH_STAND_IN_REFUSE"},
    {"a helper that ends without a word: the helper is named", {}, true, false, false, nullptr, 0,
     "winbind's ntlm_auth helper (/usr/bin/ntlm_auth) gave no NTLM answer for the signed-in user", "401 none",
     "NTLM_AUTH_STAND_IN_GONE"},
};

void PrintTo(const ExchangeCase& row, std::ostream* out) {
    *out << row.name;
}

class IntegratedSignOnExchange : public ::testing::TestWithParam<ExchangeCase> {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
        if (!compat::http::IsNtlmHelperSupported()) GTEST_SKIP() << "this libcurl runs no NTLM helper";
    }
};

TEST_P(IntegratedSignOnExchange, FollowsTheAttemptsAndAnswers) {
    const ExchangeCase& row = GetParam();
    const ScratchFolder scratch;
    std::vector<std::string> arguments{"--tls", "--log", scratch.File("peer.log")};
    arguments.insert(arguments.end(), row.peer.begin(), row.peer.end());
    const runtime_testing::PeerProcess peer("ntlm_peer.py", arguments);
    ASSERT_TRUE(peer.Started());
    const std::string origin = "127.0.0.1:" + std::to_string(peer.Port());

    const Outcome outcome = InOwnMountNamespace(row.helper, [&] {
        setenv("NTLM_AUTH_STAND_IN_LOG", scratch.File("helper.log").c_str(), 1);
        // No Kerberos ticket, whatever this machine's user has.
        setenv("KRB5CCNAME", ("FILE:" + scratch.File("no-ticket")).c_str(), 1);
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
        setenv("https_proxy", ("http://" + origin).c_str(), 1);
        if (row.helper_mode != nullptr) setenv(row.helper_mode, "1", 1);
        ConnectionSettings settings;
        settings.Set("idp_host", "127.0.0.1");
        if (!row.idp_port_unset) settings.Set("idp_port", std::to_string(peer.Port()));
        settings.Set("TrustedCerts", peer.Value("ca"));
        if (row.through_proxy) settings.Set("ProxyHost", "the system's");
        return MakeRequestWithWia(settings);
    });

    if (row.error != nullptr) {
        EXPECT_EQ(outcome.error.rfind(row.error, 0), 0u) << outcome.error;
    } else {
        EXPECT_EQ(outcome.error, "");
        if (row.body != nullptr) {
            EXPECT_EQ(outcome.body, row.body);
        } else {
            EXPECT_EQ(outcome.body.size(), row.body_size);
        }
    }
    if (row.trace != nullptr) {
        EXPECT_EQ(PeerTrace(scratch.File("peer.log")), row.trace);
    }
    if (row.trace != nullptr && std::string(row.trace).find("NTLM negotiate") != std::string::npos) {
        // libcurl ran the helper as the signed-in user, from the user's cached credentials.
        EXPECT_NE(ReadFile(scratch.File("helper.log"))
                      .find(R"({"arguments": ["--helper-protocol", "ntlmssp-client-1", "--use-cached-creds", )"),
                  std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, IntegratedSignOnExchange, ::testing::ValuesIn(kExchangeCases),
                         [](const ::testing::TestParamInfo<ExchangeCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

TEST(IntegratedSignOnErrors, NameTheProxyItsDemandAndWhatToDo) {
    if (geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
    const ScratchFolder scratch;
    const runtime_testing::PeerProcess peer("ntlm_peer.py", {"--tls", "--proxy-demands", "9"});
    ASSERT_TRUE(peer.Started());
    const Outcome proxy = InOwnMountNamespace(true, [&] {
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
        setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(peer.Port())).c_str(), 1);
        compat::http::NegotiateOptions system_proxy;
        system_proxy.useSystemProxy = true;
        system_proxy.caFile = peer.Value("ca");
        return MakeRequestWithWia("https://127.0.0.1:" + std::to_string(peer.Port()) + "/", system_proxy);
    });
    EXPECT_EQ(proxy.error, "The proxy at 127.0.0.1:" + std::to_string(peer.Port()) +
                               " demands NTLM sign-in (HTTP 407 after 4 attempts), and the integrated sign-on "
                               "gives a proxy no credentials but a Kerberos ticket where it offers Negotiate. Let the "
                               "identity provider bypass the proxy (no_proxy), or set UID and PWD to sign in with the "
                               "ADFS form.");

    const runtime_testing::PeerProcess adfs("ntlm_peer.py", {"--tls", "--offer", "Negotiate"});
    const Outcome refused = InOwnMountNamespace(true, [&] {
        setenv("KRB5CCNAME", ("FILE:" + scratch.File("no-ticket")).c_str(), 1);
        compat::http::NegotiateOptions trust;
        trust.caFile = adfs.Value("ca");
        return MakeRequestWithWia("https://127.0.0.1:" + std::to_string(adfs.Port()) + "/", trust);
    });
    EXPECT_EQ(refused.error,
              "The identity provider refused the integrated sign-on: HTTP 401 to the signed-in user's Negotiate "
              "answer (none without a Kerberos ticket) after 4 attempts (it offers Negotiate). Get a Kerberos ticket "
              "with kinit, or set UID and PWD to sign in with the ADFS form.");
}

TEST(IntegratedSignOnTrust, TrustedCertsAndSslInsecureApplyAsToTheFormSignIn) {
    const runtime_testing::PeerProcess adfs("ntlm_peer.py", {"--tls", "--status", "200"});
    ASSERT_TRUE(adfs.Started());
    ConnectionSettings settings;
    settings.Set("idp_host", "127.0.0.1");
    settings.Set("idp_port", std::to_string(adfs.Port()));
    try {
        MakeRequestWithWia(settings);
        ADD_FAILURE() << "the system's trust took the peer's test CA";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("SSL certificate problem"), std::string::npos) << error.what();
    }
    settings.Set("TrustedCerts", adfs.Value("ca"));
    EXPECT_EQ(MakeRequestWithWia(settings), "not today");
    settings.Set("TrustedCerts", "/nonexistent/ca.pem");
    try {
        MakeRequestWithWia(settings);
        ADD_FAILURE() << "a missing TrustedCerts file fell back to the system's trust";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("trusted certificates file /nonexistent/ca.pem cannot be read"),
                  std::string::npos)
            << error.what();
    }
    settings.Set("SSL_Insecure", "1");
    EXPECT_EQ(MakeRequestWithWia(settings), "not today");
}

}  // namespace
