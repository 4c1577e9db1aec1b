#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The name tables behind the enumeration mappers of the generated clients.
namespace Zuro::Utils::EnumNames {

// The hash HashingUtils::HashString gives the text (h = h * 31 + byte), usable in constant tables.
constexpr int32_t Hash(std::string_view text) {
    uint32_t hash = 0;
    for (char c : text) hash = hash * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return static_cast<int32_t>(hash);
}

// One name of an enumeration; its value is its place in the table, counted from 1.
struct Entry {
    int32_t hash;
    std::string_view name;
};

// The value of a name. The hash narrows the search and the text decides, so a text that merely shares a
// name's hash is not taken for it. An unknown text gets a value of its own from the SDK's overflow container
// (0 while the SDK is not started), which never stands for a known name or another text of the enumeration.
int32_t ValueForName(const Entry* entries, std::size_t count, const char* enumeration, const std::string& name);
template <std::size_t N>
int32_t ValueForName(const Entry (&entries)[N], const char* enumeration, const std::string& name) {
    return ValueForName(entries, N, enumeration, name);
}

// The name of a value: 0 has none; a value past the table is the text the overflow container holds for it.
std::string NameForValue(const Entry* entries, std::size_t count, const char* enumeration, int32_t value);
template <std::size_t N>
std::string NameForValue(const Entry (&entries)[N], const char* enumeration, int32_t value) {
    return NameForValue(entries, N, enumeration, value);
}

}  // namespace Zuro::Utils::EnumNames
