#pragma once

#include <string>

namespace Zuro::Http {

inline constexpr const char kSecretMask[] = "*****";

// True for header names whose values are credentials (authorization, security tokens, cookies).
bool IsSecretHeader(const std::string& lowerCaseName);
// A CRLF-separated header block with the values of secret headers replaced by the mask.
std::string MaskHeaderBlockForLog(const std::string& headerBlock);
// An address whose secret query parameters (signatures, tokens, passwords) show the mask as value.
std::string MaskUriForLog(const std::string& uri);

}  // namespace Zuro::Http
