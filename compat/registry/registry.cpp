#include "compat/registry/registry.h"

#include <odbcinst.h>

#include <vector>

namespace compat::registry {
namespace {

constexpr const char* kInstallerFile = "ODBCINST.INI";
// A default no stored value can equal, so that an absent value can be told from an empty one.
constexpr const char kAbsent[] = "\x01";

}  // namespace

std::optional<std::string> ReadValue(std::string_view value_name) {
    const std::string name(value_name);
    // One byte more than the limit, so that a value at the limit can be told from a longer one.
    std::vector<char> buffer(kMaxValueBytes + 2, '\0');
    const int length = SQLGetPrivateProfileString(kDriverSection, name.c_str(), kAbsent, buffer.data(),
                                                  static_cast<int>(buffer.size()), kInstallerFile);
    if (length < 0) return std::nullopt;
    const std::string text(buffer.data(), std::min<std::size_t>(static_cast<std::size_t>(length), buffer.size()));
    if (text == kAbsent || text.size() > kMaxValueBytes) return std::nullopt;
    return text;
}

bool WriteValue(std::string_view value_name, std::string_view text) {
    const std::string name(value_name);
    const std::string value(text);
    return SQLWritePrivateProfileString(kDriverSection, name.c_str(), value.c_str(), kInstallerFile) != 0;
}

}  // namespace compat::registry
