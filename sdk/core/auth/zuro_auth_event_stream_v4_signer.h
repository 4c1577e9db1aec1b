#pragma once

#include "sdk/core/auth/signing_key_cache.h"
#include "sdk/core/auth/zuro_auth_signer.h"
#include "sdk/core/utils/array.h"

#include <memory>
#include <string>
#include <vector>

namespace Zuro::Auth {
class ZUROCredentials;
class ZUROCredentialsProvider;
}  // namespace Zuro::Auth

namespace Zuro::Client {

inline constexpr char EVENTSTREAM_SIGV4_SIGNER[] = "EventStreamSignatureV4";

// Signs the opening request of an event stream and then every event message, each signature chained to
// the one before. The derived key is kept for the secret key, date, region and service it was derived for.
class ZUROAuthEventStreamV4Signer : public ZUROAuthSigner {
public:
    ZUROAuthEventStreamV4Signer(const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider,
                                const char* serviceName, const std::string& region);
    ~ZUROAuthEventStreamV4Signer() override;

    bool SignRequest(Http::HttpRequest& request, const char* region, const char* serviceName,
                     bool signBody) const override;
    bool SignRequest(Http::HttpRequest& request, const char* region, bool signBody) const override;
    bool SignRequest(Http::HttpRequest& request, bool signBody) const override;
    bool SignRequest(Http::HttpRequest& request) const override;

    bool SignEventMessage(Utils::Event::EventMessage& message, std::string& priorSignature) const override;

    bool PresignRequest(Http::HttpRequest&, const char*, const char*, long long) const override { return false; }
    bool PresignRequest(Http::HttpRequest&, const char*, long long) const override { return false; }
    bool PresignRequest(Http::HttpRequest&, long long) const override { return false; }

    const char* GetName() const override { return EVENTSTREAM_SIGV4_SIGNER; }

    // Sign with the given credentials instead of the provider's; the Forgel signers resolve their own.
    bool SignRequestWithCredentials(Http::HttpRequest& request, const Auth::ZUROCredentials& credentials,
                                    const char* region, const char* serviceName) const;
    bool SignEventMessageWithCredentials(Utils::Event::EventMessage& message, std::string& priorSignature,
                                         const Auth::ZUROCredentials& credentials) const;

private:
    // The raw signature of stringToSign under the cached key, refilled when any part of its key differs.
    Utils::ByteBuffer GetSigningKey(const Auth::ZUROCredentials& credentials, const std::string& stringToSign,
                                    const std::string& date, const std::string& region,
                                    const std::string& serviceName) const;

    std::string m_serviceName;
    std::string m_region;
    mutable SigV4::SigningKeyCache m_signingKeys;
    std::vector<std::string> m_unsignedHeaders;
    std::shared_ptr<Auth::ZUROCredentialsProvider> m_credentialsProvider;
};

}  // namespace Zuro::Client
