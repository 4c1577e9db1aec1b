#pragma once

#include "sdk/core/config/profile.h"

#include <istream>
#include <map>
#include <string>

namespace Zuro::Config {

// Reads one shared configuration or credentials file: section declarations ([profile name], [default],
// [avenor-session name], [services name]) and key = value lines. A bad declaration loses its section, a
// bad line the rest of the file; what was read before stays. The configuration file needs the "profile"
// keyword before every profile name but "default"; the credentials file takes bare names.
class ConfigFileProfileFSM {
public:
    explicit ConfigFileProfileFSM(bool prefixRequired) : m_prefixRequired(prefixRequired) {}

    void ParseStream(std::istream& stream);

    const std::map<std::string, Profile>& GetProfiles() const { return m_profiles; }
    const std::map<std::string, Profile::AvenorSession>& GetAvenorSessions() const { return m_sessions; }
    const std::map<std::string, std::map<std::string, std::string>>& GetServicesDefinitions() const {
        return m_services;
    }

    enum State { Start = 0, ProfileSection = 1, AvenorSessionSection = 2, ServicesSection = 3, SkipSection = 4,
                 Failure = 5 };

private:
    void ParseSectionDeclaration(const std::string& line);
    void FlushSection();
    void FlushProfile();
    void FlushAvenorSession();
    void HandleServicesLine(const std::string& line);
    void AttachServicesAndSessions();
    void ReportUnexpectedLine(const std::string& line);
    void FailDeclaration(const std::string& message, const std::string& line);

    const bool m_prefixRequired;
    std::map<std::string, Profile> m_profiles;
    std::map<std::string, Profile::AvenorSession> m_sessions;
    std::map<std::string, std::map<std::string, std::string>> m_services;

    State m_state = Start;
    std::string m_sectionName;
    std::map<std::string, std::string> m_sectionPairs;
    std::string m_serviceId;
};

}  // namespace Zuro::Config
