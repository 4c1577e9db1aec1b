#include "sdk/core/config/profile_config_loader.h"

#include "compat/fs/regular_file.h"
#include "sdk/core/config/config_file_profile_fsm.h"
#include "sdk/core/platform/environment.h"
#include "sdk/core/platform/platform_facts.h"
#include "sdk/core/utils/logging/log_macros.h"

#include <optional>
#include <sstream>

namespace Zuro::Config {
namespace {

constexpr char kLoaderTag[] = "Zuro::Config::ZUROProfileConfigLoaderBase";
constexpr char kFileLoaderTag[] = "Zuro::Config::ZUROConfigFileProfileConfigLoader";

std::string FileFromEnvironmentOrHome(const char* variable, const char* fileName) {
    std::string path = Environment::GetEnv(variable);
    if (!path.empty()) return path;
    return FileSystem::GetHomeDirectory() + ".zuro/" + fileName;
}

}  // namespace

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
    // Opened without waiting: a FIFO or device named as the file is refused instead of holding the caller.
    compat::fs::RegularFile file(m_fileName);
    const std::optional<std::string> text = file.Read();
    if (!text) {
        ZURO_LOGSTREAM_INFO(kFileLoaderTag, "Unable to open config file " << m_fileName << " for reading.");
        return false;
    }
    std::istringstream input(*text);
    ConfigFileProfileFSM parser(m_prefixRequired);
    parser.ParseStream(input);
    m_profiles = parser.GetProfiles();
    return !m_profiles.empty();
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
