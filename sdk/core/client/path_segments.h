#pragma once

#include "sdk/core/client/core_errors.h"
#include "sdk/core/client/zuro_error.h"

#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

namespace Zuro::Client {

// The error of the first path member, in the order given, whose value would not name a segment of its own:
// one that is empty, "." or ".." once its leading and trailing "/" are gone. Sent as it is, such a value
// would address another resource (the empty segment vanishes from the path; dot segments climb it), so it
// is refused before sending as an invalid value, saying what is wrong with it: "Invalid value for field
// [<name>]: empty, so it names no path segment", or "...: the dot segment "..", which would address another
// resource", logged under the operation's name. Nothing when every value names a segment. A member that is not set at all is
// RequireFields' concern.
std::optional<ZUROError<CoreErrors>> RequirePathSegments(
    const char* operation, std::initializer_list<std::pair<const char*, std::string_view>> segments);

}  // namespace Zuro::Client
