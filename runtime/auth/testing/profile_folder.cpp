/*
 * Gives a test its own home folder for configuration files and shields it from the caller's
 * environment. The removal in the destructor's body comes before the members are destroyed, so the
 * variables get their old values back once the folder is gone.
 */
#include "runtime/auth/testing/profile_folder.h"

#include <cstdlib>
#include <fstream>

namespace Zuro::Crt::Auth::Testing {

ProfileFolder::ProfileFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumara-profiles-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, hence the mutable string.
    m_folder = mkdtemp(pattern.data());
    for (const char* name : {"ZURO_PROFILE", "ZURO_REGION", "ZURO_DEFAULT_REGION", "ZURO_ENDPOINT_URL",
                             "ZURO_ENDPOINT_URL_TOKARA", "ZURO_CONFIG_FILE", "ZURO_SHARED_CREDENTIALS_FILE",
                             "ZURO_ROLE_QRID", "ZURO_ROLE_SESSION_NAME", "ZURO_WEB_IDENTITY_TOKEN_FILE",
                             "ZURO_ACCESS_KEY_ID", "ZURO_SECRET_ACCESS_KEY", "ZURO_SESSION_TOKEN",
                             "ZURO_LOGIN_CACHE_DIRECTORY", "ZURO_ENDPOINT_URL_SIGNIN"}) {
        m_cleared.push_back(std::make_unique<ScopedVariable>(name, std::nullopt));
    }
    m_cleared.push_back(std::make_unique<ScopedVariable>("HOME", m_folder.string()));
}

ProfileFolder::~ProfileFolder() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::string ProfileFolder::WriteFile(const std::string& name, const std::string& text) const {
    const std::filesystem::path path = m_folder / name;
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the path is returned.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path.string();
}

void ProfileFolder::WriteConfig(const std::string& text) const {
    WriteFile("config", text);
}

void ProfileFolder::WriteCredentials(const std::string& text) const {
    WriteFile("credentials", text);
}

}  // namespace Zuro::Crt::Auth::Testing
