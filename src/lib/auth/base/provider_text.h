#pragma once

#include <cstddef>
#include <string>
#include <vector>

class ConnectionSettings;

// What an identity provider, the portal or the token service wrote back (an error's description, a refusal's
// message), made fit for a diagnostic and for the log. A provider may quote what it was sent: a password it
// did not take, the form body with the client secret in it, a token it refused. Whatever it says passes
// through ProviderTextForDiagnostic before it reaches a message or a log line.

// The connection's own secrets (the values of its secret keys: PWD, ProxyPWD, client_secret, SessionToken,
// web_identity_token, ...) in every form a provider could quote them back: as typed, percent-encoded (upper
// or lower case hexadecimal digits) and form-encoded with "+" for a blank. Scrubbed from memory at the end.
class ConnectionSecrets {
public:
    ConnectionSecrets() = default;
    // The connection's secrets, and `also` (what the sign-in itself holds: an assertion, a token it got).
    explicit ConnectionSecrets(const ConnectionSettings& settings, const std::vector<std::string>& also = {});
    explicit ConnectionSecrets(const std::vector<std::string>& values);
    ~ConnectionSecrets();
    ConnectionSecrets(const ConnectionSecrets&) = default;
    ConnectionSecrets& operator=(const ConnectionSecrets&) = default;

    // The text with every form of every secret replaced by the log's mask; the longest forms first, so a
    // secret that holds another is masked whole.
    std::string Masked(std::string text) const;

private:
    std::vector<std::string> forms_;
};

// The most a provider's text takes of a diagnostic: the driver manager keeps 511 characters of one.
inline constexpr std::size_t kMaxProviderTextBytes = 512;

// The provider's text with the connection's secrets masked (before anything is cut, so no part of a secret
// outlives the cut), each control character a blank (one line: no line break or escape reaches the log or
// the application), at most kMaxProviderTextBytes bytes, cut between characters (a UTF-8 sequence is never
// split), without trailing blanks.
std::string ProviderTextForDiagnostic(const std::string& said, const ConnectionSecrets& secrets);
