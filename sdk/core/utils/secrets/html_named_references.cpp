/*
 * Finds the characters an HTML reference name stands for by binary search in a constexpr table.
 */
#include "sdk/core/utils/secrets/html_named_references.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace Zuro::Utils::Secrets {
namespace {

struct Entry {
    std::string_view name;
    uint32_t first;
    uint32_t second;
};

// Must stay sorted by name in byte order, capitals before small letters, or lower_bound can miss
// entries.
constexpr Entry kReferences[] = {
#include "sdk/core/utils/secrets/html_named_references_table.inc"
};

}  // namespace

NamedReference FindNamedReference(std::string_view name) noexcept {
    const auto found = std::lower_bound(std::begin(kReferences), std::end(kReferences), name,
                                        [](const Entry& entry, std::string_view n) { return entry.name < n; });
    // lower_bound stops at the first name not less than the one sought, so a miss may land on
    // another entry.
    if (found == std::end(kReferences) || found->name != name) return {};
    return {found->first, found->second};
}

}  // namespace Zuro::Utils::Secrets
