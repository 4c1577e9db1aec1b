#pragma once

#include <map>
#include <optional>
#include <string>

namespace Zuro::Client::Testing {

// Where the instance-metadata client of a test program points unless a test says otherwise: a closed
// port on the loopback address, so no test ever reaches the real link-local service.
inline constexpr char kUnreachableMetadataEndpoint[] = "http://127.0.0.1:1";

// Environment variables and a shared configuration file for one test, restored afterwards. Starts by
// clearing every variable the client core reads, so a developer's own settings cannot leak in, and
// pointing the instance-metadata endpoint at kUnreachableMetadataEndpoint. The shared files are absent
// until written.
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
    // Writes the text as the shared credentials file and reloads the process-wide cache.
    void WriteCredentialsFile(const std::string& text);
    const std::string& Directory() const { return m_directory; }

private:
    void Remember(const std::string& name);

    std::map<std::string, std::optional<std::string>> m_saved;
    std::string m_directory;
};

}  // namespace Zuro::Client::Testing
