#include "sdk/clients/avenor-oidc/avenor_oidc_client.h"

#include "sdk/clients/avenor-oidc/avenor_oidc_endpoint_provider.h"
#include "sdk/clients/avenor-oidc/avenor_oidc_requests.h"
#include "sdk/clients/avenor-oidc/avenor_oidc_results.h"
#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/client/testing/stand_in_client.h"
#include "sdk/core/utils/json/json_serializer.h"

#include "sdk/clients/testing/lumara_stand_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace Zuro::AvenorOIDC {
namespace {

using Client::CoreErrors;
using Utils::Json::JsonValue;
using Utils::Json::JsonView;

// The printed body without its layout (the values of these tests hold no white space).
std::string Compact(std::string text) {
    // The lambda takes unsigned char because std::isspace is undefined for negative values, which
    // a plain char may hold for bytes above 127.
    text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; }),
               text.end());
    return text;
}

// Fields are printed in the model's own order, whatever the order of the With calls: the
// authorization-code case sets the verifier first and the client id last, yet clientId opens the
// expected body. A field that was never set is left out, while a list set to empty is still
// printed as [], so "set" and "non-empty" are separate things.
TEST(AvenorOIDCRequestTest, BodiesHoldTheSetFieldsInFieldOrder) {
    const struct {
        const char* name;
        std::string body;
        std::string expected;
    } cases[] = {
        {"nothing set", Model::CreateTokenRequest().SerializePayload(), "{}"},
        {"authorization-code exchange",
         Model::CreateTokenRequest()
             .WithCodeVerifier("v")
             .WithRedirectUri("http://127.0.0.1:7890/")
             .WithCode("c")
             .WithGrantType("authorization_code")
             .WithClientSecret("s")
             .WithClientId("i")
             .SerializePayload(),
         R"({"clientId":"i","clientSecret":"s","grantType":"authorization_code","code":"c",)"
         R"("redirectUri":"http://127.0.0.1:7890/","codeVerifier":"v"})"},
        {"a set but empty scope list", Model::CreateTokenRequest().WithScope({}).SerializePayload(),
         R"({"scope":[]})"},
        {"identity-provider exchange",
         Model::CreateTokenWithWardixRequest()
             .WithClientId("i")
             .WithGrantType("urn:ietf:params:oauth:grant-type:jwt-bearer")
             .WithAssertion("a.b.c")
             .WithScope({"openid", "lumara:read"})
             .SerializePayload(),
         R"({"clientId":"i","grantType":"urn:ietf:params:oauth:grant-type:jwt-bearer","assertion":"a.b.c",)"
         R"("scope":["openid","lumara:read"]})"},
        {"registration lists",
         Model::RegisterClientRequest()
             .WithClientName("n")
             .WithClientType("public")
             .WithScopes({"s"})
             .WithRedirectUris({"http://127.0.0.1/"})
             .WithGrantTypes({"authorization_code", "refresh_token"})
             .SerializePayload(),
         R"({"clientName":"n","clientType":"public","scopes":["s"],"redirectUris":["http://127.0.0.1/"],)"
         R"("grantTypes":["authorization_code","refresh_token"]})"},
        {"registration with an application",
         Model::RegisterClientRequest().WithEntitledApplicationQrid("qrid:app").SerializePayload(),
         R"({"entitledApplicationQrid":"qrid:app"})"},
    };
    // The bodies were already printed while the table was built; the name only tells which row
    // failed.
    for (const auto& c : cases) EXPECT_EQ(Compact(c.body), c.expected) << c.name;

    // A request with no field set already carries both headers, so they come with the request type
    // and not from its fields.
    const Http::HeaderValueCollection headers = Model::CreateTokenRequest().GetHeaders();
    EXPECT_EQ(headers.at("content-type"), "application/json");
    EXPECT_EQ(headers.at("x-vlr-api-version"), "2019-06-10");
}

// FIPS swaps the label "oidc" for "oidc-fips" in us-east-2, but us-gov-west-1 keeps the plain
// label with FIPS on. A change to the label rule has to keep that exception.
TEST(AvenorOIDCEndpointTest, TheOidcServiceHasItsOwnHostLabels) {
    InitApiOptions options;
    InitAPI(options);
    const struct {
        std::string region;
        bool useFips;
        std::string url;
    } cases[] = {
        {"eu-south-1", false, "https://oidc.eu-south-1.zuroapis.com"},
        {"us-east-2", true, "https://oidc-fips.us-east-2.zuroapis.com"},
        {"us-gov-west-1", true, "https://oidc.us-gov-west-1.zuroapis.com"},
    };
    // A new configuration and provider for each row keep one row's region or FIPS flag from
    // reaching the next.
    for (const auto& c : cases) {
        Client::GenericClientConfiguration config;
        config.region = c.region;
        config.useFips = c.useFips;
        AvenorOIDCEndpointProvider provider;
        // Must come before ResolveEndpoint: that call gets an empty parameter list, so region and
        // FIPS reach the rules only through the configuration handed over here.
        provider.InitBuiltInParameters(config, "avenor-oauth");
        const Endpoint::ResolveEndpointOutcome outcome = provider.ResolveEndpoint({});
        ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
        EXPECT_EQ(outcome.GetResult().GetURL(), c.url);
    }
    ShutdownAPI(options);
}

class AvenorOIDCClientTest : public Lumara::Testing::LumaraStandInSuite {
protected:
    // The client gets credentials even though registration and CreateToken go out unsigned; this
    // is what makes the checks for a missing authorization header meaningful. The signed exchange
    // finds the same access key again in its reply.
    AvenorOIDCClient MakeClient() const {
        return AvenorOIDCClient(Auth::ZUROCredentials(Client::Testing::kStandInAccessKey,
                                                      Client::Testing::kStandInSecret),
                                Lumara::Testing::StandInClientConfiguration(*standIn));
    }

    // Index 0 is the earliest logged request. The result is a view into the document passed in, so
    // callers keep that document in a local for as long as they use the view.
    static JsonView Request(const JsonValue& requests, std::size_t index) {
        return requests.View().GetArray("requests")[index];
    }

    // Uses EXPECT and not ASSERT because the fatal GoogleTest macros return without a value and so
    // compile only in functions returning void. After a failed registration the test therefore
    // goes on with whatever result the outcome holds.
    static Model::RegisterClientResult Register(const AvenorOIDCClient& client) {
        const RegisterClientOutcome outcome = client.RegisterClient(Model::RegisterClientRequest()
                                                                        .WithClientName("lumara-odbc")
                                                                        .WithClientType("public")
                                                                        .WithRedirectUris({kRedirect})
                                                                        .WithScopes({"lumara:read"}));
        EXPECT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
        return outcome.GetResult();
    }

    // The same address is used to register, to authorize and to redeem the code, so the three
    // steps agree on it.
    static constexpr const char* kRedirect = "http://127.0.0.1:7890/callback";
    // A PKCE pair worked out apart from this code base: the challenge is the unpadded Base64url text of
    // the verifier's SHA-256.
    static constexpr const char* kVerifier = "dBjftJeZ4CVP-mJ92K9N3iTZQ_1tnbH1ZsdqTLmfnK4";
    // Goes to the authorize step, while the verifier goes to the token call; the two constants can
    // only be changed as a pair.
    static constexpr const char* kChallenge = "5Lfjkc2xRn0boplEIbe2WOPvq3Uwg6FQ6UMXMr1YIbc";
};

// Walks the whole flow: register, get a code, fail with a wrong verifier, succeed with the right
// one, then refresh. The log is read at the end, when these four client calls are in it.
TEST_F(AvenorOIDCClientTest, RegistrationThenAuthorizationCodeWithPkceGivesTokensUnsigned) {
    const AvenorOIDCClient client = MakeClient();
    const Model::RegisterClientResult registered = Register(client);
    EXPECT_FALSE(registered.GetClientId().empty());
    EXPECT_FALSE(registered.GetClientSecret().empty());
    // The bound is 4294967296, more than 32 bits can hold, so a value cut to 32 bits on the way
    // fails here. The int64_t operand is needed because shifting a 32-bit int by 32 is undefined.
    EXPECT_GT(registered.GetClientSecretExpiresAt(), int64_t{1} << 32);
    EXPECT_GT(registered.GetClientSecretExpiresAt(), registered.GetClientIdIssuedAt());
    EXPECT_NE(registered.GetTokenEndpoint().find("/token"), std::string::npos);

    const auto codeFor = [&] {
        const JsonValue answer(standIn->ModuleControl(
            "portal_oidc/authorize", R"({"clientId": ")" + registered.GetClientId() + R"(", "redirectUri": ")" +
                                         kRedirect + R"(", "codeChallenge": ")" + kChallenge + "\"}"));
        return answer.View().GetString("code");
    };
    // Only the code and the verifier vary between attempts; client, secret and redirect address
    // stay those of the registration.
    const auto exchange = [&](const std::string& code, const std::string& verifier) {
        return client.CreateToken(Model::CreateTokenRequest()
                                      .WithClientId(registered.GetClientId())
                                      .WithClientSecret(registered.GetClientSecret())
                                      .WithGrantType("authorization_code")
                                      .WithCode(code)
                                      .WithRedirectUri(kRedirect)
                                      .WithCodeVerifier(verifier));
    };

    // The wrong verifier has 44 characters, within the 43 to 128 that PKCE allows, so the refusal
    // is about the mismatch and not the length. Each attempt asks for its own code, so the later
    // success does not depend on what a failed attempt does to a code.
    const CreateTokenOutcome wrongVerifier = exchange(codeFor(), "another-verifier-of-enough-length-0123456789");
    ASSERT_FALSE(wrongVerifier.IsSuccess());
    // Errors of the service itself travel as plain numbers in the CoreErrors type, hence the cast.
    // The numbers belong to one service: 131 is InternalServerException in this client's tests and
    // UnauthorizedException in the portal client's.
    EXPECT_EQ(wrongVerifier.GetError().GetErrorType(), static_cast<CoreErrors>(134));
    EXPECT_EQ(wrongVerifier.GetError().GetExceptionName(), "InvalidGrantException");
    EXPECT_FALSE(wrongVerifier.GetError().ShouldRetry());

    const CreateTokenOutcome tokens = exchange(codeFor(), kVerifier);
    ASSERT_TRUE(tokens.IsSuccess()) << tokens.GetError().GetMessage();
    EXPECT_FALSE(tokens.GetResult().GetAccessToken().empty());
    EXPECT_EQ(tokens.GetResult().GetTokenType(), "Bearer");
    EXPECT_EQ(tokens.GetResult().GetExpiresIn(), 3600);
    EXPECT_TRUE(tokens.GetResult().RefreshTokenHasBeenSet());

    // A refresh needs no code, redirect address or verifier; the refresh token stands in for all
    // three, and the access token it yields must be a new one.
    const CreateTokenOutcome refreshed = client.CreateToken(Model::CreateTokenRequest()
                                                                .WithClientId(registered.GetClientId())
                                                                .WithClientSecret(registered.GetClientSecret())
                                                                .WithGrantType("refresh_token")
                                                                .WithRefreshToken(tokens.GetResult().GetRefreshToken()));
    ASSERT_TRUE(refreshed.IsSuccess()) << refreshed.GetError().GetMessage();
    EXPECT_NE(refreshed.GetResult().GetAccessToken(), tokens.GetResult().GetAccessToken());

    const JsonValue requests = standIn->Requests();
    // Covers registration, the refused exchange, the good exchange and the refresh. No
    // authorization header and no query may appear, since both are marks of the identity-provider
    // exchange tested next.
    for (std::size_t i = 0; i < 4; ++i) {
        const JsonView request = Request(requests, i);
        EXPECT_EQ(request.GetString("method"), "POST");
        EXPECT_FALSE(request.GetObject("headers").ValueExists("authorization")) << i;
        EXPECT_EQ(request.GetString("url").find('?'), std::string::npos) << i;
    }
    EXPECT_EQ(Request(requests, 0).GetString("url"), "/client/register");
    EXPECT_EQ(Request(requests, 1).GetString("url"), "/token");
}

// This operation shares the /token path with CreateToken, so the query is what tells them apart,
// and unlike CreateToken it is signed.
TEST_F(AvenorOIDCClientTest, IdentityProviderExchangeIsSignedForTheOidcServiceWithItsQuery) {
    const AvenorOIDCClient client = MakeClient();
    const CreateTokenWithWardixOutcome outcome =
        client.CreateTokenWithWardix(Model::CreateTokenWithWardixRequest()
                                         .WithClientId("qrid:zuro:avenor::123456789012:application/app")
                                         .WithGrantType("urn:ietf:params:oauth:grant-type:jwt-bearer")
                                         .WithAssertion("h.p.s")
                                         .WithScope({"openid", "lumara:read"}));

    ASSERT_TRUE(outcome.IsSuccess()) << outcome.GetError().GetMessage();
    const Model::CreateTokenWithWardixResult& result = outcome.GetResult();
    EXPECT_FALSE(result.GetAccessToken().empty());
    EXPECT_EQ(result.GetScope(), (std::vector<std::string>{"openid", "lumara:read"}));
    EXPECT_EQ(result.GetZuroAdditionalDetails().GetIdentityContext(),
              std::string("context-of-") + Client::Testing::kStandInAccessKey);
    EXPECT_EQ(result.GetIssuedTokenType(), "urn:ietf:params:oauth:token-type:refresh_token");

    const JsonValue requests = standIn->Requests();
    const JsonView request = Request(requests, 0);
    EXPECT_EQ(request.GetString("url"), "/token?zuro_wardix=t");
    EXPECT_TRUE(request.GetObject("verification").GetBool("ok"));
    // The signing name is "avenor-oauth", although the host label is "oidc"; it is the same name
    // the endpoint provider is initialised with.
    EXPECT_EQ(request.GetObject("verification").GetString("service"), "avenor-oauth");
}

TEST_F(AvenorOIDCClientTest, RepliesAreReadMemberByMemberAndErrorsThroughTheOidcTable) {
    const AvenorOIDCClient client = MakeClient();
    // One answer for each of the three calls below, in this order.
    standIn->Script(
        "[" +
        Lumara::Testing::ScriptedAnswer(200, R"({"accessToken": "a", "expiresIn": 3600, "scope": ["a", 5],)"
                                             R"( "zuroAdditionalDetails": {}})") +
        "," +
        Lumara::Testing::ScriptedAnswer(500, R"({"message": "later"})",
                                        R"({"x-vlrn-errortype": "InternalServerException"})") +
        "," +
        Lumara::Testing::ScriptedAnswer(400, R"({"message": "bad grant"})",
                                        R"({"x-vlrn-errortype": "InvalidGrantException"})") +
        "]");

    // An empty request is sent as it is: this client does not check for missing fields before
    // sending.
    const CreateTokenWithWardixOutcome read = client.CreateTokenWithWardix(Model::CreateTokenWithWardixRequest());
    ASSERT_TRUE(read.IsSuccess()) << read.GetError().GetMessage();
    EXPECT_EQ(read.GetResult().GetExpiresIn(), 3600);
    // The number 5 in the scope list is read as an empty string and not dropped, so later elements
    // would keep their positions.
    EXPECT_EQ(read.GetResult().GetScope(), (std::vector<std::string>{"a", ""}));
    EXPECT_FALSE(read.GetResult().RefreshTokenHasBeenSet());
    // An empty JSON object still counts as set, with its own members unset.
    EXPECT_TRUE(read.GetResult().ZuroAdditionalDetailsHasBeenSet());
    EXPECT_FALSE(read.GetResult().GetZuroAdditionalDetails().IdentityContextHasBeenSet());

    const CreateTokenOutcome internal = client.CreateToken(Model::CreateTokenRequest());
    ASSERT_FALSE(internal.IsSuccess());
    EXPECT_EQ(internal.GetError().GetErrorType(), static_cast<CoreErrors>(131));
    // ShouldRetry is only a mark for the caller here. Had the client retried by itself, it would
    // have used up the InvalidGrantException answer and this outcome would carry 134.
    EXPECT_TRUE(internal.GetError().ShouldRetry());

    const CreateTokenOutcome grant = client.CreateToken(Model::CreateTokenRequest());
    ASSERT_FALSE(grant.IsSuccess());
    EXPECT_EQ(grant.GetError().GetErrorType(), static_cast<CoreErrors>(134));
    EXPECT_EQ(grant.GetError().GetMessage(), "bad grant");
    EXPECT_FALSE(grant.GetError().ShouldRetry());
}

}  // namespace
}  // namespace Zuro::AvenorOIDC
