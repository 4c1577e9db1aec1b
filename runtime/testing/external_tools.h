#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Helpers for tests that check the runtime against independent implementations on this machine (the
// openssl command, Debian's Python): a private temporary folder and a command runner.
namespace runtime_testing {

// A fresh folder under the system's temporary directory, removed with its contents at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Writes the bytes to a file of the folder and returns its full path.
    std::string WriteFile(std::string_view name, const std::vector<uint8_t>& bytes) const;
    std::string WriteFile(std::string_view name, std::string_view text) const;
    std::vector<uint8_t> ReadFile(std::string_view name) const;

private:
    std::string path_;
};

struct CommandResult {
    int exit_status;
    std::string output;  // standard output only
};

// Runs the command through /bin/sh and collects its standard output.
CommandResult RunCommand(const std::string& command);

// Debian's interpreter, which carries the standard library the checks use.
inline constexpr const char* kPython = "/usr/bin/python3";

std::string ToHex(const uint8_t* bytes, size_t length);
inline std::string ToHex(const std::vector<uint8_t>& bytes) {
    return ToHex(bytes.data(), bytes.size());
}
std::vector<uint8_t> FromHex(std::string_view hex);

}  // namespace runtime_testing
