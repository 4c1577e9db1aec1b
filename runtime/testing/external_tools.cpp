/*
 * Gives tests a scratch folder, a shell command runner and hex conversion both ways. WriteFile
 * returns a full path, which can go straight into a command line for RunCommand. Failing to make
 * the folder or write a file throws, while an unreadable file or a command that did not run comes
 * back as an ordinary value, so callers have to check those results.
 */
#include "runtime/testing/external_tools.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <sys/wait.h>

namespace runtime_testing {

TempDir::TempDir() {
    // mkdtemp replaces the X's in place, so the pattern is a writable string and is kept only
    // after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "lumara-runtime-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload reports a failure instead of throwing, which would end the process
    // from a destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::WriteFile(std::string_view name, const std::vector<uint8_t>& bytes) const {
    return WriteFile(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string TempDir::WriteFile(std::string_view name, std::string_view text) const {
    const std::string full = path_ + "/" + std::string(name);
    std::ofstream out(full, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Catches a failed open too, since writing to an unopened stream leaves it failed.
    if (!out) throw std::runtime_error("cannot write " + full);
    return full;
}

std::vector<uint8_t> TempDir::ReadFile(std::string_view name) const {
    std::ifstream in(path_ + "/" + std::string(name), std::ios::binary);
    // A missing file gives an empty vector, the same as an empty file.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CommandResult RunCommand(const std::string& command) {
    CommandResult result{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char chunk[4096];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) result.output.append(chunk, got);
    const int status = pclose(pipe);
    // A command killed by a signal has no exit code and reports -1, as a failed popen does.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string ToHex(const uint8_t* bytes, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        hex.push_back(kDigits[bytes[i] >> 4]);
        hex.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return hex;
}

std::vector<uint8_t> FromHex(std::string_view hex) {
    std::vector<uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    // A last odd digit is dropped: "abc" gives the single byte 0xAB. A pair that does not start as
    // a number makes stoi throw.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

}  // namespace runtime_testing
