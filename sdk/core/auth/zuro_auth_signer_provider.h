#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Zuro::Auth {
class ZUROCredentialsProvider;
}  // namespace Zuro::Auth

namespace Zuro::Client {

class ZUROAuthSigner;
enum class PayloadSigningPolicy : int;

// A client's signers, found by the name an operation asks for.
class ZUROAuthSignerProvider {
public:
    virtual ~ZUROAuthSignerProvider() = default;
    // Null (logged) when no signer has the name.
    virtual std::shared_ptr<ZUROAuthSigner> GetSigner(const std::string& signerName) const = 0;
    virtual void AddSigner(std::shared_ptr<ZUROAuthSigner> signer) = 0;
    virtual std::shared_ptr<Auth::ZUROCredentialsProvider> GetCredentialsProvider() const = 0;
};

// Signers are added while the client is built and only read afterwards, so lookups take no lock. Of two
// signers with one name the earlier wins.
class DefaultAuthSignerProvider : public ZUROAuthSignerProvider {
public:
    // The symmetric and asymmetric request signers, the event-stream signer and the null signer.
    DefaultAuthSignerProvider(const std::shared_ptr<Auth::ZUROCredentialsProvider>& credentialsProvider,
                              const std::string& serviceName, const std::string& region,
                              PayloadSigningPolicy signingPolicy, bool urlEscapePath);
    // The null signer, then the given one when there is one.
    explicit DefaultAuthSignerProvider(const std::shared_ptr<ZUROAuthSigner>& signer);

    std::shared_ptr<ZUROAuthSigner> GetSigner(const std::string& signerName) const override;
    void AddSigner(std::shared_ptr<ZUROAuthSigner> signer) override;
    std::shared_ptr<Auth::ZUROCredentialsProvider> GetCredentialsProvider() const override {
        return m_credentialsProvider;
    }

private:
    std::vector<std::shared_ptr<ZUROAuthSigner>> m_signers;
    std::shared_ptr<Auth::ZUROCredentialsProvider> m_credentialsProvider;
};

}  // namespace Zuro::Client
