#include "src/lib/auth/base/sign_in_secrets.h"

#include "sdk/core/auth/zuro_credentials.h"

void SignInSecrets::Hold(const std::string& value) {
    Keep(value, Zuro::Utils::Secrets::SecretKind::kAnywhere);
}

void SignInSecrets::HoldAsAWord(const std::string& value) {
    Keep(value, Zuro::Utils::Secrets::SecretKind::kAsAWord);
}

void SignInSecrets::Keep(const std::string& value, Zuro::Utils::Secrets::SecretKind kind) {
    if (value.empty()) return;
    Zuro::Utils::Secrets::LiveSecret held(value, kind);
    std::lock_guard<std::mutex> lock(mutex_);
    held_.push_back(std::move(held));
}

// The access key id names the keys and is no secret: the log names it, so that one can tell which identity
// signed.
void SignInSecrets::Hold(const Zuro::Auth::ZUROCredentials& credentials) {
    Hold(credentials.GetZUROSecretKey());
    Hold(credentials.GetSessionToken());
}

void SignInSecrets::Release() {
    std::vector<Zuro::Utils::Secrets::LiveSecret> released;
    std::lock_guard<std::mutex> lock(mutex_);
    released.swap(held_);
}
