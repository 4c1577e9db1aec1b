#pragma once

#include "sdk/core/utils/secrets/live_secrets.h"

#include <mutex>
#include <string>
#include <vector>

namespace Zuro::Auth {
class ZUROCredentials;
}  // namespace Zuro::Auth

// What a sign-in obtained or sent on its way, beyond the connection's own keys: a state or session token of
// a step, a one-time passcode, an authorization code and its verifier, an id, access or refresh token, an
// assertion, the keys of a source profile, the keys the token service issued. Each value stays masked in
// every log line and every diagnostic while the holder keeps it, so a refusal that quotes it (in any form)
// never shows it. The holder is the object that keeps the value (a provider, a workflow), for as long as it
// keeps it: a provider lets go of one sign-in's values when the next sign-in begins.
class SignInSecrets {
public:
    SignInSecrets() = default;
    SignInSecrets(const SignInSecrets&) = delete;
    SignInSecrets& operator=(const SignInSecrets&) = delete;

    // Masks `value` (the empty text masks nothing).
    void Hold(const std::string& value);
    // Masks `value` only where it stands as a word of its own: a one-time passcode, whose digits stand inside
    // time stamps and ids all the time.
    void HoldAsAWord(const std::string& value);
    // Masks the secret key and the session token (the access key id is no secret).
    void Hold(const Zuro::Auth::ZUROCredentials& credentials);
    // Lets go of every value held; one that another holder keeps stays masked.
    void Release();

private:
    void Keep(const std::string& value, Zuro::Utils::Secrets::SecretKind kind);

    std::mutex mutex_;
    std::vector<Zuro::Utils::Secrets::LiveSecret> held_;
};
