/*
 * Puts the body of one request onto an HTTP request, either compressed or as it is. Both ways end
 * in the client core's AttachRequestBody, so length, chunk framing and digest are settled there
 * for the stream handed over.
 */
#include "sdk/core/forgel/client/zuro_forgel_client_utils.h"

#include "sdk/core/client/request_compression.h"
#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/velarin_web_service_request.h"

namespace forgel::client::ZuroForgelClientUtils {

namespace {
constexpr char kLogTag[] = "ZuroForgelClientUtils";
}  // namespace

void AttachRequestBody(Zuro::Http::HttpRequest& httpRequest, const std::shared_ptr<std::iostream>& body,
                       const Zuro::Http::HttpClient& httpClient, bool needsContentMd5, bool isChunked) {
    Zuro::Client::AttachRequestBody(httpRequest, body, httpClient, needsContentMd5, isChunked, kLogTag);
}

void CompressRequestBody(const Zuro::VelarinWebServiceRequest& request, Zuro::Http::HttpRequest& httpRequest,
                         Zuro::Client::CompressionAlgorithm algorithm, const Zuro::Http::HttpClient& httpClient) {
    // With NONE nothing is attached, so a caller must attach the body itself, as BuildHttpRequest
    // does.
    if (algorithm == Zuro::Client::CompressionAlgorithm::NONE) return;
    const bool chunked = request.IsStreaming() && request.IsChunked() && httpClient.SupportsChunkedTransferEncoding();
    Zuro::Client::CompressedBody compressed =
        Zuro::Client::RequestCompression::CompressRequest(request.GetBody(), algorithm);
    if (compressed.succeeded) {
        // Set only once compression has succeeded, so the uncompressed fallback gets no
        // content-encoding from here. The compressed stream is what gets attached, so length and
        // digest are those of the bytes sent.
        AppendHeaderValue(httpRequest, "content-encoding", Zuro::Client::CompressionAlgorithmName(algorithm));
        AttachRequestBody(httpRequest, compressed.body, httpClient, request.ShouldComputeContentMd5(), chunked);
        return;
    }
    ZURO_LOGSTREAM_ERROR("RequestPayloadCompression", "Failed to compress request, submitting uncompressed");
    AttachRequestBody(httpRequest, request.GetBody(), httpClient, request.ShouldComputeContentMd5(), chunked);
}

}  // namespace forgel::client::ZuroForgelClientUtils
