#include "sdk/core/forgel/auth/no_auth_scheme.h"

#include "sdk/core/forgel/auth/zuro_credential_identity.h"
#include "sdk/core/forgel/auth/zuro_credential_identity_resolver.h"
#include "sdk/core/http/http_request.h"

#include <gtest/gtest.h>

namespace {

using namespace forgel;

std::shared_ptr<Zuro::Http::HttpRequest> Request() {
    auto request = std::make_shared<Zuro::Http::Standard::StandardHttpRequest>(
        Zuro::Http::URI("https://tokara.us-east-1.example.com/?Action=AssumeRoleWithWebIdentity"),
        Zuro::Http::HttpMethod::HTTP_POST);
    request->SetHeaderValue("content-type", "application/x-www-form-urlencoded");
    return request;
}

TEST(NoAuthSchemeTest, IgnoresTheGivenResolverAndSharesItsOwnAcrossCopies) {
    const auto given = std::make_shared<NoAuthIdentityResolver>();
    NoAuthScheme scheme(given, "tokara", "us-east-1");
    EXPECT_STREQ(scheme.schemeName, "forgel.api#noAuth");
    EXPECT_NE(scheme.identityResolver(), given);
    EXPECT_NE(std::dynamic_pointer_cast<NoAuthIdentityResolver>(scheme.identityResolver()), nullptr);
    EXPECT_EQ(given.use_count(), 1);

    NoAuthScheme copy = scheme;
    EXPECT_EQ(copy.identityResolver(), scheme.identityResolver());
    EXPECT_EQ(copy.signer(), scheme.signer());
    EXPECT_STREQ(copy.schemeName, "forgel.api#noAuth");
}

TEST(NoAuthSchemeTest, EmptyIdentityPassesTheRequestThroughUnsigned) {
    NoAuthScheme scheme;
    auto identity = scheme.identityResolver()->fetchIdentity({}, {});
    ASSERT_TRUE(identity.IsSuccess());
    const ZuroCredentialIdentityBase& empty = *identity.GetResult();
    EXPECT_EQ(empty.accessKeyId(), "");
    EXPECT_EQ(empty.secretAccessKey(), "");
    EXPECT_FALSE(empty.sessionToken().has_value());
    EXPECT_FALSE(empty.expiration().has_value());
    EXPECT_FALSE(empty.accountId().has_value());

    const auto request = Request();
    const auto headersBefore = request->GetHeaders();
    const auto uriBefore = request->GetUri().GetURIString();

    const SigningOutcome signedOutcome = scheme.signer()->sign(request, empty, {});
    ASSERT_TRUE(signedOutcome.IsSuccess());
    EXPECT_EQ(signedOutcome.GetResult(), request);
    const SigningOutcome presigned = scheme.signer()->presign(request, empty, {}, "", "", 900);
    ASSERT_TRUE(presigned.IsSuccess());
    EXPECT_EQ(presigned.GetResult(), request);
    EXPECT_EQ(request->GetHeaders(), headersBefore);
    EXPECT_EQ(request->GetUri().GetURIString(), uriBefore);
}

TEST(NoAuthSchemeTest, RefusesEventMessagesWithoutTouchingThePriorSignature) {
    NoAuthScheme scheme;
    const ZuroCredentialIdentity identity("AKID", "secret");
    Zuro::Utils::Event::EventMessage message;
    message.WriteEventPayload("payload");
    std::string prior = "0123abcd";

    const auto outcome = scheme.signer()->signEventMessage(message, prior, identity, {});
    ASSERT_FALSE(outcome.IsSuccess());
    EXPECT_EQ(outcome.GetError().GetErrorType(), Zuro::Client::CoreErrors::AUTH_SCHEME_FAILURE);
    EXPECT_EQ(outcome.GetError().GetMessage(),
              "Failed to sign with a signer that doesn't support signing event messages");
    EXPECT_EQ(outcome.GetError().GetExceptionName(), "");
    EXPECT_FALSE(outcome.GetError().ShouldRetry());
    EXPECT_EQ(prior, "0123abcd");
    EXPECT_TRUE(message.GetEventHeaders().empty());
}

}  // namespace
