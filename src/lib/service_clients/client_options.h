#pragma once

#include <cstdint>

class ConnectionSettings;

namespace Zuro::Auth {
struct ChainProxy;
}  // namespace Zuro::Auth

namespace Zuro::Client {
class ClientConfiguration;
}  // namespace Zuro::Client

// How a connection's settings secure and route its HTTP traffic: calls to the platform's services and calls
// to external identity providers each get their own TLS and proxy options. Each connection's clients carry
// that connection's proxy in their own configuration; no connection changes the process-wide proxy record.

// Whether VerifySSL turns certificate checks off; only an explicit false value ("0", "false", "no", "off") does.
bool IsCertificateVerificationOff(const ConnectionSettings& settings);

// Whether SSL_Insecure turns certificate checks towards identity providers off; only "1" does.
bool IsIdentityProviderVerificationOff(const ConnectionSettings& settings);

// TrustedCerts (a CA bundle file, or a folder of CA certificates) and VerifySSL: verification goes off only
// for an explicit false value ("0", "false", "no" or "off", in any letter case).
void InitializeClientCertificate(Zuro::Client::ClientConfiguration& configuration, const ConnectionSettings& settings);
// TrustedCerts, and verification off only when SSL_Insecure is "1".
void InitializeClientCertificateForIdP(Zuro::Client::ClientConfiguration& configuration,
                                       const ConnectionSettings& settings);
// Copies ProxyHost, ProxyPWD, ProxyUID, ProxyPort and the NonProxyHost list into the configuration. A
// ProxyPort that is not a port number is refused with HY000.
void InitializeProxyOptions(Zuro::Client::ClientConfiguration& configuration, const ConnectionSettings& settings);
// Service clients: the connection's proxy when UseProxy is "1"; no proxy at all when the connection sets
// UseProxy to anything else; with UseProxy unset the configuration is left as it is, and the process-wide
// (driver-wide) proxy applies.
void InitializeProxyOptionsForClients(Zuro::Client::ClientConfiguration& configuration,
                                      const ConnectionSettings& settings);
// The proxy of the SDK's own credential clients of the connection (a container agent, the single-sign-on
// portal): the one InitializeProxyOptionsForClients gives its service clients.
Zuro::Auth::ChainProxy CredentialClientsProxy(const ConnectionSettings& settings);
// Identity-provider calls: the connection's proxy only when both UseProxy and UseProxyForIdP are "1"; no
// proxy at all when the connection sets either to anything else; otherwise the driver-wide one applies.
void InitializeProxyOptionsForIdP(Zuro::Client::ClientConfiguration& configuration, const ConnectionSettings& settings);

// The integer setting as a whole number from `minimum` to `maximum`, `fallback` when it is unset. Any other
// text (a unit such as "10s", a fraction, a number out of range) is refused with HY000 naming the setting,
// so a typing error never becomes a silent 0.
int32_t ReadWholeNumberSetting(const ConnectionSettings& settings, const char* key, int32_t fallback, int32_t minimum,
                               int32_t maximum, const char* unit);
