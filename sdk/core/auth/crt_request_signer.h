#pragma once

#include "sdk/core/auth/runtime_request_signer.h"

namespace Zuro::Auth {

// The runtime's asymmetric (SigV4a) signer behind the SDK's runtime-signer seam: signs on the calling
// thread and completes before SignRequest returns.
class CrtRequestSigner : public Client::RuntimeRequestSigner {
public:
    bool SignRequest(const std::shared_ptr<Crt::Http::HttpRequest>& request, const Client::RuntimeSigningConfig& config,
                     const Completion& onComplete) override;
    std::string ErrorText(int errorCode) const override;
};

}  // namespace Zuro::Auth
