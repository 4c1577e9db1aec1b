/*
 * Puts a payload on an outgoing request and settles the headers that describe it.
 * AttachRequestBody runs the steps in a fixed order: the stream is attached, then its framing is
 * chosen, then a digest is added if asked for. The order matters because framing respects a
 * content-length that is already set, and the digest is read from the stream the request holds,
 * not from a parameter. Measuring the length moves the stream's read position and restores it to
 * the start.
 */
#include "sdk/core/client/request_body.h"

#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/payload_copying_stream.h"
#include "sdk/core/utils/crypto/factories.h"
#include "sdk/core/utils/crypto/hash.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/utils/logging/log_macros.h"

#include <istream>

namespace Zuro::Client {

void AttachBody(Http::HttpRequest& request, const std::shared_ptr<std::iostream>& body, const char* logTag) {
    if (body) {
        request.AddContentBody(body);
        return;
    }
    ZURO_LOGSTREAM_TRACE(logTag, "No content body, content-length headers");
    const Http::HttpMethod method = request.GetMethod();
    // A length left over from a body that is not there would make the receiver wait for bytes that
    // never come. With a preset "17", a PUT therefore ends up with "0" and a GET with no length at
    // all.
    if (method == Http::HttpMethod::HTTP_POST || method == Http::HttpMethod::HTTP_PUT) {
        request.SetHeaderValue(Http::CONTENT_LENGTH_HEADER, "0");
    } else {
        request.DeleteHeader(Http::CONTENT_LENGTH_HEADER);
    }
}

void FrameBody(Http::HttpRequest& request, const std::shared_ptr<std::iostream>& body, bool isChunked,
               bool clientSupportsChunked, const char* logTag) {
    // An existing length wins even over a request for chunking, because HTTP does not let a
    // message carry both framings.
    if (!body || request.HasHeader(Http::CONTENT_LENGTH_HEADER)) return;
    if (isChunked) {
        request.SetHeaderValue(Http::TRANSFER_ENCODING_HEADER, Http::CHUNKED_VALUE);
        return;
    }
    // Only a warning: the length is still measured below, which works for a seekable stream.
    if (!clientSupportsChunked) {
        ZURO_LOGSTREAM_WARN(logTag, "This http client doesn't support transfer-encoding:chunked. "
                                        << "The request may fail if it's not a seekable stream.");
    }
    ZURO_LOGSTREAM_TRACE(logTag,
                         "Found body, but content-length has not been set, attempting to compute content-length");
    // A stream that cannot seek has no length to announce, and a seek to its end would leave it failed, so
    // that nothing of it is sent: the transport is left to frame the body itself.
    std::streamoff length = -1;
    if (Http::CanRewind(*body)) {
        body->seekg(0, std::ios_base::end);
        length = body->tellg();
        // seekg does nothing on a failed stream, so the state is cleared first; otherwise a failed
        // seek to the end would also block the return to the start.
        body->clear();
        body->seekg(0, std::ios_base::beg);
    }
    if (length < 0) {
        ZURO_LOGSTREAM_ERROR(logTag, "Unable to compute content-length: the body stream cannot seek");
        return;
    }
    request.SetHeaderValue(Http::CONTENT_LENGTH_HEADER, std::to_string(length));
}

void AddContentMd5(Http::HttpRequest& request, const char* logTag) {
    if (request.HasHeader(Http::CONTENT_MD5_HEADER)) return;
    ZURO_LOGSTREAM_TRACE(logTag, "Found body, and content-md5 needs to be set"
                                     << ", attempting to compute content-md5");
    if (!Http::MakeBodyRereadable(request)) {
        ZURO_LOGSTREAM_ERROR(logTag, "The request body could not be read to its end; no content-md5 is set");
        return;
    }
    // A digest object keeps state between its calls, so each body gets its own rather than one shared by
    // every thread of the client.
    const std::shared_ptr<Utils::Crypto::Hash> md5 = Utils::Crypto::CreateMD5Implementation();
    // Without an MD5 implementation the request simply goes on without the header.
    if (!md5) return;
    // Fetched only after MakeBodyRereadable has run, so the digest covers the stream the request
    // holds from then on.
    std::iostream& body = *request.GetContentBody();
    const Utils::Crypto::HashResult digest = md5->Calculate(body);
    // Reading to the end leaves end-of-file flags behind, and these would stop the next read of
    // the body.
    body.clear();
    if (digest.IsSuccess()) {
        request.SetHeaderValue(Http::CONTENT_MD5_HEADER, Utils::HashingUtils::Base64Encode(digest.GetResult()));
    }
}

void AttachRequestBody(Http::HttpRequest& request, const std::shared_ptr<std::iostream>& body,
                       const Http::HttpClient& httpClient, bool needsContentMd5, bool isChunked, const char* logTag) {
    AttachBody(request, body, logTag);
    FrameBody(request, body, isChunked, httpClient.SupportsChunkedTransferEncoding(), logTag);
    // The null check is needed because AddContentMd5 dereferences the request's body.
    if (needsContentMd5 && body) AddContentMd5(request, logTag);
}

void AddHeaders(Http::HttpRequest& request, const Http::HeaderValueCollection& headers) {
    for (const auto& header : headers) request.SetHeaderValue(header.first, header.second);
}

void AppendHeaderValue(Http::HttpRequest& request, const std::string& name, const std::string& value) {
    if (request.HasHeader(name.c_str())) {
        // Presence decides, not content: "br" plus "gzip" gives "br,gzip", while a header present
        // with an empty value gives ",gzip".
        request.SetHeaderValue(name, request.GetHeaderValue(name.c_str()) + "," + value);
    } else {
        request.SetHeaderValue(name, value);
    }
}

}  // namespace Zuro::Client
