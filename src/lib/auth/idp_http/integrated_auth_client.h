#pragma once

#include <string>

class ConnectionSettings;

// The ADFS identity-provider-initiated sign-on page fetched as the signed-in user (integrated Windows
// authentication), here through Kerberos with Negotiate where this system's libcurl offers it. The page's
// body carries the SAML response.

// "https://<idp_host>[:<idp_port>]/adfs/ls/IdpInitiatedSignOn.aspx?loginToRp=urn:velarin:webservices".
std::string IntegratedSignOnUrl(const ConnectionSettings& settings);

// The body of the page's 200 answer, or the empty text when none came within four attempts (or the server
// answered another status, or redirected to another host). The user's sign-in password is never sent: the
// server and a proxy get only the user's own Negotiate ticket, and a redirect is followed only on the same
// host and port. Throws an SqlException (HY000) when Negotiate is not available here ("Integrated authentication
// is not supported..."), when the server or proxy offers no Negotiate, when no answer comes, and "SAML
// assertion size exceeded maximum limit" for a body over 204800 bytes.
std::string MakeRequestWithWia(const ConnectionSettings& settings);
// The same exchange for a given address; `use_system_proxy` as a non-empty ProxyHost selects it.
std::string MakeRequestWithWia(const std::string& url, bool use_system_proxy);
