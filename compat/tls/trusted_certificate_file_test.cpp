/*
 * Tests the certificate-file reader against OpenSSL: keys and certificates are made in memory,
 * written to temporary files, and what the reader makes of a file is compared with what OpenSSL's
 * own loading makes of it. One set of authorities is built on first use and shared by the tests,
 * which issue their leaves from its keys. A leaf is verified through a store loaded whole and
 * through one that fetches issuers by lookup, and both must give the same result and error. The
 * remaining tests pin down the other outcomes of a reading (text handed on, a refusal) and when a
 * kept reading is given again instead of a new one.
 */
#include "compat/tls/trusted_certificate_file.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertificatePtr = std::unique_ptr<X509, decltype(&X509_free)>;
using StorePtr = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;

// Each call makes a new key, so two authorities of one name still differ by key; the renewed-root
// cases rest on that.
KeyPtr NewKey() {
    return KeyPtr(EVP_EC_gen("P-256"), EVP_PKEY_free);
}

// A name of one common name, its text given in the ASN.1 string type asked for.
using NamePtr = std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)>;
// MBSTRING_UTF8 only says how the input is encoded and lets OpenSSL choose the ASN.1 type, while a
// V_ASN1_ value is stored as that very type. The second way gives a name that differs in its bytes
// but still compares equal.
NamePtr CommonName(const std::string& text, int stringType = MBSTRING_UTF8) {
    NamePtr name(X509_NAME_new(), X509_NAME_free);
    X509_NAME_add_entry_by_txt(name.get(), "CN", stringType, reinterpret_cast<const unsigned char*>(text.c_str()), -1,
                               -1, 0);
    return name;
}

void AddExtension(X509* certificate, X509V3_CTX& context, int nid, const char* value) {
    X509_EXTENSION* made = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(certificate, made, -1);
    // X509_add_ext puts a copy into the certificate, so the extension made here is still owned
    // here.
    X509_EXTENSION_free(made);
}

// A name of country, organisation and common name, as most authorities have; empty parts left out.
NamePtr RichName(const std::string& country, const std::string& organisation, const std::string& common,
                 int stringType = MBSTRING_UTF8) {
    NamePtr name(X509_NAME_new(), X509_NAME_free);
    const std::pair<const char*, const std::string*> parts[] = {{"C", &country}, {"O", &organisation}, {"CN", &common}};
    for (const auto& [field, text] : parts) {
        // An empty part is skipped rather than added as an empty value: RichName("", "Test Org",
        // "Test Rich Root") has two entries, so it does not compare equal to the three-part name
        // of the rich root.
        if (text->empty()) continue;
        X509_NAME_add_entry_by_txt(name.get(), field, stringType, reinterpret_cast<const unsigned char*>(text->c_str()),
                                   -1, -1, 0);
    }
    return name;
}

// A certificate for `subject` with `key`, issued under `issuer` and signed with `signer`; a CA when asked.
// It names its issuer's key when the issuing certificate is given (null: it issues itself), as real ones
// do, so that of two authorities of one name the right one is picked.
CertificatePtr Issue(const X509_NAME* subject, EVP_PKEY* key, const X509_NAME* issuer, EVP_PKEY* signer, bool ca,
                     long serial, X509* issuing = nullptr) {
    CertificatePtr certificate(X509_new(), X509_free);
    // The field counts from zero: 2 means version 3, the one that may carry extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Valid from a minute ago to an hour ahead, so a test started within the same second does not
    // meet a certificate that is not valid yet.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
    X509_set_subject_name(certificate.get(), subject);
    X509_set_issuer_name(certificate.get(), issuer);
    X509_set_pubkey(certificate.get(), key);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Extension values are worked out from these two certificates: "hash" from the subject's
    // public key, which must therefore be set by now, and "keyid:always" from the key identifier
    // of the issuing certificate, which must therefore be one made with `ca`.
    X509V3_set_ctx(&context, issuing != nullptr ? issuing : certificate.get(), certificate.get(), nullptr, nullptr, 0);
    if (ca) {
        AddExtension(certificate.get(), context, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(certificate.get(), context, NID_key_usage, "critical,keyCertSign,cRLSign");
        AddExtension(certificate.get(), context, NID_subject_key_identifier, "hash");
    }
    // Without an issuing certificate the new one names no key, and its issuer is sought by name
    // and then proved by the signature.
    if (issuing != nullptr) AddExtension(certificate.get(), context, NID_authority_key_identifier, "keyid:always");
    // The signature covers the fields and extensions set above, so signing comes last; a change
    // after it would make the certificate fail verification.
    X509_sign(certificate.get(), signer, EVP_sha256());
    return certificate;
}

// The text belongs to the memory BIO and has no closing zero, so it is copied by length before the
// BIO is freed.
std::string Pem(const X509* certificate) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), certificate);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// Owns a file under a unique name from construction to destruction; the path is good only while
// the object lives.
class TempFile {
public:
    explicit TempFile(const std::string& text) {
        // mkstemp writes the chosen name over the X's, so this must be an array that can be
        // changed and not a pointer to a literal.
        char name[] = "/tmp/trusted_certificate_file_testXXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path_ = name;
        Write(text);
    }
    ~TempFile() { std::remove(path_.c_str()); }
    // Truncates and refills the same file instead of replacing it, so the inode stays, which the
    // test on kept times needs. The stream is a temporary: it is flushed and closed at the end of
    // the statement, before the next load.
    void Write(const std::string& text) const { std::ofstream(path_, std::ios::binary | std::ios::trunc) << text; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The trust of the tests: a bundle of authorities, among them two of the same name (a renewed root) and an
// intermediate whose root is left out.
struct Authorities {
    // Members are initialised in the order they are declared, and each certificate uses keys and
    // names declared above it, so a certificate must not be moved ahead of them.
    KeyPtr rootKey = NewKey();
    NamePtr rootName = CommonName("Test Root One");
    CertificatePtr root = Issue(rootName.get(), rootKey.get(), rootName.get(), rootKey.get(), true, 1);

    // Two self-issued roots share a name but not a key. The bundle puts the old one first, which
    // is what "earlier" and "later" mean in the verification cases.
    KeyPtr oldRenewedKey = NewKey();
    KeyPtr renewedKey = NewKey();
    NamePtr renewedName = CommonName("Test Renewed Root");
    CertificatePtr oldRenewed =
        Issue(renewedName.get(), oldRenewedKey.get(), renewedName.get(), oldRenewedKey.get(), true, 2);
    CertificatePtr renewed = Issue(renewedName.get(), renewedKey.get(), renewedName.get(), renewedKey.get(), true, 3);

    // Signs the intermediate and is left out of Bundle(), so a chain through the intermediate has
    // to end there.
    KeyPtr hiddenRootKey = NewKey();
    NamePtr hiddenRootName = CommonName("Test Root Not In The File");
    CertificatePtr hiddenRoot =
        Issue(hiddenRootName.get(), hiddenRootKey.get(), hiddenRootName.get(), hiddenRootKey.get(), true, 4);
    KeyPtr intermediateKey = NewKey();
    NamePtr intermediateName = CommonName("Test Intermediate");
    CertificatePtr intermediate = Issue(intermediateName.get(), intermediateKey.get(), hiddenRootName.get(),
                                        hiddenRootKey.get(), true, 5, hiddenRoot.get());

    KeyPtr richKey = NewKey();
    NamePtr richName = RichName("XX", "Test Org", "Test Rich Root");
    CertificatePtr rich = Issue(richName.get(), richKey.get(), richName.get(), richKey.get(), true, 6);

    // A key and a name without a certificate: a leaf issued under them has no issuer to be found.
    KeyPtr strangerKey = NewKey();
    NamePtr strangerName = CommonName("Test Stranger");

    // The comment lines test that text outside the blocks is skipped: LookupStore still expects an
    // index for this file.
    std::string Bundle() const {
        return "Comment lines between the blocks are not certificates.\n" + Pem(root.get()) + Pem(oldRenewed.get()) +
               "# another comment\n" + Pem(renewed.get()) + Pem(intermediate.get()) + Pem(rich.get());
    }
};

// Built once and never freed, so the reference stays good for the whole run and the keys are not
// generated again for each test.
const Authorities& TestAuthorities() {
    static const Authorities* authorities = new Authorities;
    return *authorities;
}

// X509_verify_cert's verdict on `leaf` against a store, with libcurl's flags (an authority of the file is a
// trust anchor even when it is not self-signed).
struct Verdict {
    // 1 when a chain was built and accepted; 0 or a negative number otherwise, with the reason in
    // `error`.
    int result;
    int error;
};
Verdict Verify(X509_STORE* store, X509* leaf) {
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    // No untrusted certificates are passed along, so an issuer other than the leaf itself can come
    // only from the store, loaded beforehand or fetched by its lookup.
    X509_STORE_CTX_init(context.get(), store, leaf, nullptr);
    const int result = X509_verify_cert(context.get());
    return Verdict{result, X509_STORE_CTX_get_error(context.get())};
}

// The yardstick: OpenSSL decodes the file and puts its certificates into the store before
// verification starts.
StorePtr WholeFileStore(const std::string& path) {
    StorePtr store(X509_STORE_new(), X509_STORE_free);
    EXPECT_EQ(X509_STORE_load_file(store.get(), path.c_str()), 1);
    return store;
}

// The store starts out empty; certificates join it as verification asks for issuers by subject.
StorePtr LookupStore(const std::string& path) {
    StorePtr store(X509_STORE_new(), X509_STORE_free);
    const auto loaded = compat::tls::LoadTrustedCertificateFile(path);
    EXPECT_EQ(loaded->refusal, "");
    EXPECT_NE(loaded->index, nullptr);
    // The lookup holds its own share of the index, so the store goes on working after `loaded` is
    // gone.
    EXPECT_TRUE(compat::tls::AddTrustedCertificateLookup(store.get(), loaded->index));
    return store;
}

// The `trusted` column is checked against OpenSSL's own verdict, so a case in which both stores
// fail for an unintended reason shows up too.
TEST(TrustedCertificateFile, LookingIssuersUpGivesTheVerdictsOfLoadingTheWholeFile) {
    const Authorities& a = TestAuthorities();
    const TempFile bundle(a.Bundle());
    KeyPtr leafKey = NewKey();
    NamePtr leafName = CommonName("service.test");
    // Names as OpenSSL compares them: another string type and other letter case still name the same issuer.
    NamePtr rootNameAsPrintable = CommonName("test root one", V_ASN1_PRINTABLESTRING);
    struct Case {
        const char* what;
        CertificatePtr leaf;
        bool trusted;
    };
    // The leaves under the two roots of one name are given their issuing certificate, so they
    // carry the key identifier that tells the roots apart. OpenSSL compares names with letter case
    // folded and runs of spaces joined, so "TEST  org" with two spaces still matches "Test Org".
    // The last leaf is a duplicate because a Case frees its certificate, while the root belongs to
    // the shared authorities.
    Case cases[] = {
        {"issued by a root of the file",
         Issue(leafName.get(), leafKey.get(), a.rootName.get(), a.rootKey.get(), false, 10), true},
        {"issuer named in another string type and case",
         Issue(leafName.get(), leafKey.get(), rootNameAsPrintable.get(), a.rootKey.get(), false, 11), true},
        {"issued by the later of two roots of one name",
         Issue(leafName.get(), leafKey.get(), a.renewedName.get(), a.renewedKey.get(), false, 12, a.renewed.get()),
         true},
        {"issued by the earlier of two roots of one name",
         Issue(leafName.get(), leafKey.get(), a.renewedName.get(), a.oldRenewedKey.get(), false, 13,
               a.oldRenewed.get()),
         true},
        {"issued by an intermediate of the file whose root is not there",
         Issue(leafName.get(), leafKey.get(), a.intermediateName.get(), a.intermediateKey.get(), false, 14), true},
        {"issuer of several parts named in another string type and case",
         Issue(leafName.get(), leafKey.get(),
               RichName("XX", "TEST  org", "test rich root", V_ASN1_PRINTABLESTRING).get(), a.richKey.get(), false, 18),
         true},
        {"issuer named with a part less",
         Issue(leafName.get(), leafKey.get(), RichName("", "Test Org", "Test Rich Root").get(), a.richKey.get(), false,
               19),
         false},
        {"issued by an authority not in the file",
         Issue(leafName.get(), leafKey.get(), a.strangerName.get(), a.strangerKey.get(), false, 15), false},
        {"a root's name with another key",
         Issue(leafName.get(), leafKey.get(), a.rootName.get(), a.strangerKey.get(), false, 16), false},
        {"self-signed, not in the file", Issue(leafName.get(), leafKey.get(), leafName.get(), leafKey.get(), false, 17),
         false},
        {"a root of the file itself", CertificatePtr(X509_dup(a.root.get()), X509_free), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both stores are new for each case: certificates the lookup added for one leaf would
        // otherwise be there already for the next.
        StorePtr whole = WholeFileStore(bundle.Path());
        StorePtr lookup = LookupStore(bundle.Path());
        const Verdict expected = Verify(whole.get(), c.leaf.get());
        const Verdict got = Verify(lookup.get(), c.leaf.get());
        EXPECT_EQ(expected.result == 1, c.trusted);
        EXPECT_EQ(got.result, expected.result);
        EXPECT_EQ(got.error, expected.error)
            << X509_verify_cert_error_string(got.error) << " / " << X509_verify_cert_error_string(expected.error);
        // A second chain through the same store finds what the first added.
        EXPECT_EQ(Verify(lookup.get(), c.leaf.get()).result, expected.result);
    }
}

std::string DerOf(const X509* certificate) {
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself and leaves it to the caller to
    // free with OPENSSL_free.
    const int length = i2d_X509(certificate, &der);
    std::string text(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return text;
}

// Wraps the bytes without decoding them, so it can make blocks that Pem cannot: a damaged
// certificate, or one with bytes behind it.
std::string PemOfDer(const std::string& der) {
    const auto* at = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio(bio.get(), "CERTIFICATE", "", at, static_cast<long>(der.size()));
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// Whether OpenSSL's loading of a whole file takes it.
bool OpenSslTakes(const std::string& path) {
    StorePtr store(X509_STORE_new(), X509_STORE_free);
    return X509_STORE_load_file(store.get(), path.c_str()) == 1;
}

// Expects the outcome between an index and a refusal: no reason, no index, and the file's text
// unchanged, for OpenSSL to judge.
TEST(TrustedCertificateFile, FilesNotReadAsOpenSslReadsThemAreLeftToOpenSsl) {
    const Authorities& a = TestAuthorities();
    const std::string certificate = Pem(a.root.get());
    std::string trustedCertificate = certificate;
    // 17 and 15 are the lengths of "BEGIN CERTIFICATE" and "END CERTIFICATE". Only the labels
    // change; the base64 stays that of a sound certificate, so the label alone must keep the file
    // from being indexed.
    trustedCertificate.replace(trustedCertificate.find("BEGIN CERTIFICATE"), 17, "BEGIN TRUSTED CERTIFICATE");
    trustedCertificate.replace(trustedCertificate.find("END CERTIFICATE"), 15, "END TRUSTED CERTIFICATE");
    std::string withHeader = certificate;
    // Headers stand right behind the BEGIN line and end with an empty line, hence the place after
    // the first newline and the two newlines at the end.
    withHeader.insert(withHeader.find('\n') + 1, "Proc-Type: 4,ENCRYPTED\n\n");
    std::string badBase64 = certificate;
    // The first newline ends the BEGIN line, so this is the fifth character of the base64; '*' is
    // not in its alphabet.
    badBase64[certificate.find('\n') + 5] = '*';
    // In its case this follows a sound certificate, so a reader that merely dropped the open block
    // would return an index and fail the test.
    std::string cutShort = certificate.substr(0, certificate.find("-----END"));
    // The last case adds two bytes to this before encoding, so the file itself holds no zero byte.
    // d2i_X509 stops two bytes short of the block's end, and the reader then hands the text on
    // instead of refusing it.
    const std::string derText = DerOf(a.root.get());
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"only text", "no certificates here\n"},
        {"a trusted-certificate block", certificate + trustedCertificate},
        {"a CRL block", certificate + "-----BEGIN X509 CRL-----\nAgEB\n-----END X509 CRL-----\n"},
        {"a block with headers", withHeader},
        {"text that is not base64", badBase64},
        {"a block without its end", certificate + cutShort},
        {"a certificate with bytes behind it in its block", PemOfDer(derText + std::string("\0\1", 2))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFile file(c.text);
        const auto loaded = compat::tls::LoadTrustedCertificateFile(file.Path());
        EXPECT_EQ(loaded->refusal, "");
        EXPECT_EQ(loaded->index, nullptr);
        EXPECT_EQ(loaded->text, c.text);
    }
}

// What OpenSSL refuses or would wait on is refused, by its reason, before anything else opens the path.
TEST(TrustedCertificateFile, FilesThatCannotBeTrustedAreRefusedByTheirReason) {
    const Authorities& a = TestAuthorities();
    // A certificate whose version INTEGER is a BOOLEAN, its DER outline still whole, before a sound one.
    std::string damaged = DerOf(a.rich.get());
    const std::string version("\xa0\x03\x02\x01\x02", 5);
    // Were the pattern missing, npos + 2 would wrap round to 1 and the next line would change an
    // unrelated byte.
    ASSERT_NE(damaged.find(version), std::string::npos);
    // Offset 2 is the INTEGER's tag. The tag changes but no length does, so the DER around it
    // still adds up and only decoding the field fails.
    damaged[damaged.find(version) + 2] = '\x01';
    // The refusal counts the certificates decoded so far plus one: here the bad block comes first
    // and is certificate 1, while in the next file a sound one precedes it and the bad block is
    // certificate 2.
    const TempFile damagedFile(PemOfDer(damaged) + Pem(a.root.get()));
    EXPECT_FALSE(OpenSslTakes(damagedFile.Path()));
    // A block whose bytes are no certificate: a DER integer.
    const TempFile notACertificate(Pem(a.root.get()) + "-----BEGIN CERTIFICATE-----\nAgEB\n-----END CERTIFICATE-----\n");
    EXPECT_FALSE(OpenSslTakes(notACertificate.Path()));
    // A line that starts with a zero byte before a sound certificate: OpenSSL's reading of the file ends there.
    const TempFile zeroedFile(std::string(1, '\0') + "\n" + Pem(a.root.get()));
    EXPECT_FALSE(OpenSslTakes(zeroedFile.Path()));
    // Raw DER has zero bytes (the BIT STRING of the key begins with its count of unused bits, 0),
    // so it is refused for those before any PEM block is sought.
    const TempFile derFile(DerOf(a.root.get()));

    const TempFile oversized("");
    // Stretches the empty file to 16777217 bytes, one past the limit, without writing them. The
    // added bytes read as zeros, so the refusal expected for its size also shows that the size is
    // checked before the contents.
    ASSERT_EQ(truncate(oversized.Path().c_str(), compat::tls::kMaxTrustedCertificateFileBytes + 1), 0);
    const std::string fifo = oversized.Path() + ".fifo";
    // Nothing ever writes to this FIFO, so a reader that opened it in blocking mode would hang the
    // test here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* what;
        std::string path;
        std::string refusal;
    } cases[] = {
        {"a damaged certificate", damagedFile.Path(), "its certificate 1 does not decode"},
        {"a block that is no certificate", notACertificate.Path(), "its certificate 2 does not decode"},
        {"a zero byte before the certificates", zeroedFile.Path(), "it holds a zero byte, which no PEM text does"},
        {"DER instead of PEM", derFile.Path(), "it holds a zero byte, which no PEM text does"},
        {"a FIFO", fifo, "it is not a regular file"},
        {"a folder", "/tmp", "it is not a regular file"},
        {"nothing", "/nonexistent/trusted.pem", "No such file or directory"},
        {"past the size a bundle has", oversized.Path(),
         "it is larger than " + std::to_string(compat::tls::kMaxTrustedCertificateFileBytes) + " bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto loaded = compat::tls::LoadTrustedCertificateFile(c.path);
        EXPECT_EQ(loaded->refusal, c.refusal);
        EXPECT_EQ(loaded->index, nullptr);
    }
    // The FIFO is not a TempFile, so it is removed by hand.
    std::remove(fifo.c_str());
}

TEST(TrustedCertificateFile, AFileIsReadOnceWhileItStaysTheSame) {
    const Authorities& a = TestAuthorities();
    const TempFile file(Pem(a.root.get()));
    const auto first = compat::tls::LoadTrustedCertificateFile(file.Path());
    ASSERT_NE(first->index, nullptr);
    // Compares pointers, not contents: the second load must return the very reading that was kept,
    // and with it the same reading number.
    EXPECT_EQ(compat::tls::LoadTrustedCertificateFile(file.Path()), first);

    // Rewritten with another authority (and another size): the new contents are the trust.
    file.Write(Pem(a.renewed.get()) + Pem(a.intermediate.get()));
    const auto second = compat::tls::LoadTrustedCertificateFile(file.Path());
    ASSERT_NE(second->index, nullptr);
    // `first` is still held, so its address cannot have been used again, and unequal pointers do
    // mean a new reading.
    EXPECT_NE(second, first);
    KeyPtr leafKey = NewKey();
    NamePtr leafName = CommonName("service.test");
    CertificatePtr underRoot = Issue(leafName.get(), leafKey.get(), a.rootName.get(), a.rootKey.get(), false, 20);
    CertificatePtr underRenewed =
        Issue(leafName.get(), leafKey.get(), a.renewedName.get(), a.renewedKey.get(), false, 21);
    StorePtr store = LookupStore(file.Path());
    // The two checks belong together: a stale reading would accept the leaf under the old root and
    // reject the one under the renewed root.
    EXPECT_NE(Verify(store.get(), underRoot.get()).result, 1);
    EXPECT_EQ(Verify(store.get(), underRenewed.get()).result, 1);
}

// A file rewritten in place with the same inode, size and modification time (set back, as a copy that keeps
// times does) is still read again: its status change time tells it changed.
TEST(TrustedCertificateFile, AFileRewrittenWithItsTimesKeptIsReadAgain) {
    const Authorities& a = TestAuthorities();
    std::string before = Pem(a.root.get());
    std::string after = Pem(a.renewed.get());
    // Lines outside the blocks are no certificates: they even the sizes out.
    const std::size_t size = std::max(before.size(), after.size()) + 2;
    // Each text is filled with '#' and a newline up to the longer size plus 2. With 600 and 604
    // bytes the target is 606: the first gets five '#' and a newline, the second one '#' and a
    // newline. The 2 leaves room for at least one '#' in the longer text, so the count cannot fall
    // below zero.
    before += std::string(size - before.size() - 1, '#') + "\n";
    after += std::string(size - after.size() - 1, '#') + "\n";
    const TempFile file(before);
    struct stat original {};
    ASSERT_EQ(stat(file.Path().c_str(), &original), 0);
    const auto first = compat::tls::LoadTrustedCertificateFile(file.Path());
    ASSERT_NE(first->index, nullptr);

    file.Write(after);
    // utimensat takes the access time first and the modification time second.
    const timespec times[2] = {original.st_atim, original.st_mtim};
    struct stat rewritten {};
    // The status change time moves with the clock's tick: set the times back until it has moved.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Setting the times is itself a status change, so each round stamps a new change time
        // while putting the old modification time back.
        ASSERT_EQ(utimensat(AT_FDCWD, file.Path().c_str(), times, 0), 0);
        ASSERT_EQ(stat(file.Path().c_str(), &rewritten), 0);
        if (rewritten.st_ctim.tv_sec != original.st_ctim.tv_sec ||
            rewritten.st_ctim.tv_nsec != original.st_ctim.tv_nsec) {
            break;
        }
        // A millisecond between rounds gives the clock up to about a second to tick over before
        // the attempts run out.
        usleep(1000);
    }
    // Confirms the premise: inode, size and modification time are as before, so a new reading
    // cannot be put down to one of those.
    ASSERT_EQ(rewritten.st_ino, original.st_ino);
    ASSERT_EQ(rewritten.st_size, original.st_size);
    ASSERT_EQ(rewritten.st_mtim.tv_sec, original.st_mtim.tv_sec);
    ASSERT_EQ(rewritten.st_mtim.tv_nsec, original.st_mtim.tv_nsec);

    KeyPtr leafKey = NewKey();
    NamePtr leafName = CommonName("service.test");
    CertificatePtr underRoot = Issue(leafName.get(), leafKey.get(), a.rootName.get(), a.rootKey.get(), false, 22);
    CertificatePtr underRenewed =
        Issue(leafName.get(), leafKey.get(), a.renewedName.get(), a.renewedKey.get(), false, 23);
    StorePtr store = LookupStore(file.Path());
    // Were the reading of `before` still given for this path, this leaf would verify and the next
    // one would not.
    EXPECT_NE(Verify(store.get(), underRoot.get()).result, 1);
    EXPECT_EQ(Verify(store.get(), underRenewed.get()).result, 1);
}

}  // namespace
