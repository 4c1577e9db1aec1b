#include "sdk/core/utils/enum_names.h"

#include "sdk/core/utils/enum_parse_overflow_container.h"
#include "sdk/core/zuro_init.h"

namespace Zuro::Utils::EnumNames {

int32_t ValueForName(const Entry* entries, std::size_t count, const char* enumeration, const std::string& name) {
    // No text (a value that was not a text at all, say) names nothing: not set, never an overflow entry.
    if (name.empty()) return 0;
    const int32_t hash = Hash(name);
    for (std::size_t i = 0; i < count; ++i) {
        if (entries[i].hash == hash && entries[i].name == name) return static_cast<int32_t>(i + 1);
    }
    EnumParseOverflowContainer* overflow = GetEnumOverflowContainer();
    if (overflow == nullptr) return 0;
    return overflow->StoreOverflow(enumeration, name, hash, static_cast<int32_t>(count));
}

std::string NameForValue(const Entry* entries, std::size_t count, const char* enumeration, int32_t value) {
    if (value == 0) return {};
    if (value > 0 && static_cast<std::size_t>(value) <= count) return std::string(entries[value - 1].name);
    const EnumParseOverflowContainer* overflow = GetEnumOverflowContainer();
    if (overflow == nullptr) return {};
    return overflow->RetrieveOverflow(enumeration, value);
}

}  // namespace Zuro::Utils::EnumNames
