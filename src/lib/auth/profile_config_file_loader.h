#pragma once

#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/utils/date/date_time.h"
#include "src/lib/core/case_insensitive_less.h"

#include <istream>
#include <map>
#include <string>

// One profile of the shared configuration or credentials file as the profile sign-in reads it: the keys it
// knows by name, the static keys, every key of the section (looked up without regard to case) and the
// avenor session the profile names.
struct ZuroProfileConfig {
    struct AvenorSession {
        std::string name;
        std::string region;
        std::string startUrl;
        std::map<std::string, std::string> pairs;
    };

    std::string name;
    std::string region;
    Zuro::Auth::ZUROCredentials credentials;
    std::string roleQrid;
    std::string externalId;
    std::string sourceProfile;
    std::string credentialProcess;
    std::string avenorStartUrl;
    std::string avenorRegion;
    std::string avenorAccountId;
    std::string avenorRoleName;
    std::string defaultsMode;
    std::map<std::string, std::string, CaseInsensitiveLess> pairs;
    bool hasAvenorSession = false;
    AvenorSession avenorSession;

    // The value of a key of the section, "" when it has none.
    std::string GetValue(const std::string& key) const;
};

// Reads one file into profiles by name (names compared exactly). It accepts "[profile NAME]" and "[NAME]" in
// either file, and "[avenor-session NAME]" once a "[profile ...]" header has been seen. Nothing in a file
// is an error to its caller: bad sections are skipped, an unexpected line ends the reading, and what was
// read before stays. Not thread-safe: the owner locks around it.
class ZuroProfileConfigFileLoader {
public:
    ZuroProfileConfigFileLoader(std::string file_name, bool profile_prefix);
    virtual ~ZuroProfileConfigFileLoader() = default;

    // Reads the file again; true when it holds at least one profile.
    bool Reload();
    const std::map<std::string, ZuroProfileConfig>& GetProfiles() const { return profiles_; }
    const std::string& FileName() const { return file_name_; }
    // Why the last Reload did not read the file, a sign-in file it refused ("it is a symbolic link", "other users
    // may write it (mode 0666)"...); "" when it read it or there was no file.
    const std::string& Refusal() const { return refusal_; }
    const Zuro::Utils::DateTime& GetLastLoadTime() const { return last_load_time_; }

    // The profiles of a text in the file's format (the parse Reload runs).
    static std::map<std::string, ZuroProfileConfig> Parse(std::istream& input, bool profile_prefix);

private:
    std::string file_name_;
    bool profile_prefix_;
    Zuro::Utils::DateTime last_load_time_;
    std::map<std::string, ZuroProfileConfig> profiles_;
    std::string refusal_;
};
