// The identity-service source: its request, the logins it sends, its answers and their limit.
#include "runtime/auth/auth.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/auth/testing/fake_http_table.h"
#include "runtime/common/error.h"

#include "runtime/testing/trace_capture.h"

#include <gtest/gtest.h>

namespace {

using namespace Zuro::Crt::Auth;
using Testing::HeaderValue;

// Expiration is a plain number of seconds since the epoch, and the secret's member is "SecretKey";
// the source's parse options depend on both.
constexpr const char* kAnswer =
    R"({"IdentityId":"eu-west-1:abc","Credentials":{"AccessKeyId":"AKIDPOOL","SecretKey":"pool-secret",)"
    R"("SessionToken":"pool-token","Expiration":1800000000}})";

class FeldraIdentitySourceTest : public ::testing::Test {
protected:
    // Valid options with one fixed login; each test changes just the part it is about.
    FeldraIdentitySourceOptions Options() const {
        FeldraIdentitySourceOptions options;
        options.region = "eu-west-1";
        options.identityId = "eu-west-1:abc";
        options.logins = {{"login.provider.example", "static-token"}};
        // Requests go to the fake table, so no network is needed.
        options.httpTable = http.Table();
        return options;
    }

    Testing::FakeHttpTable http;
};

TEST_F(FeldraIdentitySourceTest, LoginsOfBothKindsReachTheServiceAndItsAnswerGivesCredentials) {
    FeldraIdentitySourceOptions options = Options();
    options.customRoleQrid = "qrid:zuro:wardix::123456789012:role/pool";
    // Appends to the list it is given, which already holds the fixed login.
    options.loginsSupplier = [](std::vector<std::pair<std::string, std::string>>& logins) {
        logins.emplace_back("accounts.example", "fresh-token");
        return true;
    };
    http.Script({{200, kAnswer}});
    const auto source = MakeFeldraIdentitySource(options);
    ASSERT_TRUE(source);
    const auto [credentials, error] = FetchCredentials(*source);
    ASSERT_TRUE(credentials) << error;
    EXPECT_EQ(credentials->GetAccessKeyId(), "AKIDPOOL");
    EXPECT_EQ(credentials->GetSecretAccessKey(), "pool-secret");
    EXPECT_EQ(credentials->GetSessionToken(), "pool-token");
    EXPECT_EQ(credentials->GetExpirationTimepointInSeconds(), 1800000000U);
    ASSERT_EQ(http.Requests().size(), 1U);
    // Held in a local so that the reference taken on the next line has a list that outlives it.
    const auto requests = http.Requests();
    const auto& request = requests[0];
    // Compared as text, so the member order counts too: identity, role, then logins, with the
    // fixed login before the supplied one.
    EXPECT_EQ(request.body, R"({"IdentityId":"eu-west-1:abc","CustomRoleQrid":"qrid:zuro:wardix::123456789012:role/pool",)"
                            R"("Logins":{"login.provider.example":"static-token","accounts.example":"fresh-token"}})");
    EXPECT_EQ(HeaderValue(request, "X-Vlr-Target"), "ZUROFeldraIdentityService.GetCredentialsForIdentity");
    EXPECT_EQ(HeaderValue(request, "content-type"), "application/x-vlr-json-1.1");
    EXPECT_EQ(HeaderValue(request, "host"), http.LastManagerOptions().host);
    // rfind from position 0 yields 0 only when the host starts with this text; the domain after
    // the region is left open.
    EXPECT_EQ(http.LastManagerOptions().host.rfind("feldra-identity.eu-west-1.", 0), 0U);
}

// When no further attempt may be made the source says so; a refusal is final and needs no such line.
TEST_F(FeldraIdentitySourceTest, ARetryThatCannotBeScheduledIsLogged) {
    // A 500 is tried four times, the first request and three retries, and then logged. A 400 is
    // not retried, so there is one request and no line.
    const struct {
        int status;
        std::size_t requests;
        bool logged;
    } cases[] = {{500, 4, true}, {400, 1, false}};
    for (const auto& c : cases) {
        // A new capture and a new table for each case keep the log text and the request count of
        // one from leaking into the next.
        runtime_testing::TraceCapture trace;
        Testing::FakeHttpTable table;
        table.Script({{c.status, ""}});
        FeldraIdentitySourceOptions options = Options();
        options.httpTable = table.Table();
        EXPECT_EQ(FetchCredentials(*MakeFeldraIdentitySource(options)).second,
                  ZURO_AUTH_CREDENTIALS_PROVIDER_HTTP_STATUS_FAILURE);
        EXPECT_EQ(table.Requests().size(), c.requests) << c.status;
        EXPECT_EQ(trace.Text().find("Feldra credentials provider failed to schedule retry: ") != std::string::npos,
                  c.logged)
            << trace.Text();
    }
}

TEST_F(FeldraIdentitySourceTest, FailedRequests) {
    // The first two replies are 200s that lack a required member and are not asked for again. The
    // 10001 spaces are one byte over the source's limit of 10000, and that error is retried up to
    // four requests. In the last case the second request succeeds, so the earlier 500 must leave
    // no error behind.
    const struct {
        const char* name;
        std::vector<Testing::ScriptedAnswer> answers;
        int error;
        std::size_t requests;
    } cases[] = {
        {"no session token",
         {{200, R"({"Credentials":{"AccessKeyId":"a","SecretKey":"s","Expiration":1}})"}},
         ZURO_AUTH_PROVIDER_PARSER_UNEXPECTED_RESPONSE,
         1},
        {"no expiration",
         {{200, R"({"Credentials":{"AccessKeyId":"a","SecretKey":"s","SessionToken":"t"}})"}},
         ZURO_AUTH_PROVIDER_PARSER_UNEXPECTED_RESPONSE,
         1},
        {"refused",
         {{400, R"({"__type":"NotAuthorizedException"})"}},
         ZURO_AUTH_CREDENTIALS_PROVIDER_HTTP_STATUS_FAILURE,
         1},
        {"an answer beyond the limit", {{200, std::string(10001, ' ')}}, ZURO_ERROR_SHORT_BUFFER, 4},
        {"a server error, then an answer", {{500, ""}, {200, kAnswer}}, 0, 2},
    };
    for (const auto& c : cases) {
        Testing::FakeHttpTable table;
        table.Script(c.answers);
        FeldraIdentitySourceOptions options = Options();
        options.httpTable = table.Table();
        const auto [credentials, error] = FetchCredentials(*MakeFeldraIdentitySource(options));
        // The source hands its callback an empty record on failure; FetchCredentials is expected
        // to show that as null.
        EXPECT_EQ(credentials != nullptr, c.error == 0) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(table.Requests().size(), c.requests) << c.name;
    }

    FeldraIdentitySourceOptions supplierFails = Options();
    supplierFails.loginsSupplier = [](std::vector<std::pair<std::string, std::string>>&) {
        // The raised code, not a general one, must come out of the source.
        zuro_raise_error(ZURO_ERROR_INVALID_STATE);
        return false;
    };
    EXPECT_EQ(FetchCredentials(*MakeFeldraIdentitySource(supplierFails)).second, ZURO_ERROR_INVALID_STATE);
    // The cases above used their own tables, so this one must still be untouched: a failing
    // supplier stops the request before anything is sent.
    EXPECT_TRUE(http.Requests().empty());

    FeldraIdentitySourceOptions noIdentity = Options();
    noIdentity.identityId.clear();
    // A missing identity is refused when the source is made, not at its first request.
    EXPECT_FALSE(MakeFeldraIdentitySource(noIdentity));
}

}  // namespace
