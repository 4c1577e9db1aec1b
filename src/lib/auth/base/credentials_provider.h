#pragma once

#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "src/lib/auth/base/login_timeout.h"
#include "src/lib/auth/base/sign_in_secrets.h"
#include "src/lib/connection_settings/connection_settings.h"

#include <mutex>
#include <string>
#include <utility>

// Base of the credentials providers the driver writes itself (every sign-in flow). It keeps its own copy of
// the connection's settings, taken at construction, and the credentials of the last sign-in, renewed when
// they are empty or expire within two minutes. One provider serves every client of a connection, so
// concurrent callers wait for one sign-in instead of starting their own.
class CredentialsProvider : public Zuro::Auth::ZUROCredentialsProvider {
public:
    explicit CredentialsProvider(const ConnectionSettings& settings);

    // A copy of the credentials to sign with.
    Zuro::Auth::ZUROCredentials GetZUROCredentials() override = 0;
    // Checks the settings of the flow; throws SqlException (HY000) naming what is missing or invalid. Each
    // concrete provider runs it from its own constructor.
    virtual void ValidateConnectionParameters() = 0;

    // No access key id or no secret key (the session token is not looked at).
    static bool IsCredentialEmpty(const Zuro::Auth::ZUROCredentials& credentials);
    // Expiring in less than 120000 ms, or already expired.
    static bool IsCredentialExpiringSoon(const Zuro::Auth::ZUROCredentials& credentials);
    // The same test at the time `now`: the whole milliseconds from `now` to the expiration (truncated toward
    // zero) less than 120000.
    static bool IsCredentialExpiringSoon(const Zuro::Auth::ZUROCredentials& credentials,
                                         const Zuro::Utils::DateTime& now);

protected:
    // The cached credentials, renewed first by `sign_in` when they are empty or expiring soon. A failing
    // sign-in leaves the cache as it was and propagates (as HYT00 when the connect's login time-out ended it);
    // the next call tries again. What the previous sign-in held is let go when a new one begins; the issued
    // keys are held while they are cached.
    template <typename SignIn>
    Zuro::Auth::ZUROCredentials CachedCredentials(SignIn&& sign_in) {
        std::lock_guard<std::mutex> lock(credentials_mutex_);
        if (IsCredentialEmpty(credentials_) || IsCredentialExpiringSoon(credentials_)) {
            step_secrets_.Release();
            step_secrets_.Hold(credentials_);
            credentials_ = EndingAtLoginTimeout(SignInName(), std::forward<SignIn>(sign_in));
            step_secrets_.Hold(credentials_);
        }
        return credentials_;
    }

    // The values the current sign-in obtained or sent (see SignInSecrets), masked until the next one begins.
    SignInSecrets& StepSecrets() { return step_secrets_; }

    // "the <AuthenticationType> sign-in", as a diagnostic names it.
    std::string SignInName() const;
    const ConnectionSettings& Settings() const { return settings_; }
    // The provider's own copy, for the defaults a flow fills in (a time-out, the port it listens on); the
    // connection's settings never change under a sign-in.
    ConnectionSettings& SettingsCopy() { return settings_; }

private:
    ConnectionSettings settings_;
    Zuro::Auth::ZUROCredentials credentials_;
    SignInSecrets step_secrets_;
    std::mutex credentials_mutex_;
};
