#pragma once

#include <string>

namespace Zuro::Http {
class URI;
}  // namespace Zuro::Http

// What the two Azure AD sign-ins share: the login authority, its endpoints and the SAML response made of the
// token it issues.

// "https://login.microsoftonline.com/", the public login service, in every build: no connection setting or
// variable moves it (the end-to-end tests reach a local service under this name through their own /etc/hosts).
std::string AzureLoginAuthority();
// The authority, the tenant as one path segment (HY000 for a tenant that cannot be one), "oauth2" and the
// endpoint's name ("token", "authorize").
Zuro::Http::URI AzureEndpoint(const std::string& tenant, const char* endpoint);
// The Base64 SAML response around the assertion that Azure AD hands out, as unpadded base64url, for a
// SAML 2 token request.
std::string SamlResponseFromAzureToken(const std::string& access_token);
