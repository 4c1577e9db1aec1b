#include "compat/registry/registry.h"

#include <odbcinst.h>

#include <cstdio>
#include <fstream>
#include <string>

// Where the installer library keeps odbcinst.ini; exported by it without a public header.
extern "C" {
char* odbcinst_system_file_path(char* buffer);
char* odbcinst_system_file_name(char* buffer);
}

namespace compat::registry {
namespace {

constexpr const char* kInstallerFile = "ODBCINST.INI";

bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool EqualsIgnoringCase(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(left[i]) != lower(right[i])) return false;
    }
    return true;
}

}  // namespace

// The installer library settles the place once per process.
std::string FilePath() {
    char directory[FILENAME_MAX + 1] = {};
    char name[FILENAME_MAX + 1] = {};
    return std::string(odbcinst_system_file_path(directory)) + "/" + odbcinst_system_file_name(name);
}

// Read from the file itself rather than through the installer's profile reader: that reader caches
// what it returned for the life of the process and does not drop the cache when a driver-wide value is
// written, so a changed log level would never be seen.
std::optional<std::string> ReadValue(std::string_view value_name) {
    std::ifstream file(FilePath());
    bool in_section = false;
    std::string line;
    while (std::getline(file, line)) {
        const std::string_view text = Trim(line);
        if (text.empty() || text.front() == ';' || text.front() == '#') continue;
        if (text.front() == '[') {
            const std::size_t close = text.find(']');
            in_section =
                close != std::string_view::npos && EqualsIgnoringCase(Trim(text.substr(1, close - 1)), kDriverSection);
            continue;
        }
        if (!in_section) continue;
        const std::size_t equals = text.find('=');
        const std::string_view name = Trim(text.substr(0, equals));
        if (!EqualsIgnoringCase(name, value_name)) continue;
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : Trim(text.substr(equals + 1));
        if (value.size() > kMaxValueBytes) return std::nullopt;
        return std::string(value);
    }
    return std::nullopt;
}

bool WriteValue(std::string_view value_name, std::string_view text) {
    const std::string name(value_name);
    const std::string value(text);
    return SQLWritePrivateProfileString(kDriverSection, name.c_str(), value.c_str(), kInstallerFile) != 0;
}

}  // namespace compat::registry
