/*
 * Checks how an identity becomes credentials, then how the symmetric signer handles headers,
 * presigned queries, event streams and anonymous identities. Requests come from one helper that
 * pins the signing time, so dates and scopes can be compared with fixed text. No exact signature
 * is compared; the assertions look at the scope, headers and query around it. The table tests
 * build a fresh request for each row, because signing changes the request it is given.
 */
#include "sdk/core/forgel/auth/zuro_sigv4_signer.h"

#include "sdk/core/forgel/auth/credentials_from_identity.h"
#include "sdk/core/forgel/auth/zuro_credential_identity.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/utils/crypto/factories.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace forgel;
using Zuro::Http::Standard::StandardHttpRequest;
using Zuro::Utils::DateTime;

// Must stay equal to the 1800000000 written in the rows that expect an expiration.
const DateTime kExpiry = DateTime::FromEpochSeconds(1800000000);
const uint64_t kNever = UINT64_MAX;

// The expiration survives only when the identity has an engaged token, even an empty one: no token
// with kExpiry gives kNever, while an empty token with kExpiry gives 1800000000. A token without
// an expiration is kept and paired with kNever.
TEST(CredentialsFromIdentityTest, TokenAndExpirationCarryOverOnlyTogether) {
    struct Case {
        std::optional<std::string> token;
        std::optional<DateTime> expiration;
        std::string expectedToken;
        uint64_t expectedExpirationSeconds;
    };
    const Case cases[] = {
        {std::string("token"), kExpiry, "token", 1800000000},
        {std::string("token"), std::nullopt, "token", kNever},
        {std::nullopt, kExpiry, "", kNever},
        {std::string(), kExpiry, "", 1800000000},
        {std::nullopt, std::nullopt, "", kNever},
    };
    for (const Case& c : cases) {
        // An account id is supplied so that the last check can show it does not reach the
        // credentials.
        const ZuroCredentialIdentity identity("AKID", "secret", c.token, c.expiration, std::string("123456789012"));
        const Zuro::Auth::ZUROCredentials credentials = credentialsFromIdentity(identity);
        EXPECT_EQ(credentials.GetZUROAccessKeyId(), "AKID");
        EXPECT_EQ(credentials.GetZUROSecretKey(), "secret");
        EXPECT_EQ(credentials.GetSessionToken(), c.expectedToken);
        EXPECT_EQ(credentials.GetExpiration().Millis(),
                  DateTime::FromEpochSeconds(c.expectedExpirationSeconds).Millis());
        EXPECT_EQ(credentials.GetAccountId(), "");
    }
}

class ZuroSigV4SignerTest : public ::testing::Test {
protected:
    // The crypto factories must be up before a signature is computed. The signer and identity
    // members are constructed before SetUp and destroyed after TearDown, so both happen outside
    // this window.
    void SetUp() override { Zuro::Utils::Crypto::InitCrypto(); }
    void TearDown() override { Zuro::Utils::Crypto::CleanupCrypto(); }

    static std::shared_ptr<StandardHttpRequest> Request(const std::string& uri = "https://tokara.example.com/") {
        auto request = std::make_shared<StandardHttpRequest>(Zuro::Http::URI(uri), Zuro::Http::HttpMethod::HTTP_POST);
        // 1767225600 is 2026-01-01T00:00:00Z, the source of 20260101 in the expected scopes and
        // 20260101T000000Z in the date header.
        request->SetSigningTime(DateTime::FromEpochSeconds(1767225600));
        request->SetHeaderValue("content-type", "application/x-www-form-urlencoded");
        request->AddContentBody(std::make_shared<std::stringstream>("Action=GetCallerIdentity"));
        return request;
    }

    ZuroSigV4Signer signer{"tokara", "us-east-1"};
    ZuroCredentialIdentity identity{"AKID", "secret", std::string("token"), std::nullopt, std::nullopt};
};

TEST_F(ZuroSigV4SignerTest, SignerPropertiesOverrideTheScopeOfHeaderSigning) {
    struct Case {
        AuthPropertyBag properties;
        std::string expectedScope;
    };
    AuthPropertyBag region{{"signerRegionOverride", std::string("eu-west-1")}};
    AuthPropertyBag both{{"signerRegionOverride", std::string("eu-west-1")},
                         {"signerServiceNameOverride", std::string("tokara-fips")}};
    // The key is known but its value is a bool instead of a string, so the override is ignored and
    // us-east-1 stays.
    AuthPropertyBag switchValue{{"signerRegionOverride", true}};
    const Case cases[] = {
        {{}, "/20260101/us-east-1/tokara/zuro4_request"},
        {region, "/20260101/eu-west-1/tokara/zuro4_request"},
        {both, "/20260101/eu-west-1/tokara-fips/zuro4_request"},
        {switchValue, "/20260101/us-east-1/tokara/zuro4_request"},
    };
    for (const Case& c : cases) {
        const auto request = Request();
        const auto outcome = signer.sign(request, identity, c.properties);
        ASSERT_TRUE(outcome.IsSuccess());
        // sign works in place: the outcome carries the very pointer passed in, not a copy.
        EXPECT_EQ(outcome.GetResult(), request);
        const std::string authorization = request->GetHeaderValue("authorization");
        // rfind with position 0 can match only at the start, so this is a prefix test that leaves
        // the signature unchecked.
        EXPECT_EQ(authorization.rfind("ZURO4-HMAC-SHA256 Credential=AKID" + c.expectedScope, 0), 0U) << authorization;
        EXPECT_EQ(request->GetHeaderValue("x-vlr-security-token"), "token");
        EXPECT_EQ(request->GetHeaderValue("x-vlr-date"), "20260101T000000Z");
    }
}

TEST_F(ZuroSigV4SignerTest, PresigningUsesTheGivenScopeNotTheSignerProperties) {
    struct Case {
        std::string region;
        std::string service;
        std::string expectedCredential;
    };
    // The slashes of the scope are percent-encoded in the query, hence %2F. Region and service
    // fall back separately: an empty region with the service other gives us-east-1 and other.
    const Case cases[] = {
        {"", "", "%2Fus-east-1%2Ftokara%2F"},
        {"ap-south-1", "", "%2Fap-south-1%2Ftokara%2F"},
        {"", "other", "%2Fus-east-1%2Fother%2F"},
    };
    // The override that moves header signing to eu-west-1 must have no effect here, so the loop
    // checks that this text is nowhere in the query.
    AuthPropertyBag overrides{{"signerRegionOverride", std::string("eu-west-1")}};
    for (const Case& c : cases) {
        const auto request = Request("https://tokara.example.com/?Action=GetCallerIdentity");
        const auto outcome = signer.presign(request, identity, overrides, c.region, c.service, 900);
        ASSERT_TRUE(outcome.IsSuccess());
        const std::string query = request->GetUri().GetQueryString();
        EXPECT_NE(query.find("X-Vlr-Expires=900"), std::string::npos) << query;
        EXPECT_NE(query.find(c.expectedCredential), std::string::npos) << query;
        EXPECT_EQ(query.find("eu-west-1"), std::string::npos) << query;
        EXPECT_NE(query.find("X-Vlr-Signature="), std::string::npos) << query;
    }
}

TEST_F(ZuroSigV4SignerTest, EventStreamRequestsAndMessagesUseTheStreamingSigner) {
    const auto request = Request();
    // Both flags are needed for the streaming path, which puts a fixed text in the content hash
    // header.
    request->SetEventStreamRequest(true);
    request->SetHasEventStreamResponse(true);
    ASSERT_TRUE(signer.sign(request, identity, {}).IsSuccess());
    EXPECT_EQ(request->GetHeaderValue("x-vlr-content-sha256"), "STREAMING-ZURO4-HMAC-SHA256-EVENTS");

    // Only one of the two flags: an ordinary request.
    const auto halfStream = Request();
    halfStream->SetEventStreamRequest(true);
    ASSERT_TRUE(signer.sign(halfStream, identity, {}).IsSuccess());
    EXPECT_NE(halfStream->GetHeaderValue("x-vlr-content-sha256"), "STREAMING-ZURO4-HMAC-SHA256-EVENTS");

    Zuro::Utils::Event::EventMessage message;
    message.WriteEventPayload("chunk");
    // Passed by reference and replaced: it goes in as the previous signature and comes back
    // changed, so a caller signing a series keeps using one variable.
    std::string prior = "00";
    const auto first = signer.signEventMessage(message, prior, identity, {});
    ASSERT_TRUE(first.IsSuccess());
    EXPECT_NE(prior, "00");
    EXPECT_EQ(first.GetResult().GetEventHeaders().count(":chunk-signature"), 1U);
    EXPECT_EQ(first.GetResult().GetEventPayloadAsString(), "chunk");
}

TEST_F(ZuroSigV4SignerTest, AnonymousIdentitiesGoOutUnsigned) {
    const ZuroCredentialIdentity anonymous("", "");
    const auto request = Request("https://tokara.example.com/?a=1");
    ASSERT_TRUE(signer.sign(request, anonymous, {}).IsSuccess());
    // Reuses the request that sign has just handled, so the checks below cover both paths: no
    // header from the first and no query parameter from the second.
    ASSERT_TRUE(signer.presign(request, anonymous, {}, "", "", 60).IsSuccess());
    EXPECT_FALSE(request->HasHeader("authorization"));
    EXPECT_EQ(request->GetUri().GetQueryString(), "?a=1");

    // An engaged empty session token adds no security-token header.
    const ZuroCredentialIdentity emptyToken("AKID", "secret", std::string(), kExpiry, std::nullopt);
    const auto signedRequest = Request();
    ASSERT_TRUE(signer.sign(signedRequest, emptyToken, {}).IsSuccess());
    EXPECT_FALSE(signedRequest->HasHeader("x-vlr-security-token"));
    EXPECT_TRUE(signedRequest->HasHeader("authorization"));
}

}  // namespace
