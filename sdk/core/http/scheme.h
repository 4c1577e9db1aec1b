#pragma once

#include <string>

namespace Zuro::Http {

enum class Scheme { HTTP = 0, HTTPS = 1 };

namespace SchemeMapper {
const char* ToString(Scheme scheme);
// Trimmed and lower-cased: "http" is HTTP, every other name HTTPS.
Scheme FromString(const char* name);
}  // namespace SchemeMapper

}  // namespace Zuro::Http
