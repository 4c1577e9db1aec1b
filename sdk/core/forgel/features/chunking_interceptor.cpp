/*
 * Turns a request that has both a body and a checksum object into a zuro-chunked upload, in two
 * passes. The pass before signing rewrites headers only, so the signer sees their final form; the
 * pass before sending swaps the body for a ZuroChunkedIOStream. Both check the buffer size first
 * and then ask Applies, so they agree as long as the signer attribute, body and checksum object
 * stay put between them. The request in the context is changed in place and handed back as the
 * outcome.
 */
#include "sdk/core/forgel/features/chunking_interceptor.h"

#include "sdk/core/client/client_configuration.h"
#include "sdk/core/forgel/features/zuro_chunked_stream.h"
#include "sdk/core/forgel/interceptor/interceptor_context.h"
#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_types.h"
#include "sdk/core/utils/logging/log_macros.h"

#include <memory>
#include <optional>
#include <string>

namespace forgel::client::features {

namespace {

using forgel::interceptor::InterceptorContext;
using forgel::interceptor::ModifyRequestOutcome;
using forgel::interceptor::ModifyResponseOutcome;
using Zuro::Client::CoreErrors;
using Zuro::Client::HttpClientChunkedMode;
using Zuro::Client::ZUROError;

constexpr char kLogTag[] = "ZuroChunkedStream";
constexpr char kAsymmetricSignerName[] = "AsymmetricSignatureV4";
constexpr char kZuroChunked[] = "zuro-chunked";
constexpr char kTrailerHeader[] = "x-vlr-trailer";
constexpr char kDecodedContentLengthHeader[] = "x-vlr-decoded-content-length";

// Returns nothing for an accepted size. Both bounds are inclusive: 8192 and 16777216 pass, 8191
// and 16777217 do not. The error is not retryable because the size is fixed at construction, so
// another attempt would fail the same way.
std::optional<ZUROError<CoreErrors>> CheckBufferSize(uint64_t bufferSize) {
    const char* message = nullptr;
    if (bufferSize < ChunkingInterceptor::kMinBufferSize) {
        message = "zuro-chunked buffer must be over 8KiB to content encode";
    } else if (bufferSize > ChunkingInterceptor::kMaxBufferSize) {
        message = "zuro-chunked buffer must be at most 16MiB to content encode";
    }
    if (message == nullptr) return std::nullopt;
    return ZUROError<CoreErrors>(CoreErrors::VALIDATION, "ValidationErrorException", message,
                                 static_cast<int>(Zuro::Client::RetryableKind::NOT_RETRYABLE));
}

}  // namespace

ChunkingInterceptor::ChunkingInterceptor(HttpClientChunkedMode chunkedMode, uint64_t bufferSize)
    : m_chunkedMode(chunkedMode), m_bufferSize(bufferSize) {}

// The client is asked once and no reference to it is kept, so it need not outlive this
// constructor.
ChunkingInterceptor::ChunkingInterceptor(const Zuro::Client::ClientConfiguration& configuration,
                                         const Zuro::Http::HttpClient& httpClient)
    : ChunkingInterceptor(
          httpClient.IsBuiltInClient() ? HttpClientChunkedMode::DEFAULT : configuration.httpClientChunkedMode,
          configuration.chunkedBufferSize) {}

// A context without a signer name does not rule chunking out. The result stays true after the body
// has been framed, so this test alone does not prevent a second framing.
bool ChunkingInterceptor::Applies(const InterceptorContext& context) const {
    const std::optional<std::string> signer = context.GetAttribute(forgel::interceptor::SIGNER_NAME_ATTRIBUTE);
    if (signer && *signer == kAsymmetricSignerName) return false;
    const std::shared_ptr<Zuro::Http::HttpRequest>& request = context.GetOutgoingRequest();
    return m_chunkedMode == HttpClientChunkedMode::DEFAULT && request && request->GetContentBody() &&
           request->GetRequestHash();
}

ModifyRequestOutcome ChunkingInterceptor::AdjustBeforeSigning(InterceptorContext& context) {
    // Comes before Applies, so a size out of range also fails requests that would not be chunked.
    if (auto error = CheckBufferSize(m_bufferSize)) return std::move(*error);
    const std::shared_ptr<Zuro::Http::HttpRequest>& request = context.GetOutgoingRequest();
    if (!Applies(context)) return request;

    using namespace Zuro::Http;
    // For a checksum object named "crc32" this is "x-vlr-checksum-crc32". A header of that name is
    // removed, since the value now follows the body, and the trailer header announces the name
    // instead.
    const std::string checksumHeader = VLR_CHECKSUM_HEADER_PREFIX + request->GetRequestHashName();
    request->DeleteHeader(checksumHeader.c_str());
    request->SetHeaderValue(kTrailerHeader, checksumHeader);
    request->SetHeaderValue(TRANSFER_ENCODING_HEADER, CHUNKED_VALUE);
    if (!request->HasHeader(CONTENT_ENCODING_HEADER)) {
        request->SetHeaderValue(CONTENT_ENCODING_HEADER, kZuroChunked);
    } else {
        const std::string encoding = request->GetHeaderValue(CONTENT_ENCODING_HEADER);
        // "gzip" becomes "zuro-chunked,gzip". A value that already names the encoding is kept, so
        // a repeated pass adds nothing.
        if (encoding.find(kZuroChunked) == std::string::npos) {
            request->SetHeaderValue(CONTENT_ENCODING_HEADER, std::string(kZuroChunked) + "," + encoding);
        }
    }
    // The transfer is chunked, so the body's own length travels in its own header; a length sent beside
    // "transfer-encoding: chunked" would contradict it.
    if (request->HasHeader(CONTENT_LENGTH_HEADER)) {
        // Read before the header is deleted. "5" moves to the decoded length; "-1" or "5 bytes" is
        // dropped with a warning. A repeated pass finds no content-length and leaves the decoded
        // length from the first one standing.
        const std::string length = request->GetHeaderValue(CONTENT_LENGTH_HEADER);
        if (IsValidContentLength(length)) {
            request->SetHeaderValue(kDecodedContentLengthHeader, length);
        } else {
            ZURO_LOGSTREAM_WARN(kLogTag, "Dropping content-length \"" << length << "\" that is not a byte count");
        }
        request->DeleteHeader(CONTENT_LENGTH_HEADER);
    }
    return request;
}

ModifyRequestOutcome ChunkingInterceptor::AdjustBeforeSending(InterceptorContext& context) {
    if (auto error = CheckBufferSize(m_bufferSize)) return std::move(*error);
    const std::shared_ptr<Zuro::Http::HttpRequest>& request = context.GetOutgoingRequest();
    if (!Applies(context)) return request;
    // A pass over a request whose body is framed already must not frame it again.
    if (dynamic_cast<ZuroChunkedIOStream*>(request->GetContentBody().get()) != nullptr) return request;
    // The old body is fetched before AddContentBody replaces it. The stream gets a bare pointer to
    // the request that will hold it; an owning pointer kept there would form a cycle.
    request->AddContentBody(std::make_shared<ZuroChunkedIOStream>(request.get(), request->GetContentBody(),
                                                                  static_cast<std::size_t>(m_bufferSize)));
    return request;
}

ModifyResponseOutcome ChunkingInterceptor::AdjustBeforeParsing(InterceptorContext& context) {
    return context.GetIncomingResponse();
}

}  // namespace forgel::client::features
