#include "compat/tls/tls_session.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// A TLS server in memory with a self-signed certificate for "localhost", which no system store trusts.
class SelfSignedServer {
public:
    SelfSignedServer() {
        key_.reset(EVP_EC_gen("P-256"));
        certificate_.reset(X509_new());
        X509_set_version(certificate_.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate_.get()), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate_.get()), -60);
        X509_gmtime_adj(X509_getm_notAfter(certificate_.get()), 3600);
        X509_NAME* name = X509_get_subject_name(certificate_.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1,
                                   -1, 0);
        X509_set_issuer_name(certificate_.get(), name);
        X509_set_pubkey(certificate_.get(), key_.get());
        X509_sign(certificate_.get(), key_.get(), EVP_sha256());
        context_.reset(SSL_CTX_new(TLS_server_method()));
        SSL_CTX_use_certificate(context_.get(), certificate_.get());
        SSL_CTX_use_PrivateKey(context_.get(), key_.get());
    }

    std::string CertificatePem() const {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        PEM_write_bio_X509(bio.get(), certificate_.get());
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio.get(), &data);
        return std::string(data, static_cast<size_t>(length));
    }

    // Runs a handshake of a client session against a new server session, bytes passed in memory both ways.
    compat_tls_result Handshake(compat_tls_session* client) const {
        std::unique_ptr<SSL, decltype(&SSL_free)> server(SSL_new(context_.get()), SSL_free);
        BIO* from_client = BIO_new(BIO_s_mem());
        BIO* to_client = BIO_new(BIO_s_mem());
        SSL_set_bio(server.get(), from_client, to_client);
        SSL_set_accept_state(server.get());
        compat_tls_result result = COMPAT_TLS_WANT_INPUT;
        for (int round = 0; round < 10 && result == COMPAT_TLS_WANT_INPUT; ++round) {
            result = compat_tls_session_handshake(client);
            std::vector<uint8_t> bytes(compat_tls_session_pending_output(client));
            compat_tls_session_take_output(client, bytes.data(), bytes.size());
            BIO_write(from_client, bytes.data(), static_cast<int>(bytes.size()));
            SSL_do_handshake(server.get());
            char* data = nullptr;
            const long length = BIO_get_mem_data(to_client, &data);
            compat_tls_session_feed(client, reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(length));
            (void)BIO_reset(to_client);
        }
        return result;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> certificate_{nullptr, X509_free};
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_{nullptr, SSL_CTX_free};
};

// A context without CA certificates of its own takes the system's trust store with its first session, not
// when it is made: the system store here is the file SSL_CERT_FILE names when the contexts are made, written
// only after they exist. Every later session keeps verifying against it; CA certificates given to a context
// replace the system's store, and a context that verifies nothing needs none.
TEST(TlsSessionTest, TrustComesFromTheSystemStoreUnlessTheContextBringsItsOwn) {
    const SelfSignedServer server;
    const SelfSignedServer stranger;
    const std::string server_ca = server.CertificatePem();
    const std::string stranger_ca = stranger.CertificatePem();
    struct Case {
        const char* what;
        bool verify_peer;
        const std::string* ca;
        compat_tls_result expected;
        compat_tls_failure failure;
    };
    const Case cases[] = {
        {"system store", true, nullptr, COMPAT_TLS_OK, COMPAT_TLS_FAILURE_NONE},
        {"own CA", true, &server_ca, COMPAT_TLS_OK, COMPAT_TLS_FAILURE_NONE},
        {"own CA, another", true, &stranger_ca, COMPAT_TLS_FAILED, COMPAT_TLS_FAILURE_UNTRUSTED_CERTIFICATE},
        {"no verification", false, nullptr, COMPAT_TLS_OK, COMPAT_TLS_FAILURE_NONE},
    };
    // One file per process: another run of this test at the same time writes and removes its own.
    const std::string system_file =
        ::testing::TempDir() + "tls_session_test_system_trust_" + std::to_string(getpid()) + ".pem";
    std::remove(system_file.c_str());
    setenv("SSL_CERT_FILE", system_file.c_str(), 1);
    std::vector<compat_tls_context*> contexts;
    for (const Case& c : cases) {
        compat_tls_context_config config{};
        config.verify_peer = c.verify_peer;
        if (c.ca != nullptr) {
            config.ca_pem = reinterpret_cast<const uint8_t*>(c.ca->data());
            config.ca_pem_length = c.ca->size();
        }
        compat_tls_context_error error = COMPAT_TLS_CONTEXT_SYSTEM;
        contexts.push_back(compat_tls_context_new(&config, &error));
        ASSERT_NE(contexts.back(), nullptr) << c.what;
        EXPECT_EQ(error, COMPAT_TLS_CONTEXT_OK) << c.what;
    }
    {
        std::unique_ptr<FILE, decltype(&fclose)> file(fopen(system_file.c_str(), "w"), fclose);
        ASSERT_NE(file, nullptr);
        fputs(server_ca.c_str(), file.get());
    }
    for (size_t i = 0; i < contexts.size(); ++i) {
        const Case& c = cases[i];
        for (int session_number = 0; session_number < 2; ++session_number) {
            compat_tls_session* session = compat_tls_session_new_client(contexts[i], "localhost", nullptr, 0);
            ASSERT_NE(session, nullptr) << c.what;
            EXPECT_EQ(server.Handshake(session), c.expected) << c.what << ", session " << session_number;
            EXPECT_EQ(compat_tls_session_failure(session), c.failure) << c.what << ", session " << session_number;
            compat_tls_session_free(session);
        }
        compat_tls_context_free(contexts[i]);
    }
    unsetenv("SSL_CERT_FILE");
    std::remove(system_file.c_str());
}

}  // namespace
