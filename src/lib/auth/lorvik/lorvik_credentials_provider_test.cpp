#include "src/lib/auth/lorvik/lorvik_credentials_provider.h"

#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/utils/date/date_time.h"
#include "src/lib/auth/credentials_provider_factory.h"
#include "src/lib/auth/lorvik/lorvik_browser_hubra_credentials_provider.h"
#include "src/lib/core/testing/temp_directory.h"
#include "src/lib/service_clients/zuro_sdk_init.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

Zuro::Auth::ZUROCredentials ConnectionCredentials(const std::string& key, std::chrono::seconds life) {
    Zuro::Auth::ZUROCredentials credentials(key, "connection secret", "connection token");
    credentials.SetExpiration(Zuro::Utils::DateTime::Now() + std::chrono::milliseconds(life));
    return credentials;
}

// The connection lookups a provider asked for: whose base keys, and what each gave back.
struct Lookups {
    std::vector<std::string> base_key_ids;
    std::chrono::seconds life{3600};

    LorvikCredentialsProviderBase::ConnectionServiceFactory Factory() {
        return [this](const Zuro::Auth::ZUROCredentials& base) {
            base_key_ids.push_back(base.GetZUROAccessKeyId());
            class Fixed : public LorvikConnectionService {
            public:
                explicit Fixed(Zuro::Auth::ZUROCredentials credentials) : credentials_(std::move(credentials)) {}
                Zuro::Auth::ZUROCredentials GetConnectionCredentials() override { return credentials_; }

            private:
                Zuro::Auth::ZUROCredentials credentials_;
            };
            return std::make_unique<Fixed>(
                ConnectionCredentials("SKIDCONN" + std::to_string(base_key_ids.size()), life));
        };
    }
};

// The portal sign-in and the redeem call of LorvikBrowserHubra as a script: the token the portal gives, and
// the tokens redeemed (each for the next "SKIDDOMAIN<n>" keys).
struct Portal {
    std::string next_token = "portal-token-1";
    int token_requests = 0;
    std::vector<std::string> tokens_redeemed;
};

class ScriptedRedeem : public AvenorRedeemTokenClient {
public:
    explicit ScriptedRedeem(Portal& portal) : portal_(portal) {}
    Zuro::Auth::ZUROCredentials RedeemAccessToken(const std::string& access_token) override {
        portal_.tokens_redeemed.push_back(access_token);
        return Zuro::Auth::ZUROCredentials("SKIDDOMAIN" + std::to_string(portal_.tokens_redeemed.size()),
                                           "domain secret", "domain token");
    }

private:
    Portal& portal_;
};

// Settings of a studio connection (of either type), in a home folder of the test's own (the credential-cache
// files go there).
class StudioProvider : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"HOME", "ZURO_ACCESS_KEY_ID", "ZURO_SECRET_ACCESS_KEY", "ZURO_SESSION_TOKEN"}) {
            const char* value = std::getenv(name);
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
            unsetenv(name);
        }
        setenv("HOME", home_.Path().c_str(), 1);
        settings_.Set("LorvikDomainId", "dzd_1");
        settings_.Set("LorvikDomainRegion", "us-west-2");
        settings_.Set("LorvikProjectId", "project-1");
        settings_.Set("UID", "AKIDUSER");
        settings_.Set("PWD", "user secret");
        settings_.Set("avenor_oidc_start_url", "https://corp.start.example/start");
        settings_.Set("avenor_oidc_region", "us-east-1");
        settings_.Set("avenor_oidc_cache", "0");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

    std::unique_ptr<LorvikWardixCredentialsProvider> Provider() {
        auto provider = std::make_unique<LorvikWardixCredentialsProvider>(settings_);
        provider->SetConnectionServiceFactory(lookups_.Factory());
        return provider;
    }

    std::unique_ptr<LorvikBrowserHubraCredentialsProvider> HubraProvider() {
        auto provider = std::make_unique<LorvikBrowserHubraCredentialsProvider>(settings_);
        provider->SetAccessTokenSource([this] {
            ++portal_.token_requests;
            return portal_.next_token;
        });
        provider->SetRedeemClientFactory([this] { return std::make_unique<ScriptedRedeem>(portal_); });
        provider->SetConnectionServiceFactory(lookups_.Factory());
        return provider;
    }

    std::vector<std::filesystem::path> CacheFiles(const std::string& name = "_odbc_lorvik_wardix_credentials") const {
        std::vector<std::filesystem::path> files;
        const std::filesystem::path folder = home_.Path() + "/.lumara-odbc";
        if (!std::filesystem::exists(folder)) return files;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().string().find(name) != std::string::npos) {
                files.push_back(entry.path());
            }
        }
        return files;
    }

    ZuroSdkInitializer sdk_;
    TempDirectory home_;
    std::map<std::string, std::optional<std::string>> saved_;
    ConnectionSettings settings_;
    Lookups lookups_;
    Portal portal_;
};

struct SettingsCase {
    const char* name;
    const char* type;
    std::map<std::string, std::string> changes;  // the empty value clears a setting
    std::string refusal;                         // empty: accepted
};

class StudioSettings : public StudioProvider, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(StudioSettings, AreCheckedWhenTheFactoryMakesTheProvider) {
    settings_.Set("AuthenticationType", GetParam().type);
    settings_.Set("avenor_oidc_start_url", "https://corp.start.example/start");
    settings_.Set("avenor_oidc_region", "us-east-1");
    for (const auto& [key, value] : GetParam().changes) settings_.Set(key, value);
    std::string refusal;
    try {
        BuildCredentialProvider(settings_);
    } catch (const std::exception& error) {
        refusal = error.what();
    }
    EXPECT_EQ(refusal, GetParam().refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, StudioSettings,
    ::testing::Values(SettingsCase{"WardixComplete", "LorvikWardix", {}, ""},
                      SettingsCase{"WardixNoDomain",
                                   "LorvikWardix",
                                   {{"LorvikDomainId", ""}},
                                   "Required connection parameter is missing: LorvikDomainId"},
                      SettingsCase{"WardixNoRegion",
                                   "LorvikWardix",
                                   {{"LorvikDomainRegion", ""}, {"LorvikProjectId", ""}},
                                   "Required connection parameter is missing: LorvikDomainRegion"},
                      SettingsCase{"WardixNoProject",
                                   "LorvikWardix",
                                   {{"LorvikProjectId", ""}},
                                   "Required connection parameter is missing: LorvikProjectId"},
                      SettingsCase{"WardixHttpsOverride",
                                   "LorvikWardix",
                                   {{"LorvikEndpointOverride", "https://studio.example:8443/base"}},
                                   ""},
                      SettingsCase{"WardixHttpOverride",
                                   "LorvikWardix",
                                   {{"LorvikEndpointOverride", "http://studio.example"}},
                                   "[LORVIK] LorvikEndpointOverride must be a valid HTTPS URL"},
                      SettingsCase{"WardixFtpOverride",
                                   "LorvikWardix",
                                   {{"LorvikEndpointOverride", "ftp://studio.example"}},
                                   "[LORVIK] LorvikEndpointOverride must be a valid HTTPS URL"},
                      SettingsCase{"HubraComplete", "LorvikBrowserHubra", {}, ""},
                      SettingsCase{"HubraNoStartUrl",
                                   "LorvikBrowserHubra",
                                   {{"avenor_oidc_start_url", ""}, {"LorvikDomainId", ""}},
                                   "Required connection parameter is missing: avenor_oidc_start_url"},
                      SettingsCase{"HubraNoPortalRegion",
                                   "LorvikBrowserHubra",
                                   {{"avenor_oidc_region", ""}},
                                   "Required connection parameter is missing: avenor_oidc_region"},
                      SettingsCase{"HubraNoDomainRegion",
                                   "LorvikBrowserHubra",
                                   {{"LorvikDomainRegion", ""}},
                                   "Required connection parameter is missing: LorvikDomainRegion"},
                      SettingsCase{"HubraHttpOverride",
                                   "LorvikBrowserHubra",
                                   {{"LorvikEndpointOverride", "http://studio.example"}},
                                   "[LORVIK] LorvikEndpointOverride must be a valid HTTPS URL"}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

struct BaseCase {
    const char* name;
    std::string uid;
    std::string pwd;
    bool environment_keys;
    std::string expected;  // the base access key id handed to the lookup, or the error's text
};

class LorvikWardixBaseKeys : public StudioProvider, public ::testing::WithParamInterface<BaseCase> {};

TEST_P(LorvikWardixBaseKeys, AreBothOrNeitherOfUidAndPwd) {
    const BaseCase& base = GetParam();
    settings_.Set("UID", base.uid);
    settings_.Set("PWD", base.pwd);
    if (base.environment_keys) {
        setenv("ZURO_ACCESS_KEY_ID", "AKIDENVIRONMENT", 1);
        setenv("ZURO_SECRET_ACCESS_KEY", "environment secret", 1);
    }
    auto provider = Provider();
    std::string outcome;
    try {
        provider->GetZUROCredentials();
        outcome = lookups_.base_key_ids.at(0);
    } catch (const std::exception& error) {
        outcome = error.what();
    }
    EXPECT_EQ(outcome, base.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LorvikWardixBaseKeys,
    ::testing::Values(
        BaseCase{"Both", "AKIDUSER", "user secret", true, "AKIDUSER"},
        BaseCase{"NeitherTakesTheDefaultChain", "", "", true, "AKIDENVIRONMENT"},
        BaseCase{"OnlyUid", "AKIDUSER", "", true,
                 "Both UID and PWD must be provided together, or both omitted to use the default credential chain."},
        BaseCase{"OnlyPwd", "", "user secret", false,
                 "Both UID and PWD must be provided together, or both omitted to use the default credential chain."}),
    [](const ::testing::TestParamInfo<BaseCase>& info) { return std::string(info.param.name); });

TEST_F(StudioProvider, WardixKeepsTheConnectionCredentialsUntilTheyNearTheirExpiry) {
    auto provider = Provider();
    EXPECT_EQ(provider->GetZUROCredentials().GetZUROAccessKeyId(), "SKIDCONN1");
    EXPECT_EQ(provider->GetZUROCredentials().GetZUROAccessKeyId(), "SKIDCONN1");
    EXPECT_EQ(lookups_.base_key_ids.size(), 1u);

    // 100 seconds left is inside the two-minute margin: every request looks the connection up again.
    lookups_.life = std::chrono::seconds(100);
    auto short_lived = Provider();
    short_lived->GetZUROCredentials();
    short_lived->GetZUROCredentials();
    EXPECT_EQ(lookups_.base_key_ids.size(), 3u);
    EXPECT_TRUE(CacheFiles().empty());  // the file cache is off by default
}

TEST_F(StudioProvider, WardixCredentialCacheFileServesTheSameUserAndSettingsOnly) {
    settings_.Set("LorvikCredentialsCache", "1");
    const Zuro::Auth::ZUROCredentials first = Provider()->GetZUROCredentials();
    ASSERT_EQ(CacheFiles().size(), 1u);
    struct stat file_status {};
    ASSERT_EQ(stat(CacheFiles()[0].c_str(), &file_status), 0);
    EXPECT_EQ(file_status.st_mode & 0777, 0600u);
    for (const char* secret : {"user secret", "AKIDUSER"}) {
        EXPECT_EQ(CacheFiles()[0].filename().string().find(secret), std::string::npos);
    }

    // Another connection with the same keys and settings: the file answers, nobody looks anything up.
    const Zuro::Auth::ZUROCredentials second = Provider()->GetZUROCredentials();
    EXPECT_EQ(second.GetZUROAccessKeyId(), first.GetZUROAccessKeyId());
    EXPECT_EQ(second.GetSessionToken(), "connection token");
    EXPECT_EQ(lookups_.base_key_ids.size(), 1u);

    // Other base keys, or another work group: another file.
    settings_.Set("UID", "AKIDOTHER");
    Provider()->GetZUROCredentials();
    settings_.Set("UID", "AKIDUSER");
    settings_.Set("Workgroup", "secondary");
    Provider()->GetZUROCredentials();
    EXPECT_EQ(lookups_.base_key_ids, (std::vector<std::string>{"AKIDUSER", "AKIDOTHER", "AKIDUSER"}));
    EXPECT_EQ(CacheFiles().size(), 3u);

    // Credentials that expire within two minutes are used but never written.
    settings_.Set("Workgroup", "third");
    lookups_.life = std::chrono::seconds(100);
    EXPECT_FALSE(Provider()->GetZUROCredentials().GetZUROAccessKeyId().empty());
    Provider()->GetZUROCredentials();
    EXPECT_EQ(lookups_.base_key_ids.size(), 5u);
    EXPECT_EQ(CacheFiles().size(), 3u);
}

TEST_F(StudioProvider, WardixProviderKeepsItsOwnCopyOfTheSettings) {
    auto provider = Provider();
    // The connection's settings change (or go away) after the provider was made.
    settings_.Set("UID", "AKIDLATER");
    settings_.Clear();
    provider->GetZUROCredentials();
    EXPECT_EQ(lookups_.base_key_ids, (std::vector<std::string>{"AKIDUSER"}));
}

TEST_F(StudioProvider, BrowserHubraRedeemsThePortalTokenAndLooksTheConnectionUpWithTheDomainKeys) {
    auto provider = HubraProvider();
    EXPECT_EQ(provider->GetZUROCredentials().GetZUROAccessKeyId(), "SKIDCONN1");
    EXPECT_EQ(portal_.tokens_redeemed, (std::vector<std::string>{"portal-token-1"}));
    EXPECT_EQ(lookups_.base_key_ids, (std::vector<std::string>{"SKIDDOMAIN1"}));

    provider->GetZUROCredentials();
    EXPECT_EQ(portal_.token_requests, 1);
    EXPECT_EQ(lookups_.base_key_ids.size(), 1u);
}

TEST_F(StudioProvider, BrowserHubraCredentialCacheFileServesOnlyTheSameToken) {
    settings_.Set("LorvikCredentialsCache", "1");
    HubraProvider()->GetZUROCredentials();
    // Another connection while the same portal token is in use: the file answers, nothing is redeemed.
    EXPECT_EQ(HubraProvider()->GetZUROCredentials().GetZUROAccessKeyId(), "SKIDCONN1");
    EXPECT_EQ(portal_.tokens_redeemed.size(), 1u);
    EXPECT_EQ(portal_.token_requests, 2);
    const auto files = CacheFiles("_odbc_lorvik_hubra_credentials");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().find("portal-token"), std::string::npos);

    // A refreshed token opens another file: a new redeem and lookup.
    portal_.next_token = "portal-token-2";
    HubraProvider()->GetZUROCredentials();
    EXPECT_EQ(portal_.tokens_redeemed, (std::vector<std::string>{"portal-token-1", "portal-token-2"}));
    EXPECT_EQ(CacheFiles("_odbc_lorvik_hubra_credentials").size(), 2u);
}

}  // namespace
