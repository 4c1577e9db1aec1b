#pragma once

#include <string>

namespace Zuro::Http {

class HttpRequest;

inline constexpr const char kSecretMask[] = "*****";

// True for header names whose values are credentials (authorization, security tokens, cookies).
bool IsSecretHeader(const std::string& lowerCaseName);
// A CRLF-separated header block with the values of secret headers replaced by the mask.
std::string MaskHeaderBlockForLog(const std::string& headerBlock);
// An address whose secret query parameters (signatures, tokens, passwords) show the mask as value.
std::string MaskUriForLog(const std::string& uri);
// A service's text (an error message, an error payload) with every secret the request carried masked: the
// values of its secret headers and query parameters and the signature inside its authorization header. A
// service that echoes the request it refused (a signature mismatch echoes the canonical request) would
// otherwise put the caller's session token and signature into the log.
std::string MaskRequestSecrets(std::string text, const HttpRequest& request);

}  // namespace Zuro::Http
