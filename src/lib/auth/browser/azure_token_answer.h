#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace Zuro::Http {
enum class HttpResponseCode : int32_t;
}  // namespace Zuro::Http

// Azure AD's answer to the browser sign-in's authorization-code redemption: the access token (the SAML 2
// token it issued) of a 200 answer's JSON body, empty when the body holds none or not as a string. Throws
// an SqlException (HY000) for any other status (the identity-provider session already refused the statuses
// it does not accept, so here that is a 202) and for a body that is not JSON.
std::string AccessTokenOfAzureTokenAnswer(Zuro::Http::HttpResponseCode status, std::istream& body);
