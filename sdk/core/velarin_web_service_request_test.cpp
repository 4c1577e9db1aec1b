/*
 * Checks what a service request hands to the code that sends it: defaults, custom headers,
 * presigned URL, body stream, handlers, user agent features and checksum. The small request
 * classes fix an operation name and return no headers of their own, leaving nearly everything else
 * to the base classes, so the expectations describe base behaviour. A serialized request builds a
 * new body stream from its payload for each call, while a streaming request hands out the one
 * stream its caller set.
 */
#include "sdk/core/memory/zuro_memory.h"
#include "sdk/core/velarin_serializable_web_service_request.h"
#include "sdk/core/velarin_streaming_web_service_request.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

namespace {

using Zuro::VelarinSerializableWebServiceRequest;
using Zuro::VelarinStreamingWebServiceRequest;
using Zuro::Client::UserAgentFeature;
using Zuro::Http::HttpRequest;
using Zuro::Http::URI;

// A JSON-style operation with a payload the test chooses and a query parameter of its own.
class PayloadRequest : public VelarinSerializableWebServiceRequest {
public:
    explicit PayloadRequest(std::string payload = {}) : m_payload(std::move(payload)) {}
    std::string SerializePayload() const override { return m_payload; }
    Zuro::Http::HeaderValueCollection GetHeaders() const override { return {}; }
    const char* GetServiceRequestName() const override { return "StartQueryExecution"; }

private:
    std::string m_payload;
};

// Overrides both hooks that PutToPresignedUrl runs. Each adds a different parameter, so the query
// string shows the order in which they ran.
class PresignedRequest : public PayloadRequest {
public:
    void AddQueryStringParameters(URI& uri) const override { uri.AddQueryStringParameter("Limit", "5"); }

protected:
    void DumpBodyToUrl(URI& uri) const override { uri.AddQueryStringParameter("Action", "List"); }
};

// Supplies no body of its own; GetBody answers null until a test calls SetBody.
class UploadRequest : public VelarinStreamingWebServiceRequest {
public:
    Zuro::Http::HeaderValueCollection GetHeaders() const override { return {}; }
    const char* GetServiceRequestName() const override { return "PutObject"; }
};

// Reads from the current position to the end and leaves the stream there, so a second call on the
// same stream gives an empty text. Stream buffer iterators are used because they keep white space,
// which formatted reading would skip.
std::string ReadAll(std::iostream& stream) {
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

TEST(VelarinWebServiceRequest, StartsWithNothingToAddAndEveryQueryAnsweringTheBaseDefault) {
    const PayloadRequest request;
    EXPECT_TRUE(request.GetAdditionalCustomHeaders().empty());
    EXPECT_FALSE(request.IsStreaming());
    EXPECT_FALSE(request.IsEventStreamRequest());
    EXPECT_FALSE(request.HasEventStreamResponse());
    EXPECT_TRUE(request.SignBody());
    // Even a body made of an error element gets the answer false, so the base default does not
    // treat such content as a failure.
    std::stringstream body("<Error/>");
    EXPECT_FALSE(request.HasEmbeddedErrors(body, {}));
    EXPECT_FALSE(request.IsChunked());
    EXPECT_FALSE(request.ShouldBackOffOnRefusal());
    EXPECT_FALSE(request.ShouldComputeContentMd5());
    EXPECT_FALSE(request.ShouldValidateResponseChecksum());
    EXPECT_TRUE(request.GetResponseChecksumAlgorithmNames().empty());
    EXPECT_EQ(request.GetChecksumAlgorithmName(), "");
    EXPECT_FALSE(request.RequestChecksumRequired());
    EXPECT_FALSE(request.IsChecksumAlgorithmSet());
    EXPECT_EQ(request.GetSelectedCompressionAlgorithm(Zuro::Client::RequestCompressionConfig{}),
              Zuro::Client::CompressionAlgorithm::NONE);
    EXPECT_EQ(request.GetServiceSpecificParameters(), nullptr);
    EXPECT_TRUE(request.GetUserAgentFeatures().empty());
    EXPECT_EQ(request.GetRequestChecksum(), nullptr);

    // An unset handler tests as false, which lets the calling code check for one before invoking
    // it.
    EXPECT_FALSE(request.GetRequestSignedHandler());
    EXPECT_FALSE(request.GetHeadersReceivedEventHandler());
    EXPECT_FALSE(request.GetDataReceivedEventHandler());
    EXPECT_FALSE(request.GetDataSentEventHandler());
    EXPECT_FALSE(request.GetContinueRequestHandler());
    EXPECT_FALSE(request.GetRequestRetryHandler());

    // Each response body the default factory makes is a fresh, empty, writable in-memory stream.
    ASSERT_TRUE(request.GetResponseStreamFactory());
    // The factory returns plain pointers that the caller owns, hence the two Zuro::Delete calls at
    // the end of the test.
    std::iostream* first = request.GetResponseStreamFactory()();
    std::iostream* second = request.GetResponseStreamFactory()();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    *first << "reply";
    EXPECT_EQ(ReadAll(*first), "reply");
    // Still empty after the write to the first stream, so the two do not share a buffer.
    EXPECT_EQ(ReadAll(*second), "");
    Zuro::Delete(first);
    Zuro::Delete(second);
}

TEST(VelarinWebServiceRequest, CustomHeadersAreKeptUnderLowerCasedNamesWithTrimmedValues) {
    PayloadRequest request;
    request.SetAdditionalCustomHeaderValue("X-Custom-Trace", "  first value \t");
    request.SetAdditionalCustomHeaderValue("Accept", "application/json");
    // The two leading spaces and the trailing space and tab are gone, while the space inside
    // "first value" stays.
    EXPECT_EQ(request.GetAdditionalCustomHeaders(),
              (Zuro::Http::HeaderValueCollection{{"accept", "application/json"}, {"x-custom-trace", "first value"}}));

    // The same name in another case maps to the same lower-cased key, so the value is replaced and
    // the collection keeps two entries.
    request.SetAdditionalCustomHeaderValue("x-CUSTOM-trace", "second");
    EXPECT_EQ(request.GetAdditionalCustomHeaders().size(), 2U);
    EXPECT_EQ(request.GetAdditionalCustomHeaders().at("x-custom-trace"), "second");
}

TEST(VelarinWebServiceRequest, PresigningPutsTheBodyIntoTheUrlBeforeTheQueryParameters) {
    // PayloadRequest overrides neither URL hook, so its payload "{}" leaves no trace in the query
    // string.
    URI plain("https://lumara.example.com/");
    PayloadRequest("{}").PutToPresignedUrl(plain);
    EXPECT_EQ(plain.GetQueryString(), "");

    URI presigned("https://lumara.example.com/");
    PresignedRequest().PutToPresignedUrl(presigned);
    // DumpBodyToUrl added Action first and AddQueryStringParameters added Limit after it; the
    // opposite order would give "?Limit=5&Action=List".
    EXPECT_EQ(presigned.GetQueryString(), "?Action=List&Limit=5");
}

TEST(VelarinSerializableWebServiceRequest, AnEmptyPayloadHasNoBodyAndEveryCallGetsAFreshStream) {
    // A null pointer, not an empty stream, is how a request says that it has no body.
    EXPECT_EQ(PayloadRequest().GetBody(), nullptr);

    const PayloadRequest request(R"({"QueryString":"SELECT 1"})");
    auto first = request.GetBody();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ReadAll(*first), R"({"QueryString":"SELECT 1"})");
    // A retry reads the whole body again, however far the previous attempt got.
    auto second = request.GetBody();
    ASSERT_NE(second, nullptr);
    // The first stream is still held here, so its address cannot have been reused: different
    // pointers do mean two streams.
    EXPECT_NE(first, second);
    EXPECT_EQ(ReadAll(*second), R"({"QueryString":"SELECT 1"})");
}

TEST(VelarinWebServiceRequest, HandlersSetByCopyOrMoveAreTheOnesHandedOut) {
    PayloadRequest request;
    int calls = 0;
    // A named const object can only be copied into the request, while the lambdas passed directly
    // below are temporaries that can be moved.
    const Zuro::Http::DataSentEventHandler countSent = [&calls](const HttpRequest*, long long bytes) {
        calls += static_cast<int>(bytes);
    };
    request.SetDataSentEventHandler(countSent);
    request.SetDataReceivedEventHandler([&calls](const HttpRequest*, Zuro::Http::HttpResponse*, long long bytes) {
        calls += 10 * static_cast<int>(bytes);
    });
    request.SetContinueRequestHandler([](const HttpRequest*) { return false; });
    const Zuro::VelarinWebServiceRequest* retried = nullptr;
    request.SetRequestRetryHandler([&retried](const Zuro::VelarinWebServiceRequest& r) { retried = &r; });

    request.GetDataSentEventHandler()(nullptr, 2);
    request.GetDataReceivedEventHandler()(nullptr, nullptr, 3);
    // The sent handler adds its bytes once and the received handler ten times, so one total covers
    // both calls: 2 + 10 * 3 = 32.
    EXPECT_EQ(calls, 32);
    EXPECT_FALSE(request.GetContinueRequestHandler()(nullptr));
    request.GetRequestRetryHandler()(request);
    // Equal addresses show that the handler received this very request by reference and not a
    // copy.
    EXPECT_EQ(retried, &request);
    // Setting the other four handlers leaves these two empty.
    EXPECT_FALSE(request.GetHeadersReceivedEventHandler());
    EXPECT_FALSE(request.GetRequestSignedHandler());
}

TEST(VelarinWebServiceRequest, TheCoreRecordsFeaturesAndTheCarriedChecksumOnARequestItOnlyReads) {
    PayloadRequest owned;
    // Everything below goes through a const reference, so it compiles only as long as the
    // recording methods are const members.
    const Zuro::VelarinWebServiceRequest& request = owned;
    request.AddUserAgentFeature(UserAgentFeature::GZIP_REQUEST_COMPRESSION);
    request.AddUserAgentFeature(UserAgentFeature::RETRY_MODE_STANDARD);
    request.AddUserAgentFeature(UserAgentFeature::GZIP_REQUEST_COMPRESSION);
    // The repeated feature is kept once, and the expected set lists the two in the opposite order
    // to the calls, so call order does not count.
    EXPECT_EQ(request.GetUserAgentFeatures(),
              (Zuro::Client::UserAgentFeatureSet{UserAgentFeature::RETRY_MODE_STANDARD,
                                                 UserAgentFeature::GZIP_REQUEST_COMPRESSION}));

    auto checksum = std::make_shared<Zuro::RequestChecksum>();
    checksum->algorithmName = "crc32";
    request.SetRequestChecksum(checksum);
    // Compares pointers: the request carries the caller's checksum object itself.
    EXPECT_EQ(request.GetRequestChecksum(), checksum);
}

TEST(VelarinStreamingWebServiceRequest, TheBodyIsTheCallersStreamAndOutlivesTheRequestOnlyWhileSharedElsewhere) {
    auto kept = std::make_shared<std::stringstream>("object bytes");
    std::weak_ptr<std::iostream> dropped;
    {
        UploadRequest request;
        EXPECT_EQ(request.GetBody(), nullptr);
        request.SetBody(kept);
        request.SetContentType("binary/octet-stream");
        EXPECT_EQ(request.GetBody(), kept);
        EXPECT_EQ(request.GetBody(), request.GetBody());  // every attempt gets the same stream
        EXPECT_EQ(request.GetContentType(), "binary/octet-stream");

        UploadRequest other;
        auto onlyInRequest = std::make_shared<std::stringstream>("temporary");
        dropped = onlyInRequest;
        // Moving the pointer in leaves the request as the only owner, so the weak pointer now
        // follows the request's lifetime.
        other.SetBody(std::move(onlyInRequest));
        EXPECT_FALSE(dropped.expired());
    }
    EXPECT_TRUE(dropped.expired());
    // Both requests ended with the block above. The count of one shows that the request gave its
    // share back and left the test's own.
    EXPECT_EQ(kept.use_count(), 1);
    EXPECT_EQ(ReadAll(*kept), "object bytes");
}

}  // namespace
