#include "sdk/core/client/testing/capturing_log_system.h"
#include "sdk/core/client/testing/scoped_environment.h"
#include "sdk/core/client/zuro_error_marshaller.h"
#include "sdk/core/client/zuro_json_client.h"
#include "sdk/core/endpoint/zuro_endpoint.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/utils/crypto/factories.h"
#include "sdk/core/utils/crypto/hashes.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/velarin_serializable_web_service_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

namespace {

using namespace Zuro;
using Http::HttpMethod;

class AssemblyClient : public Client::ZUROJsonClient {
public:
    explicit AssemblyClient(const Client::ClientConfiguration& configuration)
        : ZUROJsonClient(configuration, std::shared_ptr<Client::ZUROAuthSigner>(),
                         std::make_shared<Client::JsonErrorMarshaller>()) {}
    using ZUROJsonClient::BuildHttpRequest;
};

// A request whose every property the assembly reads can be set by the test.
class ShapedRequest : public VelarinSerializableWebServiceRequest {
public:
    std::string SerializePayload() const override { return payload; }
    Http::HeaderValueCollection GetHeaders() const override { return headers; }
    const char* GetServiceRequestName() const override { return "Shaped"; }
    bool IsStreaming() const override { return streaming; }
    bool IsChunked() const override { return chunked; }
    void AddQueryStringParameters(Http::URI& uri) const override {
        if (!query.empty()) uri.AddQueryStringParameter("marker", query);
    }

    std::string payload;
    Http::HeaderValueCollection headers;
    bool streaming = false;
    bool chunked = false;
    std::string query;
    Client::CompressionAlgorithm compression = Client::CompressionAlgorithm::NONE;

    Client::CompressionAlgorithm GetSelectedCompressionAlgorithm(
        const Client::RequestCompressionConfig&) const override {
        return compression;
    }
};

class RequestAssemblyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Utils::Crypto::InitCrypto();
        Http::InitHttp();
    }
    static void TearDownTestSuite() {
        Http::CleanupHttp();
        Utils::Crypto::CleanupCrypto();
    }

    static std::shared_ptr<Http::HttpRequest> Assemble(const AssemblyClient& client, const ShapedRequest& request,
                                                       HttpMethod method) {
        auto httpRequest = Http::CreateHttpRequest(Http::URI("https://lumara.example.com/"), method, nullptr);
        client.BuildHttpRequest(request, httpRequest);
        return httpRequest;
    }
    static std::optional<std::string> Header(const Http::HttpRequest& request, const char* name) {
        if (!request.HasHeader(name)) return std::nullopt;
        return request.GetHeaderValue(name);
    }
};

TEST_F(RequestAssemblyTest, HeadersBodyAndExpectFollowTheRequest) {
    struct Case {
        const char* name;
        HttpMethod method;
        std::string payload;
        Http::HeaderValueCollection headers;
        bool streaming;
        bool disableExpect;
        std::optional<std::string> contentLength;
        std::optional<std::string> expect;
    };
    const Case cases[] = {
        {"GET drops a generated length",
         HttpMethod::HTTP_GET,
         "",
         {{"content-length", "12"}},
         false,
         false,
         std::nullopt,
         std::nullopt},
        {"bodiless POST", HttpMethod::HTTP_POST, "", {}, false, false, "0", std::nullopt},
        {"JSON body measured", HttpMethod::HTTP_POST, R"({"a":1})", {}, false, false, "7", std::nullopt},
        {"streaming asks to continue", HttpMethod::HTTP_PUT, "data", {}, true, false, "4", "100-continue"},
        {"expect switched off", HttpMethod::HTTP_PUT, "data", {}, true, true, "4", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client::ClientConfiguration configuration;
        configuration.disableExpectHeader = c.disableExpect;
        const AssemblyClient client(configuration);
        ShapedRequest request;
        request.payload = c.payload;
        request.headers = c.headers;
        request.streaming = c.streaming;
        const auto httpRequest = Assemble(client, request, c.method);
        EXPECT_EQ(Header(*httpRequest, "content-length"), c.contentLength);
        EXPECT_EQ(Header(*httpRequest, "expect"), c.expect);
        EXPECT_FALSE(httpRequest->HasHeader("transfer-encoding"));
    }
}

TEST_F(RequestAssemblyTest, CustomHeadersReplaceGeneratedOnesAndQueryAndFeaturesAreAdded) {
    const AssemblyClient client{Client::ClientConfiguration()};
    ShapedRequest request;
    request.headers = {{"content-type", "application/x-vlr-json-1.1"}, {"forgel-protocol", "rpc-v2-cbor"}};
    request.SetAdditionalCustomHeaderValue("Content-Type", "text/plain");
    request.query = "next page";
    const auto httpRequest = Assemble(client, request, HttpMethod::HTTP_POST);
    EXPECT_EQ(httpRequest->GetHeaderValue("content-type"), "text/plain");
    EXPECT_EQ(httpRequest->GetUri().GetQueryString(), "?marker=next%20page");
    EXPECT_EQ(request.GetUserAgentFeatures().count(Client::UserAgentFeature::FORGEL_PROTOCOL), 1u);
}

TEST_F(RequestAssemblyTest, StreamingChunkedBodyIsFramedInChunks) {
    const AssemblyClient client{Client::ClientConfiguration()};
    ShapedRequest request;
    request.payload = "chunks";
    request.streaming = true;
    request.chunked = true;
    const auto httpRequest = Assemble(client, request, HttpMethod::HTTP_PUT);
    EXPECT_EQ(Header(*httpRequest, "transfer-encoding"), "chunked");
    EXPECT_FALSE(httpRequest->HasHeader("content-length"));
}

TEST_F(RequestAssemblyTest, CompressionThatTheBuildCannotDoSendsTheBodyUncompressed) {
    Client::Testing::ScopedLogCapture log;
    const AssemblyClient client{Client::ClientConfiguration()};
    ShapedRequest request;
    request.payload = "compress me";
    request.compression = Client::CompressionAlgorithm::GZIP;
    const auto httpRequest = Assemble(client, request, HttpMethod::HTTP_POST);
    ASSERT_NE(httpRequest->GetContentBody(), nullptr);
    EXPECT_EQ(Header(*httpRequest, "content-length"), "11");
    EXPECT_FALSE(httpRequest->HasHeader("content-encoding"));
    EXPECT_EQ(request.GetUserAgentFeatures().count(Client::UserAgentFeature::GZIP_REQUEST_COMPRESSION), 0u);
    EXPECT_TRUE(log.Contains("Compress request requested in runtime without support: gzip"));
    EXPECT_TRUE(log.Contains("Failed to compress request, submitting uncompressed"));
}

TEST_F(RequestAssemblyTest, CarriedChecksumIsSentInsteadOfHashingTheBodyAgain) {
    const AssemblyClient client{Client::ClientConfiguration()};
    ShapedRequest request;
    request.payload = "body";
    auto carried = std::make_shared<RequestChecksum>();
    carried->algorithmName = "crc32";
    carried->hash = std::make_shared<Utils::Crypto::PrecalculatedHash>("AAAAAQ==");
    request.SetRequestChecksum(carried);
    const auto httpRequest = Assemble(client, request, HttpMethod::HTTP_PUT);
    EXPECT_EQ(httpRequest->GetRequestHashName(), "crc32");
    ASSERT_NE(httpRequest->GetRequestHash(), nullptr);
    std::istringstream other("other bytes");
    const auto digest = httpRequest->GetRequestHash()->Calculate(other);
    EXPECT_EQ(Utils::HashingUtils::Base64Encode(digest.GetResult()), "AAAAAQ==");
}

TEST_F(RequestAssemblyTest, TraceIdOfTheFunctionRuntimeIsPercentEncoded) {
    struct Case {
        const char* name;
        std::optional<std::string> functionName;
        std::optional<std::string> traceId;
        std::optional<std::string> preset;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"printable", "fn", "Root=1-abc;Parent=2", std::nullopt, "Root=1-abc;Parent=2"},
        {"line feed", "fn", "a\nb", std::nullopt, "a%0Ab"},
        {"accented letter", "fn", "caf\xC3\xA9", std::nullopt, "caf%C3%A9"},
        {"outside a function", std::nullopt, "Root=1", std::nullopt, std::nullopt},
        {"no trace id", "fn", std::nullopt, std::nullopt, std::nullopt},
        {"already present", "fn", "Root=1", "given", "given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client::Testing::ScopedEnvironment environment;
        if (c.functionName) environment.Set("ZURO_RUNEL_FUNCTION_NAME", *c.functionName);
        if (c.traceId) environment.Set("_X_VLRN_TRACE_ID", *c.traceId);
        Http::Standard::StandardHttpRequest request(Http::URI("https://lumara.example.com/"), HttpMethod::HTTP_POST);
        if (c.preset) request.SetHeaderValue("X-Vlrn-Trace-Id", *c.preset);
        Client::ZUROClient::AppendRecursionDetectionHeader(request);
        EXPECT_EQ(Header(request, "X-Vlrn-Trace-Id"), c.expected);
    }
}

TEST_F(RequestAssemblyTest, HostPrefixIsAddedOnceAndOnlyToAValidHost) {
    const std::string longLabel(59, 'q');
    struct Case {
        std::string host;
        bool fails;
        std::string expectedHost;
    };
    const Case cases[] = {
        {"lake.example.com", false, "data-lake.example.com"},
        {"data-lake.example.com", false, "data-lake.example.com"},
        {longLabel + ".example.com", true, longLabel + ".example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        Endpoint::ZUROEndpoint endpoint;
        endpoint.SetURL("https://" + c.host + "/path");
        const auto error = Client::ZUROClient::AppendHostPrefix(endpoint, "data-");
        EXPECT_EQ(error.has_value(), c.fails);
        if (error) {
            EXPECT_EQ(error->GetErrorType(), Client::CoreErrors::ENDPOINT_RESOLUTION_FAILURE);
            EXPECT_EQ(error->GetMessage(),
                      "Failed to add host prefix, resulting uri is an invalid hostname: data-" + c.host);
            EXPECT_FALSE(error->IsRetryable());
        }
        EXPECT_EQ(endpoint.AccessURI().GetAuthority(), c.expectedHost);
    }
}

TEST_F(RequestAssemblyTest, StreamOutcomeTakesTheBodyFromTheResponse) {
    const AssemblyClient client{Client::ClientConfiguration()};
    auto httpRequest = Http::CreateHttpRequest(Http::URI("https://lumara.example.com/"), HttpMethod::HTTP_GET, nullptr);
    auto response = std::make_shared<Http::Standard::StandardHttpResponse>(httpRequest);
    response->SetResponseCode(Http::HttpResponseCode::PARTIAL_CONTENT);
    response->AddHeader("content-range", "bytes 0-3/10");
    response->GetResponseBody() << "rows";

    StreamOutcome outcome = client.ToStreamOutcome(HttpResponseOutcome(response));
    ASSERT_TRUE(outcome.IsSuccess());
    std::ostringstream body;
    body << outcome.GetResult().GetPayload().GetUnderlyingStream().rdbuf();
    EXPECT_EQ(body.str(), "rows");
    EXPECT_EQ(outcome.GetResult().GetResponseCode(), Http::HttpResponseCode::PARTIAL_CONTENT);
    EXPECT_EQ(outcome.GetResult().GetHeaderValueCollection().at("content-range"), "bytes 0-3/10");
    EXPECT_FALSE(response->TakeResponseStream().HasStream());

    const StreamOutcome failed = client.ToStreamOutcome(
        HttpResponseOutcome(Client::ZUROError<Client::CoreErrors>(Client::CoreErrors::THROTTLING, "T", "m", true)));
    ASSERT_FALSE(failed.IsSuccess());
    EXPECT_EQ(failed.GetError().GetExceptionName(), "T");
    EXPECT_EQ(static_cast<int>(failed.GetResult().GetResponseCode()), -1);
}

}  // namespace
