// The request loop's retries of a body the application streams: a stream that cannot seek back is read
// once, so the attempts after the first must send what the first one read.
#include "sdk/core/auth/zuro_auth_v4_signer.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/client/testing/immediate_retries.h"
#include "sdk/core/client/zuro_client.h"
#include "sdk/core/client/zuro_error_marshaller.h"
#include "compat/thread/call_deadline.h"
#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/testing/one_way_stream.h"
#include "sdk/core/http/testing/substitute_client_factory.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/utils/crypto/factories.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/velarin_streaming_web_service_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <istream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Zuro;
using Client::CoreErrors;
using Http::Testing::OneWayStream;

class LoopClient : public Client::ZUROClient {
public:
    using ZUROClient::ZUROClient;

protected:
    Client::ZUROError<CoreErrors> BuildZUROError(const std::shared_ptr<Http::HttpResponse>& response) const override {
        return GetErrorMarshaller()->BuildZUROError(response);
    }
};

// Reads each request's body as the transport does (in blocks until the stream runs out, or until a
// connection that breaks off after `readLimit` bytes, then puts the stream back where it started) and
// answers from a script of statuses, the last one repeating.
class ScriptedTransport : public Http::HttpClient {
public:
    ScriptedTransport(std::vector<int> statuses, std::vector<std::string>& bodies,
                      std::vector<Http::HeaderValueCollection>& headers, std::size_t readLimit)
        : m_statuses(std::move(statuses)), m_bodies(bodies), m_headers(headers), m_readLimit(readLimit) {}

    std::shared_ptr<Http::HttpResponse> MakeRequest(const std::shared_ptr<Http::HttpRequest>& request,
                                                    Utils::RateLimits::RateLimiterInterface*,
                                                    Utils::RateLimits::RateLimiterInterface*) const override {
        std::string sent;
        if (const std::shared_ptr<std::iostream>& body = request->GetContentBody()) {
            const auto start = body->tellg();
            char block[4];
            while (body->good() && sent.size() < m_readLimit) {
                body->read(block, sizeof block);
                sent.append(block, static_cast<std::size_t>(body->gcount()));
            }
            body->clear();
            body->seekg(start);
        }
        m_bodies.push_back(sent);
        m_headers.push_back(request->GetHeaders());
        auto response = std::make_shared<Http::Standard::StandardHttpResponse>(request);
        const std::size_t turn = std::min(m_bodies.size(), m_statuses.size()) - 1;
        response->SetResponseCode(static_cast<Http::HttpResponseCode>(m_statuses[turn]));
        return response;
    }

private:
    std::vector<int> m_statuses;
    std::vector<std::string>& m_bodies;
    std::vector<Http::HeaderValueCollection>& m_headers;
    std::size_t m_readLimit;
};

// Retries every retryable error after a long pause, up to ten attempts.
class PatientRetries : public Client::RetryStrategy {
public:
    bool ShouldRetry(const Client::ZUROError<CoreErrors>& error, long attemptedRetries) const override {
        return error.IsRetryable() && attemptedRetries < 9;
    }
    long CalculateDelayBeforeNextRetry(const Client::ZUROError<CoreErrors>&, long) const override { return 5000; }
    long GetMaxAttempts() const override { return 10; }
    const char* GetStrategyName() const override { return "patient"; }
};

class EventUpload : public VelarinStreamingWebServiceRequest {
public:
    Http::HeaderValueCollection GetHeaders() const override { return {}; }
    const char* GetServiceRequestName() const override { return "PostEvent"; }
    bool ShouldComputeContentMd5() const override { return computeContentMd5; }

    bool computeContentMd5 = false;
};

// How a call is signed: by name, with the signer the client holds (none: the client's default ones).
struct Signing {
    std::shared_ptr<Client::ZUROAuthSigner> signer;
    const char* name = "NullSigner";
};

class ZUROClientRequestLoopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Utils::Crypto::InitCrypto();
        Http::InitHttp();
    }
    static void TearDownTestSuite() {
        Http::CleanupHttp();
        Utils::Crypto::CleanupCrypto();
    }

    // The bodies each attempt of one PUT sent, the statuses answered in turn, retried by `retries` (at once
    // when null).
    static std::vector<std::string> BodiesSent(const std::shared_ptr<std::iostream>& body, std::vector<int> statuses,
                                               EventUpload& request, bool* succeeded = nullptr,
                                               std::size_t readLimit = std::string::npos,
                                               const Signing& signing = {},
                                               std::vector<Http::HeaderValueCollection>* sentHeaders = nullptr,
                                               std::shared_ptr<Client::RetryStrategy> retries = nullptr) {
        std::vector<std::string> bodies;
        std::vector<Http::HeaderValueCollection> headers;
        const std::shared_ptr<Http::HttpClientFactory> previous = Http::GetHttpClientFactory();
        Http::SetHttpClientFactory(std::make_shared<Http::Testing::SubstituteClientFactory>(
            previous, [&] { return std::make_shared<ScriptedTransport>(statuses, bodies, headers, readLimit); }));
        Client::ClientConfiguration configuration;
        configuration.retryStrategy = retries ? retries : std::make_shared<Client::Testing::ImmediateRetries>();
        LoopClient client(configuration, signing.signer, std::make_shared<Client::XmlErrorMarshaller>());
        Http::SetHttpClientFactory(previous);

        request.SetBody(body);
        const StreamOutcome outcome = client.MakeRequestWithUnparsedResponse(
            Http::URI("https://events.example.com/events"), request, Http::HttpMethod::HTTP_PUT, signing.name);
        if (sentHeaders != nullptr) *sentHeaders = std::move(headers);
        if (succeeded != nullptr) *succeeded = outcome.IsSuccess();
        return bodies;
    }
};

TEST_F(ZUROClientRequestLoopTest, EveryRetryOfABodyThatCannotSeekSendsTheWholeBody) {
    const std::string text = "an event the application streams, longer than one block";
    const struct {
        const char* name;
        std::vector<int> statuses;
    } cases[] = {
        {"one retry", {503, 200}},
        {"two retries", {503, 500, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventUpload request;
        bool succeeded = false;
        const std::vector<std::string> bodies =
            BodiesSent(std::make_shared<OneWayStream>(text), c.statuses, request, &succeeded);
        EXPECT_TRUE(succeeded);
        ASSERT_EQ(bodies.size(), c.statuses.size());
        for (const std::string& sent : bodies) EXPECT_EQ(sent, text);
    }
}

TEST_F(ZUROClientRequestLoopTest, NeitherARetryNorItsPauseOutlastsTheDeadlineOfTheCall) {
    // The service refuses every attempt with a retryable status, and each retry would wait 5 s first: the first
    // attempt is all there is, its pause ends at the deadline (at once when it has passed), and none follows.
    const struct {
        const char* name;
        std::chrono::milliseconds left;
    } cases[] = {
        {"deadline ahead", std::chrono::milliseconds(300)},
        {"deadline passed", std::chrono::milliseconds(-1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventUpload request;
        bool succeeded = true;
        const auto start = std::chrono::steady_clock::now();
        const compat::thread::CallDeadlineScope deadline(start + c.left);
        const std::vector<std::string> bodies =
            BodiesSent(std::make_shared<std::stringstream>("an event"), {503}, request, &succeeded, std::string::npos,
                       {}, nullptr, std::make_shared<PatientRetries>());
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(succeeded);
        EXPECT_EQ(bodies.size(), 1u);
        EXPECT_GE(took, c.left);
        EXPECT_LT(took, c.left + std::chrono::seconds(1));
    }
}

TEST_F(ZUROClientRequestLoopTest, AnAttemptThatBrokeOffRetriesOnlyWithAWholeBody) {
    // The connection broke off after 4 bytes. When the body had been read to its end all the same, the
    // retry sends it whole; when its stream still holds the rest, the copy is only its start, and the error
    // stands rather than a retry with a shortened body.
    const std::string small = "a short event";
    const std::string large(20000, 'x');
    const struct {
        const char* name;
        std::string text;
        bool retried;
    } cases[] = {
        {"read to its end", small, true},
        {"read in part", large, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventUpload request;
        bool succeeded = !c.retried;
        const std::vector<std::string> bodies =
            BodiesSent(std::make_shared<OneWayStream>(c.text), {503, 200}, request, &succeeded, 4);
        EXPECT_EQ(succeeded, c.retried);
        ASSERT_EQ(bodies.size(), c.retried ? 2u : 1u);
        EXPECT_EQ(bodies[0], c.text.substr(0, 4));
        if (c.retried) {
            EXPECT_EQ(bodies[1], c.text.substr(0, 4));
        }
    }
}

TEST_F(ZUROClientRequestLoopTest, ABodyThatCanSeekIsRewoundAndTheNextCallSendsItsOwnBody) {
    // A seekable body is sent again from its start; the request, used for a second call with another
    // body, sends that body and nothing kept from the first call.
    EventUpload request;
    EXPECT_EQ(BodiesSent(std::make_shared<std::stringstream>("seekable"), {503, 200}, request),
              (std::vector<std::string>{"seekable", "seekable"}));
    EXPECT_EQ(BodiesSent(std::make_shared<OneWayStream>("first call"), {503, 200}, request),
              (std::vector<std::string>{"first call", "first call"}));
    EXPECT_EQ(BodiesSent(std::make_shared<OneWayStream>("second call"), {503, 200}, request),
              (std::vector<std::string>{"second call", "second call"}));
}

TEST_F(ZUROClientRequestLoopTest, ABodyThatCannotSeekIsSentWholeAfterItsDigestsWereTaken) {
    // The payload hash of a signature and the content-md5 header each read the body through before it
    // is sent: every attempt must still send the whole body, with digests of that whole body.
    const std::string text = "an event the application streams";
    const std::string md5 =
        Utils::HashingUtils::Base64Encode(Utils::HashingUtils::CalculateMD5(text));
    const std::string sha256 = Utils::HashingUtils::HexEncode(Utils::HashingUtils::CalculateSHA256(text));
    const auto v4 = std::make_shared<Client::ZUROAuthV4Signer>(
        std::make_shared<Auth::SimpleZUROCredentialsProvider>(Auth::ZUROCredentials("AKIDZUROKEY", "secret")),
        "events", "us-east-1", Client::PayloadSigningPolicy::Always);
    const struct {
        const char* name;
        Signing signing;
        bool contentMd5;
    } cases[] = {
        {"signed", {v4, Client::SIGV4_SIGNER}, false},
        {"content-md5", {}, true},
        {"signed with content-md5", {v4, Client::SIGV4_SIGNER}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventUpload request;
        request.computeContentMd5 = c.contentMd5;
        bool succeeded = false;
        std::vector<Http::HeaderValueCollection> headers;
        const std::vector<std::string> bodies = BodiesSent(std::make_shared<OneWayStream>(text), {503, 200}, request,
                                                           &succeeded, std::string::npos, c.signing, &headers);
        EXPECT_TRUE(succeeded);
        EXPECT_EQ(bodies, (std::vector<std::string>{text, text}));
        EXPECT_EQ(headers.size(), 2u);
        for (const Http::HeaderValueCollection& sent : headers) {
            if (c.contentMd5) {
                EXPECT_EQ(sent.count("content-md5") ? sent.at("content-md5") : "", md5);
            }
            if (c.signing.signer) {
                EXPECT_EQ(sent.count("x-vlr-content-sha256") ? sent.at("x-vlr-content-sha256") : "", sha256);
                EXPECT_TRUE(sent.count("authorization"));
            }
        }
    }
}

}  // namespace
