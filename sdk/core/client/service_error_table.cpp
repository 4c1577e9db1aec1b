/*
 * Looks an exception name up in a service's table by a linear search in which the first match
 * wins.
 */
#include "sdk/core/client/service_error_table.h"

#include "sdk/core/utils/enum_names.h"

namespace Zuro::Client {

ZUROError<CoreErrors> FindServiceError(const ServiceErrorEntry* entries, std::size_t count, const char* exceptionName) {
    // A null name is searched for as an empty one; without a match it ends as the unknown,
    // non-retryable error.
    const std::string_view name = exceptionName != nullptr ? exceptionName : "";
    const int32_t hash = Utils::EnumNames::Hash(name);
    for (std::size_t i = 0; i < count; ++i) {
        // The hash only narrows the search: two names can share one.
        if (Utils::EnumNames::Hash(entries[i].name) == hash && entries[i].name == name) {
            return ZUROError<CoreErrors>(static_cast<CoreErrors>(entries[i].type), {}, {}, entries[i].retryableKind);
        }
    }
    return ZUROError<CoreErrors>(CoreErrors::UNKNOWN, false);
}

}  // namespace Zuro::Client
