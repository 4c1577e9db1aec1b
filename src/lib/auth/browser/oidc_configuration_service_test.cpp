#include "src/lib/auth/browser/oidc_configuration_service.h"

#include "src/lib/auth/caches/file_cache.h"
#include "src/lib/auth/browser/pkce.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/testing/temp_directory.h"
#include "src/lib/service_clients/zuro_sdk_init.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

// Nothing listens there: a fetch fails at once, so a test sees whether the cache answered.
constexpr const char* kDiscoveryUrl = "https://127.0.0.1:1/.well-known/openid-configuration";

std::string FailureOf(OidcConfigurationService& service) {
    try {
        service.GetTokenEndpoint();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "fetched";
}

class OidcDiscovery : public ::testing::Test {
protected:
    void SetUp() override {
        saved_home_ = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
        setenv("HOME", home_.Path().c_str(), 1);
        settings_.Set("IdpWellKnownConfigurationUrl", kDiscoveryUrl);
    }
    void TearDown() override { setenv("HOME", saved_home_.c_str(), 1); }

    void CacheEndpoints(const std::string& expiration) {
        FileCache cache(settings_, {"IdpWellKnownConfigurationUrl"}, "_oidc_config");
        cache.SetValue("authorization_endpoint", "https://idp.example/authorize");
        cache.SetValue("token_endpoint", "https://idp.example/token");
        cache.SetValue("expiration", expiration);
        cache.Save();
    }

    ZuroSdkInitializer sdk_;
    TempDirectory home_;
    std::string saved_home_;
    ConnectionSettings settings_;
};

TEST_F(OidcDiscovery, CachedEndpointsAnswerForADay) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    CacheEndpoints(std::to_string(now + 3600));
    OidcConfigurationService service(kDiscoveryUrl, settings_);
    EXPECT_EQ(service.GetAuthorizationEndpoint(), "https://idp.example/authorize");
    EXPECT_EQ(service.GetTokenEndpoint(), "https://idp.example/token");

    // Expired, or damaged so that it cannot be read: fetched again (here the fetch cannot reach anyone).
    for (const std::string& expiration : {std::to_string(now - 1), std::string("tomorrow")}) {
        CacheEndpoints(expiration);
        OidcConfigurationService again(kDiscoveryUrl, settings_);
        EXPECT_EQ(FailureOf(again), std::string("OIDC discovery at ") + kDiscoveryUrl +
                                        ": No response received when fetching idp configuration")
            << expiration;
    }
}

TEST_F(OidcDiscovery, OnlyHttpsDiscoveryUrls) {
    try {
        OidcConfigurationService("http://idp.example/.well-known/openid-configuration", settings_);
        FAIL() << "accepted http";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "Invalid IdP configuration URL: http://idp.example/.well-known/openid-configuration");
    }
}

TEST(Pkce, VerifiersAndTheirChallenges) {
    ZuroSdkInitializer sdk;
    const std::string verifier = GenerateCodeVerifier();
    EXPECT_EQ(verifier.size(), 128u);
    EXPECT_EQ(verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_NE(GenerateCodeVerifier(), verifier);
    EXPECT_EQ(GenerateCodeChallenge(verifier).size(), 43u);
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(GenerateCodeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

}  // namespace
