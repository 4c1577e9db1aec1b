#include "compat/tls/trusted_certificate_folder.h"

#include "compat/fs/regular_file.h"
#include "compat/tls/file_identity.h"
#include "compat/tls/pem_certificates.h"
#include "compat/tls/trust_read_cache.h"
#include "compat/tls/trusted_certificate_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace compat::tls {
namespace {

// A system's folder holds a few hundred entries; a folder far beyond this is no folder of authorities.
constexpr std::size_t kMaxHashedEntries = 4096;

struct HashedEntry {
    std::string name;
    unsigned long hash = 0;
    FileIdentity identity;

    bool operator==(const HashedEntry& other) const { return name == other.name && identity == other.identity; }
};

struct Listing {
    std::string refusal;
    FileIdentity folder;
    std::vector<HashedEntry> entries;

    // The same folder with the same entries (a refused listing is never kept).
    bool operator==(const Listing& other) const { return folder == other.folder && entries == other.entries; }
};

// The subject hash a certificate file's name gives, as OpenSSL names them ("%08lx.%d"); false for any other
// name (CRLs, ".r<n>", are no certificates, and other files are not looked at by OpenSSL either).
bool HashOfName(std::string_view name, unsigned long& hash) {
    if (name.size() < 10 || name[8] != '.') return false;
    hash = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const char c = name[i];
        const bool digit = c >= '0' && c <= '9';
        if (!digit && !(c >= 'a' && c <= 'f')) return false;
        hash = hash << 4 | static_cast<unsigned long>(digit ? c - '0' : c - 'a' + 10);
    }
    return std::all_of(name.begin() + 9, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The folder's status and its hashed entries' (sorted by name), each looked at without opening it.
Listing ListFolder(const std::string& path) {
    Listing listing;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        listing.refusal = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return listing;
    }
    listing.folder = IdentityOf(status);
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
        listing.refusal = std::strerror(errno);
        ::close(fd);
        return listing;
    }
    while (const dirent* entry = ::readdir(folder)) {
        HashedEntry hashed;
        if (!HashOfName(entry->d_name, hashed.hash)) continue;
        hashed.name = entry->d_name;
        struct stat entryStatus {};
        // Followed when it is a link, as OpenSSL follows it.
        if (::fstatat(::dirfd(folder), entry->d_name, &entryStatus, 0) != 0) {
            listing.refusal = "its entry " + hashed.name + " cannot be read (" + std::strerror(errno) + ")";
            break;
        }
        if (!S_ISREG(entryStatus.st_mode)) {
            listing.refusal = "its entry " + hashed.name + " is not a regular file";
            break;
        }
        if (listing.entries.size() == kMaxHashedEntries) {
            listing.refusal = "it holds more than " + std::to_string(kMaxHashedEntries) + " certificate files";
            break;
        }
        hashed.identity = IdentityOf(entryStatus);
        listing.entries.push_back(std::move(hashed));
    }
    ::closedir(folder);
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const HashedEntry& a, const HashedEntry& b) { return a.name < b.name; });
    return listing;
}

// Adds the certificates of one hashed file that OpenSSL's lookup would find there; a refusal when the file
// cannot be trusted as a whole.
std::string AddCertificatesOf(const std::string& folder, const HashedEntry& entry, std::size_t& bytesLeft,
                              std::vector<CertificatePtr>& certificates) {
    fs::RegularFile file(folder + "/" + entry.name);
    std::optional<std::string> text = file.Read(bytesLeft);
    if (!text) return "its file " + entry.name + " cannot be read (" + file.Refusal() + ")";
    bytesLeft -= text->size();
    // As for a file of certificates: OpenSSL reads lines as C strings, and no PEM text holds a zero byte.
    std::optional<std::vector<std::string>> blocks;
    if (text->find('\0') == std::string::npos) blocks = CertificatesOfPem(*text);
    if (!blocks) return "its file " + entry.name + " holds something other than plain PEM certificates";
    for (const std::string& der : *blocks) {
        const auto* at = reinterpret_cast<const unsigned char*>(der.data());
        CertificatePtr certificate(d2i_X509(nullptr, &at, static_cast<long>(der.size())));
        if (certificate == nullptr || at != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
            ERR_clear_error();
            return "its file " + entry.name + " holds a certificate that does not decode";
        }
        int ok = 0;
        const unsigned long hash = X509_NAME_hash_ex(X509_get_subject_name(certificate.get()), nullptr, nullptr, &ok);
        if (ok == 1 && hash == entry.hash) certificates.push_back(std::move(certificate));
    }
    return {};
}

std::shared_ptr<const TrustedCertificates> ReadFolder(const std::string& path, const Listing& listing) {
    std::vector<CertificatePtr> certificates;
    std::size_t bytesLeft = kMaxTrustedCertificateFileBytes;
    for (const HashedEntry& entry : listing.entries) {
        std::string refusal = AddCertificatesOf(path, entry, bytesLeft, certificates);
        if (!refusal.empty()) return TrustRefused(std::move(refusal));
    }
    auto read = std::make_shared<TrustedCertificates>();
    read->index = IndexBySubject(std::move(certificates));
    return read;
}

// The certificates of the folder at `path`, read again only when its listing changed since.
std::shared_ptr<const TrustedCertificates> LoadFolder(TrustReadCache<Listing>& cache, const std::string& path) {
    Listing listing = ListFolder(path);
    if (!listing.refusal.empty()) return TrustRefused(std::move(listing.refusal));
    if (std::shared_ptr<const TrustedCertificates> kept = cache.Find(path, listing)) return kept;
    std::shared_ptr<const TrustedCertificates> read = ReadFolder(path, listing);
    cache.Keep(path, std::move(listing), read);
    return read;
}

}  // namespace

std::shared_ptr<const TrustedCertificates> LoadTrustedCertificateFolder(const std::string& path) {
    static auto* const cache = new TrustReadCache<Listing>;
    return LoadFolder(*cache, path);
}

}  // namespace compat::tls
