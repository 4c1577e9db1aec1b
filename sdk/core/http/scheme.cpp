/*
 * Maps a Scheme to its lower-case name and back; text is normalised first, so " HTTP " gives HTTP
 * and "ftp" gives HTTPS.
 */
#include "sdk/core/http/scheme.h"

#include "sdk/core/utils/string/string_utils.h"

namespace Zuro::Http::SchemeMapper {

const char* ToString(Scheme scheme) { return scheme == Scheme::HTTPS ? "https" : "http"; }

Scheme FromString(const char* name) {
    const std::string trimmed = Utils::StringUtils::ToLower(Utils::StringUtils::Trim(name));
    return trimmed == "http" ? Scheme::HTTP : Scheme::HTTPS;
}

}  // namespace Zuro::Http::SchemeMapper
