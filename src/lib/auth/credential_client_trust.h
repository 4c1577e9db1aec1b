#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class ConnectionSettings;

namespace Zuro::Auth {
class InstanceProfileCredentialsProvider;
}  // namespace Zuro::Auth

namespace Zuro::Client {
class ClientConfiguration;
}  // namespace Zuro::Client

// The SDK's small credential clients (the instance-metadata service, a container agent) as a connection
// uses them: their requests trust what the connection's TrustedCerts names, as every other request of the
// connection does, rather than the system's certificates.

// The resource client's defaults with the connection's TrustedCerts (a file or a folder); none when
// TrustedCerts is unset, where the defaults stand.
std::optional<Zuro::Client::ClientConfiguration> CredentialClientConfiguration(const ConnectionSettings& settings);

// What keeps every HTTPS request of the credential sources from being made: "the TrustedCerts file <path>
// cannot be read (<why>)" when TrustedCerts names a file that cannot be read (the system's reason, so a missing
// file reads apart from one that may not be read; or a certificate in it that does not decode), "the
// TrustedCerts file <path> holds no certificate" when it names one with no certificate in it (empty, or some
// other text), "... holds no certificate that can be read (its PEM text does not parse)" when it looks like
// certificates that the TLS layer cannot load; "" otherwise. The sources only log their refusal, and each
// one's refusal reads as "no credentials there".
std::string UnusableTrustedCerts(const ConnectionSettings& settings);

// What the credential sources' requests trust, as a refusal names it: "the certificates in <file>", "the
// certificates in the folder <folder>", or "the system's trusted certificates" when TrustedCerts is unset.
std::string TrustedCertificatesText(const ConnectionSettings& settings);

// An instance-profile provider for the connection: over a metadata client of its own when TrustedCerts is set,
// else over the process-wide one.
std::shared_ptr<Zuro::Auth::InstanceProfileCredentialsProvider> InstanceProfileProviderFor(
    const ConnectionSettings& settings, int32_t refreshRateMs);
