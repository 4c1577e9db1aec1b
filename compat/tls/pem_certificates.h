#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Splitting a PEM text of certificates into their DER, without decoding them.
namespace compat::tls {

// The DER of every certificate of a PEM text, read as OpenSSL's file loading reads it; nothing when the text
// holds no certificate, a block of another kind (trusted certificates, CRLs, keys) or with headers, or does not
// read whole. A text laid out the common way (64 base64 characters a line, a shorter last one, nothing that
// looks like a block marker between the blocks) is read here directly, anything else by OpenSSL's reader.
std::optional<std::vector<std::string>> CertificatesOfPem(std::string_view text);

// The two readings CertificatesOfPem makes: the direct one (nothing when the text is not laid out the common
// way) and OpenSSL's reader, which the direct one agrees with wherever it reads a text.
std::optional<std::vector<std::string>> CertificatesOfPemInCommonLayout(std::string_view text);
std::optional<std::vector<std::string>> CertificatesOfPemByOpenSsl(std::string_view text);

}  // namespace compat::tls
