#include "src/lib/auth/base/credentials_provider.h"

#include "sdk/core/utils/date/date_time.h"

#include <chrono>

namespace {

constexpr std::chrono::milliseconds kRenewalWindow{120000};

}  // namespace

CredentialsProvider::CredentialsProvider(const ConnectionSettings& settings) {
    settings_.Merge(settings);
}

bool CredentialsProvider::IsCredentialEmpty(const Zuro::Auth::ZUROCredentials& credentials) {
    return credentials.GetZUROAccessKeyId().empty() || credentials.GetZUROSecretKey().empty();
}

bool CredentialsProvider::IsCredentialExpiringSoon(const Zuro::Auth::ZUROCredentials& credentials) {
    return IsCredentialExpiringSoon(credentials, Zuro::Utils::DateTime::Now());
}

bool CredentialsProvider::IsCredentialExpiringSoon(const Zuro::Auth::ZUROCredentials& credentials,
                                                   const Zuro::Utils::DateTime& now) {
    return credentials.GetExpiration() - now < kRenewalWindow;
}

std::string CredentialsProvider::SignInName() const {
    return "the " + settings_.GetAsString("AuthenticationType") + " sign-in";
}
