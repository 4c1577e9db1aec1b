#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A file of trusted CA certificates, read and decoded once for the whole process while it stays the same, and
// looked up per issuer while a chain is built. Loading the file into every TLS context instead (as libcurl
// does for each new connection) decodes all of a system bundle's some 150 certificates each time, some 25 ms
// a context, although a handshake needs one or two of them.
//
// The trust is the file's, exactly: the same certificates are found by the same subjects, a file OpenSSL would
// refuse is refused, and a file this reader is not sure to read as OpenSSL does is handed to OpenSSL as text.
// The path is opened once, here, without waiting on it: no other reader ever opens it.
namespace compat::tls {

class TrustedCertificateFile;

struct CertificateFree {
    void operator()(X509* certificate) const;
};
using CertificatePtr = std::unique_ptr<X509, CertificateFree>;

// A system's bundle is some 200 KB; a file far beyond this is no bundle, and reading it whole would cost its
// size in memory.
constexpr std::size_t kMaxTrustedCertificateFileBytes = std::size_t{16} << 20;

// A number no earlier reading of any source of trust in this process was given.
uint64_t NewTrustReadingNumber();

// What one reading of a file of trusted certificates came to.
struct TrustedCertificates {
    // Tells this reading from every other: a source read again, because it changed, comes with another number;
    // an unchanged source gives the reading kept for it, with its number. What was checked against one reading
    // (a live connection, a TLS session to resume) counts for that number only.
    uint64_t reading = NewTrustReadingNumber();
    // Why the file is not taken at all (empty when it is): it cannot be opened, is not a regular file, holds
    // more than kMaxTrustedCertificateFileBytes, or holds a certificate that does not decode.
    std::string refusal;
    // The file's certificates, decoded and indexed by subject; null when the file holds anything but plain
    // certificates laid out as PEM (trusted-certificate or CRL blocks, headers, text that is not base64).
    std::shared_ptr<const TrustedCertificateFile> index;
    // Without an index: the file's text, for OpenSSL to read whole.
    std::string text;
};

// The certificates of the file at `path`; one reading per file for the whole process while the file stays the
// same (file_identity.h).
std::shared_ptr<const TrustedCertificates> LoadTrustedCertificateFile(const std::string& path);

// Decoded certificates, looked up by subject as a file's are.
std::shared_ptr<const TrustedCertificateFile> IndexBySubject(std::vector<CertificatePtr> certificates);

// Makes `store` look certificates up in `file` by subject, as OpenSSL's own folder lookup does: the
// certificates found join the store. False when OpenSSL refuses the lookup.
bool AddTrustedCertificateLookup(X509_STORE* store, std::shared_ptr<const TrustedCertificateFile> file);

}  // namespace compat::tls
