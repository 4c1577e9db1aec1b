// The certificate-based source: its request, what its answer must hold, and the answer's limit.
#include "runtime/auth/auth.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/auth/testing/fake_http_table.h"
#include "runtime/common/error.h"

#include "runtime/auth/testing/scoped_environment.h"
#include "runtime/auth/testing/scoped_runtime.h"
#include "runtime/testing/external_tools.h"
#include "runtime/testing/trace_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>

namespace {

using namespace Zuro::Crt::Auth;
using Testing::HeaderValue;

// The fixture keeps no state of its own: each test makes the FakeHttpTable that scripts the
// answers and records the requests, and Options ties a complete, acceptable set of options to it.
// Tests then change single fields or only read back what was sent. The TLS test at the end fills
// its own options instead, without a table.
class X509SourceTest : public ::testing::Test {
protected:
    X509SourceOptions Options(const Testing::FakeHttpTable& table) const {
        X509SourceOptions options;
        options.endpoint = "c2abc.credentials.pyxet.example.com";
        options.thingName = "sensor-7";
        // The slashes and dots are deliberate: put into the path unescaped, this alias would name
        // a different resource. The first test expects it back as the single segment
        // "readers%2F..%2Fadmin".
        options.roleAlias = "readers/../admin";
        // No test creates files at these two paths; they are only compared as strings with what
        // reached the connection manager options.
        options.certificateFile = "/etc/thing/cert.pem";
        options.privateKeyFile = "/etc/thing/key.pem";
        options.httpTable = table.Table();
        return options;
    }
};

TEST_F(X509SourceTest, TheThingAsksWithItsCertificateForItsRoleAlias) {
    Testing::FakeHttpTable http;
    http.Script({{200, R"({"credentials":{"accessKeyId":"AKIDTHING","secretAccessKey":"s","sessionToken":"t",)"
                       R"("expiration":"2030-01-01T00:00:00Z"}})"}});
    const auto [credentials, error] = FetchCredentials(*MakeX509Source(Options(http)));
    ASSERT_TRUE(credentials) << error;
    EXPECT_EQ(credentials->GetAccessKeyId(), "AKIDTHING");
    // 2030-01-01T00:00:00Z is 21915 days after the epoch, and 21915 * 86400 = 1893456000 seconds.
    EXPECT_EQ(credentials->GetExpirationTimepointInSeconds(), 1893456000U);
    const auto requests = http.Requests();
    // Stops the test here on a wrong count, because the lines below index requests[0].
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/role-aliases/readers%2F..%2Fadmin/credentials") << "the alias stays one segment";
    EXPECT_EQ(HeaderValue(requests[0], "x-vlrn-pyxet-thingname"), "sensor-7");
    EXPECT_EQ(HeaderValue(requests[0], "Host"), "c2abc.credentials.pyxet.example.com");
    // The certificate and key belong to the connection rather than to the request, so they are
    // looked for in the manager's options.
    EXPECT_EQ(http.LastManagerOptions().clientCertificateFile, "/etc/thing/cert.pem");
    EXPECT_EQ(http.LastManagerOptions().clientKeyFile, "/etc/thing/key.pem");
    EXPECT_TRUE(http.LastManagerOptions().useTls);
}

TEST_F(X509SourceTest, AnswersThatGiveNoCredentials) {
    // Holds every required field but no expiration, which is why the accepted rows below must
    // report UINT64_MAX.
    const std::string document =
        R"({"credentials":{"accessKeyId":"AKIDTHING","secretAccessKey":"s","sessionToken":"t"}})";
    // The limit rows pad the document with trailing spaces, which JSON allows, so the answers
    // differ in length and not in meaning. Adding 2048 - size spaces gives a body of exactly 2048
    // bytes, which is accepted; one space more gives 2049 and ZURO_ERROR_SHORT_BUFFER. The session
    // token row drops a field the source insists on, and the 403 row must fail by its status.
    const struct {
        const char* name;
        Testing::ScriptedAnswer answer;
        int error;  // 0: credentials that never expire
    } cases[] = {
        {"no expiration", {200, document}, 0},
        {"exactly at the limit", {200, document + std::string(2048 - document.size(), ' ')}, 0},
        {"one byte beyond it", {200, document + std::string(2049 - document.size(), ' ')}, ZURO_ERROR_SHORT_BUFFER},
        {"no session token",
         {200, R"({"credentials":{"accessKeyId":"a","secretAccessKey":"s"}})"},
         ZURO_AUTH_CREDENTIALS_PROVIDER_X509_SOURCE_FAILURE},
        {"refused", {403, R"({"message":"Forbidden"})"}, ZURO_AUTH_CREDENTIALS_PROVIDER_HTTP_STATUS_FAILURE},
    };
    for (const auto& c : cases) {
        // A new table for each row keeps the request count below to that row alone.
        Testing::FakeHttpTable http;
        http.Script({c.answer});
        // The source is a temporary that lives until the end of this statement, so it outlasts the
        // fetch that uses it.
        const auto [credentials, error] = FetchCredentials(*MakeX509Source(Options(http)));
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(http.Requests().size(), 1U) << c.name << ": one attempt only";
        if (c.error == 0) {
            ASSERT_TRUE(credentials) << c.name;
            EXPECT_EQ(credentials->GetExpirationTimepointInSeconds(), UINT64_MAX) << c.name;
        }
    }
}

// Every status read is logged, a refusal's too; a document without usable credentials says so twice: what
// the document lacked, then that the source could not read credentials from it.
TEST_F(X509SourceTest, StatusesAndUnreadableCredentialsAreLogged) {
    {
        // The capture must exist before the fetch whose log lines it collects. The inner block
        // ends it before the second half starts its own, so a line from the refusal cannot satisfy
        // the later searches.
        runtime_testing::TraceCapture trace;
        Testing::FakeHttpTable http;
        http.Script({{403, R"({"message":"Forbidden"})"}});
        FetchCredentials(*MakeX509Source(Options(http)));
        EXPECT_NE(trace.Text().find("X509 credentials provider query received http status code 403"),
                  std::string::npos)
            << trace.Text();
    }
    runtime_testing::TraceCapture trace;
    Testing::FakeHttpTable http;
    // Valid JSON whose "credentials" is a string and not an object, so the status is fine and only
    // the reading of the fields fails.
    http.Script({{200, R"({"credentials":"none"})"}});
    FetchCredentials(*MakeX509Source(Options(http)));
    const std::string text = trace.Text();
    const std::size_t lacked = text.find("Failed to parse credentials from Pyxet Core response.");
    ASSERT_NE(lacked, std::string::npos) << text;
    // The search starts at the position of the first message, so the test also fixes the order:
    // the same text logged earlier would not count.
    EXPECT_NE(text.find("X509 credentials provider failed to parse credentials", lacked), std::string::npos) << text;
}

TEST_F(X509SourceTest, IncompleteOrUnsafeOptionsMakeNoSource) {
    Testing::FakeHttpTable http;
    // Each function spoils one field of options that are otherwise complete, so a refusal can be
    // put down to that field. The last one carries a CR and LF: the thing name is sent as a header
    // value, where a line end would close that header and begin another.
    for (const auto& change : std::vector<std::function<void(X509SourceOptions&)>>{
             [](X509SourceOptions& o) { o.endpoint.clear(); },
             [](X509SourceOptions& o) { o.roleAlias.clear(); },
             [](X509SourceOptions& o) { o.privateKeyFile.clear(); },
             [](X509SourceOptions& o) { o.thingName = "sensor\r\nX-Injected: 1"; },
         }) {
        // Built anew for each change, so that an earlier change is not carried into the next.
        X509SourceOptions options = Options(http);
        change(options);
        EXPECT_FALSE(MakeX509Source(options));
    }
}

// The environment variable wins when it is set. Otherwise the root is found from this file's own
// place, three levels up: "/src/runtime/auth/x509_source_test.cpp" gives "/src".
std::string RepositoryRoot() {
    if (const char* root = std::getenv("LUMARA_SOURCE_DIR")) return root;
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

// Against a real TLS server that demands a client certificate: the thing's certificate gets it the
// answer, a certificate its CA did not sign gets nothing, and so does the thing's own pair when another user
// could have written its key (it would sign this process in as whoever wrote it).
TEST_F(X509SourceTest, TheCertificateIsPresentedToAServerThatDemandsOne) {
    runtime_testing::TempDir folder;
    const std::string dir = folder.path();
    // One CA signs both the server's and the thing's certificate, while the stranger's signs
    // itself. The server needs the subjectAltName because a client matches an IP address host
    // against that entry. "-nodes" leaves the keys unencrypted, so nothing asks for a passphrase,
    // and "&&" makes the first failing step the exit status of the whole chain.
    const std::string make =
        "cd " + dir +
        " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem "
        "-subj /CN=thing-ca -days 1"
        " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out server.csr "
        "-subj /CN=127.0.0.1"
        " && printf 'subjectAltName=IP:127.0.0.1' > san.txt"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 1 "
        "-extfile san.txt"
        " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout thing.key -out thing.csr "
        "-subj /CN=sensor-7"
        " && openssl x509 -req -in thing.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out thing.pem -days 1"
        " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout stranger.key "
        "-out stranger.pem -subj /CN=stranger -days 1";
    // The parentheses make the redirection cover every command of the chain and not just the last.
    ASSERT_EQ(runtime_testing::RunCommand("(" + make + ") >/dev/null 2>&1").exit_status, 0);
    folder.WriteFile("body.json",
                     R"({"credentials":{"accessKeyId":"AKIDMTLS","secretAccessKey":"s","sessionToken":"t"}})");
    // The closing "&" leaves the peer running in the background after the shell returns. Its port
    // and process id are therefore read from the file named by the last argument.
    runtime_testing::RunCommand(std::string(runtime_testing::kPython) + " " + RepositoryRoot() +
                                "/runtime/auth/testing/mtls_peer.py " + dir + "/server.pem " + dir + "/server.key " +
                                dir + "/ca.pem " + dir + "/body.json " + dir + "/port >/dev/null 2>&1 &");
    int port = 0;
    int pid = 0;
    // The port stays 0 while the file is absent or empty, so 0 means "not yet". The wait is at
    // most 100 * 50 ms, about five seconds.
    for (int wait = 0; wait < 100 && port == 0; ++wait) {
        std::ifstream(dir + "/port") >> port >> pid;
        if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(port, 0) << "the peer did not start";
    // OpenSSL takes its default CA file from this variable; here it names the CA that signed the
    // server's certificate. It is declared before the runtime and so outlives it.
    Testing::ScopedVariable trust("SSL_CERT_FILE", dir + "/ca.pem");
    // Ends after the runtime, whose threads it waits for.
    runtime_testing::TraceCapture trace;
    const Testing::ScopedRuntime runtime;
    // The third row uses the same files as the first, so only the key's mode can account for the
    // different outcome.
    const struct {
        const char* certificate;
        mode_t keyMode;
        bool answered;
    } cases[] = {{"thing", 0600, true}, {"stranger", 0600, false}, {"thing", 0666, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.certificate) + (c.keyMode == 0600 ? "" : ", its key others may write"));
        const std::string key = dir + "/" + c.certificate + ".key";
        // Unlike the mode given when a file is created, chmod is not narrowed by the umask, so
        // 0666 is exactly what the log line below must show.
        ASSERT_EQ(::chmod(key.c_str(), c.keyMode), 0);
        // Without this, a message from an earlier row could satisfy the search at the end of this
        // one.
        trace.Clear();
        X509SourceOptions options;
        options.endpoint = "https://127.0.0.1:" + std::to_string(port);
        options.thingName = "sensor-7";
        options.roleAlias = "readers";
        options.certificateFile = dir + "/" + c.certificate + ".pem";
        options.privateKeyFile = key;
        // A pair that is not read makes no source: nothing is sent.
        const auto source = MakeX509Source(options);
        // The stranger's pair is readable and well formed, so it does make a source; it fails only
        // when the server is asked.
        EXPECT_EQ(source != nullptr, c.keyMode == 0600);
        // With no source there is nothing to dereference, so an empty pair stands in: null
        // credentials and error 0.
        const auto [credentials, error] =
            source ? FetchCredentials(*source) : std::pair<std::shared_ptr<Credentials>, int>{};
        EXPECT_EQ(credentials != nullptr, c.answered) << error;
        if (credentials) {
            EXPECT_EQ(credentials->GetAccessKeyId(), "AKIDMTLS");
        }
        if (c.keyMode != 0600) {
            const std::string text = trace.Text();
            EXPECT_NE(text.find(key + " is not read: other users may write it (mode 0666)"), std::string::npos) << text;
        }
    }
    // The peer runs apart from this process and is stopped by the id it wrote beside its port.
    kill(pid, SIGTERM);
}

}  // namespace
