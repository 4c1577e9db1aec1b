#pragma once

#include <string>

namespace Zuro::Http {
class URI;
}  // namespace Zuro::Http

// What the two Azure AD sign-ins share: the login authority, its endpoints and the SAML response made of the
// token it issues.

// "https://login.microsoftonline.com/", the public login service. A test build (LUMARA_TEST_SEAMS) takes the
// address from the environment variable LUMARA_TEST_AZURE_LOGIN_URL instead when it is set, so that the
// end-to-end tests reach a local service; no connection setting can move it.
std::string AzureLoginAuthority();
// The authority, the tenant as one path segment (HY000 for a tenant that cannot be one), "oauth2" and the
// endpoint's name ("token", "authorize").
Zuro::Http::URI AzureEndpoint(const std::string& tenant, const char* endpoint);
// The Base64 SAML response around the assertion that Azure AD hands out, as unpadded base64url, for a
// SAML 2 token request.
std::string SamlResponseFromAzureToken(const std::string& access_token);
