/*
 * Serves credentials from four process environment variables, through a source that the factory at
 * the end makes. Each request reads the variables afresh, so a later change is seen without a new
 * source. The callback runs before the request returns, with either filled credentials and 0 or an
 * empty record and the invalid-environment error.
 */
#include "runtime/auth/auth.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"

#include <algorithm>
#include <cstdlib>

namespace Zuro::Crt::Auth {
namespace {

// An unset variable and one set to nothing both come back as the empty string, so callers need no
// null test.
std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

class EnvironmentSource : public ICredentialsProvider {
public:
    bool GetCredentials(const OnCredentialsResolved& onCredentialsResolved) const override {
        std::string accessKeyId = Variable("ZURO_ACCESS_KEY_ID");
        std::string secret = Variable("ZURO_SECRET_ACCESS_KEY");
        std::string token = Variable("ZURO_SESSION_TOKEN");
        const std::string accountId = Variable("ZURO_ACCOUNT_ID");
        std::shared_ptr<Credentials> credentials;
        // Only the key id and the secret are required; a missing token or account id is passed on
        // as empty text. The variables state no expiry, so the largest value is given.
        if (!accessKeyId.empty() && !secret.empty()) {
            credentials = std::make_shared<Credentials>(accessKeyId, secret, token, UINT64_MAX, accountId);
        }
        std::fill(secret.begin(), secret.end(), '\0');
        std::fill(token.begin(), token.end(), '\0');
        if (credentials) {
            ZURO_LOGF_INFO(ZURO_LS_AUTH_CREDENTIALS_PROVIDER, "id=%p: Loaded credentials from environment variables",
                           static_cast<const void*>(this));
            onCredentialsResolved(credentials, 0);
        } else {
            ZURO_LOGF_INFO(ZURO_LS_AUTH_CREDENTIALS_PROVIDER,
                           "id=%p: Failed to load credentials from environment variables: %s",
                           static_cast<const void*>(this),
                           zuro_error_str(ZURO_AUTH_CREDENTIALS_PROVIDER_INVALID_ENVIRONMENT));
            onCredentialsResolved(std::make_shared<Credentials>(), ZURO_AUTH_CREDENTIALS_PROVIDER_INVALID_ENVIRONMENT);
        }
        return true;
    }
};

}  // namespace

std::shared_ptr<ICredentialsProvider> MakeEnvironmentSource() {
    return std::make_shared<EnvironmentSource>();
}

}  // namespace Zuro::Crt::Auth
