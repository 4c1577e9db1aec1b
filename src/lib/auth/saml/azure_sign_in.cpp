/*
 * Builds the tenant's Azure AD addresses and repacks the token issued there as a SAML response.
 */
#include "src/lib/auth/saml/azure_sign_in.h"

#include "sdk/core/http/uri.h"
#include "src/lib/auth/idp_http/identity_provider_http.h"
#include "src/lib/auth/idp_http/sign_in_utilities.h"
#include "src/lib/core/string_converter.h"

std::string AzureLoginAuthority() { return "https://login.microsoftonline.com/"; }

Zuro::Http::URI AzureEndpoint(const std::string& tenant, const char* endpoint) {
    Zuro::Http::URI uri(AzureLoginAuthority());
    AppendPathSegment(uri, tenant, "idp_tenant");
    uri.AddPathSegment("oauth2");
    uri.AddPathSegment(endpoint);
    return uri;
}

std::string SamlResponseFromAzureToken(const std::string& access_token) {
    // Read from the inside out: the token is repaired for decoding, decoded, wrapped in a response
    // as plain XML, and the whole is encoded again.
    return Base64EncodeString(WrapAzureSamlAssertion(Base64DecodeString(FixAzureEncodedAssertion(access_token))));
}
