/*
 * Hands the same shared credentials object to every request, on the calling thread and with error
 * code 0. The factories decide what is held, and a source never changes it afterwards.
 */
#include "runtime/auth/auth.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/common/logging.h"

// Sources that answer every request with one credentials object they hold.
namespace Zuro::Crt::Auth {
namespace {

class FixedSource : public ICredentialsProvider {
public:
    // The pointer must not be null, because requests dereference it without a check.
    explicit FixedSource(std::shared_ptr<Credentials> credentials) : m_credentials(std::move(credentials)) {}

    bool GetCredentials(const OnCredentialsResolved& onCredentialsResolved) const override {
        if (m_credentials->IsAnonymous()) {
            ZURO_LOGF_INFO(ZURO_LS_AUTH_CREDENTIALS_PROVIDER,
                           "(id=%p) Anonymous credentials provider successfully sourced credentials",
                           static_cast<const void*>(this));
        } else {
            ZURO_LOGF_INFO(ZURO_LS_AUTH_CREDENTIALS_PROVIDER,
                           "(id=%p) Static credentials provider successfully sourced credentials",
                           static_cast<const void*>(this));
        }
        onCredentialsResolved(m_credentials, 0);
        return true;
    }

private:
    std::shared_ptr<Credentials> m_credentials;
};

}  // namespace

std::shared_ptr<ICredentialsProvider> MakeStaticSource(std::shared_ptr<Credentials> credentials) {
    // Refusing null and empty credentials here keeps that precondition, and means a source that
    // exists always has a record to give.
    if (!credentials || !credentials->HasRecord()) return nullptr;
    return std::make_shared<FixedSource>(std::move(credentials));
}

std::shared_ptr<ICredentialsProvider> MakeAnonymousSource() {
    // Goes straight to the constructor, without the HasRecord test that supplied credentials must
    // pass.
    return std::make_shared<FixedSource>(Credentials::Anonymous());
}

}  // namespace Zuro::Crt::Auth
