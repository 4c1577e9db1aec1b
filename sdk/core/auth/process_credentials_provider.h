#pragma once

#include "sdk/core/auth/zuro_credentials_provider.h"

#include <chrono>
#include <string>

namespace Zuro::Auth {

// The credentials a profile's credential_process command prints, kept until they expire.
class ProcessCredentialsProvider : public ZUROCredentialsProvider {
public:
    explicit ProcessCredentialsProvider(const std::string& profileName);
    ZUROCredentials GetZUROCredentials() override;
    const char* SourceName() const override { return "credential process"; }
    void Reload() override;

private:
    std::string m_profileName;
    ZUROCredentials m_credentials;
};

// How long a credential process may run before it is killed.
inline constexpr std::chrono::milliseconds kCredentialProcessTimeout(60000);

// Runs the command (split into arguments, never through a shell; its error output kept apart; a program
// another user could change, or a folder on its way, is not started: the command comes from a file) and reads
// the JSON it prints: "Version" 1 with "AccessKeyId", "SecretAccessKey", "SessionToken", "Expiration"
// and "AccountId". Empty credentials on any failure; the output itself is never logged.
ZUROCredentials GetCredentialsFromProcess(const std::string& command,
                                          std::chrono::milliseconds timeout = kCredentialProcessTimeout);

}  // namespace Zuro::Auth
