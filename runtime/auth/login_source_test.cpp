// The login token and its source: where the token lives, what makes it unreadable, the refresh proof
// (checked independently), the refresh exchange and the write-back that keeps what the file held.
#include "runtime/auth/auth.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/auth/login_token.h"
#include "runtime/auth/testing/fake_http_table.h"
#include "runtime/auth/testing/profile_folder.h"
#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/testing/external_tools.h"
#include "runtime/testing/trace_capture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace Zuro::Crt::Auth;
using Testing::HeaderValue;
using Testing::ScopedVariable;

constexpr uint64_t kNowSeconds = 1800000000;  // 2027-01-15T08:00:00Z
constexpr char kSessionHash[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";  // of "abc"

std::string SourceRoot() {
    if (const char* root = std::getenv("LUMARA_SOURCE_DIR")) return root;
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A P-256 key made by openssl, in the "EC PRIVATE KEY" form the sign-in tool writes.
const std::string& DpopKey() {
    static const std::string key =
        runtime_testing::RunCommand("openssl ecparam -name prime256v1 -genkey -noout 2>/dev/null").output;
    return key;
}

std::string JsonText(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '\n') {
            quoted += "\\n";
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string TokenText(const std::string& expiresAt, const std::string& extra = {}) {
    return "{\"accessToken\":{\"accessKeyId\":\"AKIDOLD\",\"secretAccessKey\":\"old-secret\",\"sessionToken\":"
           "\"old-token\",\"accountId\":\"123456789012\",\"expiresAt\":\"" +
           expiresAt +
           "\"},\"tokenType\":\"urn:zuro:params:oauth:token-type:login\",\"refreshToken\":\"old-refresh\","
           "\"idToken\":\"id\",\"clientId\":\"client-1\",\"dpopKey\":" +
           JsonText(DpopKey()) + extra + "}";
}

class LoginTest : public ::testing::Test {
protected:
    // The source reads its profile's endpoint override and region: the profile must exist.
    void SetUp() override { folder.WriteConfig("[default]\n"); }

    std::string CachePath() const { return cacheDirectory.path() + "/" + kSessionHash + ".json"; }

    std::shared_ptr<ICredentialsProvider> Source(const std::string& region = "us-west-2",
                                                 const std::string& profileName = "") {
        LoginSourceOptions options;
        options.profileNameOverride = profileName;
        options.loginSession = "abc";
        options.region = region;
        options.cacheDirectory = cacheDirectory.path() + "/";
        options.configFileNameOverride = folder.ConfigPath();
        options.httpTable = http.Table();
        options.systemClock = [] { return kNowSeconds * 1000000000ULL; };
        return MakeLoginSource(options);
    }

    Testing::ProfileFolder folder;
    runtime_testing::TempDir cacheDirectory;
    Testing::FakeHttpTable http;
};

TEST_F(LoginTest, TheTokenPathFollowsTheSessionAndTheCacheDirectory) {
    const std::string home = std::getenv("HOME");
    EXPECT_EQ(Login::TokenPath(nullptr, "abc", ""), home + "/.zuro/login/cache/" + kSessionHash + ".json");
    EXPECT_EQ(Login::TokenPath(nullptr, "abc", "/var/cache/login"),
              std::string("/var/cache/login") + kSessionHash + ".json")
        << "a cache directory is joined as given";
    EXPECT_EQ(Login::TokenPath(nullptr, "abc", "C:\\cache\\"), std::string("C:/cache/") + kSessionHash + ".json");
}

TEST_F(LoginTest, TokensThatCannotBeUsed) {
    const uint64_t now = kNowSeconds * 1000;
    const struct {
        const char* name;
        std::string text;
        int error;  // 0: read
    } cases[] = {
        {"valid", TokenText("2027-01-15T09:00:00Z"), 0},
        {"expires this very millisecond", TokenText("2027-01-15T08:00:00Z"), 0},
        {"expired a second ago", TokenText("2027-01-15T07:59:59Z"), ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_TOKEN_EXPIRED},
        {"expiry no date", TokenText("soon"), ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_FAILED_TO_CREATE_TOKEN},
        {"not JSON", "{\"accessToken\":", ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_FAILED_TO_CREATE_TOKEN},
        {"no refresh token",
         "{\"accessToken\":{\"accessKeyId\":\"a\",\"secretAccessKey\":\"s\",\"sessionToken\":\"t\",\"accountId\":\"1\","
         "\"expiresAt\":\"2030-01-01T00:00:00Z\"},\"tokenType\":\"t\",\"idToken\":\"i\",\"clientId\":\"c\","
         "\"dpopKey\":\"k\"}",
         ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_FAILED_TO_CREATE_TOKEN},
        {"access token no object", "{\"accessToken\":\"a\"}",
         ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_FAILED_TO_CREATE_TOKEN},
    };
    for (const auto& c : cases) {
        zuro_raise_error(0);
        const auto token = Login::ParseToken(nullptr, c.text, now);
        EXPECT_EQ(token != nullptr, c.error == 0) << c.name;
        if (c.error != 0) {
            EXPECT_EQ(zuro_last_error(), c.error) << c.name;
        }
    }
    const auto withRegion =
        Login::ParseToken(nullptr, TokenText("2027-01-15T09:00:00Z", ",\"signInRegion\":\"eu-west-1\""), now);
    ASSERT_TRUE(withRegion);
    EXPECT_EQ(withRegion->signInRegion, "eu-west-1");
    EXPECT_EQ(withRegion->accountId, "123456789012");
}

TEST_F(LoginTest, TheRefreshProofVerifiesIndependentlyAndIsFreshEachTime) {
    const auto token = Login::ParseToken(nullptr, TokenText("2030-01-01T00:00:00Z"), 0);
    ASSERT_TRUE(token);
    ASSERT_FALSE(DpopKey().empty()) << "openssl made no key";
    const std::string url = "https://us-west-2.signin.zurocloud.com/v1/token";
    const auto first = Login::DpopProof(nullptr, *token, url, kNowSeconds);
    const auto second = Login::DpopProof(nullptr, *token, url, kNowSeconds);
    ASSERT_TRUE(first && second);
    const std::string keyFile = cacheDirectory.WriteFile("key.pem", DpopKey());
    const auto verdict = runtime_testing::RunCommand(std::string(runtime_testing::kPython) + " " + SourceRoot() +
                                                     "/runtime/auth/testing/verify_dpop.py " + keyFile + " " + url +
                                                     " " + std::to_string(kNowSeconds) + " " + *first + " " + *second);
    const std::string firstId = verdict.output.substr(0, verdict.output.find('\n'));
    const std::string secondId = verdict.output.substr(firstId.size() + 1, 36);
    EXPECT_EQ(firstId.size(), 36U) << verdict.output;
    EXPECT_EQ(secondId.size(), 36U) << verdict.output;
    EXPECT_NE(firstId, secondId) << "each proof has its own jti";

    const auto twoKeys = Login::ParseToken(nullptr, TokenText("2030-01-01T00:00:00Z"), 0);
    twoKeys->dpopKey = DpopKey() + DpopKey();
    zuro_raise_error(0);
    EXPECT_FALSE(Login::DpopProof(nullptr, *twoKeys, url, kNowSeconds));
    EXPECT_EQ(zuro_last_error(), ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_INVALID_PEM);
}

TEST_F(LoginTest, ARefreshGivesCredentialsAndIsWrittenBackKeepingTheRest) {
    folder.WriteConfig("[default]\nregion = eu-central-1\n");
    cacheDirectory.WriteFile(
        std::string(kSessionHash) + ".json",
        TokenText("2027-01-15T08:30:00Z", ",\"signInRegion\":\"us-west-2\",\"issuer\":\"tool-9\""));
    http.Script(
        {{200, R"({"accessToken":{"accessKeyId":"AKIDNEW","secretAccessKey":"new-secret",)"
               R"("sessionToken":"new-token"},"expiresIn":900,"refreshToken":"new-refresh","tokenType":"x"})"}});
    const auto source = Source("eu-central-1");
    ASSERT_TRUE(source);
    const auto [credentials, error] = FetchCredentials(*source);
    ASSERT_TRUE(credentials) << error;
    EXPECT_EQ(credentials->GetAccessKeyId(), "AKIDNEW");
    EXPECT_EQ(credentials->GetSessionToken(), "new-token");
    EXPECT_EQ(credentials->GetAccountId(), "123456789012");
    EXPECT_EQ(credentials->GetExpirationTimepointInSeconds(), kNowSeconds + 900);

    ASSERT_EQ(http.Requests().size(), 1U);
    const auto requests = http.Requests();
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/token");
    EXPECT_EQ(request.body, R"({"clientId":"client-1","refreshToken":"old-refresh","grantType":"refresh_token"})");
    EXPECT_EQ(HeaderValue(request, "Host"), "us-west-2.signin.zurocloud.com") << "the cached token's region wins";
    EXPECT_EQ(http.LastManagerOptions().host, "us-west-2.signin.zurocloud.com");
    EXPECT_EQ(HeaderValue(request, "Content-Type"), "application/json");
    const std::string proof = HeaderValue(request, "DPoP");
    EXPECT_EQ(std::count(proof.begin(), proof.end(), '.'), 2) << proof;

    const std::string written = ReadAll(CachePath());
    for (const char* kept : {"\"issuer\"", "\"tool-9\"", "\"client-1\"", "\"123456789012\"", "\"signInRegion\"",
                             "\"new-refresh\"", "\"AKIDNEW\"", "\"2027-01-15T08:15:00Z\""}) {
        EXPECT_NE(written.find(kept), std::string::npos) << kept << " in\n" << written;
    }
    EXPECT_EQ(written.find("old-refresh"), std::string::npos);
    struct stat status {};
    ASSERT_EQ(stat(CachePath().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    const auto reread = Login::ReadToken(nullptr, CachePath(), kNowSeconds * 1000);
    ASSERT_TRUE(reread) << "the written file is a token again";
    EXPECT_EQ(reread->refreshToken, "new-refresh");
}

TEST_F(LoginTest, AnAnswerWithoutKeysFailsAndLeavesTheTokenFile) {
    const std::string content = TokenText("2027-01-15T08:30:00Z");
    cacheDirectory.WriteFile(std::string(kSessionHash) + ".json", content);
    http.Script({{200, R"({"accessToken":{"accessKeyId":"","secretAccessKey":"new-secret","sessionToken":"t"},)"
                       R"("expiresIn":900,"refreshToken":"new-refresh"})"}});
    const auto [credentials, error] = FetchCredentials(*Source());
    EXPECT_FALSE(credentials && credentials->HasRecord());
    EXPECT_EQ(error, ZURO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(ReadAll(CachePath()), content);
}

// The sign-in service's expiresIn is any JSON number: an expiry past the system clock's last second
// (2262-04-11T23:47:16Z) is held there, in the credentials and in the file written back.
TEST_F(LoginTest, AnExpiryPastTheClockIsHeldAtItsLastSecond) {
    const struct {
        const char* expiresIn;
        uint64_t expiresAt;
        const char* written;
    } cases[] = {
        {"3600.9", kNowSeconds + 3600, "2027-01-15T09:00:00Z"},
        {"4E50", 9223372036, "2262-04-11T23:47:16Z"},
        {"18446744073709551615", 9223372036, "2262-04-11T23:47:16Z"},
        {"7423372037", 9223372036, "2262-04-11T23:47:16Z"},
    };
    for (const auto& c : cases) {
        cacheDirectory.WriteFile(std::string(kSessionHash) + ".json", TokenText("2027-01-15T08:30:00Z"));
        http.Script({{200, std::string(R"({"accessToken":{"accessKeyId":"AKIDNEW","secretAccessKey":"s",)"
                                       R"("sessionToken":"t"},"refreshToken":"r","expiresIn":)") +
                               c.expiresIn + "}"}});
        const auto [credentials, error] = FetchCredentials(*Source());
        ASSERT_TRUE(credentials) << c.expiresIn << ": " << error;
        EXPECT_EQ(credentials->GetExpirationTimepointInSeconds(), c.expiresAt) << c.expiresIn;
        EXPECT_NE(ReadAll(CachePath()).find(c.written), std::string::npos) << c.expiresIn;
    }
}

// The write-back reads the file again under its lock: a file that is no token by then is left as it is
// rather than replaced by what this refresh knows.
TEST_F(LoginTest, TheWriteBackNeverReplacesAFileItCannotRead) {
    Login::RefreshAnswer answer;
    answer.accessKeyId = "AKIDNEW";
    answer.secretAccessKey = "s";
    answer.sessionToken = "t";
    answer.refreshToken = "r";
    answer.expiresAtSeconds = kNowSeconds;
    for (const std::string& content : {std::string("{\"refreshToken\":\"keep-me\""), std::string("[]")}) {
        const std::string path = cacheDirectory.WriteFile("token.json", content);
        EXPECT_EQ(Login::StoreRefresh(nullptr, path, answer), ZURO_OP_ERR);
        EXPECT_EQ(zuro_last_error(), ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_FAILED_TO_WRITE_TOKEN);
        EXPECT_EQ(ReadAll(path), content);
    }
    EXPECT_EQ(Login::StoreRefresh(nullptr, cacheDirectory.path() + "/absent.json", answer), ZURO_OP_ERR);
    EXPECT_FALSE(std::filesystem::exists(cacheDirectory.path() + "/absent.json"));
}

TEST_F(LoginTest, FailuresAndWhereTheRegionComesFrom) {
    cacheDirectory.WriteFile(std::string(kSessionHash) + ".json", TokenText("2027-01-15T07:00:00Z"));
    const auto expired = Source();
    ASSERT_TRUE(expired);
    EXPECT_EQ(FetchCredentials(*expired).second, ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_TOKEN_EXPIRED);
    EXPECT_TRUE(http.Requests().empty()) << "an expired token sends nothing";

    cacheDirectory.WriteFile(std::string(kSessionHash) + ".json", TokenText("2027-01-15T09:00:00Z"));
    http.Script({{403, "{}"}});
    EXPECT_EQ(FetchCredentials(*Source()).second, ZURO_AUTH_CREDENTIALS_PROVIDER_HTTP_STATUS_FAILURE);
    EXPECT_EQ(http.Requests().size(), 1U) << "a refused refresh is not tried again";
    EXPECT_EQ(HeaderValue(http.Requests()[0], "Host"), "us-west-2.signin.zurocloud.com");

    EXPECT_FALSE(Source(""));
    EXPECT_EQ(zuro_last_error(), ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_REGION_MISSING);
    folder.WriteConfig("[default]\nregion = ap-south-1\n");
    ASSERT_TRUE(Source(""));
    EXPECT_EQ(http.LastManagerOptions().host, "ap-south-1.signin.zurocloud.com");

    // A profile that cannot be found fails the source whatever the options give.
    const struct {
        const char* config;  // nullptr: no file
        const char* profile;
        const char* named;
    } missing[] = {
        {"[default]\nregion = ap-south-1\n", "other", "other"},
        {"[profile other]\nregion = ap-south-1\n", "", "default"},
        {nullptr, "", "default"},
    };
    for (const auto& m : missing) {
        if (m.config != nullptr) {
            folder.WriteConfig(m.config);
        } else {
            std::filesystem::remove(folder.ConfigPath());
        }
        runtime_testing::TraceCapture trace;
        EXPECT_FALSE(Source("us-west-2", m.profile)) << m.named;
        EXPECT_EQ(zuro_last_error(), ZURO_AUTH_CREDENTIALS_PROVIDER_PROFILE_SOURCE_FAILURE) << m.named;
        EXPECT_NE(trace.Text().find("login: failed to load \"" + std::string(m.named) + "\" profile"),
                  std::string::npos)
            << trace.Text();
    }
    folder.WriteConfig("[default]\n");

    LoginSourceOptions noSession;
    noSession.region = "us-west-2";
    noSession.configFileNameOverride = folder.ConfigPath();
    noSession.httpTable = http.Table();
    EXPECT_FALSE(MakeLoginSource(noSession));
    EXPECT_EQ(zuro_last_error(), ZURO_AUTH_CREDENTIALS_PROVIDER_LOGIN_SESSION_MISSING);
}

}  // namespace
