#include "sdk/core/auth/zuro_auth_signer_provider.h"

#include "sdk/core/auth/signer_region.h"
#include "sdk/core/auth/zuro_auth_v4_signer.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/auth/zuro_url_presigner.h"
#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/crypto/factories.h"

#include <gtest/gtest.h>

namespace {

using namespace Zuro;
using Client::DefaultAuthSignerProvider;

std::shared_ptr<Auth::ZUROCredentialsProvider> Keys() {
    return std::make_shared<Auth::SimpleZUROCredentialsProvider>(Auth::ZUROCredentials("AKID", "secret", "TOKEN"));
}

class SignerProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        Utils::Crypto::InitCrypto();
        Http::InitHttp();
    }
    void TearDown() override {
        Http::CleanupHttp();
        Utils::Crypto::CleanupCrypto();
    }
};

TEST_F(SignerProviderTest, FindsEachSignerByNameAndLogsAnUnknownOne) {
    Client::Testing::ScopedLogCapture log;
    DefaultAuthSignerProvider provider(Keys(), "lumara", "us-east-1", Client::PayloadSigningPolicy::RequestDependent,
                                       true);
    for (const char* name : {"SignatureV4", "AsymmetricSignatureV4", "EventStreamSignatureV4", "NullSigner"}) {
        const auto signer = provider.GetSigner(name);
        ASSERT_NE(signer, nullptr) << name;
        EXPECT_STREQ(signer->GetName(), name);
    }
    EXPECT_EQ(provider.GetSigner("Bearer"), nullptr);
    EXPECT_TRUE(log.Contains("Request's signer: 'Bearer' is not found in the signer's map."));
    EXPECT_NE(provider.GetCredentialsProvider(), nullptr);

    DefaultAuthSignerProvider empty(std::shared_ptr<Client::ZUROAuthSigner>{});
    EXPECT_NE(empty.GetSigner("NullSigner"), nullptr);
    EXPECT_EQ(empty.GetSigner("SignatureV4"), nullptr);
    EXPECT_EQ(empty.GetCredentialsProvider(), nullptr);

    // The first of two signers with one name wins.
    auto first = std::make_shared<Client::ZUROAuthV4Signer>(Keys(), "a", "us-east-1");
    DefaultAuthSignerProvider withSigner(first);
    withSigner.AddSigner(std::make_shared<Client::ZUROAuthV4Signer>(Keys(), "b", "us-east-1"));
    EXPECT_EQ(withSigner.GetSigner("SignatureV4"), first);
}

TEST_F(SignerProviderTest, PresignerGivesTheSignedUrlOrNothing) {
    DefaultAuthSignerProvider provider(Keys(), "lumara", "us-east-1", Client::PayloadSigningPolicy::RequestDependent,
                                       true);
    Client::ZUROUrlPresigner presigner(provider);
    const Http::URI uri("https://lumara.us-east-1.example.com/results/q1?part=2");

    const std::string url =
        presigner.GeneratePresignedUrl(uri, Http::HttpMethod::HTTP_GET, nullptr, nullptr, nullptr, {}, 900);
    EXPECT_EQ(url.rfind("https://lumara.us-east-1.example.com/results/q1?X-Vlr-Algorithm=ZURO4-HMAC-SHA256&", 0), 0u)
        << url;
    EXPECT_NE(url.find("&part=2&X-Vlr-Signature="), std::string::npos) << url;
    EXPECT_NE(url.find("X-Vlr-Credential=AKID%2F"), std::string::npos) << url;

    EXPECT_EQ(presigner.GeneratePresignedUrl(uri, Http::HttpMethod::HTTP_GET, nullptr, nullptr, "NullSigner", {}, 900),
              "");
    EXPECT_EQ(presigner.GeneratePresignedUrl(uri, Http::HttpMethod::HTTP_GET, nullptr, nullptr,
                                             "EventStreamSignatureV4", {}, 900),
              "");
    EXPECT_EQ(presigner.GeneratePresignedUrl(uri, Http::HttpMethod::HTTP_GET, nullptr, nullptr, "Bearer", {}, 900), "");

    const std::string withHeader = presigner.GeneratePresignedUrl(uri, Http::HttpMethod::HTTP_GET, "eu-west-1", nullptr,
                                                                  nullptr, {{"x-custom", "1"}}, 60);
    EXPECT_NE(withHeader.find("X-Vlr-SignedHeaders=host%3Bx-custom"), std::string::npos) << withHeader;
    EXPECT_NE(withHeader.find("%2Feu-west-1%2Flumara%2Fzuro4_request"), std::string::npos) << withHeader;
}

TEST(SignerRegionTest, GlobalAndFipsRegionsMapToTheirSigningRegion) {
    const std::pair<const char*, const char*> cases[] = {
        {"fips-us-east-1", "us-east-1"},
        {"us-east-1-fips", "us-east-1"},
        {"fips-", ""},
        {"abc", "abc"},
        {"zuro-global", "us-east-1"},
        {"fips-zuro-global", "us-east-1"},
        {"strova-external-1", "us-east-1"},
        {"us-east-1", "us-east-1"},
        {"-fips", ""},
    };
    for (const auto& [region, expected] : cases) EXPECT_EQ(Client::ComputeSignerRegion(region), expected) << region;
}

}  // namespace
