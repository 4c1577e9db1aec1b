#include "sdk/core/config/profile_config_loader.h"

#include "compat/fs/sign_in_file.h"
#include "runtime/wrapper/secret_file.h"
#include "sdk/core/config/config_file_profile_fsm.h"
#include "sdk/core/platform/environment.h"
#include "sdk/core/platform/platform_facts.h"
#include "sdk/core/utils/logging/log_macros.h"

#include <optional>
#include <sstream>
#include <vector>

namespace Zuro::Config {
namespace {

constexpr char kLoaderTag[] = "Zuro::Config::ZUROProfileConfigLoaderBase";
constexpr char kFileLoaderTag[] = "Zuro::Config::ZUROConfigFileProfileConfigLoader";

std::string FileFromEnvironmentOrHome(const char* variable, const char* fileName) {
    std::string path = Environment::GetEnv(variable);
    if (!path.empty()) return path;
    return FileSystem::GetHomeDirectory() + ".zuro/" + fileName;
}

bool HoldsLineBreak(const std::string& value) {
    return value.find_first_of("\r\n") != std::string::npos;
}

// The lines of the profiles' file, or nothing when a value would break out of its line.
class ProfileFileText {
public:
    explicit ProfileFileText(bool prefixRequired) : m_prefixRequired(prefixRequired) {}
    ~ProfileFileText() { Auth::ScrubString(m_text); }
    ProfileFileText(const ProfileFileText&) = delete;
    ProfileFileText& operator=(const ProfileFileText&) = delete;

    // Room for every line of the profiles and their sessions, taken at once: the text holds secret keys, and a
    // growing string would leave copies of them in memory it gives back.
    void Reserve(const std::map<std::string, Profile>& profiles) {
        constexpr std::size_t kLineRoom = 32;  // the longest key, "=", and the line's end
        std::size_t size = 0;
        for (const auto& [name, profile] : profiles) {
            const Auth::ZUROCredentials& credentials = profile.credentials;
            size += name.size() + credentials.GetZUROAccessKeyId().size() + credentials.GetZUROSecretKey().size() +
                    credentials.GetSessionToken().size() + profile.avenorSession.name.size() +
                    profile.avenorSession.avenorRegion.size() + profile.avenorSession.avenorStartUrl.size() +
                    20 * kLineRoom;
            for (const ProfileProperty& property : kProfileProperties) size += (profile.*property.member).size();
            size += profile.avenorSession.name.size();
        }
        m_text.reserve(size);
    }

    bool Add(const std::string& name, const Profile& profile) {
        ZURO_LOGSTREAM_DEBUG(kFileLoaderTag, "Writing profile " << name << " to disk.");
        if (!Line("[" + std::string(m_prefixRequired ? "profile " : "") + name + "]")) return false;
        const Auth::ZUROCredentials& credentials = profile.credentials;
        if (!Pair("zuro_access_key_id", credentials.GetZUROAccessKeyId()) ||
            !Pair("zuro_secret_access_key", credentials.GetZUROSecretKey()) ||
            !Pair("zuro_session_token", credentials.GetSessionToken())) {
            return false;
        }
        for (const ProfileProperty& property : kProfileProperties) {
            if (!Pair(property.key, profile.*property.member)) return false;
        }
        if (profile.avenorSessionAttached) {
            const Profile::AvenorSession& session = profile.avenorSession;
            const auto [remembered, added] = m_sessions.try_emplace(session.name, session);
            if (!added && !(remembered->second == session)) {
                ZURO_LOGSTREAM_WARN(kFileLoaderTag, "2 or more profiles reference 'avenor-session' section with the "
                                                    "same name but different properties: "
                                                        << session.name);
            }
            if (!Pair("avenor_session", session.name)) return false;
        }
        m_text += '\n';
        return true;
    }

    // The remembered portal sessions go last: the reader attaches them once the whole file is read.
    bool AddSessions() {
        for (const auto& [name, session] : m_sessions) {
            ZURO_LOGSTREAM_DEBUG(kFileLoaderTag, "Writing avenor-session " << name << " to disk.");
            if (!Line("[avenor-session " + name + "]") || !Pair("avenor_region", session.avenorRegion) ||
                !Pair("avenor_start_url", session.avenorStartUrl)) {
                return false;
            }
            m_text += '\n';
        }
        return true;
    }

    const std::string& Text() const { return m_text; }

private:
    bool Line(const std::string& line) {
        if (HoldsLineBreak(line)) {
            ZURO_LOGSTREAM_WARN(kFileLoaderTag, "A profile or session name holds a line break; nothing is written.");
            return false;
        }
        m_text += line;
        m_text += '\n';
        return true;
    }

    // Nothing for an empty value.
    bool Pair(const char* key, const std::string& value) {
        if (value.empty()) return true;
        if (HoldsLineBreak(value)) {
            ZURO_LOGSTREAM_WARN(kFileLoaderTag, "The value of " << key << " holds a line break; nothing is written.");
            return false;
        }
        m_text.append(key).append("=").append(value).append("\n");
        return true;
    }

    bool m_prefixRequired;
    std::string m_text;
    std::map<std::string, Profile::AvenorSession> m_sessions;
};

}  // namespace

bool ZUROProfileConfigLoader::PersistInternal(const std::map<std::string, Profile>&) {
    return false;
}

bool ZUROProfileConfigLoader::Load() {
    if (!LoadInternal()) {
        ZURO_LOGSTREAM_INFO(kLoaderTag, "Failed to reload configuration.");
        return false;
    }
    ZURO_LOGSTREAM_INFO(kLoaderTag, "Successfully reloaded configuration.");
    m_lastLoadTime = Utils::DateTime::Now();
    ZURO_LOGSTREAM_TRACE(kLoaderTag, "reloaded config at " << m_lastLoadTime.ToGmtString("%Y-%m-%dT%H:%M:%SZ"));
    return true;
}

ZUROConfigFileProfileConfigLoader::ZUROConfigFileProfileConfigLoader(const std::string& fileName,
                                                                     bool prefixRequired)
    : m_fileName(fileName), m_prefixRequired(prefixRequired) {
    ZURO_LOGSTREAM_INFO(kFileLoaderTag, "Initializing config loader against fileName "
                                            << fileName << " and using profilePrefix = " << (prefixRequired ? 1 : 0));
}

bool ZUROConfigFileProfileConfigLoader::LoadInternal() {
    m_profiles.clear();
    // A file another user could change could run their credential_process, or sign in as them.
    const compat::fs::SignInFileText file = compat::fs::ReadSignInFile(m_fileName);
    if (!file.text) {
        if (file.refusal.empty()) {
            ZURO_LOGSTREAM_INFO(kFileLoaderTag, "Unable to open config file " << m_fileName << " for reading.");
        } else {
            ZURO_LOGSTREAM_ERROR(kFileLoaderTag, "The config file " << m_fileName << " is not read: " << file.refusal);
        }
        return false;
    }
    std::istringstream input(*file.text);
    ConfigFileProfileFSM parser(m_prefixRequired);
    parser.ParseStream(input);
    m_profiles = parser.GetProfiles();
    return !m_profiles.empty();
}

bool ZUROConfigFileProfileConfigLoader::PersistInternal(const std::map<std::string, Profile>& profiles) {
    ProfileFileText text(m_prefixRequired);
    text.Reserve(profiles);
    for (const auto& [name, profile] : profiles) {
        if (!text.Add(name, profile)) return false;
    }
    if (!text.AddSessions()) return false;
    // Replaced in one step: a reader sees the old profiles or the new, never a part of them.
    if (!Crt::FileSystem::WriteSecretFileAtomically(m_fileName, text.Text())) {
        ZURO_LOGSTREAM_WARN(kFileLoaderTag, "Unable to open config file " << m_fileName << " for writing.");
        return false;
    }
    ZURO_LOGSTREAM_INFO(kFileLoaderTag, "Profiles written to config file " << m_fileName);
    return true;
}

std::string GetConfigProfileFilename() {
    return FileFromEnvironmentOrHome("ZURO_CONFIG_FILE", "config");
}

std::string GetCredentialsProfileFilename() {
    return FileFromEnvironmentOrHome("ZURO_SHARED_CREDENTIALS_FILE", "credentials");
}

std::string GetCredentialsProfileDirectory() {
    const std::string fileName = GetCredentialsProfileFilename();
    const std::size_t slash = fileName.rfind('/');
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash);
}

}  // namespace Zuro::Config

namespace Zuro::Auth {

std::string GetConfigProfileName() {
    std::string name = Environment::GetEnv("ZURO_DEFAULT_PROFILE");
    if (name.empty()) name = Environment::GetEnv("ZURO_PROFILE");
    return name.empty() ? std::string("default") : name;
}

}  // namespace Zuro::Auth
