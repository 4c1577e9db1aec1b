/*
 * Declares the signer for unsigned operations in the same shape as the signing ones, so callers
 * need no special case. Event messages are not overridden, so the base class refuses them with an
 * error outcome.
 */
#pragma once

#include "sdk/core/auth/zuro_null_signer.h"
#include "sdk/core/forgel/auth/zuro_identity.h"
#include "sdk/core/forgel/auth/zuro_signer_base.h"

namespace forgel {

// Passes requests through unsigned, for operations that must not carry credentials.
class ZuroNoAuthSigner : public ZuroSignerBase<ZuroCredentialIdentityBase> {
public:
    SigningOutcome sign(std::shared_ptr<Zuro::Http::HttpRequest> request, const ZuroCredentialIdentityBase& identity,
                        AuthPropertyBag properties) override;
    SigningOutcome presign(std::shared_ptr<Zuro::Http::HttpRequest> request, const ZuroCredentialIdentityBase& identity,
                           AuthPropertyBag properties, const std::string& region, const std::string& serviceName,
                           uint64_t expirationSeconds) override;

private:
    Zuro::Client::ZURONullSigner m_nullSigner;
};

}  // namespace forgel
