#pragma once

#include <cstddef>
#include <string_view>

namespace Zuro::Utils::Secrets {

// What an HTML named character reference stands for, by the whole table HTML5 defines (the one encoders
// write from: "&eacute;", "&ast;", "&excl;", "&lpar;", "&plus;", "&percnt;", "&equals;", "&sol;", ...); a
// few names stand for two characters.
struct NamedReference {
    char32_t first = 0;
    char32_t second = 0;  // 0 when the name stands for one character
};

// The longest name in the table, without its '&' and ';'.
inline constexpr std::size_t kLongestReferenceName = 32;

// The characters `name` (without its '&' and ';', letters in the case they are written) stands for; a first
// of 0 when it names none.
NamedReference FindNamedReference(std::string_view name) noexcept;

}  // namespace Zuro::Utils::Secrets
