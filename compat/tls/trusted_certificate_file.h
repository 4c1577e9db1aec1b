#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>

// A file of trusted CA certificates, looked up per issuer while a chain is built instead of parsed whole
// before the first handshake. The system's bundle holds some 150 certificates and OpenSSL 3 spends about
// 1.6 million instructions decoding each (mostly its public key), some 25 ms per TLS context, although a
// handshake needs one or two of them. Here the file is only split into its certificates and where their
// subjects lie noted; a certificate is decoded when a chain asks for its subject, once for the whole process.
//
// The trust is the file's, exactly: the same certificates are found by the same subjects (compared as
// OpenSSL compares names), and a file this reader is not sure to read as OpenSSL does is not taken at all,
// so that its caller has it loaded whole as before.
namespace compat::tls {

class TrustedCertificateFile;

// The certificates of the PEM file at `path`, split and indexed by subject; one index per file for the whole
// process while the file stays the same (device, inode, size and modification time). Null when the file
// cannot be read or holds anything but plain certificates (trusted-certificate or CRL blocks, headers,
// text that is not base64, a certificate whose outline is not DER).
std::shared_ptr<const TrustedCertificateFile> IndexTrustedCertificateFile(const std::string& path);

// Makes `store` look certificates up in `file` by subject, as OpenSSL's own folder lookup does: the
// certificates found join the store. False when OpenSSL refuses the lookup.
bool AddTrustedCertificateLookup(X509_STORE* store, std::shared_ptr<const TrustedCertificateFile> file);

}  // namespace compat::tls
