#pragma once

#include "sdk/core/config/profile.h"
#include "sdk/core/config/profile_config_loader.h"
#include "sdk/core/utils/threading/reader_writer_lock.h"

#include <string>

namespace Zuro::Config {

// The process-wide cache of the two shared files, each behind its own reader/writer lock so a reload never
// shows a half-filled table. Every consumer reads the configuration part; the credentials part is loaded
// beside it.
class ConfigAndCredentialsCacheManager {
public:
    // Reads both files at once, the credentials file first.
    ConfigAndCredentialsCacheManager();

    // Each re-reads the file name from the environment first, so a changed variable takes effect.
    void ReloadConfigFile();
    void ReloadCredentialsFile();

    // A copy of the configuration-file profile, or an empty profile.
    Profile GetConfigProfile(const std::string& profileName) const;
    bool HasConfigProfile(const std::string& profileName) const;
    // "" when the profile or the key is absent.
    std::string GetConfig(const std::string& profileName, const std::string& key) const;

private:
    mutable Utils::Threading::ReaderWriterLock m_credentialsLock;
    ZUROConfigFileProfileConfigLoader m_credentialsLoader;
    mutable Utils::Threading::ReaderWriterLock m_configLock;
    ZUROConfigFileProfileConfigLoader m_configLoader;
};

// SDK start-up creates the cache (when absent) and shut-down destroys it.
void InitConfigAndCredentialsCacheManager();
void CleanupConfigAndCredentialsCacheManager();
// Re-reads both files, creating the cache when there is none (tests change the files and variables).
void ReloadConfigAndCredentialsCache();

// Lookups over the process-wide cache; without a cache they answer as for absent files.
std::string GetConfig(const std::string& profileName, const std::string& key);
bool HasConfigProfile(const std::string& profileName);
Profile GetConfigProfile(const std::string& profileName);
// The key in the profile named by GetConfigProfileName.
std::string GetCachedConfigValue(const std::string& key);

}  // namespace Zuro::Config
