// Signed requests against the service stand-in, which recomputes every signature with node:crypto.
#include "sdk/core/auth/sigv4_signing.h"
#include "sdk/core/auth/zuro_auth_signer_provider.h"
#include "sdk/core/auth/zuro_auth_v4_signer.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/auth/zuro_url_presigner.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/testing/service_stand_in.h"
#include "sdk/core/utils/crypto/factories.h"
#include "sdk/core/utils/json/json_serializer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace Zuro;
using Http::Testing::ServiceStandIn;
using Utils::Json::JsonView;

constexpr char kStandInAccessKey[] = "AKIDSTANDIN";
// The slash, plus and equals sign are characters that URL encoding alters, so a secret that got
// encoded or decoded on its way would give another HMAC key and fail as a signature mismatch.
constexpr char kStandInSecret[] = "stand-in/secret+key=";

// One service instance is shared by the whole suite and reset before each test, so a test has to
// register its credentials itself before it sends anything.
class SigV4StandInTest : public ::testing::Test {
protected:
    // Crypto and HTTP are initialised before the service object is built, and the teardown runs in
    // reverse, so that object does not outlive the libraries set up for it.
    static void SetUpTestSuite() {
        Utils::Crypto::InitCrypto();
        Http::InitHttp();
        standIn = new ServiceStandIn();
    }
    static void TearDownTestSuite() {
        delete standIn;
        standIn = nullptr;
        Http::CleanupHttp();
        Utils::Crypto::CleanupCrypto();
    }
    void SetUp() override { standIn->Reset(); }

    // The access key id is fixed while secret and token vary. A wrong secret is therefore still
    // looked up under the registered id and fails on the signature, not on an unknown key.
    static std::shared_ptr<Auth::ZUROCredentialsProvider> Keys(const std::string& secret,
                                                               const std::string& token = {}) {
        return std::make_shared<Auth::SimpleZUROCredentialsProvider>(Auth::ZUROCredentials(kStandInAccessKey, secret, token));
    }

    // Builds an unsigned POST; each test signs it as a separate step. An empty body attaches no
    // stream at all but still declares a content-length of 0. The target header names the
    // operation, which the default answer repeats.
    static std::shared_ptr<Http::HttpRequest> JsonRequest(const std::string& path, const std::string& body) {
        auto request = Http::DefaultHttpClientFactory().CreateHttpRequest(standIn->Url(path),
                                                                          Http::HttpMethod::HTTP_POST, nullptr);
        request->SetHeaderValue("content-type", "application/x-vlr-json-1.1");
        request->SetHeaderValue("x-vlr-target", "LumaraService.GetWorkGroup");
        request->SetHeaderValue("content-length", std::to_string(body.size()));
        if (!body.empty()) request->AddContentBody(std::make_shared<std::stringstream>(body));
        return request;
    }

    // The stand-in's verification of the last request.
    static Utils::Json::JsonValue LastVerification() {
        // Needs at least one request sent since the last reset, because an empty list has no last
        // entry. The document stays in a local while the views read from it, and the entry is
        // returned as a JsonValue of its own.
        const Utils::Json::JsonValue requests = standIn->Requests();
        const auto list = requests.View().GetArray("requests");
        return list[list.GetLength() - 1].GetObject("verification").Materialize();
    }

    static ServiceStandIn* standIn;
};
ServiceStandIn* SigV4StandInTest::standIn = nullptr;

TEST_F(SigV4StandInTest, SignedJsonRequestsVerifyWithAndWithoutSessionToken) {
    for (const std::string token : {"", "FQoGZXIvYXdzE+/token=="}) {
        // SetUp runs once for the whole test, not once per pass, so the second pass resets here to
        // drop the credentials and requests of the first before it registers the same id with a
        // token.
        standIn->Reset();
        standIn->RegisterCredentials(kStandInAccessKey, kStandInSecret, token);
        Client::ZUROAuthV4Signer signer(Keys(kStandInSecret, token), "lumara", "us-east-1");
        auto request = JsonRequest("/", R"({"WorkGroup":"primary"})");
        request->SetHeaderValue("user-agent", "tolmex/1.11.938 ua/2.1 m/E");
        request->SetHeaderValue("x-vlrn-trace-id", "Root=1-abc");
        // The runs of blanks must be collapsed in the canonical form, to "a b c". If signer and
        // service folded them differently, the signatures would not match.
        request->SetHeaderValue("x-spaced", "a   b  c");
        ASSERT_TRUE(signer.SignRequest(*request));

        const auto response = standIn->Send(request);
        ASSERT_FALSE(response->HasClientError()) << response->GetClientErrorMessage();
        EXPECT_EQ(response->GetResponseCode(), Http::HttpResponseCode::OK) << ServiceStandIn::BodyOf(*response);

        const Utils::Json::JsonValue verified = LastVerification();
        const JsonView verification = verified.View();
        EXPECT_TRUE(verification.GetBool("ok")) << verification.WriteReadable();
        EXPECT_EQ(verification.GetString("expected"), verification.GetString("provided"));
        std::string signedHeaders;
        const auto names = verification.GetArray("signedHeaders");
        // Every name gets a semicolon, the last one too, so the search for "x-spaced;" works
        // wherever the name stands in the list.
        for (std::size_t i = 0; i < names.GetLength(); ++i) signedHeaders += names[i].AsString() + ";";
        EXPECT_EQ(signedHeaders.find("user-agent"), std::string::npos) << signedHeaders;
        EXPECT_EQ(signedHeaders.find("x-vlrn-trace-id"), std::string::npos) << signedHeaders;
        EXPECT_NE(signedHeaders.find("x-spaced;"), std::string::npos) << signedHeaders;
        // Compares two truth values: the token header must be among the signed ones when a token
        // was given and absent when none was.
        EXPECT_EQ(signedHeaders.find("x-vlr-security-token") != std::string::npos, !token.empty()) << signedHeaders;
    }
}

TEST_F(SigV4StandInTest, EmptyBodyIsSignedWithTheEmptyStringHash) {
    standIn->RegisterCredentials(kStandInAccessKey, kStandInSecret);
    Client::ZUROAuthV4Signer signer(Keys(kStandInSecret), "lumara", "us-east-1");
    // With an empty body the request has no stream to read. The signer must still put the hash of
    // zero bytes in the payload line, and the hash the service takes of the received body has to
    // agree with it.
    auto request = JsonRequest("/", "");
    ASSERT_TRUE(signer.SignRequest(*request));
    const auto response = standIn->Send(request);
    EXPECT_EQ(response->GetResponseCode(), Http::HttpResponseCode::OK) << ServiceStandIn::BodyOf(*response);

    const Utils::Json::JsonValue verified = LastVerification();
    const JsonView verification = verified.View();
    EXPECT_TRUE(verification.GetBool("ok")) << verification.WriteReadable();
    EXPECT_EQ(verification.GetString("bodySha256"), Client::SigV4::kEmptyPayloadHash);
    EXPECT_EQ(verification.GetString("payloadHash"), Client::SigV4::kEmptyPayloadHash);
}

TEST_F(SigV4StandInTest, QueryAndEscapedPathVerify) {
    standIn->RegisterCredentials(kStandInAccessKey, kStandInSecret);
    Client::ZUROAuthV4Signer signer(Keys(kStandInSecret), "lumara", "us-east-1");
    // The parameters are out of order on purpose: the canonical query sorts them to a, flag, z.
    // The escaped slash must stay part of the value of a, and flag has no value at all.
    auto request = JsonRequest("/?z=last&a=first%2Fslash&flag", "{}");
    // The path is set after creation, with a raw blank and colon, so the check covers the escaping
    // done by the URI and the signer and not just text that arrived already escaped.
    request->GetUri().SetPath("/results/a b:c/d");
    ASSERT_TRUE(signer.SignRequest(*request));
    const auto response = standIn->Send(request);
    const Utils::Json::JsonValue verified = LastVerification();
    const JsonView verification = verified.View();
    EXPECT_TRUE(verification.GetBool("ok")) << verification.WriteReadable();
    EXPECT_EQ(response->GetResponseCode(), Http::HttpResponseCode::OK);
}

TEST_F(SigV4StandInTest, WrongKeysGetTheServiceErrors) {
    struct Case {
        std::string secret;
        std::string token;
        std::string errorType;
        std::string reason;
    };
    // The first case signs with another secret, so only the signature differs. The second signs
    // with the right secret but sends a token where none was registered, and the refusal must name
    // the token, not the signature.
    const Case cases[] = {
        {"not the secret", "", "InvalidSignatureException", "signature mismatch"},
        {kStandInSecret, "stale-token", "UnrecognizedClientException", "session token mismatch"},
    };
    standIn->RegisterCredentials(kStandInAccessKey, kStandInSecret);
    for (const Case& c : cases) {
        Client::ZUROAuthV4Signer signer(Keys(c.secret, c.token), "lumara", "us-east-1");
        auto request = JsonRequest("/", "{}");
        // Signing succeeds even with wrong keys, since the signer has nothing to compare them
        // with. Only the answer of the service shows the mistake.
        ASSERT_TRUE(signer.SignRequest(*request));
        const auto response = standIn->Send(request);
        EXPECT_EQ(response->GetResponseCode(), Http::HttpResponseCode::FORBIDDEN);
        EXPECT_NE(ServiceStandIn::BodyOf(*response).find("\"__type\":\"" + c.errorType + "\""), std::string::npos);
        // There is no reset between the cases, so the request log grows; reading its last entry
        // gives each case its own result.
        EXPECT_EQ(LastVerification().View().GetString("reason"), c.reason);
    }
}

TEST_F(SigV4StandInTest, ScriptedAnswersComeBackAsGivenInOrder) {
    standIn->RegisterCredentials(kStandInAccessKey, kStandInSecret);
    // Each entry answers one request, in order. The second sets only a date, so status and body
    // fall back to the normal answer. Within the raw string the backslashes reach the JSON parser,
    // which turns the body into JSON text held in a string.
    standIn->Script(R"([{"status": 400, "body": "{\"__type\":\"ThrottlingException\",\"message\":\"slow down\"}",
                         "headers": {"x-vlrn-ErrorType": "ThrottlingException:http://internal/"},
                         "date": "Wed, 21 Oct 2015 07:28:00 GMT", "delayMs": 10},
                        {"date": "Thu, 22 Oct 2015 07:28:00 GMT"}])");
    Client::ZUROAuthV4Signer signer(Keys(kStandInSecret), "lumara", "us-east-1");

    auto first = JsonRequest("/", "{}");
    ASSERT_TRUE(signer.SignRequest(*first));
    const auto throttled = standIn->Send(first);
    EXPECT_EQ(throttled->GetResponseCode(), Http::HttpResponseCode::BAD_REQUEST);
    // The script spells the header name in mixed case and the lookup uses lower case, so this also
    // checks that response header names are matched without regard to case.
    EXPECT_EQ(throttled->GetHeader("x-vlrn-errortype"), "ThrottlingException:http://internal/");
    EXPECT_EQ(throttled->GetHeader("date"), "Wed, 21 Oct 2015 07:28:00 GMT");
    EXPECT_EQ(ServiceStandIn::BodyOf(*throttled), R"({"__type":"ThrottlingException","message":"slow down"})");

    auto second = JsonRequest("/", "{}");
    ASSERT_TRUE(signer.SignRequest(*second));
    const auto answered = standIn->Send(second);
    EXPECT_EQ(answered->GetResponseCode(), Http::HttpResponseCode::OK);
    EXPECT_EQ(answered->GetHeader("date"), "Thu, 22 Oct 2015 07:28:00 GMT");
    EXPECT_EQ(ServiceStandIn::BodyOf(*answered), R"({"operation":"GetWorkGroup","input":{}})");
}

TEST_F(SigV4StandInTest, SkewedClockIsRefusedUntilTheSignerTakesTheServiceTime) {
    standIn->RegisterCredentials(kStandInAccessKey, kStandInSecret);
    // The offset is in milliseconds: 3600 * 1000 puts the service one hour ahead, so a request
    // signed with the local time looks an hour old to it.
    standIn->SetClockOffset(3600 * 1000);
    Client::ZUROAuthV4Signer signer(Keys(kStandInSecret), "lumara", "us-east-1");
    auto request = JsonRequest("/", "{}");
    ASSERT_TRUE(signer.SignRequest(*request));
    const auto refused = standIn->Send(request);
    EXPECT_EQ(refused->GetResponseCode(), Http::HttpResponseCode::FORBIDDEN);
    EXPECT_NE(ServiceStandIn::BodyOf(*refused).find("Signature expired"), std::string::npos);

    // Even the refusal carries the service's own time in its date header, which is what makes the
    // correction possible.
    const Utils::DateTime serviceTime(refused->GetHeader("date"), Utils::DateFormat::RFC822);
    ASSERT_TRUE(serviceTime.WasParseSuccessful());
    // The skew is service time minus local time, here about plus one hour. The order of the
    // operands matters: swapped, it would move the signing time an hour further back.
    signer.SetClockSkew(serviceTime - Utils::DateTime::Now());
    auto retried = JsonRequest("/", "{}");
    ASSERT_TRUE(signer.SignRequest(*retried));
    EXPECT_EQ(standIn->Send(retried)->GetResponseCode(), Http::HttpResponseCode::OK);
}

TEST_F(SigV4StandInTest, PresignedUrlsVerify) {
    for (const std::string token : {"", "presign-token/+="}) {
        standIn->Reset();
        standIn->RegisterCredentials(kStandInAccessKey, kStandInSecret, token);
        Client::DefaultAuthSignerProvider provider(Keys(kStandInSecret, token), "lumara", "us-east-1",
                                                   Client::PayloadSigningPolicy::RequestDependent, true);
        Client::ZUROUrlPresigner presigner(provider);
        // The URL already has a query parameter, so the signature parameters must join it rather
        // than replace it, and a token with plus, slash and equals sign has to survive the
        // escaping.
        const std::string url =
            presigner.GeneratePresignedUrl(Http::URI(standIn->Url("/results/q-1.csv?part=2")),
                                           Http::HttpMethod::HTTP_GET, nullptr, nullptr, nullptr, {}, 900);
        ASSERT_FALSE(url.empty());
        // This request is not signed again and has no authorization header; what the service
        // verifies comes from the URL alone.
        const auto response =
            standIn->Send(Http::DefaultHttpClientFactory().CreateHttpRequest(url, Http::HttpMethod::HTTP_GET, nullptr));
        EXPECT_EQ(response->GetResponseCode(), Http::HttpResponseCode::OK) << ServiceStandIn::BodyOf(*response);
        const Utils::Json::JsonValue verified = LastVerification();
        const JsonView verification = verified.View();
        EXPECT_TRUE(verification.GetBool("ok")) << verification.WriteReadable();

        // The canonical query includes every parameter but the signature, so one added after
        // presigning changes the text the service signs, and the same URL is refused with 403.
        const auto tampered = standIn->Send(
            Http::DefaultHttpClientFactory().CreateHttpRequest(url + "&extra=1", Http::HttpMethod::HTTP_GET, nullptr));
        EXPECT_EQ(tampered->GetResponseCode(), Http::HttpResponseCode::FORBIDDEN);
    }
}

}  // namespace
