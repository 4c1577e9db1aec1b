#pragma once

#include "runtime/wrapper/sigv4_signing.h"

#include <cstdint>
#include <memory>
#include <string_view>

struct zuro_allocator;

namespace Zuro::Crt::Auth {

class Credentials;
class ICredentialsProvider;

// The kinds of signing configuration a signer can be handed; a signer refuses a kind it does not know.
enum class SigningConfigType : int { Zuro = 1 };

class ISigningConfig {
public:
    virtual ~ISigningConfig() = default;
    virtual SigningConfigType GetType() const = 0;
};

// A SigV4 signing configuration that owns its texts and holds the credentials to sign with, or the
// source to fetch them from when the signing starts. Defaults: SigV4, header signing, double URI encoding
// and path normalisation on, the session token signed, the current time.
class ZuroSigningConfig : public ISigningConfig {
public:
    explicit ZuroSigningConfig(zuro_allocator* allocator = nullptr);

    SigningConfigType GetType() const override { return SigningConfigType::Zuro; }

    void SetSigningAlgorithm(SigningAlgorithm algorithm) { m_config.algorithm = algorithm; }
    void SetSignatureType(SignatureType signatureType) { m_config.signatureType = signatureType; }
    void SetRegion(std::string_view region) { m_config.region = region; }
    void SetService(std::string_view service) { m_config.service = service; }
    void SetSigningTimepoint(int64_t millisSinceEpoch) { m_config.dateMillis = millisSinceEpoch; }
    void SetShouldSignHeaderCallback(std::function<bool(std::string_view headerName)> shouldSignHeader) {
        m_config.shouldSignHeader = std::move(shouldSignHeader);
    }
    void SetUseDoubleUriEncode(bool on) { m_config.useDoubleUriEncode = on; }
    void SetShouldNormalizeUriPath(bool on) { m_config.shouldNormalizeUriPath = on; }
    void SetOmitSessionToken(bool on) { m_config.omitSessionToken = on; }
    void SetSignedBodyValue(std::string_view value) { m_config.signedBodyValue = value; }
    void SetSignedBodyInContentHashHeader(bool on) { m_config.signedBodyInContentHashHeader = on; }
    void SetExpirationInSeconds(uint64_t seconds) { m_config.expirationInSeconds = seconds; }
    // Explicit credentials win over the provider, which is asked only when none are set.
    void SetCredentials(std::shared_ptr<Credentials> credentials) { m_credentials = std::move(credentials); }
    void SetCredentialsProvider(std::shared_ptr<ICredentialsProvider> provider) { m_provider = std::move(provider); }

    zuro_allocator* GetAllocator() const { return m_allocator; }
    const std::shared_ptr<Credentials>& GetCredentials() const { return m_credentials; }
    const std::shared_ptr<ICredentialsProvider>& GetCredentialsProvider() const { return m_provider; }
    // Everything but the credentials, which the signing fills in once it has them.
    const SigningConfig& GetSigningParameters() const { return m_config; }

private:
    zuro_allocator* m_allocator;
    SigningConfig m_config;
    std::shared_ptr<Credentials> m_credentials;
    std::shared_ptr<ICredentialsProvider> m_provider;
};

}  // namespace Zuro::Crt::Auth
