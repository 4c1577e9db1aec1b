#pragma once

#include "sdk/core/utils/secrets/live_secrets.h"

#include <cstddef>
#include <string>
#include <vector>

class ConnectionSettings;

// What an identity provider, the portal or the token service wrote back (an error's description, a refusal's
// message), made fit for a diagnostic and for the log. A provider may quote what it was sent: a password it
// did not take, the form body with the client secret in it, a token it refused. Whatever it says passes
// through ProviderTextForDiagnostic before it reaches a message or a log line.

// The connection's own secrets (the values of its secret keys: PWD, ProxyPWD, client_secret, SessionToken,
// web_identity_token, ...), which ProviderTextForDiagnostic masks in every form a provider could quote them
// back (as typed, in any encoding or escape, cut short or wrapped; see sdk/core/utils/secrets/live_secrets.h),
// together with every secret live in the process; the longest spelling at each place is masked whole, so a
// secret that holds another is never left in part. Scrubbed from memory at the end.
class ConnectionSecrets {
public:
    ConnectionSecrets() = default;
    // The connection's secrets, and `also` (what the sign-in itself holds: an assertion, a token it got).
    explicit ConnectionSecrets(const ConnectionSettings& settings, const std::vector<std::string>& also = {});
    explicit ConnectionSecrets(const std::vector<std::string>& values);
    ~ConnectionSecrets();
    ConnectionSecrets(const ConnectionSecrets&) = default;
    ConnectionSecrets& operator=(const ConnectionSecrets&) = default;

    const std::vector<std::string>& Values() const noexcept { return values_; }

private:
    // Adds the values not yet kept, with no copy of them left behind.
    void Keep(const std::vector<std::string>& values);

    std::vector<std::string> values_;
};

// The connection's own secrets kept live (masked in every log line and message of the process) while the
// guards are held: a connection holds them from its connect to its disconnect.
std::vector<Zuro::Utils::Secrets::LiveSecret> LiveSecretsOf(const ConnectionSettings& settings);

// What a diagnostic and the log show in place of a provider's text while a secret too short to mask
// (Zuro::Utils::Secrets::kShortestMaskableSecret) is in it: masks standing where such a secret stood in a
// provider's well-known sentence would spell it out, and so would the sentence shown as it is.
inline constexpr const char* kProviderTextLeftOut =
    "(the provider's text is left out: the connection holds a secret too short to mask in it)";

// The most a provider's text takes of a diagnostic: the driver manager keeps 511 characters of one.
inline constexpr std::size_t kMaxProviderTextBytes = 512;

// The provider's text with the connection's secrets masked (before anything is cut, so no part of a secret
// outlives the cut; a long text is read only as far past the cut as a secret begun before it may reach), or
// kProviderTextLeftOut when a secret too short to mask is anywhere in it, in any form (inside a word too); each control
// character a blank (one line: no line break or escape reaches the log or the application), at most
// kMaxProviderTextBytes bytes, cut between characters (a UTF-8 sequence is never split), without trailing blanks.
std::string ProviderTextForDiagnostic(const std::string& said, const ConnectionSecrets& secrets);
