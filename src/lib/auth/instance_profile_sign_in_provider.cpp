#include "src/lib/auth/instance_profile_sign_in_provider.h"

#include "sdk/core/auth/instance_profile_credentials_provider.h"
#include "src/lib/auth/base/login_timeout.h"
#include "src/lib/auth/credential_client_trust.h"
#include "src/lib/auth/no_credentials_refusal.h"

InstanceProfileSignInProvider::InstanceProfileSignInProvider(const ConnectionSettings& settings, int32_t refreshRateMs)
    : source_(InstanceProfileProviderFor(settings, refreshRateMs)),
      trust_cause_(UnusableTrustedCerts(settings)),
      trusted_(TrustedCertificatesText(settings)) {}

Zuro::Auth::ZUROCredentials InstanceProfileSignInProvider::GetZUROCredentials() {
    Zuro::Auth::ZUROCredentials credentials = source_->GetZUROCredentials();
    if (credentials.IsUsable()) return credentials;
    // The metadata service's requests end at the connect's login time-out: no credentials once it passed is
    // the time-out's doing, not the instance's.
    ThrowIfLoginTimeoutPassed("the instance profile's search for credentials");
    ThrowNoCredentialsFound("the instance profile", {source_}, CredentialSourceSettingNote(*source_), "28000",
                            trust_cause_.empty() ? UntrustedCertificateCause({source_}, trusted_) : trust_cause_);
}
