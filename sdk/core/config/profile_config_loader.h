#pragma once

#include "sdk/core/config/profile.h"
#include "sdk/core/utils/date/date_time.h"

#include <map>
#include <string>

namespace Zuro::Config {

// A table of profiles refreshed from a source. The table changes only inside Load; a failed load of a
// file leaves it empty. Not thread-safe: owners lock around it.
class ZUROProfileConfigLoader {
public:
    virtual ~ZUROProfileConfigLoader() = default;

    // Runs LoadInternal; stamps the last-load time only when it succeeded.
    bool Load();
    const std::map<std::string, Profile>& GetProfiles() const { return m_profiles; }
    const Utils::DateTime& GetLastLoadTime() const { return m_lastLoadTime; }

    // Writes the given profiles to the source; a source that cannot be written (the base) writes nothing and
    // answers false.
    virtual bool PersistInternal(const std::map<std::string, Profile>& profiles);

protected:
    virtual bool LoadInternal() = 0;

    std::map<std::string, Profile> m_profiles;

private:
    Utils::DateTime m_lastLoadTime{static_cast<int64_t>(0)};
};

// One shared configuration file (profile keyword required) or credentials file (bare names).
class ZUROConfigFileProfileConfigLoader : public ZUROProfileConfigLoader {
public:
    ZUROConfigFileProfileConfigLoader(const std::string& fileName, bool prefixRequired);
    void SetFileName(const std::string& fileName) { m_fileName = fileName; }
    const std::string& GetFileName() const { return m_fileName; }

    // Replaces the file with the profiles, in name order: the key pair and session token, the recognised keys
    // and the portal session each references (once per session name), nothing else. The file may hold secret
    // keys, so it is made readable by its owner only. False, the file untouched, when it cannot be written or
    // a value holds a line break (which would add lines of its own to the file).
    bool PersistInternal(const std::map<std::string, Profile>& profiles) override;

protected:
    // True when the file parsed into at least one profile, even when the parse failed part-way.
    bool LoadInternal() override;

private:
    std::string m_fileName;
    bool m_prefixRequired;
};

// ZURO_CONFIG_FILE, else ~/.zuro/config.
std::string GetConfigProfileFilename();
// ZURO_SHARED_CREDENTIALS_FILE, else ~/.zuro/credentials.
std::string GetCredentialsProfileFilename();
// The credentials file's folder (its name cut before the last "/"); "" when the name holds no "/".
std::string GetCredentialsProfileDirectory();

}  // namespace Zuro::Config

namespace Zuro::Auth {

// ZURO_DEFAULT_PROFILE, else ZURO_PROFILE, else "default".
std::string GetConfigProfileName();

}  // namespace Zuro::Auth
