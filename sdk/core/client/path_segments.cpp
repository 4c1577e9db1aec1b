#include "sdk/core/client/path_segments.h"

#include "sdk/core/client/service_operation.h"

namespace Zuro::Client {

namespace {

bool NamesASegment(std::string_view value) {
    const std::size_t first = value.find_first_not_of('/');
    if (first == std::string_view::npos) return false;
    const std::string_view segment = value.substr(first, value.find_last_not_of('/') + 1 - first);
    return segment != "." && segment != "..";
}

}  // namespace

std::optional<ZUROError<CoreErrors>> RequirePathSegments(
    const char* operation, std::initializer_list<std::pair<const char*, std::string_view>> segments) {
    for (const auto& [name, value] : segments) {
        if (!NamesASegment(value)) return RequireFields(operation, {{name, false}});
    }
    return std::nullopt;
}

}  // namespace Zuro::Client
