/*
 * Declares the signer that turns an identity and a property bag into a signed request. The header
 * and query entry points share signWithRuntime, which is public, so a signature type can also be
 * given directly. The member settings keep their initial values and feed the runtime
 * configuration.
 */
#pragma once

#include "sdk/core/forgel/auth/zuro_identity.h"
#include "sdk/core/forgel/auth/zuro_signer_base.h"

#include <set>
#include <string>

namespace Zuro::Client {
// Forward declarations are enough because this header uses both types only by reference or behind
// a shared_ptr.
struct RuntimeSigningConfig;
struct RuntimeCredentials;
}  // namespace Zuro::Client

namespace forgel {

// SigV4a (ECDSA) through the runtime's signer; the calling thread waits for the runtime's completion.
class ZuroSigV4aSigner : public ZuroSignerBase<ZuroCredentialIdentityBase> {
public:
    ZuroSigV4aSigner(const std::string& serviceName, const std::string& region);

    SigningOutcome sign(std::shared_ptr<Zuro::Http::HttpRequest> request, const ZuroCredentialIdentityBase& identity,
                        AuthPropertyBag properties) override;
    // An empty region or service selects the one given to the constructor.
    SigningOutcome presign(std::shared_ptr<Zuro::Http::HttpRequest> request, const ZuroCredentialIdentityBase& identity,
                           AuthPropertyBag properties, const std::string& region, const std::string& serviceName,
                           uint64_t expirationSeconds) override;

    // signatureType: 0 through headers, 1 through query parameters; anything else is refused.
    SigningOutcome signWithRuntime(const std::shared_ptr<Zuro::Http::HttpRequest>& request,
                                   const ZuroCredentialIdentityBase& identity, const AuthPropertyBag& properties,
                                   const std::string& region, const std::string& serviceName,
                                   uint64_t expirationSeconds, int signatureType);

private:
    bool buildSigningConfig(const std::shared_ptr<Zuro::Client::RuntimeCredentials>& credentials,
                            const Zuro::Http::HttpRequest& request, const std::string& serviceName,
                            const std::string& region, Zuro::Client::RuntimeSigningConfig& config, bool signBody,
                            int signatureType, uint64_t expirationSeconds) const;

    std::string m_serviceName;
    std::string m_region;
    // Passed for header signing; presigning takes its expiration from the caller.
    uint64_t m_defaultExpirationSeconds = 0;
    bool m_signedBodyHeader = true;
    bool m_doubleUriEncode = true;
    // Entries must be lowercase, because the lookup lowercases the header name first.
    std::set<std::string> m_neverSignedHeaders{"user-agent", "x-vlrn-trace-id"};
};

}  // namespace forgel
