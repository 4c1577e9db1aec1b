/*
 * Checks path values before a request is built from them; RequirePathSegments asks SegmentFault
 * about each value and turns the first fault into a log line and an error.
 */
#include "sdk/core/client/path_segments.h"

#include "sdk/core/utils/logging/log_macros.h"

#include <string>

namespace Zuro::Client {

namespace {

// What is wrong with a path member's value, or nothing when it names a segment of its own.
std::optional<std::string> SegmentFault(std::string_view value) {
    // No character other than "/" means the value is empty or all slashes, so one test catches
    // both.
    const std::size_t first = value.find_first_not_of('/');
    if (first == std::string_view::npos) {
        return std::string(value.empty() ? "empty" : "only \"/\"") + ", so it names no path segment";
    }
    // For "/../" first is 1 and the last non-slash is 2, giving length 2 and "..". Inner slashes
    // stay, so "a/.." is not a dot segment.
    const std::string_view segment = value.substr(first, value.find_last_not_of('/') + 1 - first);
    if (segment == "." || segment == "..") {
        return "the dot segment \"" + std::string(segment) + "\", which would address another resource";
    }
    return std::nullopt;
}

}  // namespace

std::optional<ZUROError<CoreErrors>> RequirePathSegments(
    const char* operation, std::initializer_list<std::pair<const char*, std::string_view>> segments) {
    for (const auto& [name, value] : segments) {
        const std::optional<std::string> fault = SegmentFault(value);
        if (!fault) continue;
        ZURO_LOGSTREAM_ERROR(operation, "Path field: " << name << ", is " << *fault);
        return ZUROError<CoreErrors>(CoreErrors::INVALID_PARAMETER_VALUE, "INVALID_PARAMETER_VALUE",
                                     std::string("Invalid value for field [") + name + "]: " + *fault, false);
    }
    return std::nullopt;
}

}  // namespace Zuro::Client
