#include "src/lib/win_config/attribute_list.h"

#include "src/lib/core/string_converter.h"
#include "src/lib/win_config/installer_error.h"

#include <odbcinst.h>

#include <string_view>

namespace {

constexpr std::size_t kMaxKeyChars = 1023;
constexpr std::size_t kMaxValueChars = 4095;

template <typename Char>
std::size_t ItemLength(const Char* item) {
    std::size_t length = 0;
    while (item[length] != 0) ++length;
    return length;
}

std::string ToText(const char* text, std::size_t length) {
    return std::string(text, length);
}

std::string ToText(const char16_t* text, std::size_t length) {
    return SqlWcharToString(text, static_cast<SQLINTEGER>(length), "The attribute list");
}

template <typename Char>
AttributePairs Parse(const Char* list) {
    AttributePairs pairs;
    if (list == nullptr) return pairs;
    for (const Char* item = list; *item != 0;) {
        const std::size_t length = ItemLength(item);
        std::size_t equals = 0;
        while (equals < length && item[equals] != '=') ++equals;
        if (equals == length) break;
        std::string key = ToText(item, equals);
        if (equals > kMaxKeyChars) {
            throw InstallerError(ODBC_ERROR_INVALID_KEYWORD_VALUE,
                                 "An attribute name is too long: " + std::to_string(equals) + " characters, at most " +
                                     std::to_string(kMaxKeyChars) + ".");
        }
        if (length - equals - 1 > kMaxValueChars) {
            throw InstallerError(ODBC_ERROR_INVALID_KEYWORD_VALUE,
                                 "The value of " + key + " is too long: " + std::to_string(length - equals - 1) +
                                     " characters, at most " + std::to_string(kMaxValueChars) + ".");
        }
        pairs.emplace_back(std::move(key), ToText(item + equals + 1, length - equals - 1));
        item += length + 1;
    }
    return pairs;
}

}  // namespace

AttributePairs ParseAttributeList(const char* list) {
    return Parse(list);
}

AttributePairs ParseAttributeList(const char16_t* list) {
    return Parse(list);
}
