#pragma once

#include "sdk/core/auth/profile_config_file_credentials_provider.h"
#include "src/lib/auth/base/sign_in_secrets.h"
#include "src/lib/auth/profile_config_file_loader.h"
#include "src/lib/connection_settings/connection_settings.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

// Signs in as a profile of the shared configuration and credentials files says (the ZuroProfile setting,
// "default" when unset), by the first route the profile gives: a sign-in plug-in (another authentication
// type, configured from the profile's keys), a role assumed with credentials from a named source
// (environment, instance metadata, container agent), a role assumed with another profile's credentials (a
// chain of at most 101 profiles, without loops), a credential process, or the profile's static keys.
class ProfileCredentialsProvider : public Zuro::Auth::ProfileConfigFileZUROCredentialsProvider {
public:
    explicit ProfileCredentialsProvider(const ConnectionSettings& settings);

    // The cached credentials, renewed first when they are empty or expire within two minutes. A renewal
    // that fails, or finds no key (a profile that gives neither both keys nor another route), throws
    // SqlException (HY000) and leaves the cache as it was: nothing is sent unsigned.
    Zuro::Auth::ZUROCredentials GetZUROCredentials() override;

private:
    // `named_by`: the profile whose source_profile this one is; empty for the connection's own profile.
    Zuro::Auth::ZUROCredentials GetZUROCredentialsWithProfile(const std::string& profile_name,
                                                              const std::string& named_by = "");
    ZuroProfileConfig LoadProfile(const std::string& profile_name);
    // Each shared file the last reading refused, and why ("the shared file <file> is not read: <why>", joined by
    // "; "); "" when none was.
    std::string RefusedSharedFiles() const;
    Zuro::Auth::ZUROCredentials AssumeRole(const std::string& role, const Zuro::Auth::ZUROCredentials& source,
                                           const std::string& external_id);
    Zuro::Auth::ZUROCredentials SignInWithPlugin(const std::string& plugin_name, const ZuroProfileConfig& profile);

    std::string profile_name_;
    std::shared_ptr<ZuroProfileConfigFileLoader> config_loader_;
    std::shared_ptr<ZuroProfileConfigFileLoader> credentials_loader_;
    Zuro::Auth::ZUROCredentials credentials_;
    // The keys of the sources a renewal signed with, and the keys it gave, until the next renewal.
    SignInSecrets held_;
    ConnectionSettings settings_;
    std::unordered_set<std::string> visited_;
    std::mutex mutex_;
};
