#pragma once

#include <map>
#include <string>

namespace Zuro::Config {

// One profile of the shared configuration file.
struct Profile {
    std::string name;
    std::string region;    // its "region" key
    std::string roleQrid;  // its "role_qrid" key
    std::map<std::string, std::string> settings;
    // Endpoint URLs of the services section the profile's "services" key names, by upper-cased service name.
    std::map<std::string, std::string> serviceEndpointUrls;

    // "" when the profile has no such key.
    std::string GetValue(const std::string& key) const;
};

// The process-wide cache of the shared configuration file (ZURO_CONFIG_FILE, else ~/.zuro/config),
// parsed once and read under a reader lock. Lookups before it is loaded answer as for an empty file.
void InitProfileFileCache();
void CleanupProfileFileCache();
// Parses the file again (the caller changed it or ZURO_CONFIG_FILE).
void ReloadProfileFileCache();

// "" when the profile or the key is absent; names compare exactly.
std::string GetConfig(const std::string& profileName, const std::string& key);
bool HasConfigProfile(const std::string& profileName);
// An empty profile when the cache holds none of that name.
Profile GetConfigProfile(const std::string& profileName);
// The key in the profile named by GetConfigProfileName.
std::string GetCachedConfigValue(const std::string& key);

}  // namespace Zuro::Config

namespace Zuro::Auth {

// ZURO_DEFAULT_PROFILE, else ZURO_PROFILE, else "default".
std::string GetConfigProfileName();

}  // namespace Zuro::Auth
