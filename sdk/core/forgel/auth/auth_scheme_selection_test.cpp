#include "sdk/core/forgel/auth/auth_scheme_selection.h"

#include "sdk/core/forgel/auth/generic_auth_scheme_resolver.h"
#include "sdk/core/forgel/auth/zuro_credential_identity.h"
#include "sdk/core/forgel/auth/zuro_credential_identity_resolver.h"
#include "sdk/core/http/http_request.h"

#include <gtest/gtest.h>

namespace {

using namespace forgel;
using Zuro::Client::CoreErrors;

// Records what the selection steps hand a resolver, and answers a fixed identity or error.
class RecordingResolver : public IdentityResolverBase<ZuroCredentialIdentityBase> {
public:
    ResolveIdentityFutureOutcome fetchIdentity(const AuthPropertyBag& identityProperties,
                                               const AuthPropertyBag& additionalParameters) override {
        ++calls;
        seenIdentityProperties = identityProperties;
        seenAdditionalParameters = additionalParameters;
        if (fail) return MakeAuthError(CoreErrors::ACCESS_DENIED, "no credentials here");
        if (answerNull) return IdentityPtr();
        return IdentityPtr(Zuro::New<ZuroCredentialIdentity>("test", "", ""));
    }
    int calls = 0;
    bool fail = false;
    bool answerNull = false;
    AuthPropertyBag seenIdentityProperties;
    AuthPropertyBag seenAdditionalParameters;
};

std::shared_ptr<Zuro::Http::HttpRequest> HttpRequest() {
    return std::make_shared<Zuro::Http::Standard::StandardHttpRequest>(
        Zuro::Http::URI("https://tokara.example.com/?Action=AssumeRole"), Zuro::Http::HttpMethod::HTTP_POST);
}

void ExpectAuthError(const ForgelError& error, const std::string& message) {
    EXPECT_EQ(error.GetErrorType(), CoreErrors::AUTH_SCHEME_FAILURE);
    EXPECT_EQ(error.GetMessage(), message);
    EXPECT_EQ(error.GetExceptionName(), "");
    EXPECT_FALSE(error.ShouldRetry());
}

class AuthSchemeSelectionTest : public ::testing::Test {
protected:
    AuthSchemeSelectionTest() {
        schemes.emplace(kSigV4SchemeId, SigV4AuthScheme(resolver, "tokara", "us-east-1"));
        schemes.emplace(kSigV4aSchemeId, SigV4aAuthScheme(resolver, "tokara", "us-east-1"));
        schemes.emplace(kNoAuthSchemeId, NoAuthScheme(nullptr, "tokara", "us-east-1"));
    }

    std::shared_ptr<RecordingResolver> resolver = std::make_shared<RecordingResolver>();
    AuthSchemeMap schemes;
};

TEST_F(AuthSchemeSelectionTest, TakesTheFirstProposedOptionTheClientHolds) {
    struct Case {
        std::vector<const char*> proposed;
        const char* expected;  // null: no option can be selected
    };
    const Case cases[] = {
        {{kSigV4aSchemeId, kSigV4SchemeId}, kSigV4aSchemeId},
        {{"zuro.auth#sigv5", kSigV4SchemeId}, kSigV4SchemeId},
        {{kNoAuthSchemeId}, kNoAuthSchemeId},
        {{"ZURO.AUTH#SIGV4"}, nullptr},
        {{}, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<AuthSchemeOption> options;
        for (const char* id : c.proposed) options.emplace_back(id);
        GenericAuthSchemeResolver proposer(options);
        const auto outcome = ChooseAuthSchemeOption(DefaultAuthSchemeResolverParameters{}, proposer, schemes);
        if (c.expected == nullptr) {
            ASSERT_FALSE(outcome.IsSuccess());
            ExpectAuthError(outcome.GetError(), "Failed to select an auth scheme");
        } else {
            ASSERT_TRUE(outcome.IsSuccess());
            EXPECT_STREQ(outcome.GetResult().schemeName, c.expected);
        }
    }
}

// An endpoint context parameter wins over a service-specific parameter of the same name.
TEST_F(AuthSchemeSelectionTest, ResolverParametersTakeEndpointContextParametersFirst) {
    const Zuro::Endpoint::EndpointParameters endpointParameters = {
        Zuro::Endpoint::EndpointParameter("UseArnRegion", true, Zuro::Endpoint::EndpointParameter::kOperationContext),
        Zuro::Endpoint::EndpointParameter("Keys", std::vector<std::string>{"a", "b"},
                                          Zuro::Endpoint::EndpointParameter::kOperationContext),
    };
    auto serviceParameters = std::make_shared<Zuro::Http::ServiceSpecificParameters>();
    serviceParameters->parameterMap = {{"UseArnRegion", "false"}, {"role", "analyst"}};

    const auto parameters = BuildAuthSchemeResolverParameters("tokara", "AssumeRole", "", {"sigv4a"},
                                                              endpointParameters, serviceParameters);
    EXPECT_EQ(parameters.serviceName, "tokara");
    EXPECT_EQ(parameters.operation, "AssumeRole");
    ASSERT_TRUE(parameters.region.has_value());
    EXPECT_EQ(*parameters.region, "");
    EXPECT_EQ(parameters.authSchemePreference, std::vector<std::string>{"sigv4a"});
    const auto& properties = parameters.additionalProperties;
    ASSERT_EQ(properties.size(), 3U);
    EXPECT_EQ(std::get<bool>(properties.at("UseArnRegion")), true);
    EXPECT_EQ(std::get<std::vector<std::string>>(properties.at("Keys")), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(std::get<std::string>(properties.at("role")), "analyst");

    EXPECT_TRUE(BuildAuthSchemeResolverParameters("tokara", "AssumeRole", "us-east-1", {}, {}, nullptr)
                    .additionalProperties.empty());
}

TEST_F(AuthSchemeSelectionTest, IdentityResolutionHandsTheIdentityBagAndTheRequestParameters) {
    AuthPropertyBag identityBag{{"profile", std::string("analytics")}};
    const AuthSchemeOption option(kSigV4SchemeId, identityBag, {});
    auto serviceParameters = std::make_shared<Zuro::Http::ServiceSpecificParameters>();
    serviceParameters->parameterMap = {{"bucketName", "results"}};

    const auto outcome = ResolveIdentity(option, schemes, serviceParameters);
    ASSERT_TRUE(outcome.IsSuccess());
    EXPECT_NE(outcome.GetResult(), nullptr);
    EXPECT_EQ(std::get<std::string>(resolver->seenIdentityProperties.at("profile")), "analytics");
    ASSERT_EQ(resolver->seenAdditionalParameters.size(), 1U);
    EXPECT_EQ(std::get<std::string>(resolver->seenAdditionalParameters.at("bucketName")), "results");

    // Presigning has no request: the identity bag is both arguments.
    const auto presigned = PresignWithAuthScheme(HttpRequest(), schemes.at(kSigV4SchemeId), option, "", "", 60);
    ASSERT_TRUE(presigned.IsSuccess());
    EXPECT_EQ(std::get<std::string>(resolver->seenAdditionalParameters.at("profile")), "analytics");
    EXPECT_EQ(resolver->seenAdditionalParameters.count("bucketName"), 0U);
}

TEST_F(AuthSchemeSelectionTest, FailuresOfEachStepAreReportedNotThrown) {
    const AuthSchemeOption unknown("zuro.auth#sigv5");
    ExpectAuthError(FindAuthScheme(unknown, schemes).GetError(),
                    "Requested AuthSchemeOption was not found within client Auth Schemes");
    ExpectAuthError(ResolveIdentity(unknown, schemes, nullptr).GetError(),
                    "Requested AuthSchemeOption was not found within client Auth Schemes");
    ExpectAuthError(SignOutgoingRequest(HttpRequest(), unknown, schemes, nullptr).GetError(),
                    "Requested AuthSchemeOption was not found within client Auth Schemes");

    AuthSchemeMap withoutResolver;
    withoutResolver.emplace(kSigV4SchemeId, SigV4AuthScheme(nullptr, "tokara", "us-east-1"));
    const AuthSchemeOption sigv4(kSigV4SchemeId);
    ExpectAuthError(ResolveIdentity(sigv4, withoutResolver, nullptr).GetError(),
                    "Auth scheme provided a nullptr identityResolver");
    ExpectAuthError(
        PresignWithAuthScheme(HttpRequest(), withoutResolver.at(kSigV4SchemeId), sigv4, "", "", 60).GetError(),
        "Auth scheme provided a nullptr identityResolver");

    // The resolver's own error passes through unchanged.
    resolver->fail = true;
    const auto refused = ResolveIdentity(sigv4, schemes, nullptr);
    ASSERT_FALSE(refused.IsSuccess());
    EXPECT_EQ(refused.GetError().GetErrorType(), CoreErrors::ACCESS_DENIED);
    EXPECT_EQ(refused.GetError().GetMessage(), "no credentials here");

    // Success without an identity, or signing without one, cannot produce a signature.
    resolver->fail = false;
    resolver->answerNull = true;
    ExpectAuthError(ResolveIdentity(sigv4, schemes, nullptr).GetError(), "Failed to sign with an unknown error");
    const auto request = HttpRequest();
    ExpectAuthError(SignOutgoingRequest(request, sigv4, schemes, nullptr).GetError(),
                    "Failed to sign with an unknown error");
    EXPECT_FALSE(request->HasHeader("authorization"));
}

TEST_F(AuthSchemeSelectionTest, RequestLevelNoAuthOptionSignsNothingEvenWhenTheClientPrefersSigV4) {
    GenericAuthSchemeResolver requestResolver({AuthSchemeOption(kNoAuthSchemeId)});
    const auto chosen = ChooseAuthSchemeOption(DefaultAuthSchemeResolverParameters{}, requestResolver, schemes);
    ASSERT_TRUE(chosen.IsSuccess());
    const auto identity = ResolveIdentity(chosen.GetResult(), schemes, nullptr);
    ASSERT_TRUE(identity.IsSuccess());
    EXPECT_EQ(identity.GetResult()->accessKeyId(), "");
    EXPECT_EQ(resolver->calls, 0);

    const auto request = HttpRequest();
    const auto signedOutcome = SignOutgoingRequest(request, chosen.GetResult(), schemes, identity.GetResult());
    ASSERT_TRUE(signedOutcome.IsSuccess());
    EXPECT_EQ(signedOutcome.GetResult(), request);
    EXPECT_FALSE(request->HasHeader("authorization"));
}

}  // namespace
