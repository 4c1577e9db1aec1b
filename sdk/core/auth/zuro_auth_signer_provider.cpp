#include "sdk/core/auth/zuro_auth_signer_provider.h"

#include "sdk/core/auth/zuro_auth_event_stream_v4_signer.h"
#include "sdk/core/auth/zuro_auth_v4_signer.h"
#include "sdk/core/auth/zuro_null_signer.h"
#include "sdk/core/utils/logging/log_macros.h"

namespace Zuro::Client {

DefaultAuthSignerProvider::DefaultAuthSignerProvider(
    const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider, const std::string& serviceName,
    const std::string& region, PayloadSigningPolicy signingPolicy, bool urlEscapePath)
    : m_credentialsProvider(credentialsProvider) {
    m_signers.push_back(std::make_shared<ZUROAuthV4Signer>(credentialsProvider, serviceName.c_str(), region,
                                                           signingPolicy, urlEscapePath, ZUROSigningAlgorithm::SIGV4));
    m_signers.push_back(std::make_shared<ZUROAuthV4Signer>(credentialsProvider, serviceName.c_str(), region,
                                                           signingPolicy, urlEscapePath,
                                                           ZUROSigningAlgorithm::ASYMMETRIC_SIGV4));
    m_signers.push_back(
        std::make_shared<ZUROAuthEventStreamV4Signer>(credentialsProvider, serviceName.c_str(), region));
    m_signers.push_back(std::make_shared<ZURONullSigner>());
}

DefaultAuthSignerProvider::DefaultAuthSignerProvider(const std::shared_ptr<ZUROAuthSigner>& signer) {
    m_signers.push_back(std::make_shared<ZURONullSigner>());
    if (signer) m_signers.push_back(signer);
}

std::shared_ptr<ZUROAuthSigner> DefaultAuthSignerProvider::GetSigner(const std::string& signerName) const {
    for (const auto& signer : m_signers) {
        if (signerName == signer->GetName()) return signer;
    }
    ZURO_LOGSTREAM_ERROR("AuthSignerProvider",
                         "Request's signer: '" << signerName << "' is not found in the signer's map.");
    return nullptr;
}

void DefaultAuthSignerProvider::AddSigner(std::shared_ptr<ZUROAuthSigner> signer) {
    m_signers.push_back(std::move(signer));
}

}  // namespace Zuro::Client
