#pragma once

#include <memory>
#include <string>

// A folder of trusted CA certificates laid out as `openssl rehash` lays one out (files named
// <subject hash>.<n>), read here rather than by OpenSSL's folder lookup. That lookup opens `<folder>/<hash>.0`
// by its path while a handshake waits on it: a FIFO of that name would hold the connect for ever, past every
// time-out. Here each entry is looked at without waiting on it, and the TLS context is handed what was read.
//
// The trust is what OpenSSL's lookup finds there: the certificates of the hashed files whose subject has the
// file's hash. An entry of such a name that is not a regular file (a FIFO, a device, a folder) or cannot be
// read refuses the whole folder, by the entry's name.
namespace compat::tls {

struct TrustedCertificates;

// The certificates of the folder at `path`; one reading per folder for the whole process while the folder and
// its hashed entries stay the same (file_identity.h).
std::shared_ptr<const TrustedCertificates> LoadTrustedCertificateFolder(const std::string& path);

}  // namespace compat::tls
