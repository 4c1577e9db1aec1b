#pragma once

#include <map>
#include <optional>
#include <string>

namespace Zuro::Client::Testing {

// Environment variables and a shared configuration file for one test, restored afterwards. Starts by
// clearing every variable the client core reads, so a developer's own settings cannot leak in.
class ScopedEnvironment {
public:
    ScopedEnvironment();
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void Set(const std::string& name, const std::string& value);
    void Unset(const std::string& name);
    // Writes the text as the shared configuration file and reloads the process-wide cache.
    void WriteConfigFile(const std::string& text);

private:
    void Remember(const std::string& name);

    std::map<std::string, std::optional<std::string>> m_saved;
    std::string m_directory;
};

}  // namespace Zuro::Client::Testing
