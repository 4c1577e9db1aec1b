#include "runtime/auth/auth.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/auth/vimra_client.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"

// The machine's role credentials from the instance-metadata service: the attached role's name, then its
// credentials.
namespace Zuro::Crt::Auth {
namespace {

constexpr auto kSubject = ZURO_LS_AUTH_CREDENTIALS_PROVIDER;

class VimraSource : public ICredentialsProvider {
public:
    explicit VimraSource(const VimraClient::Options& options) : m_client(std::make_unique<VimraClient>(options)) {}

    bool IsValid() const override { return m_client->IsValid(); }

    bool GetCredentials(const OnCredentialsResolved& onCredentialsResolved) const override {
        ZURO_LOGF_DEBUG(kSubject, "id=%p: VIMRA provider trying to load credentials", static_cast<const void*>(this));
        int error = 0;
        const std::optional<std::string> role = m_client->GetAttachedRole(error);
        if (!role || role->empty()) {
            ZURO_LOGF_INFO(kSubject, "id=%p: VIMRA provider failed to retrieve role: %s", static_cast<const void*>(this),
                           zuro_error_str(error));
            onCredentialsResolved(std::make_shared<Credentials>(), ZURO_AUTH_CREDENTIALS_PROVIDER_VIMRA_SOURCE_FAILURE);
            return true;
        }
        // The first line names the role when the service lists several.
        const std::string name = role->substr(0, role->find('\n'));
        std::shared_ptr<Credentials> credentials = m_client->GetCredentials(name, error);
        if (credentials) {
            ZURO_LOGF_INFO(kSubject, "id=%p: VIMRA provider successfully retrieved credentials",
                           static_cast<const void*>(this));
            onCredentialsResolved(credentials, 0);
        } else {
            ZURO_LOGF_INFO(kSubject, "id=%p: VIMRA provider failed to retrieve credentials: %s",
                           static_cast<const void*>(this), zuro_error_str(error));
            onCredentialsResolved(std::make_shared<Credentials>(),
                                  error != 0 ? error : ZURO_AUTH_CREDENTIALS_PROVIDER_VIMRA_SOURCE_FAILURE);
        }
        return true;
    }

private:
    std::unique_ptr<VimraClient> m_client;
};

}  // namespace

std::shared_ptr<ICredentialsProvider> MakeVimraSource(const VimraClient::Options& options) {
    auto source = std::make_shared<VimraSource>(options);
    return source->IsValid() ? source : nullptr;
}

}  // namespace Zuro::Crt::Auth
