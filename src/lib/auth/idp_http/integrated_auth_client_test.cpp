#include "src/lib/auth/idp_http/integrated_auth_client.h"

#include "compat/http/negotiate_exchange.h"
#include "runtime/io/testing/peer_process.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "src/lib/auth/base/login_timeout.h"
#include "src/lib/auth/idp_http/testing/loopback_http_peer.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/testing/log_capture.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

struct RedirectCase {
    const char* name;
    // The Location of the redirect; "{trap}" stands for the port of a second server that must see nothing.
    const char* location;
    const char* body;         // the page returned
    const char* second_path;  // the path the redirected request asked the first server for, or null: none
};

const RedirectCase kRedirectCases[] = {
    {"a path of the same origin is followed", "/next", "page", "/next"},
    {"another host (here another loopback name) is not", "http://localhost:{trap}/steal", "", nullptr},
    {"the same host on another port is not", "http://127.0.0.1:{trap}/steal", "", nullptr},
};

TEST_F(IntegratedSignOn, RedirectsAreFollowedOnlyOnTheSameHostAndPort) {
    for (const RedirectCase& row : kRedirectCases) {
        SCOPED_TRACE(row.name);
        const LoopbackHttpPeer trap("[" + WiaAnswer(200, "stolen") + "]");
        std::string location = row.location;
        if (const std::size_t at = location.find("{trap}"); at != std::string::npos) {
            location.replace(at, 6, trap.Url().substr(trap.Url().rfind(':') + 1));
        }
        const LoopbackHttpPeer adfs("[" + WiaAnswer(302, "", R"({"Location": ")" + location + "\"}") + "," +
                                    WiaAnswer(200, "page") + "]");
        EXPECT_EQ(MakeRequestWithWia(adfs.Url("/first"), Direct()), row.body);
        const auto requests = WiaRequestsOf(adfs);
        ASSERT_EQ(requests.View().AsArray().GetLength(), row.second_path != nullptr ? 2u : 1u);
        if (row.second_path != nullptr) {
            EXPECT_EQ(requests.View().AsArray()[1].GetString("path"), row.second_path);
        }
        EXPECT_EQ(WiaRequestsOf(trap).View().AsArray().GetLength(), 0u);
    }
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

// What the child process of an exchange sees in place of this machine's own folders.
struct StandIns {
    // /usr/bin (where libcurl runs ntlm_auth from) has the stand-in helper laid over it; otherwise /usr/bin is
    // an empty folder (libcurl needs nothing from it), so no helper is installed whatever this machine has.
    bool helper = true;
    // A folder laid over /etc/ssl/certs, the system's certificates libcurl trusts by default (its bundle and its
    // hashed folder); empty: the machine's own.
    std::string system_certificates;
};

// Runs the exchange in a child process with a mount namespace of its own, whose folders are the stand-ins:
// nothing the child mounts is seen outside it.
Outcome InOwnMountNamespace(const StandIns& stand_ins, const std::function<std::string()>& exchange) {
    int channel[2];
    if (pipe(channel) != 0) return {"", "no pipe"};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        std::string result;
        const std::string layers = "lowerdir=" + SourceFolder("tests/peers/ntlm_auth") + ":/usr/bin";
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            (stand_ins.helper ? mount("overlay", "/usr/bin", "overlay", MS_RDONLY, layers.c_str())
                              : mount("tmpfs", "/usr/bin", "tmpfs", MS_RDONLY, "size=64k")) != 0 ||
            (!stand_ins.system_certificates.empty() &&
             mount(stand_ins.system_certificates.c_str(), "/etc/ssl/certs", nullptr, MS_BIND, nullptr) != 0)) {
            result = std::string("Eprivate folders: ") + std::strerror(errno);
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
    const char* error = nullptr;    // the error thrown, or its start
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
    {"401 offering NTLM and Negotiate: NTLM is the scheme chosen",
     {"--offer", "Negotiate,NTLM"},
     true,
     false,
     false,
     kPage,
     0,
     nullptr,
     kNtlmSignOn},
    {"407 offering NTLM, then 401, then 200: no proxy credentials in any attempt",
     {"--proxy-demands", "1"},
     true,
     true,
     false,
     kPage,
     0,
     nullptr,
     "proxy 407 none, proxy 200 none, 401 none, proxy 200 none, 401 NTLM negotiate, 200 NTLM authenticate"},
    {"407 with an empty user name: the next attempt goes without proxy credentials",
     {"--proxy-demands", "1", "--status", "200"},
     true,
     true,
     false,
     "not today",
     0,
     nullptr,
     "proxy 407 none, proxy 200 none, 200 none"},
    {"407 to every attempt: the error names the proxy and its NTLM demand",
     {"--proxy-demands", "9"},
     true,
     true,
     false,
     nullptr,
     0,
     "The proxy at 127.0.0.1:",
     "proxy 407 none, proxy 407 none, proxy 407 none, proxy 407 none"},
    {"401 offering only Basic",
     {"--offer", "Basic realm=\"adfs\""},
     true,
     false,
     false,
     nullptr,
     0,
     "NTLM auth scheme is not supported.",
     "401 none"},
    {"401 offering only Negotiate, no Kerberos ticket: four attempts, then the refusal naming kinit",
     {"--offer", "Negotiate"},
     true,
     false,
     false,
     nullptr,
     0,
     "The identity provider refused the integrated sign-on: HTTP 401 to the signed-in user's Negotiate answer",
     "401 none, 401 none, 401 none, 401 none"},
    {"four 401s: the loop ends after the fourth attempt; only NTLM was offered, so no kinit",
     {"--refuse"},
     true,
     false,
     false,
     nullptr,
     0,
     "The identity provider refused the integrated sign-on: HTTP 401 to the signed-in user's NTLM answer (winbind's "
     "cached credentials) after 4 attempts (it offers NTLM). Check that winbind holds the signed-in user's logon, or "
     "set UID and PWD to sign in with the ADFS form.",
     "401 none, 401 NTLM negotiate, 401 NTLM authenticate (refused by --refuse), 401 NTLM negotiate, 401 NTLM "
     "authenticate (refused by --refuse), 401 NTLM negotiate, 401 NTLM authenticate (refused by --refuse)"},
    {"500: no error here, the empty page", {"--status", "500"}, true, false, false, "", 0, nullptr, "500 none"},
    {"a body of 204800 bytes is returned",
     {"--body-bytes", "204800"},
     true,
     false,
     false,
     nullptr,
     204800,
     nullptr,
     kNtlmSignOn},
    {"a body of 204801 bytes fails",
     {"--body-bytes", "204801"},
     true,
     false,
     false,
     nullptr,
     0,
     "SAML assertion size exceeded maximum limit",
     kNtlmSignOn},
    {"idp_port unset: the default port of https (443)",
     {},
     true,
     false,
     true,
     nullptr,
     0,
     "Sending the integrated sign-on request failed: Failed to connect to 127.0.0.1 port 443",
     ""},
    {"an answerless close is sent again and uses up an attempt",
     {"--empty-replies", "1"},
     true,
     false,
     false,
     kPage,
     0,
     nullptr,
     "0 none, 401 none, 401 NTLM negotiate, 200 NTLM authenticate"},
    {"three answerless closes leave one attempt, whose 401 ends the exchange",
     {"--empty-replies", "3"},
     true,
     false,
     false,
     nullptr,
     0,
     "The identity provider refused the integrated sign-on: HTTP 401 after 4 attempts, in which the signed-in user's "
     "answer was never sent (it offers NTLM). Connect again, or set UID and PWD to sign in with the ADFS form.",
     "0 none, 0 none, 0 none, 401 none"},
    {"401 NTLM and no helper installed: NTLM, the helper and the other routes are named",
     {},
     false,
     false,
     false,
     nullptr,
     0,
     "The identity provider asks for NTLM, which the integrated sign-on answers through winbind's "
     "ntlm_auth helper",
     "401 none"},
    {"a helper without cached credentials: the refusal names winbind's credentials",
     {},
     true,
     false,
     false,
     nullptr,
     0,
     "The identity provider refused the integrated sign-on: HTTP 401 to the signed-in user's NTLM answer "
     "(winbind's cached credentials)",
     nullptr,
     "NTLM_AUTH_STAND_IN_REFUSE"},
    {"a helper that ends without a word: the helper is named",
     {},
     true,
     false,
     false,
     nullptr,
     0,
     "winbind's ntlm_auth helper (/usr/bin/ntlm_auth) gave no NTLM answer for the signed-in user",
     "401 none",
     "NTLM_AUTH_STAND_IN_GONE"},
    {"401 offering NTLM and Negotiate, each refused: NTLM first, then Negotiate, and the error names both",
     {"--offer", "Negotiate,NTLM", "--refuse"},
     true,
     false,
     false,
     nullptr,
     0,
     "The identity provider refused the integrated sign-on: HTTP 401 to the signed-in user's NTLM answer (winbind's "
     "cached credentials) and to its Negotiate answer (none without a Kerberos ticket) after 4 attempts (it offers "
     "NTLM, Negotiate). Get a Kerberos ticket with kinit, or set UID and PWD to sign in with the ADFS form.",
     "401 none, 401 NTLM negotiate, 401 NTLM authenticate (refused by --refuse), 401 none, 401 NTLM negotiate, 401 "
     "NTLM authenticate (refused by --refuse)"},
    {"401 offering NTLM and Negotiate, attempts spent before Negotiate: NTLM refused, Negotiate named as not tried",
     {"--offer", "Negotiate,NTLM", "--refuse", "--empty-replies", "2"},
     true,
     false,
     false,
     nullptr,
     0,
     "The identity provider refused the integrated sign-on: HTTP 401 to the signed-in user's NTLM answer (winbind's "
     "cached credentials) after 4 attempts; its Negotiate answer was not tried (it offers NTLM, Negotiate). Get a "
     "Kerberos ticket with kinit, or set UID and PWD to sign in with the ADFS form.",
     "0 none, 0 none, 401 none, 401 NTLM negotiate, 401 NTLM authenticate (refused by --refuse)"},
    {"a certificate from the trusted CA for another name: refused before anything is sent",
     {"--certificate-name", "adfs.elsewhere.test"},
     true,
     false,
     false,
     nullptr,
     0,
     "Sending the integrated sign-on request failed: SSL: no alternative certificate subject name matches target "
     "host name '127.0.0.1'",
     ""},
    {"a redirect to http on the same host and port is not followed: the empty page",
     {"--redirect", "http://127.0.0.1:{port}/adfs/ls/IdpInitiatedSignOn.aspx?loginToRp=plain"},
     true,
     false,
     false,
     "",
     0,
     nullptr,
     "302 none"},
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

    const Outcome outcome = InOwnMountNamespace({row.helper, ""}, [&] {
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
    const Outcome proxy = InOwnMountNamespace({}, [&] {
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
    const Outcome refused = InOwnMountNamespace({}, [&] {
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

struct SystemTrustCase {
    const char* name;
    bool trusted_certs_folder;  // TrustedCerts is a folder of hashed certificates rather than a file
    bool trusted_certs_unset;   // no TrustedCerts: the system's certificates are the trust
};

// The system's certificates (a stand-in laid over /etc/ssl/certs for the exchange alone) trust the provider;
// the connection's TrustedCerts, a file or a folder, holds another CA: the sign-on is refused in the handshake,
// so the provider sees no request. Without TrustedCerts the stand-in is what is trusted and the sign-on goes
// through, which shows the stand-in is in place.
const SystemTrustCase kSystemTrustCases[] = {
    {"TrustedCerts, a file of another CA: the system's certificates are not trusted beside it", false, false},
    {"TrustedCerts, a folder of another CA: the system's certificates are not trusted beside it", true, false},
    {"no TrustedCerts: the system's certificates are trusted", false, true},
};

TEST(IntegratedSignOnTrust, TrustedCertsReplacesTheSystemsCertificatesWhole) {
    if (geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
    if (!fs::is_directory("/etc/ssl/certs")) GTEST_SKIP() << "no /etc/ssl/certs to stand in for";
    const ScratchFolder scratch;
    const runtime_testing::PeerProcess adfs("ntlm_peer.py",
                                            {"--tls", "--status", "200", "--log", scratch.File("peer.log")});
    ASSERT_TRUE(adfs.Started());
    // The stand-in system certificates hold the provider's CA both as the bundle and in the hashed folder.
    fs::create_directory(scratch.File("system"));
    fs::copy_file(adfs.Value("ca"), scratch.File("system/ca-certificates.crt"));
    fs::copy_file(adfs.Value("ca"), scratch.File("system/adfs-ca.pem"));
    // TrustedCerts: a CA of another name (one of the provider's name would hide the system's from the lookup).
    fs::create_directory(scratch.File("trusted"));
    const std::string other_ca = scratch.File("trusted/other-ca.pem");
    ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "
                           "'/CN=Another Test CA' -keyout " +
                           scratch.File("other-ca.key") + " -out " + other_ca + " >/dev/null 2>&1 && openssl rehash " +
                           scratch.File("system") + " " + scratch.File("trusted") + " >/dev/null 2>&1")
                              .c_str()),
              0);

    for (const SystemTrustCase& row : kSystemTrustCases) {
        SCOPED_TRACE(row.name);
        const std::string before = ReadFile(scratch.File("peer.log"));
        const Outcome outcome = InOwnMountNamespace({true, scratch.File("system")}, [&] {
            ConnectionSettings settings;
            settings.Set("idp_host", "127.0.0.1");
            settings.Set("idp_port", std::to_string(adfs.Port()));
            if (!row.trusted_certs_unset) {
                settings.Set("TrustedCerts", row.trusted_certs_folder ? scratch.File("trusted") : other_ca);
            }
            return MakeRequestWithWia(settings);
        });
        const std::string requests = ReadFile(scratch.File("peer.log")).substr(before.size());
        if (row.trusted_certs_unset) {
            EXPECT_EQ(outcome.error, "");
            EXPECT_EQ(outcome.body, "not today");
        } else {
            EXPECT_NE(outcome.error.find("SSL certificate problem"), std::string::npos) << outcome.error;
            EXPECT_EQ(requests, "");
        }
    }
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

// The exchange's time-out is the longest wait for the peer's next byte: an answer that comes a byte at a time,
// each well within it, arrives though its status line alone takes longer; one that stops sending fails by name.
TEST(IntegratedSignOnTransfer, EveryByteOfTheAnswerIsProgress) {
    struct Case {
        const char* name;
        const char* trickle_head;
        const char* error;  // empty: the page arrives
    };
    const Case cases[] = {
        {"12 bytes 150 ms apart: the status line takes 1.8 s", "12:150", ""},
        {"a byte, then nothing for 2.5 s", "1:2500", "the identity provider sent nothing for 1000 ms"},
    };
    for (const Case& row : cases) {
        const runtime_testing::PeerProcess adfs("ntlm_peer.py", {"--tls", "--status", "200", "--trickle-head",
                                                                 row.trickle_head});
        ASSERT_TRUE(adfs.Started());
        compat::http::NegotiateOptions options;
        options.caFile = adfs.Value("ca");
        options.timeoutMs = 1000;
        options.maxBodyBytes = 1024;
        const compat::http::NegotiateReply reply =
            compat::http::GetWithNegotiate("https://127.0.0.1:" + std::to_string(adfs.Port()) + "/", options);
        EXPECT_EQ(reply.error, row.error) << row.name;
        if (*row.error == '\0') {
            EXPECT_EQ(reply.status, 200) << row.name;
            EXPECT_EQ(reply.body, "not today") << row.name;
        }
    }
}

// However steadily the page comes, the exchange ends with the connect's login time-out, and says why.
TEST(IntegratedSignOnTransfer, TheLoginTimeOutEndsTheExchange) {
    const runtime_testing::PeerProcess adfs("ntlm_peer.py", {"--tls", "--status", "200", "--trickle-head", "12:150"});
    ASSERT_TRUE(adfs.Started());
    compat::http::NegotiateOptions options;
    options.caFile = adfs.Value("ca");
    const auto start = std::chrono::steady_clock::now();
    const LoginTimeoutScope login_timeout(std::chrono::seconds(1));
    try {
        MakeRequestWithWia("https://127.0.0.1:" + std::to_string(adfs.Port()) + "/", options);
        ADD_FAILURE() << "the page arrived past the login time-out";
    } catch (const SqlException& error) {
        EXPECT_STREQ(error.what(), "Sending the integrated sign-on request failed: the deadline of the call passed "
                                   "before the identity provider had answered");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1600));
}

}  // namespace
