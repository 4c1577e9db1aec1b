#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Zuro::Config {
struct Profile;
}  // namespace Zuro::Config

namespace Zuro::Client {

class ClientConfiguration;

// The environment variable, else the profile's key, passed through the transform; the default when that
// is empty or not one of the allowed values (an empty list allows anything). A refused value is logged.
std::string LoadConfigFromEnvOrProfile(const std::string& envKey, const std::string& profileName,
                                       const std::string& profileKey, const std::vector<std::string>& allowedValues,
                                       const std::string& defaultValue,
                                       const std::function<std::string(const char*)>& transform);
std::string LoadConfigFromEnvOrProfileLowerCase(const std::string& envKey, const std::string& profileName,
                                                const std::string& profileKey,
                                                const std::vector<std::string>& allowedValues,
                                                const std::string& defaultValue);

// Resets the connection fields to their legacy values and reads the compression, region, auth-scheme,
// instance-metadata endpoint, application-id and checksum settings.
void LoadLegacyParameters(ClientConfiguration& config);
// The endpoint switches, the account-id endpoint mode and the credential-provider settings.
void LoadConfigFromEnvAndProfile(ClientConfiguration& config);

// Getters the credentials layer applies to a profile when it has no client configuration.
std::string ProfileRegionGetter(const Config::Profile& profile);
std::string ProfileRoleGetter(const Config::Profile& profile);

}  // namespace Zuro::Client
