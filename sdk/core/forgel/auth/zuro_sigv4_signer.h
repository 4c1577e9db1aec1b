#pragma once

#include "sdk/core/auth/zuro_auth_event_stream_v4_signer.h"
#include "sdk/core/auth/zuro_auth_v4_signer.h"
#include "sdk/core/forgel/auth/zuro_identity.h"
#include "sdk/core/forgel/auth/zuro_signer_base.h"

#include <string>

namespace forgel {

// SigV4 through the SDK core's signers, with the credentials of the resolved identity.
class ZuroSigV4Signer : public ZuroSignerBase<ZuroCredentialIdentityBase> {
public:
    ZuroSigV4Signer(const std::string& serviceName, const std::string& region);

    SigningOutcome sign(std::shared_ptr<Zuro::Http::HttpRequest> request, const ZuroCredentialIdentityBase& identity,
                        AuthPropertyBag properties) override;
    // The signer properties play no part: the region and service given here, or the signer's when empty.
    SigningOutcome presign(std::shared_ptr<Zuro::Http::HttpRequest> request, const ZuroCredentialIdentityBase& identity,
                           AuthPropertyBag properties, const std::string& region, const std::string& serviceName,
                           uint64_t expirationSeconds) override;
    EventMessageSigningOutcome signEventMessage(Zuro::Utils::Event::EventMessage& message, std::string& priorSignature,
                                                const ZuroCredentialIdentityBase& identity,
                                                AuthPropertyBag properties) override;

private:
    std::string m_serviceName;
    std::string m_region;
    Zuro::Client::ZUROAuthV4Signer m_signer;
    Zuro::Client::ZUROAuthEventStreamV4Signer m_eventStreamSigner;
};

}  // namespace forgel
