/*
 * Lets requests through the common signer interface without using the identity. Signing goes
 * through the null signer and reports its failure as an outcome, while presigning returns the
 * request pointer as it came.
 */
#include "sdk/core/forgel/auth/zuro_no_auth_signer.h"

#include "sdk/core/http/http_request.h"

namespace forgel {

SigningOutcome ZuroNoAuthSigner::sign(std::shared_ptr<Zuro::Http::HttpRequest> request,
                                      const ZuroCredentialIdentityBase& identity, AuthPropertyBag properties) {
    (void)identity;
    (void)properties;
    // The null test comes first so that a missing request becomes an error outcome and is never
    // dereferenced.
    if (!request || !m_nullSigner.SignRequest(*request)) {
        return MakeAuthError(Zuro::Client::CoreErrors::CLIENT_SIGNING_FAILURE,
                             "Failed to sign the request with noauth");
    }
    return request;
}

SigningOutcome ZuroNoAuthSigner::presign(std::shared_ptr<Zuro::Http::HttpRequest> request,
                                         const ZuroCredentialIdentityBase& identity, AuthPropertyBag properties,
                                         const std::string& region, const std::string& serviceName,
                                         uint64_t expirationSeconds) {
    (void)identity;
    (void)properties;
    (void)region;
    (void)serviceName;
    (void)expirationSeconds;
    // The region, service and expiry have no effect, so the URL gains no signing parameters.
    return request;
}

}  // namespace forgel
