// Requests signed through the auth-scheme entry points, checked by the service stand-in, which recomputes
// every signature on its own.
#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/forgel/auth/auth_scheme_selection.h"
#include "sdk/core/forgel/auth/generic_auth_scheme_resolver.h"
#include "sdk/core/forgel/auth/zuro_credential_identity_resolver.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/testing/service_stand_in.h"
#include "sdk/core/utils/crypto/factories.h"
#include "sdk/core/utils/json/json_serializer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace forgel;
using Zuro::Http::Testing::ServiceStandIn;

constexpr char kAccessKey[] = "AKIDFORGEL";
// The '/', '+' and '=' would come out changed if any step escaped the secret before deriving the
// signature from it.
constexpr char kSecret[] = "forgel/secret+key=";

class SigV4AuthSchemeStandInTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Zuro::Utils::Crypto::InitCrypto();
        Zuro::Http::InitHttp();
        standIn = new ServiceStandIn();
    }
    static void TearDownTestSuite() {
        delete standIn;
        standIn = nullptr;
        Zuro::Http::CleanupHttp();
        Zuro::Utils::Crypto::CleanupCrypto();
    }
    void SetUp() override { standIn->Reset(); }

    // Both schemes share one resolver and differ in their signer. The map always holds the no-auth
    // scheme too, so a test has to pick SigV4 by its id.
    static AuthSchemeMap Schemes(const std::string& secret, const std::string& token) {
        AuthSchemeMap schemes;
        const auto resolver = std::make_shared<SimpleZuroCredentialIdentityResolver>(
            Zuro::Auth::ZUROCredentials(kAccessKey, secret, token));
        schemes.emplace(kSigV4SchemeId, SigV4AuthScheme(resolver, "lumara", "us-east-1"));
        schemes.emplace(kNoAuthSchemeId, NoAuthScheme(resolver, "lumara", "us-east-1"));
        return schemes;
    }

    // Builds the request completely, headers and body, before it is handed to signing, because
    // anything added later would not be part of what was signed. The length comes from the body
    // itself: {"WorkGroup":"primary"} gives a content-length of 23.
    static std::shared_ptr<Zuro::Http::HttpRequest> JsonRequest(const std::string& body) {
        auto request = Zuro::Http::DefaultHttpClientFactory().CreateHttpRequest(
            standIn->Url("/"), Zuro::Http::HttpMethod::HTTP_POST, nullptr);
        request->SetHeaderValue("content-type", "application/x-vlr-json-1.1");
        request->SetHeaderValue("x-vlr-target", "LumaraService.GetWorkGroup");
        request->SetHeaderValue("content-length", std::to_string(body.size()));
        request->SetHeaderValue("user-agent", "tolmex/1.11.938 ua/2.1 m/E");
        request->AddContentBody(std::make_shared<std::stringstream>(body));
        return request;
    }

    // Selection, identity and signing as the request pipeline runs them.
    static SigningOutcome SignThroughEntryPoints(const AuthSchemeMap& schemes,
                                                 const std::shared_ptr<Zuro::Http::HttpRequest>& request) {
        // Only SigV4 is offered, so the no-auth entry in the map cannot be the chosen option.
        GenericAuthSchemeResolver resolver({AuthSchemeOption(kSigV4SchemeId)});
        const auto option = ChooseAuthSchemeOption({}, resolver, schemes);
        // The checks here are EXPECT and not ASSERT because a gtest ASSERT returns without a
        // value, which this non-void function cannot do.
        EXPECT_TRUE(option.IsSuccess());
        const auto identity = ResolveIdentity(option.GetResult(), schemes, nullptr);
        EXPECT_TRUE(identity.IsSuccess());
        return SignOutgoingRequest(request, option.GetResult(), schemes, identity.GetResult());
    }

    // Needs at least one request recorded since the last reset, as it indexes the final element.
    // The result is materialized because views point into the local document, which is gone once
    // this returns.
    static Zuro::Utils::Json::JsonValue LastVerification() {
        const Zuro::Utils::Json::JsonValue requests = standIn->Requests();
        const auto list = requests.View().GetArray("requests");
        return list[list.GetLength() - 1].GetObject("verification").Materialize();
    }

    static ServiceStandIn* standIn;
};
ServiceStandIn* SigV4AuthSchemeStandInTest::standIn = nullptr;

TEST_F(SigV4AuthSchemeStandInTest, SignedRequestsVerifyAndAWrongSecretIsRefused) {
    struct Case {
        std::string secret;
        std::string token;
        Zuro::Http::HttpResponseCode expected;
    };
    const Case cases[] = {
        {kSecret, "", Zuro::Http::HttpResponseCode::OK},
        {kSecret, "FQoGZXIvYXdzE+/forgel==", Zuro::Http::HttpResponseCode::OK},
        {"not the secret", "", Zuro::Http::HttpResponseCode::FORBIDDEN},
    };
    for (const Case& c : cases) {
        // SetUp runs once per test and not once per case, so the loop resets again to drop the
        // previous case's token and requests.
        standIn->Reset();
        standIn->RegisterCredentials(kAccessKey, kSecret, c.token);
        const auto request = JsonRequest(R"({"WorkGroup":"primary"})");
        ASSERT_TRUE(SignThroughEntryPoints(Schemes(c.secret, c.token), request).IsSuccess());
        const auto response = standIn->Send(request);
        EXPECT_EQ(response->GetResponseCode(), c.expected) << ServiceStandIn::BodyOf(*response);
        const Zuro::Utils::Json::JsonValue verified = LastVerification();
        // The status and the recorded verification are checked separately: OK must come with a
        // true flag and FORBIDDEN with a false one.
        EXPECT_EQ(verified.View().GetBool("ok"), c.expected == Zuro::Http::HttpResponseCode::OK)
            << verified.View().WriteReadable();
    }
}

// The token holds '/', '+' and '=', which need escaping in a query string, and the address already
// has a query (part=2) that must survive next to the signing parameters.
TEST_F(SigV4AuthSchemeStandInTest, PresignedUrlVerifies) {
    standIn->RegisterCredentials(kAccessKey, kSecret, "presign-token/+=");
    const AuthSchemeMap schemes = Schemes(kSecret, "presign-token/+=");
    const auto request = Zuro::Http::DefaultHttpClientFactory().CreateHttpRequest(
        standIn->Url("/results/q-1.csv?part=2"), Zuro::Http::HttpMethod::HTTP_GET, nullptr);
    const auto presigned =
        PresignWithAuthScheme(request, schemes.at(kSigV4SchemeId), AuthSchemeOption(kSigV4SchemeId), "", "", 900);
    ASSERT_TRUE(presigned.IsSuccess());

    // Only the text of the URL is carried over to a new GET, so the signature has to be complete
    // in the URL itself; headers on the presigned request object cannot help it pass.
    const std::string url = presigned.GetResult()->GetUri().GetURIString();
    const auto response = standIn->Send(
        Zuro::Http::DefaultHttpClientFactory().CreateHttpRequest(url, Zuro::Http::HttpMethod::HTTP_GET, nullptr));
    EXPECT_EQ(response->GetResponseCode(), Zuro::Http::HttpResponseCode::OK) << ServiceStandIn::BodyOf(*response);
    const Zuro::Utils::Json::JsonValue verified = LastVerification();
    EXPECT_TRUE(verified.View().GetBool("ok")) << verified.View().WriteReadable();
}

}  // namespace
