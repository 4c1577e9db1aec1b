#include "compat/tls/trusted_certificate_file.h"

#include "compat/tls/pem_certificates.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace compat::tls {
namespace {

struct NameFree {
    void operator()(X509_NAME* name) const { X509_NAME_free(name); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using NamePtr = std::unique_ptr<X509_NAME, NameFree>;
using CertificatePtr = std::unique_ptr<X509, CertificateFree>;

// One DER element: its tag and where its contents lie.
struct Element {
    unsigned char tag = 0;
    const unsigned char* contents = nullptr;
    const unsigned char* end = nullptr;
};

// Reads the element at `at` (moving past it) within `limit`: low tag numbers and definite lengths only, as
// the outline of a DER certificate has.
bool ReadElement(const unsigned char*& at, const unsigned char* limit, Element& element) {
    if (limit - at < 2) return false;
    const unsigned char tag = at[0];
    if ((tag & 0x1f) == 0x1f) return false;
    std::size_t length = at[1];
    const unsigned char* contents = at + 2;
    if ((length & 0x80) != 0) {
        const std::size_t octets = length & 0x7f;
        if (octets == 0 || octets > 4 || static_cast<std::size_t>(limit - contents) < octets) return false;
        length = 0;
        for (std::size_t i = 0; i < octets; ++i) length = (length << 8) | *contents++;
    }
    if (static_cast<std::size_t>(limit - contents) < length) return false;
    element = Element{tag, contents, contents + length};
    at = contents + length;
    return true;
}

constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kSet = 0x31;
constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kObjectIdentifier = 0x06;
constexpr unsigned char kExplicitVersion = 0xa0;

// Where the subject of a DER certificate lies in it, read from its outline: certificate { to-be-signed {
// [version] serial signature-algorithm issuer validity subject ... } ... }, the certificate spanning all of
// `der`. Nothing when the outline is not that.
std::optional<std::string_view> SubjectOf(std::string_view der) {
    const auto* const start = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* at = start;
    const unsigned char* const limit = at + der.size();
    Element certificate;
    if (!ReadElement(at, limit, certificate) || certificate.tag != kSequence || at != limit) return std::nullopt;
    at = certificate.contents;
    Element toBeSigned;
    if (!ReadElement(at, certificate.end, toBeSigned) || toBeSigned.tag != kSequence) return std::nullopt;
    at = toBeSigned.contents;
    Element field;
    if (!ReadElement(at, toBeSigned.end, field)) return std::nullopt;
    if (field.tag == kExplicitVersion && !ReadElement(at, toBeSigned.end, field)) return std::nullopt;
    if (field.tag != kInteger) return std::nullopt;
    // Signature algorithm, issuer, validity.
    for (int skipped = 0; skipped < 3; ++skipped) {
        if (!ReadElement(at, toBeSigned.end, field) || field.tag != kSequence) return std::nullopt;
    }
    const unsigned char* subject = at;
    if (!ReadElement(at, toBeSigned.end, field) || field.tag != kSequence) return std::nullopt;
    return der.substr(static_cast<std::size_t>(subject - start), static_cast<std::size_t>(at - subject));
}

// What of a DER name OpenSSL's comparison of names keeps: it compares canonical forms of the values (letter
// case, spaces, string types) but keeps each attribute's type and the grouping of attributes into RDNs (an
// empty RDN groups nothing). So the shape is the attribute types of each non-empty RDN, in the order of the
// RDNs, sorted within one: names of different shapes never compare equal. Empty when `der` is not a name.
std::string NameShape(std::string_view der) {
    const auto* at = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* const limit = at + der.size();
    Element name;
    if (!ReadElement(at, limit, name) || name.tag != kSequence || at != limit) return {};
    std::string shape = "name";
    std::vector<std::string_view> types;
    for (at = name.contents; at < name.end;) {
        Element rdn;
        if (!ReadElement(at, name.end, rdn) || rdn.tag != kSet) return {};
        types.clear();
        for (const unsigned char* inner = rdn.contents; inner < rdn.end;) {
            Element attribute;
            if (!ReadElement(inner, rdn.end, attribute) || attribute.tag != kSequence) return {};
            const unsigned char* field = attribute.contents;
            Element type;
            if (!ReadElement(field, attribute.end, type) || type.tag != kObjectIdentifier) return {};
            types.emplace_back(reinterpret_cast<const char*>(type.contents),
                               static_cast<std::size_t>(type.end - type.contents));
        }
        if (types.empty()) continue;
        std::sort(types.begin(), types.end());
        shape += '/';
        for (std::string_view type : types) {
            shape += std::to_string(type.size());
            shape += ':';
            shape += type;
        }
    }
    return shape;
}

// The shape of a name OpenSSL holds (empty when it cannot be encoded).
std::string NameShape(const X509_NAME* name) {
    unsigned char* der = nullptr;
    const int length = i2d_X509_NAME(name, &der);
    if (length <= 0) return {};
    std::string shape =
        NameShape(std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length)));
    OPENSSL_free(der);
    return shape;
}

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

}  // namespace

class TrustedCertificateFile {
public:
    struct Certificate {
        std::string der;
        // Where the subject lies in `der`, and its shape (empty: unknown, compared with every name).
        std::size_t subjectOffset = 0;
        std::size_t subjectLength = 0;
        std::string subjectShape;
        // Decoded when a chain first asks for a name of the subject's shape, and for the subject.
        NamePtr subject;
        CertificatePtr decoded;
        bool undecodable = false;
    };

    explicit TrustedCertificateFile(std::vector<Certificate> certificates) : m_certificates(std::move(certificates)) {}

    // Adds every certificate whose subject is `name` to `store`; returns one of them (the store holds it) or
    // null when there is none.
    X509* AddMatches(X509_STORE* store, const X509_NAME* name) const {
        const std::string shape = NameShape(name);
        std::vector<X509*> matches;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (Certificate& certificate : m_certificates) {
                if (!shape.empty() && !certificate.subjectShape.empty() && shape != certificate.subjectShape) continue;
                if (!DecodeSubject(certificate) || X509_NAME_cmp(certificate.subject.get(), name) != 0) continue;
                if (DecodeCertificate(certificate)) matches.push_back(certificate.decoded.get());
            }
        }
        X509* found = nullptr;
        for (X509* match : matches) {
            // A certificate the store has already counts as added.
            if (X509_STORE_add_cert(store, match) == 1 && found == nullptr) found = match;
        }
        return found;
    }

private:
    // Decodes the subject, then the certificate, each once; false when they do not decode (then the
    // certificate is never found).
    static bool DecodeSubject(Certificate& certificate) {
        if (certificate.subject == nullptr && !certificate.undecodable) {
            const auto* subject =
                reinterpret_cast<const unsigned char*>(certificate.der.data()) + certificate.subjectOffset;
            certificate.subject.reset(d2i_X509_NAME(nullptr, &subject, static_cast<long>(certificate.subjectLength)));
            certificate.undecodable = certificate.subject == nullptr;
            if (certificate.undecodable) ERR_clear_error();
        }
        return certificate.subject != nullptr;
    }
    static bool DecodeCertificate(Certificate& certificate) {
        if (certificate.decoded == nullptr && !certificate.undecodable) {
            const auto* der = reinterpret_cast<const unsigned char*>(certificate.der.data());
            certificate.decoded.reset(d2i_X509(nullptr, &der, static_cast<long>(certificate.der.size())));
            certificate.undecodable = certificate.decoded == nullptr;
            if (certificate.undecodable) ERR_clear_error();
        }
        return certificate.decoded != nullptr;
    }

    mutable std::mutex m_mutex;
    mutable std::vector<Certificate> m_certificates;
};

namespace {

std::shared_ptr<const TrustedCertificateFile> ReadTrustedCertificateFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) return nullptr;
    std::string text(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(text.data(), size)) return nullptr;
    std::optional<std::vector<std::string>> blocks = CertificatesOfPem(text);
    if (!blocks) return nullptr;
    std::vector<TrustedCertificateFile::Certificate> certificates;
    certificates.reserve(blocks->size());
    for (std::string& der : *blocks) {
        const std::optional<std::string_view> subject = SubjectOf(der);
        if (!subject) return nullptr;
        TrustedCertificateFile::Certificate certificate;
        certificate.subjectOffset = static_cast<std::size_t>(subject->data() - der.data());
        certificate.subjectLength = subject->size();
        certificate.subjectShape = NameShape(*subject);
        certificate.der = std::move(der);
        certificates.push_back(std::move(certificate));
    }
    return std::make_shared<const TrustedCertificateFile>(std::move(certificates));
}

// Files already read, with what came of them (null: not taken), while they stay the same.
class IndexCache {
public:
    std::shared_ptr<const TrustedCertificateFile> Get(const std::string& path) {
        const std::optional<FileIdentity> identity = IdentityOf(path);
        if (!identity) return nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_files.find(path);
            if (it != m_files.end() && it->second.identity == *identity) return it->second.file;
        }
        std::shared_ptr<const TrustedCertificateFile> file = ReadTrustedCertificateFile(path);
        std::lock_guard<std::mutex> lock(m_mutex);
        // A process names few trust files; one that keeps naming new ones starts over.
        if (m_files.size() >= kMaxFiles) m_files.clear();
        m_files[path] = Indexed{*identity, file};
        return file;
    }

private:
    static constexpr std::size_t kMaxFiles = 16;
    struct Indexed {
        FileIdentity identity;
        std::shared_ptr<const TrustedCertificateFile> file;
    };
    std::mutex m_mutex;
    std::map<std::string, Indexed> m_files;
};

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

std::shared_ptr<const TrustedCertificateFile> IndexTrustedCertificateFile(const std::string& path) {
    static IndexCache* const cache = new IndexCache;
    return cache->Get(path);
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
