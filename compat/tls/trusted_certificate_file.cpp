#include "compat/tls/trusted_certificate_file.h"

#include "compat/fs/regular_file.h"
#include "compat/tls/file_identity.h"
#include "compat/tls/pem_certificates.h"
#include "compat/tls/trust_read_cache.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

namespace compat::tls {

void CertificateFree::operator()(X509* certificate) const {
    X509_free(certificate);
}

class TrustedCertificateFile {
public:
    explicit TrustedCertificateFile(std::vector<CertificatePtr> certificates)
        : m_certificates(std::move(certificates)) {}

    // Adds every certificate whose subject is `name` to `store`; returns one of them (the store holds it) or
    // null when there is none.
    X509* AddMatches(X509_STORE* store, const X509_NAME* name) const {
        X509* found = nullptr;
        for (const CertificatePtr& certificate : m_certificates) {
            if (X509_NAME_cmp(X509_get_subject_name(certificate.get()), name) != 0) continue;
            // A certificate the store has already counts as added.
            if (X509_STORE_add_cert(store, certificate.get()) == 1 && found == nullptr) found = certificate.get();
        }
        return found;
    }

private:
    const std::vector<CertificatePtr> m_certificates;
};

namespace {

// The certificates of a file's text. Every one is decoded now, as OpenSSL's loading of the whole file decodes
// them: one that does not decode makes OpenSSL refuse the file, and so it is refused here. A block with bytes
// behind its certificate is one OpenSSL takes (it reads the certificate and leaves the rest): such a text is
// left to OpenSSL rather than read here in a way that might differ.
std::shared_ptr<const TrustedCertificates> ReadTrustedCertificates(std::string text) {
    // OpenSSL reads a file's lines as C strings: a line that starts with a zero byte ends its reading of the
    // file, and one with a zero byte inside is cut short there, while its reader of a text in memory (and the
    // reading here) goes past it. The same bytes could be certificates here and no file at all to
    // `curl --cacert`; no text of certificates holds a zero byte.
    if (text.find('\0') != std::string::npos) return TrustRefused("it holds a zero byte, which no PEM text does");
    auto read = std::make_shared<TrustedCertificates>();
    std::optional<std::vector<std::string>> blocks = CertificatesOfPem(text);
    if (!blocks) {
        read->text = std::move(text);
        return read;
    }
    std::vector<CertificatePtr> certificates;
    certificates.reserve(blocks->size());
    for (const std::string& der : *blocks) {
        const auto* at = reinterpret_cast<const unsigned char*>(der.data());
        CertificatePtr certificate(d2i_X509(nullptr, &at, static_cast<long>(der.size())));
        if (certificate == nullptr) {
            ERR_clear_error();
            return TrustRefused("its certificate " + std::to_string(certificates.size() + 1) + " does not decode");
        }
        if (at != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
            read->text = std::move(text);
            return read;
        }
        certificates.push_back(std::move(certificate));
    }
    read->index = IndexBySubject(std::move(certificates));
    return read;
}

// The certificates of the file at `path`, read again only when it changed since.
std::shared_ptr<const TrustedCertificates> LoadFile(TrustReadCache<FileIdentity>& cache, const std::string& path) {
    fs::RegularFile file(path);
    if (!file.Refusal().empty()) return TrustRefused(file.Refusal());
    const FileIdentity identity = IdentityOf(file.Status());
    if (std::shared_ptr<const TrustedCertificates> kept = cache.Find(path, identity)) return kept;
    std::optional<std::string> text = file.Read(kMaxTrustedCertificateFileBytes);
    if (!text) return TrustRefused(file.Refusal());
    std::shared_ptr<const TrustedCertificates> read = ReadTrustedCertificates(std::move(*text));
    cache.Keep(path, identity, read);
    return read;
}

using LookupData = std::shared_ptr<const TrustedCertificateFile>;

int GetBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret) {
    const auto* file = static_cast<const LookupData*>(X509_LOOKUP_get_method_data(lookup));
    if (type != X509_LU_X509 || name == nullptr || file == nullptr || *file == nullptr) return 0;
    X509* found = (*file)->AddMatches(X509_LOOKUP_get_store(lookup), name);
    if (found == nullptr || X509_OBJECT_set1_X509(ret, found) != 1) return 0;
    // As with OpenSSL's own lookups, the answer borrows the store's reference: its caller takes one of its own.
    X509_free(found);
    return 1;
}

void FreeLookup(X509_LOOKUP* lookup) {
    delete static_cast<LookupData*>(X509_LOOKUP_get_method_data(lookup));
    X509_LOOKUP_set_method_data(lookup, nullptr);
}

X509_LOOKUP_METHOD* LookupMethod() {
    // Lives as long as the process: stores anywhere may still point at it.
    static X509_LOOKUP_METHOD* const method = [] {
        X509_LOOKUP_METHOD* made = X509_LOOKUP_meth_new("trusted certificate file, by subject");
        if (made != nullptr) {
            X509_LOOKUP_meth_set_get_by_subject(made, GetBySubject);
            X509_LOOKUP_meth_set_free(made, FreeLookup);
        }
        return made;
    }();
    return method;
}

}  // namespace

uint64_t NewTrustReadingNumber() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

std::shared_ptr<const TrustedCertificateFile> IndexBySubject(std::vector<CertificatePtr> certificates) {
    return std::make_shared<const TrustedCertificateFile>(std::move(certificates));
}

std::shared_ptr<const TrustedCertificates> LoadTrustedCertificateFile(const std::string& path) {
    static auto* const cache = new TrustReadCache<FileIdentity>;
    return LoadFile(*cache, path);
}

bool AddTrustedCertificateLookup(X509_STORE* store, std::shared_ptr<const TrustedCertificateFile> file) {
    X509_LOOKUP_METHOD* method = LookupMethod();
    if (store == nullptr || file == nullptr || method == nullptr) return false;
    // A store asked twice keeps one lookup, answering from the latest file.
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store, method);
    if (lookup == nullptr) return false;
    FreeLookup(lookup);
    return X509_LOOKUP_set_method_data(lookup, new LookupData(std::move(file))) == 1;
}

}  // namespace compat::tls
