#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Zuro::Auth {
class ZUROCredentialsProvider;
}  // namespace Zuro::Auth

// The refusal of a sign-in whose key sources gave no usable key. It comes before any request is sent: a
// request sent unsigned would only meet the service's "signature does not match", which names no cause.

// Where a source looks for its key, in the words a user sets it up with (variables, files, addresses; never
// a value that could be a secret). The driver manager keeps 511 characters of a diagnostic: these stay short.
std::string CredentialSourceText(const Zuro::Auth::ZUROCredentialsProvider& source);
// The setting that moves the source, as a sentence (beginning with a blank) for a refusal that names this source
// alone; empty when its text names its settings already. A list of several sources leaves these out.
std::string CredentialSourceSettingNote(const Zuro::Auth::ZUROCredentialsProvider& source);
// For the first of `sources` whose last request the TLS check refused (no authority in `trusted`, as
// TrustedCertificatesText names it, signed the server's certificate): "the certificate of <server> is not trusted
// by <trusted>; TrustedCerts names the CA file to trust", a cause for ThrowNoCredentialsFound; "" when none was.
// Without it the refusal would read as a source with nothing set up, and the remedy is in the log alone.
std::string UntrustedCertificateCause(const std::vector<std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider>>& sources,
                                      const std::string& trusted);
// A profile of the shared configuration and credentials files, as a source.
std::string SharedFilesProfileText(const std::string& profile_name);
// A shared file a sign-in did not read, and why (sign_in_file.h), in a refusal: "the shared file <file> is not
// read: <why>".
std::string UnreadSharedFileText(const std::string& file, const std::string& why);

// Logs and throws `sql_state` with "No credentials found by <finder>.", then the sources tried, in order, and
// `note` (empty, or sentences that each begin with a blank). A `cause` (what kept the sources from asking,
// such as UnusableTrustedCerts) comes first, "No credentials found by <finder>: <cause>.", where a long list
// cannot push it past what the driver manager keeps.
[[noreturn]] void ThrowNoCredentialsFound(
    const std::string& finder, const std::vector<std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider>>& sources,
    const std::string& note, const std::string& sql_state, const std::string& cause = {});
// The same, with the sources already described.
[[noreturn]] void ThrowNoCredentialsFound(const std::string& finder, const std::vector<std::string>& sources_tried,
                                          const std::string& note, const std::string& sql_state,
                                          const std::string& cause = {});
