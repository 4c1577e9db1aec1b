/*
 * These tests check when the OIDC configuration service answers from its file cache and when it
 * goes back to the network, and they check the PKCE helpers. The fixture points HOME at a
 * temporary directory and writes cache entries through FileCache itself, so the service under test
 * finds them as if an earlier sign-in had left them. Since the discovery address refuses
 * connections, an endpoint that comes back proves a cache hit, and the fetch error proves the
 * entry was passed over.
 */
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

// Turns the result into text, so that a service that unexpectedly succeeds shows up as "fetched"
// in the failed comparison instead of ending the test early.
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
    // HOME has to change before a test builds a cache or a service. The environment belongs to the
    // whole process, which is why TearDown puts the earlier value back.
    void SetUp() override {
        saved_home_ = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
        setenv("HOME", home_.Path().c_str(), 1);
        settings_.Set("IdpWellKnownConfigurationUrl", kDiscoveryUrl);
    }
    void TearDown() override { setenv("HOME", saved_home_.c_str(), 1); }

    void CacheEndpoints(const std::string& expiration,
                        const std::string& authorization_endpoint = "https://idp.example/authorize",
                        const std::string& token_endpoint = "https://idp.example/token") {
        // The setting list and the name suffix must match those the service uses, or it would not
        // find this entry and the cache-hit expectations would fail.
        FileCache cache(settings_, {"IdpWellKnownConfigurationUrl"}, "_oidc_config");
        cache.SetValue("authorization_endpoint", authorization_endpoint);
        cache.SetValue("token_endpoint", token_endpoint);
        cache.SetValue("expiration", expiration);
        cache.Save();
    }

    // Declared first, so the SDK is initialized before the other members and outlives them.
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

    // Expired, or damaged so that it cannot be read or would send the sign-in to an address a discovery
    // document may not name: fetched again (here the fetch cannot reach anyone).
    const std::string tomorrow = std::to_string(now + 86400);
    // Each row spoils one field of an otherwise usable entry, so a failure points at a single
    // check. The overlong expiration is about 1.0e20, above the signed 64-bit limit of about
    // 9.2e18.
    const struct {
        const char* name;
        std::string expiration;
        std::string authorization_endpoint;
        std::string token_endpoint;
    } damaged[] = {
        {"expired", std::to_string(now - 1), "https://idp.example/authorize", "https://idp.example/token"},
        {"expiration not a number", "tomorrow", "https://idp.example/authorize", "https://idp.example/token"},
        {"expiration cut short by text", tomorrow + "x", "https://idp.example/authorize", "https://idp.example/token"},
        {"expiration empty", "", "https://idp.example/authorize", "https://idp.example/token"},
        {"expiration beyond 64 bits", "99999999999999999999", "https://idp.example/authorize",
         "https://idp.example/token"},
        {"plain HTTP token endpoint", tomorrow, "https://idp.example/authorize", "http://idp.example/token"},
        {"empty authorization endpoint", tomorrow, "", "https://idp.example/token"},
    };
    for (const auto& entry : damaged) {
        CacheEndpoints(entry.expiration, entry.authorization_endpoint, entry.token_endpoint);
        // A new service for each row starts without endpoints that an earlier object may have
        // read.
        OidcConfigurationService again(kDiscoveryUrl, settings_);
        EXPECT_EQ(FailureOf(again), std::string("OIDC discovery at ") + kDiscoveryUrl +
                                        ": No response received when fetching idp configuration")
            << entry.name;
    }
}

TEST_F(OidcDiscovery, OnlyHttpsDiscoveryUrls) {
    try {
        // The constructor itself must throw; no endpoint is requested here.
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
    // A SHA-256 digest has 256 bits; at 6 bits per base64url character that takes 43 characters
    // without padding.
    EXPECT_EQ(GenerateCodeChallenge(verifier).size(), 43u);
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(GenerateCodeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

}  // namespace
