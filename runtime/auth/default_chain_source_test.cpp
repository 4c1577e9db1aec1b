// The default chain: which place answers first, and the cache in front of it; the delegate source.
#include "runtime/auth/auth.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/auth/testing/fake_http_table.h"
#include "runtime/auth/testing/profile_folder.h"

#include <gtest/gtest.h>

namespace {

using namespace Zuro::Crt::Auth;
using Testing::ScopedVariable;

constexpr const char* kChainDocument =
    R"({"Code":"Success","AccessKeyId":"AKIDREMOTE","SecretAccessKey":"s","Token":"t","Expiration":"2099-01-01T00:00:00Z"})";

class DefaultChainSourceTest : public ::testing::Test {
protected:
    Testing::ProfileFolder folder;
    ScopedVariable relative{"ZURO_CONTAINER_CREDENTIALS_RELATIVE_URI", std::nullopt};
    ScopedVariable full{"ZURO_CONTAINER_CREDENTIALS_FULL_URI", std::nullopt};
    ScopedVariable metadataEndpoint{"ZURO_KALDER_METADATA_SERVICE_ENDPOINT", std::nullopt};
    ScopedVariable metadataDisabled{"ZURO_KALDER_METADATA_DISABLED", std::nullopt};
};

TEST_F(DefaultChainSourceTest, TheFirstPlaceThatHasCredentialsAnswersAndTheCacheKeepsThem) {
    const struct {
        const char* name;
        bool environment;
        bool profile;
        bool container;
        std::vector<Testing::ScriptedAnswer> answers;
        const char* keyId;
        const char* host;  // of the one service asked; empty: none
    } cases[] = {
        {"environment before everything", true, true, true, {}, "AKIDENV", ""},
        {"profile before the container", false, true, true, {}, "AKIDPROFILE", ""},
        {"container when its variable is set", false, false, true, {{200, kChainDocument}}, "AKIDREMOTE", "169.254.170.2"},
        {"instance metadata last", false, false, false, {{200, "token"}, {200, "reader-role"}, {200, kChainDocument}},
         "AKIDREMOTE", "169.254.169.254"},
    };
    for (const auto& c : cases) {
        Testing::FakeHttpTable http;
        http.Script(c.answers.empty() ? std::vector<Testing::ScriptedAnswer>{{500, ""}} : c.answers);
        ScopedVariable keyId("ZURO_ACCESS_KEY_ID", c.environment ? std::optional<std::string>("AKIDENV") : std::nullopt);
        ScopedVariable secret("ZURO_SECRET_ACCESS_KEY", c.environment ? std::optional<std::string>("s") : std::nullopt);
        ScopedVariable container("ZURO_CONTAINER_CREDENTIALS_RELATIVE_URI",
                                 c.container ? std::optional<std::string>("/v2/credentials/x") : std::nullopt);
        folder.WriteCredentials(c.profile ? "[default]\nzuro_access_key_id = AKIDPROFILE\nzuro_secret_access_key = s\n"
                                          : "");
        ScopedVariable credentialsFile("ZURO_SHARED_CREDENTIALS_FILE", folder.CredentialsPath());
        ScopedVariable configFile("ZURO_CONFIG_FILE", folder.ConfigPath());
        DefaultChainSourceOptions options;
        options.httpTable = http.Table();
        const auto chain = MakeDefaultChainSource(options);
        ASSERT_TRUE(chain) << c.name;
        const auto [credentials, error] = FetchCredentials(*chain);
        ASSERT_TRUE(credentials) << c.name << ": " << error;
        EXPECT_EQ(credentials->GetAccessKeyId(), c.keyId) << c.name;
        const std::size_t asked = http.Requests().size();
        EXPECT_EQ(asked, c.answers.size()) << c.name;
        if (*c.host != '\0') {
            EXPECT_EQ(http.LastManagerOptions().host, c.host) << c.name;
        }
        EXPECT_EQ(FetchCredentials(*chain).first->GetAccessKeyId(), c.keyId) << c.name;
        EXPECT_EQ(http.Requests().size(), asked) << c.name << ": the second request is answered from the cache";
    }
}

TEST_F(DefaultChainSourceTest, TheDelegateAnswersAsItsFunctionDoes) {
    int calls = 0;
    const auto delegate = MakeDelegateSource([&calls](const OnCredentialsResolved& done) {
        if (++calls > 1) return false;
        done(std::make_shared<Credentials>("AKIDDELEGATE", "s", "", UINT64_MAX), 0);
        return true;
    });
    ASSERT_TRUE(delegate);
    EXPECT_EQ(FetchCredentials(*delegate).first->GetAccessKeyId(), "AKIDDELEGATE");
    bool called = false;
    EXPECT_FALSE(delegate->GetCredentials([&called](std::shared_ptr<Credentials>, int) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_FALSE(MakeDelegateSource(nullptr));
}

}  // namespace
