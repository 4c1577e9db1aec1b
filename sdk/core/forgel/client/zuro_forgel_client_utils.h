#pragma once

#include "sdk/core/client/compression_algorithm.h"
#include "sdk/core/client/request_body.h"

#include <iosfwd>
#include <memory>

namespace Zuro {
class VelarinWebServiceRequest;
namespace Http {
class HttpClient;
class HttpRequest;
}  // namespace Http
}  // namespace Zuro

// Body and header steps of the template's request preparation. The framing rules are the client core's
// own, so both pipelines put bodies on the wire alike; these only add what the template does differently.
namespace forgel::client::ZuroForgelClientUtils {

using Zuro::Client::AddHeaders;
using Zuro::Client::AppendHeaderValue;

// Attaches the body with its length, chunked framing or digest; a body whose length cannot be measured is
// left for the transport to frame in chunks, so no negative length is ever announced.
void AttachRequestBody(Zuro::Http::HttpRequest& httpRequest, const std::shared_ptr<std::iostream>& body,
                       const Zuro::Http::HttpClient& httpClient, bool needsContentMd5, bool isChunked);

// Sends the body compressed with the algorithm when the compressor succeeds, else uncompressed.
void CompressRequestBody(const Zuro::VelarinWebServiceRequest& request, Zuro::Http::HttpRequest& httpRequest,
                         Zuro::Client::CompressionAlgorithm algorithm, const Zuro::Http::HttpClient& httpClient);

}  // namespace forgel::client::ZuroForgelClientUtils
