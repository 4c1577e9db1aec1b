#pragma once

#include "sdk/core/http/http_types.h"

#include <map>
#include <memory>
#include <string>

namespace Zuro::Http {
class URI;
}  // namespace Zuro::Http

namespace Zuro::Client {

class ZUROAuthSignerProvider;

// Turns an address into a presigned URL through one of a client's signers. Made on the stack for one call.
class ZUROUrlPresigner {
public:
    explicit ZUROUrlPresigner(const ZUROAuthSignerProvider& signerProvider) : m_signerProvider(signerProvider) {}
    virtual ~ZUROUrlPresigner() = default;

    // The URL with its query string, or empty when the signer is unknown or refuses to presign. A null
    // signer name stands for "SignatureV4"; null region and service name for the signer's own.
    std::string GeneratePresignedUrl(
        const Http::URI& uri, Http::HttpMethod method, const char* region, const char* serviceName,
        const char* signerName, const std::map<std::string, std::string>& customizedHeaders,
        long long expirationInSeconds,
        const std::shared_ptr<Http::ServiceSpecificParameters>& serviceSpecificParameters = nullptr) const;

private:
    const ZUROAuthSignerProvider& m_signerProvider;
};

}  // namespace Zuro::Client
