#pragma once

#include "sdk/core/auth/runtime_request_signer.h"
#include "sdk/core/utils/date/date_time.h"

#include <functional>
#include <memory>
#include <string>

namespace Zuro::Http {
class HttpRequest;
}  // namespace Zuro::Http

namespace Zuro::Client {

// What a SigV4a signature of one request is made of, besides the request itself.
struct RuntimeSigningSettings {
    int signatureType = static_cast<int>(RuntimeSignatureType::HttpRequestViaHeaders);
    std::string region;
    std::string service;
    Utils::DateTime signingTime;
    bool signBody = true;
    bool useDoubleUriEncode = true;
    bool signedBodyInContentHashHeader = true;
    uint64_t expirationInSeconds = 0;
    std::function<bool(const std::string& headerName)> shouldSignHeader;
    std::shared_ptr<RuntimeCredentials> credentials;
};

// Services whose presigned requests carry no payload hash.
bool ServiceRequiresUnsignedPayload(const std::string& serviceName);

// The runtime's configuration for one signature; false (logged) when the signature type is neither headers
// nor query parameters.
bool BuildRuntimeSigningConfig(const Http::HttpRequest& request, const RuntimeSigningSettings& settings,
                               RuntimeSigningConfig& config);

// Signs the request through the installed runtime signer and copies the signature onto it: the headers, or
// the query string of a presigned request. Waits for the runtime's completion only when signing started; a
// request whose signing failed or never started keeps its headers and query string.
bool SignThroughRuntime(Http::HttpRequest& request, const RuntimeSigningConfig& config);

// Zeroes the secret parts of runtime credentials once a signature no longer needs them.
void ScrubRuntimeCredentials(RuntimeCredentials& credentials);

}  // namespace Zuro::Client
