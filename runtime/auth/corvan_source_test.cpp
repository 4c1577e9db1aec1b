// The container source from the environment: where the URIs lead, which plain-HTTP hosts are allowed, the
// token (a file read again at every query, control characters refused) and the response limit.
#include "compat/fs/testing/sign_in_file_cases.h"
#include "runtime/auth/auth.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/auth/testing/fake_http_table.h"
#include "runtime/auth/testing/profile_folder.h"
#include "runtime/common/error.h"
#include "runtime/common/thread.h"
#include "runtime/io/io.h"
#include "runtime/io/testing/scripted_dns.h"

#include "runtime/testing/trace_capture.h"

#include <gtest/gtest.h>
#include <chrono>
#include <sys/stat.h>

namespace {

using namespace Zuro::Crt::Auth;
using Testing::HeaderValue;
using Testing::ScopedVariable;

// The body that well-formed answers carry. TheRelativeUriWinsAndTheTokenIsSent reads its access
// key id back, so the two must change together.
constexpr const char* kDocument =
    R"({"AccessKeyId":"AKIDCONTAINER","SecretAccessKey":"s","Token":"t","Expiration":"2030-01-01T00:00:00Z"})";

// Each test starts with the four container variables unset, so that the settings of the machine
// running the tests cannot choose the URI or the token. A test then sets what it needs through
// local ScopedVariable objects, which are destroyed before these members are.
class CorvanSourceTest : public ::testing::Test {
protected:
    // Builds a new source from the environment as it is at the call, so the variables and the
    // scripted answers must be in place first. With no source it records a failure and returns
    // null credentials with error 0. It uses EXPECT because gtest's ASSERT macros need a function
    // that returns void.
    std::pair<std::shared_ptr<Credentials>, int> Fetch() {
        // The third member is where the host-name test passes its scripted DNS. It stays empty
        // here, since the plain-HTTP URIs fetched this way hold literal addresses.
        const auto source = MakeCorvanSourceFromEnvironment({{}, http.Table(), std::nullopt});
        EXPECT_TRUE(source);
        return source ? FetchCredentials(*source) : std::pair<std::shared_ptr<Credentials>, int>{};
    }

    Testing::ProfileFolder folder;
    ScopedVariable relative{"ZURO_CONTAINER_CREDENTIALS_RELATIVE_URI", std::nullopt};
    ScopedVariable full{"ZURO_CONTAINER_CREDENTIALS_FULL_URI", std::nullopt};
    ScopedVariable token{"ZURO_CONTAINER_AUTHORIZATION_TOKEN", std::nullopt};
    ScopedVariable tokenFile{"ZURO_CONTAINER_AUTHORIZATION_TOKEN_FILE", std::nullopt};
    // Answers the sources made by Fetch and keeps their requests. Tests that run several cases
    // move a new table in, so that the recorded requests start from none.
    Testing::FakeHttpTable http;
};

TEST_F(CorvanSourceTest, TheRelativeUriWinsAndTheTokenIsSent) {
    ScopedVariable relativeUri("ZURO_CONTAINER_CREDENTIALS_RELATIVE_URI", "/v2/credentials/abc");
    // Both URIs are set at once. Had this one been chosen, its host would show up in the manager
    // options checked below instead of the fixed container address.
    ScopedVariable fullUri("ZURO_CONTAINER_CREDENTIALS_FULL_URI", "https://elsewhere.example/creds");
    ScopedVariable staticToken("ZURO_CONTAINER_AUTHORIZATION_TOKEN", "static-token");
    http.Script({{200, kDocument}});
    auto [credentials, error] = Fetch();
    ASSERT_TRUE(credentials) << error;
    EXPECT_EQ(credentials->GetAccessKeyId(), "AKIDCONTAINER");
    EXPECT_EQ(http.LastManagerOptions().host, "169.254.170.2");
    EXPECT_EQ(http.LastManagerOptions().port, 80U);
    EXPECT_EQ(http.Requests()[0].path, "/v2/credentials/abc");
    EXPECT_EQ(HeaderValue(http.Requests()[0], "Authorization"), "static-token");
}

TEST_F(CorvanSourceTest, PlainHttpHostsMustBeLocal) {
    const struct {
        const char* uri;
        bool requested;
    } cases[] = {
        {"http://127.0.0.1:8080/creds", true},
        {"http://[::1]:8080/creds", true},
        {"http://[0:0:0:0:0:0:0:1]/creds", true},
        {"http://169.254.170.23/creds", true},
        {"http://[fd00:169:254::23]/creds", true},
        {"http://[fd00:169:254:0:0:0:0:23]/creds", true},
        {"http://169.254.170.24/creds", false},
        {"http://[fd00:169:254::24]/creds", false},
        {"http://10.1.2.3/creds", false},
        {"https://10.1.2.3/creds", true},
    };
    for (const auto& c : cases) {
        ScopedVariable fullUri("ZURO_CONTAINER_CREDENTIALS_FULL_URI", c.uri);
        Testing::FakeHttpTable table;
        table.Script({{200, kDocument}});
        // Fetch reads the member, so the case's table has to be in place before the call. An old
        // table would still hold the requests of earlier cases and the emptiness check would fail.
        http = std::move(table);
        auto [credentials, error] = Fetch();
        EXPECT_EQ(http.Requests().empty(), !c.requested) << c.uri;
        EXPECT_EQ(credentials != nullptr, c.requested) << c.uri;
        if (!c.requested) {
            EXPECT_EQ(error, ZURO_AUTH_CREDENTIALS_PROVIDER_CORVAN_INVALID_HOST) << c.uri;
        }
    }
}

// A plain-HTTP host name is allowed only when every address it resolves to is; its lookup never holds the
// caller past the connect time-out (2 s), even when the name server never answers.
TEST_F(CorvanSourceTest, PlainHttpHostNamesMustResolveOnlyToLocalAddressesWithinTheTimeOut) {
    using Answer = runtime_testing::ScriptedDns::Answer;
    // The second case mixes an allowed address with another one, so accepting a host on its first
    // good address would fail here. An empty answer is refused as an invalid host, while a failed
    // lookup gives a connection error, since no address was ever judged.
    const struct {
        const char* name;
        Answer answer;
        int resolveError;
        int expectedError;  // 0: the request is sent
    } cases[] = {
        {"loopback and agent", {{"127.0.0.1", ZURO_ADDRESS_RECORD_TYPE_A}, {"fd00:169:254::23", ZURO_ADDRESS_RECORD_TYPE_AAAA}}, 0, 0},
        {"one address elsewhere", {{"127.0.0.1", ZURO_ADDRESS_RECORD_TYPE_A}, {"10.1.2.3", ZURO_ADDRESS_RECORD_TYPE_A}}, 0,
         ZURO_AUTH_CREDENTIALS_PROVIDER_CORVAN_INVALID_HOST},
        {"no address", {}, 0, ZURO_AUTH_CREDENTIALS_PROVIDER_CORVAN_INVALID_HOST},
        {"lookup failed", {}, ZURO_IO_DNS_QUERY_FAILED, HttpSystem::kErrorSocketConnectionRefused},
    };
    ScopedVariable fullUri("ZURO_CONTAINER_CREDENTIALS_FULL_URI", "http://agent.corvan.test:8080/creds");
    for (const auto& c : cases) {
        runtime_testing::ScriptedDns dns;
        dns.Set(c.answer);
        dns.Fail(c.resolveError);
        Testing::FakeHttpTable table;
        table.Script({{200, kDocument}});
        // The source is built directly rather than through Fetch, because it needs this round's
        // table and scripted resolver.
        const auto source = MakeCorvanSourceFromEnvironment({{}, table.Table(), dns.Config()});
        ASSERT_TRUE(source) << c.name;
        runtime_testing::TraceCapture trace;
        auto [credentials, error] = FetchCredentials(*source);
        EXPECT_EQ(error, c.expectedError) << c.name;
        EXPECT_EQ(table.Requests().empty(), c.expectedError != 0) << c.name;
        // Waits for the managed threads before the trace is read and before this round's resolver
        // and table are destroyed, as a lookup may run on such a thread.
        zuro_thread_join_all_managed();
        // A name that did not resolve is told apart from one that resolved to an address not allowed.
        const std::string text = trace.Text();
        // The two messages exclude each other: a failed lookup logs only this one, a resolved but
        // refused host only the next, and the allowed case neither.
        EXPECT_EQ(text.find("CORVAN provider failed to resolve host, error code") != std::string::npos,
                  c.resolveError != 0)
            << c.name << text;
        EXPECT_EQ(text.find("CORVAN provider failed to resolve address to an allowed ip address") != std::string::npos,
                  c.expectedError == ZURO_AUTH_CREDENTIALS_PROVIDER_CORVAN_INVALID_HOST)
            << c.name << text;
    }

    runtime_testing::ScriptedDns silent;
    // Holding has to start before the query, so that the lookup finds no answer and only the
    // time-out can end the wait.
    silent.Hold();
    Testing::FakeHttpTable table;
    table.Script({{200, kDocument}});
    const auto source = MakeCorvanSourceFromEnvironment({{}, table.Table(), silent.Config()});
    ASSERT_TRUE(source);
    const auto started = std::chrono::steady_clock::now();
    auto [credentials, error] = FetchCredentials(*source);
    const auto waited = std::chrono::steady_clock::now() - started;
    // The lookup is let go before the join. In the other order the join could wait for a thread
    // that is itself still waiting for its answer.
    silent.Release();
    zuro_thread_join_all_managed();
    EXPECT_EQ(error, ZURO_IO_SOCKET_TIMEOUT);
    EXPECT_TRUE(table.Requests().empty());
    // The lower bound shows that the caller really waited for the 2 s time-out, with 100 ms of
    // tolerance. The upper one leaves a slow machine 2 s more and still catches a wait without
    // limit.
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::milliseconds(4000));
}

TEST_F(CorvanSourceTest, TheTokenFileIsReadAtEveryQuery) {
    ScopedVariable fullUri("ZURO_CONTAINER_CREDENTIALS_FULL_URI", "http://127.0.0.1/creds");
    ScopedVariable file("ZURO_CONTAINER_AUTHORIZATION_TOKEN_FILE", folder.WriteFile("token", "first"));
    http.Script({{200, kDocument}});
    // One source serves the queries up to the FIFO case while only the file changes. A new source
    // for each query would not show that the file is read again.
    const auto source = MakeCorvanSourceFromEnvironment({{}, http.Table(), std::nullopt});
    ASSERT_TRUE(FetchCredentials(*source).first);
    folder.WriteFile("token", "second");
    ASSERT_TRUE(FetchCredentials(*source).first);
    // Index 0 holds the request sent with "first", so index 1 is the one made after the rewrite.
    EXPECT_EQ(HeaderValue(http.Requests()[1], "Authorization"), "second");

    // The file's text is the token, less the one line end a file written by `echo` carries; control
    // characters anywhere else refuse the token before anything is sent.
    const struct {
        // At most one line end is taken off, then what is left is checked: "tok\n\n" becomes
        // "tok\n" and is refused for the remaining line feed. A lone "\r" is no line end, so it
        // counts as a control character, and so do a tab and 0x7f. The last text is written as two
        // literals because "\x7fb" would be read as one longer hex escape.
        const char* text;
        const char* sent;  // nullptr: refused
    } files[] = {
        {"tok\n", "tok"},
        {"tok\r\n", "tok"},
        {"tok", "tok"},
        {"tok\n\n", nullptr},
        {"tok\r", nullptr},
        {"third\r\nX-Injected: yes\n", nullptr},
        {"a\tb\n", nullptr},
        {"a\x7f" "b", nullptr},
    };
    for (const auto& f : files) {
        folder.WriteFile("token", f.text);
        // The table keeps the requests of all earlier queries, so a refusal is shown by an
        // unchanged count, not by an empty list.
        const std::size_t before = http.Requests().size();
        auto [credentials, error] = FetchCredentials(*source);
        if (f.sent != nullptr) {
            ASSERT_TRUE(credentials) << f.text << " " << error;
            EXPECT_EQ(HeaderValue(http.Requests().back(), "Authorization"), f.sent);
        } else {
            EXPECT_FALSE(credentials) << f.text;
            EXPECT_EQ(error, ZURO_AUTH_CREDENTIALS_PROVIDER_CORVAN_INVALID_TOKEN_FILE_PATH) << f.text;
            EXPECT_EQ(http.Requests().size(), before) << f.text;
        }
    }
    const std::size_t sent = http.Requests().size();

    // A FIFO named as the token file is refused at once, not waited on for a writer.
    const std::string fifo = folder.WriteFile("token", "") + ".fifo";
    // The pipe is made beside the ordinary token file, with access for its owner only. Opening a
    // FIFO to read normally blocks until a writer comes, so a source that did so would hang the
    // test here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ScopedVariable fifoFile("ZURO_CONTAINER_AUTHORIZATION_TOKEN_FILE", fifo);
    const auto fromFifo = MakeCorvanSourceFromEnvironment({{}, http.Table(), std::nullopt});
    EXPECT_FALSE(FetchCredentials(*fromFifo).first);
    EXPECT_EQ(http.Requests().size(), sent);
}

// The file's token goes out as this process's Authorization: one that another user could have written is
// refused, the log naming the file and why, and nothing is sent; the user's own private file is used.
TEST_F(CorvanSourceTest, ATokenFileAnotherUserCouldChangeIsRefused) {
    ScopedVariable fullUri("ZURO_CONTAINER_CREDENTIALS_FULL_URI", "http://127.0.0.1/creds");
    for (const compat::fs::SignInFileCase& c : compat::fs::kSignInFileCases) {
        SCOPED_TRACE(c.name);
        // A case that cannot be set up where the test runs is skipped, not counted as a failure.
        if (!compat::fs::CanPlant(c)) continue;
        compat::fs::ScratchFolder scratch;
        // An empty `why` marks a file that must be accepted; otherwise it is the reason expected
        // in the log.
        const auto [path, why] = compat::fs::Plant(c, scratch, "file-token\n");
        ScopedVariable file("ZURO_CONTAINER_AUTHORIZATION_TOKEN_FILE", path);
        Testing::FakeHttpTable table;
        table.Script({{200, kDocument}});
        http = std::move(table);
        runtime_testing::TraceCapture trace;
        // The refusal is checked through the thread's last error, so a code left by an earlier
        // round must not be there to satisfy it.
        zuro_reset_error();
        auto [credentials, error] = Fetch();
        if (why.empty()) {
            ASSERT_TRUE(credentials) << error;
            EXPECT_EQ(HeaderValue(http.Requests()[0], "Authorization"), "file-token");
            continue;
        }
        EXPECT_FALSE(credentials);
        EXPECT_EQ(zuro_last_error(), ZURO_AUTH_CREDENTIALS_PROVIDER_CORVAN_INVALID_TOKEN_FILE_PATH);
        EXPECT_TRUE(http.Requests().empty()) << "nothing is sent, with the planted token or without one";
        const std::string text = trace.Text();
        EXPECT_NE(text.find(path + " is not read: " + why), std::string::npos) << text;
    }
}

// A token given in the environment itself is refused for control characters as a file's is, and the error
// names the variable that held it, not a token file that was never named.
TEST_F(CorvanSourceTest, ATokenVariableWithControlCharactersIsRefusedByItsName) {
    ScopedVariable fullUri("ZURO_CONTAINER_CREDENTIALS_FULL_URI", "http://127.0.0.1/creds");
    // "tok\n" is refused here although a file with the same text is accepted: the allowance for
    // one final line end belongs to files only.
    for (const char* text : {"tok\r\nX-Injected: yes", "tok\n", "a\x7f" "b"}) {
        ScopedVariable staticToken("ZURO_CONTAINER_AUTHORIZATION_TOKEN", text);
        http.Script({{200, kDocument}});
        auto [credentials, error] = Fetch();
        EXPECT_FALSE(credentials) << text;
        EXPECT_EQ(error, ZURO_AUTH_CREDENTIALS_PROVIDER_CORVAN_INVALID_TOKEN) << text;
        EXPECT_NE(std::string(zuro_error_str(error)).find("ZURO_CONTAINER_AUTHORIZATION_TOKEN environment variable"),
                  std::string::npos)
            << zuro_error_str(error);
        EXPECT_EQ(std::string(zuro_error_str(error)).find("_FILE"), std::string::npos) << zuro_error_str(error);
        EXPECT_TRUE(http.Requests().empty()) << text;
    }
}

TEST_F(CorvanSourceTest, AnswersAreLimitedAndRefusalsFail) {
    ScopedVariable fullUri("ZURO_CONTAINER_CREDENTIALS_FULL_URI", "http://127.0.0.1/creds");
    http.Script({{200, std::string(10001, ' ')}});
    EXPECT_FALSE(Fetch().first);
    Testing::FakeHttpTable table;
    // The body is a valid credentials document, so only the status can make this query fail.
    table.Script({{403, kDocument}});
    http = std::move(table);
    auto [credentials, error] = Fetch();
    EXPECT_FALSE(credentials);
    EXPECT_EQ(error, ZURO_AUTH_CREDENTIALS_PROVIDER_HTTP_STATUS_FAILURE);
    EXPECT_EQ(http.Requests().size(), 1U) << "client errors are not retried";

    // A server error is tried again, each retry logged, until no attempt is left; that is logged too.
    Testing::FakeHttpTable failing;
    failing.Script({{500, ""}});
    http = std::move(failing);
    runtime_testing::TraceCapture trace;
    EXPECT_FALSE(Fetch().first);
    // The single scripted 500 answers each attempt: one first request and three retries make four.
    EXPECT_EQ(http.Requests().size(), 4U);
    const std::string text = trace.Text();
    EXPECT_NE(text.find("): successfully scheduled a retry"), std::string::npos) << text;
    EXPECT_NE(text.find("): failed to schedule retry: "), std::string::npos) << text;
}

TEST_F(CorvanSourceTest, WithoutUrisThereIsNoSource) {
    // The missing configuration is reported when the source is made, through a null result and the
    // thread's last error, before any query.
    EXPECT_FALSE(MakeCorvanSourceFromEnvironment({{}, http.Table(), std::nullopt}));
    EXPECT_EQ(zuro_last_error(), ZURO_AUTH_CREDENTIALS_PROVIDER_INVALID_ENVIRONMENT);
}

}  // namespace
