#pragma once

#include "sdk/core/http/http_types.h"

#include <iosfwd>
#include <memory>
#include <string>

namespace Zuro::Http {
class HttpClient;
class HttpRequest;
}  // namespace Zuro::Http

namespace Zuro::Client {

// How an outgoing request carries its body: every client pipeline attaches bodies through these, so the
// length, chunking and digest rules are the same whichever client builds the request. logTag names the
// pipeline in the log.

// Gives the request its body. Without one, POST and PUT announce an empty body ("content-length: 0") and
// every other method loses any "content-length" the operation set.
void AttachBody(Http::HttpRequest& request, const std::shared_ptr<std::iostream>& body, const char* logTag);

// Frames a body that has no "content-length" yet: chunked when asked for, else the length measured on the
// stream (whose read position is put back at the start). A length set by the caller stays as it is.
void FrameBody(Http::HttpRequest& request, const std::shared_ptr<std::iostream>& body, bool isChunked,
               bool clientSupportsChunked, const char* logTag);

// Sets "content-md5" to the Base64 MD5 of the request's body unless the request already has one; a failed
// digest leaves the header out.
void AddContentMd5(Http::HttpRequest& request, const char* logTag);

// AttachBody, FrameBody, then AddContentMd5 when the operation needs the digest.
void AttachRequestBody(Http::HttpRequest& request, const std::shared_ptr<std::iostream>& body,
                       const Http::HttpClient& httpClient, bool needsContentMd5, bool isChunked, const char* logTag);

// Sets every header of the map, in map order; a later value replaces an earlier one.
void AddHeaders(Http::HttpRequest& request, const Http::HeaderValueCollection& headers);

// Appends to an existing header with a "," (no blank), else sets it.
void AppendHeaderValue(Http::HttpRequest& request, const std::string& name, const std::string& value);

}  // namespace Zuro::Client
