#pragma once

#include "runtime/auth/testing/scoped_environment.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Zuro::Crt::Auth::Testing {

// A temporary folder holding a configuration and a credentials file, with the variables that would lead a
// source elsewhere (profile, region, endpoints) cleared for the life of the object.
class ProfileFolder {
public:
    ProfileFolder();
    ~ProfileFolder();
    ProfileFolder(const ProfileFolder&) = delete;
    ProfileFolder& operator=(const ProfileFolder&) = delete;

    void WriteConfig(const std::string& text) const;
    void WriteCredentials(const std::string& text) const;
    // A file of the folder with the given content; its path.
    std::string WriteFile(const std::string& name, const std::string& text) const;
    std::string ConfigPath() const { return (m_folder / "config").string(); }
    std::string CredentialsPath() const { return (m_folder / "credentials").string(); }

private:
    std::filesystem::path m_folder;
    std::vector<std::unique_ptr<ScopedVariable>> m_cleared;
};

}  // namespace Zuro::Crt::Auth::Testing
