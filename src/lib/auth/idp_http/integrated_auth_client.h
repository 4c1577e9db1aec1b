#pragma once

#include "compat/http/negotiate_exchange.h"

#include <string>

class ConnectionSettings;

// The ADFS identity-provider-initiated sign-on page fetched as the signed-in user (integrated Windows
// authentication). On this system the signed-in user answers a server's NTLM challenge through winbind's
// ntlm_auth helper (its cached credentials), and a Negotiate challenge with the user's Kerberos ticket. The
// page's body carries the SAML response.

// "https://<idp_host>[:<idp_port>]/adfs/ls/IdpInitiatedSignOn.aspx?loginToRp=urn:velarin:webservices".
std::string IntegratedSignOnUrl(const ConnectionSettings& settings);

// The body of the page's 200 answer, after at most four attempts; the empty text when the server answered
// another status or redirected to another host. The server gets only the signed-in user's own NTLM answer
// (preferred, as the server's NTLM is the scheme chosen) or Negotiate ticket; a proxy gets the user's ticket
// where it offers Negotiate and no credentials at all otherwise; a redirect is followed only on the same scheme,
// host and port. The connection's TrustedCerts and SSL_Insecure apply, as to the form sign-in. Throws an
// SqlException (HY000) when the server offers neither scheme ("NTLM auth scheme is not supported."), when it
// asks for NTLM and the helper is missing, when it refused every attempt (naming the answers it turned
// down, a Negotiate it offers that was not tried, and kinit only where it offers Negotiate), when the
// system proxy demands NTLM until the attempts are spent, when no answer comes, and "SAML assertion size
// exceeded maximum limit" for a body over 204800 bytes.
std::string MakeRequestWithWia(const ConnectionSettings& settings);
// The same exchange for a given address; `transport` brings the proxy choice and the trust (the fixed user
// agent, time-outs and body bound are set here).
std::string MakeRequestWithWia(const std::string& url, compat::http::NegotiateOptions transport);
