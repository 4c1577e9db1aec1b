// Turning a service request into the HTTP request of one attempt.
#include "sdk/core/client/request_body.h"
#include "sdk/core/client/request_compression.h"
#include "sdk/core/client/zuro_client.h"
#include "sdk/core/endpoint/host_validation.h"
#include "sdk/core/endpoint/zuro_endpoint.h"
#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/payload_copying_stream.h"
#include "sdk/core/platform/environment.h"
#include "sdk/core/utils/crypto/hash.h"
#include "sdk/core/utils/crypto/hashes.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/velarin_web_service_request.h"

#include <cstdio>

namespace Zuro::Client {
namespace {

constexpr char kTag[] = "ZUROClient";

constexpr char kTraceIdHeader[] = "X-Vlrn-Trace-Id";

// Bytes a header value may carry as they are; every other byte travels as %XX.
std::string PercentEncodeNonPrintable(const std::string& value) {
    std::string encoded;
    encoded.reserve(value.size());
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7E) {
            encoded += c;
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            encoded += escape;
        }
    }
    return encoded;
}

}  // namespace

void ZUROClient::BuildHttpRequest(const VelarinWebServiceRequest& request,
                                  const std::shared_ptr<Http::HttpRequest>& httpRequest) const {
    AddHeaders(*httpRequest, request.GetHeaders());
    AddHeaders(*httpRequest, request.GetAdditionalCustomHeaders());

    if (request.IsEventStreamRequest()) {
        httpRequest->AddContentBody(request.GetBody());
    } else {
        const bool isChunked =
            request.IsStreaming() && request.IsChunked() && m_httpClient->SupportsChunkedTransferEncoding();
        const CompressionAlgorithm algorithm = request.GetSelectedCompressionAlgorithm(m_requestCompressionConfig);
        // After a retry found the body unreadable, the copy of what it sent stands in for it.
        std::shared_ptr<std::iostream> body =
            request.GetBodyReplacement() ? request.GetBodyReplacement() : request.GetBody();
        if (algorithm != CompressionAlgorithm::NONE) {
            CompressedBody compressed = RequestCompression::CompressRequest(body, algorithm);
            if (compressed.succeeded) {
                AppendHeaderValue(*httpRequest, Http::CONTENT_ENCODING_HEADER, CompressionAlgorithmName(algorithm));
                if (algorithm == CompressionAlgorithm::GZIP) {
                    request.AddUserAgentFeature(UserAgentFeature::GZIP_REQUEST_COMPRESSION);
                }
                body = compressed.body;
            } else {
                ZURO_LOGSTREAM_ERROR(kTag, "Failed to compress request, submitting uncompressed");
            }
        }
        AddContentBodyToRequest(httpRequest, Http::WithPayloadCopy(*httpRequest, std::move(body)),
                                request.ShouldComputeContentMd5(), isChunked);
    }

    if (httpRequest->HasHeader("forgel-protocol")) request.AddUserAgentFeature(UserAgentFeature::FORGEL_PROTOCOL);
    if (request.IsStreaming() && !m_disableExpectHeader) {
        httpRequest->SetHeaderValue(Http::EXPECT_HEADER, Http::CONTINUE_HEADER);
    }
    httpRequest->SetHeadersReceivedEventHandler(request.GetHeadersReceivedEventHandler());
    httpRequest->SetDataReceivedEventHandler(request.GetDataReceivedEventHandler());
    httpRequest->SetDataSentEventHandler(request.GetDataSentEventHandler());
    httpRequest->SetResponseBytesArrivedEventHandler(request.GetResponseBytesArrivedEventHandler());
    httpRequest->SetContinueRequestHandler(request.GetContinueRequestHandler());
    httpRequest->SetServiceSpecificParameters(request.GetServiceSpecificParameters());
    request.AddQueryStringParameters(httpRequest->GetUri());

    // A retry whose body could not be rewound sends the checksum of the first attempt instead of
    // hashing the body again.
    if (const std::shared_ptr<RequestChecksum>& carried = request.GetRequestChecksum(); carried && carried->hash) {
        const std::string digest = Utils::HashingUtils::Base64Encode(carried->hash->GetHash().GetResult());
        httpRequest->SetRequestHash(carried->algorithmName, std::make_shared<Utils::Crypto::PrecalculatedHash>(digest));
    }
}

void ZUROClient::AddContentBodyToRequest(const std::shared_ptr<Http::HttpRequest>& httpRequest,
                                         const std::shared_ptr<std::iostream>& body, bool needsContentMd5,
                                         bool isChunked) const {
    AttachBody(*httpRequest, body, kTag);
    AddContentBodyToRequest(httpRequest, body, isChunked);
    if (needsContentMd5 && body) AddContentMd5(*httpRequest, kTag);
}

void ZUROClient::AddContentBodyToRequest(const std::shared_ptr<Http::HttpRequest>& httpRequest,
                                         const std::shared_ptr<std::iostream>& body, bool isChunked) const {
    FrameBody(*httpRequest, body, isChunked, m_httpClient->SupportsChunkedTransferEncoding(), kTag);
}

void ZUROClient::AppendRecursionDetectionHeader(Http::HttpRequest& httpRequest) {
    if (httpRequest.HasHeader(kTraceIdHeader)) return;
    if (Environment::GetEnv("ZURO_RUNEL_FUNCTION_NAME").empty()) return;
    const std::string traceId = Environment::GetEnv("_X_VLRN_TRACE_ID");
    if (traceId.empty()) return;
    httpRequest.SetHeaderValue(kTraceIdHeader, PercentEncodeNonPrintable(traceId));
}

std::optional<ZUROError<CoreErrors>> ZUROClient::AppendHostPrefix(Endpoint::ZUROEndpoint& endpoint,
                                                                  const std::string& prefix) {
    Http::URI& uri = endpoint.AccessURI();
    const std::string& host = uri.GetAuthority();
    if (host.compare(0, prefix.size(), prefix) == 0) return std::nullopt;
    const std::string prefixed = prefix + host;
    if (!Endpoint::IsValidHost(prefixed)) {
        return ZUROError<CoreErrors>(CoreErrors::ENDPOINT_RESOLUTION_FAILURE, "",
                                     "Failed to add host prefix, resulting uri is an invalid hostname: " + prefixed,
                                     false);
    }
    uri.SetAuthority(prefixed);
    return std::nullopt;
}

}  // namespace Zuro::Client
