#pragma once

#include "sdk/core/auth/zuro_credentials.h"

#include <map>
#include <string>

namespace Zuro::Config {

// One profile of the shared configuration or credentials file.
struct Profile {
    // A portal sign-in session that several profiles may share ([avenor-session name]).
    struct AvenorSession {
        std::string name;
        std::string avenorRegion;
        std::string avenorStartUrl;
        std::map<std::string, std::string> settings;

        bool operator==(const AvenorSession& other) const = default;
    };
    // The endpoints of the [services name] section the profile's "services" key names.
    struct ServicesDefinition {
        std::map<std::string, std::string> endpoints;  // by service id: upper case, spaces as '_'
        std::string name;
    };

    std::string name;
    std::string region;
    Auth::ZUROCredentials credentials;
    std::string roleQrid;
    std::string externalId;
    std::string sourceProfile;
    std::string credentialProcess;
    std::string avenorStartUrl;
    std::string avenorRegion;
    std::string avenorAccountId;
    std::string avenorRoleName;
    std::string defaultsMode;
    std::string endpointUrl;
    // Every key of the section as written, recognised or not.
    std::map<std::string, std::string> settings;
    ServicesDefinition servicesDefinition;
    bool avenorSessionAttached = false;
    AvenorSession avenorSession;

    // "" when the section has no such key.
    std::string GetValue(const std::string& key) const;
};

// The recognised keys of a profile section, in the order they are written back.
struct ProfileProperty {
    const char* key;
    std::string Profile::*member;
};
extern const ProfileProperty kProfileProperties[11];

}  // namespace Zuro::Config
