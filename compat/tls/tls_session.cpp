#include "compat/tls/tls_session.h"

#include "compat/crypto/openssl_exit_gate.h"
#include "compat/thread/fork_guarded_mutex.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>

namespace {

// Where the system's trust store is read from: OpenSSL's SSL_CERT_FILE and SSL_CERT_DIR as a context finds
// them when it is made (empty when unset, for the library's defaults).
struct SystemTrustSource {
    std::string file;
    std::string folder;

    static SystemTrustSource OfEnvironment() {
        const char* file = std::getenv(X509_get_default_cert_file_env());
        const char* folder = std::getenv(X509_get_default_cert_dir_env());
        return {file != nullptr ? file : "", folder != nullptr ? folder : ""};
    }
};

}  // namespace

struct compat_tls_context {
    SSL_CTX* ctx = nullptr;
    bool is_server = false;
    bool verify_peer = true;
    bool checks_revocation = false;
    // Whether the context trusts the system's store, which it takes when its first session starts.
    bool system_trust = false;
    SystemTrustSource system_trust_source;
    std::once_flag system_trust_taken;
    bool system_trust_missing = false;
};

struct compat_tls_session {
    SSL* ssl = nullptr;
    BIO* network_in = nullptr;   // bytes from the peer, read by OpenSSL
    BIO* network_out = nullptr;  // bytes OpenSSL wants sent
    compat_tls_failure failure = COMPAT_TLS_FAILURE_NONE;
    std::string failure_text;
    // A server's ALPN protocols in wire form, in its order of preference.
    std::string alpn_preference;
};

namespace {

int ToOpenSslVersion(int version) {
    switch (version) {
        case 1:
            return TLS1_VERSION;
        case 2:
            return TLS1_1_VERSION;
        case 3:
            return TLS1_2_VERSION;
        case 4:
            return TLS1_3_VERSION;
        default:
            return 0;
    }
}

// The system's trust store of a source, read once for the process when the first session of a context that
// trusts it starts, and shared by every such context: reading the system bundle parses each of its
// certificates (tens of milliseconds), which a process whose contexts all trust certificates of their own, or
// that never opens a session, never needs. A file that changed since (another size, time or file) is read
// again. Null when the store cannot be made.
X509_STORE* SystemTrustStore(const SystemTrustSource& source) {
    const std::string& path = !source.file.empty() ? source.file : std::string(X509_get_default_cert_file());
    struct stat status {};
    const bool exists = stat(path.c_str(), &status) == 0;
    const std::string key = source.file + '\n' + source.folder + '\n' +
                            (exists ? std::to_string(status.st_dev) + ':' + std::to_string(status.st_ino) + ':' +
                                          std::to_string(status.st_size) + ':' + std::to_string(status.st_mtim.tv_sec) +
                                          '.' + std::to_string(status.st_mtim.tv_nsec)
                                    : std::string("absent"));
    // Kept for the life of the process, never destroyed: sessions may still verify against them at exit. A leaf
    // lock: under it a store is only looked up, or read by OpenSSL alone, which takes no lock a fork takes.
    static auto& mutex = *new compat::thread::ForkGuardedMutex();
    static auto* const stores = new std::map<std::string, X509_STORE*>();
    const std::lock_guard<compat::thread::ForkGuardedMutex> lock(mutex);
    const auto found = stores->find(key);
    if (found != stores->end()) return found->second;
    X509_STORE* store = X509_STORE_new();
    if (store != nullptr) {
        // The library's defaults, with the source's file and folder in place of the environment's.
        X509_LOOKUP* file = X509_STORE_add_lookup(store, X509_LOOKUP_file());
        X509_LOOKUP* folder = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
        if (file == nullptr || folder == nullptr) {
            X509_STORE_free(store);
            store = nullptr;
        } else {
            X509_LOOKUP_load_file(file, path.c_str(), X509_FILETYPE_PEM);
            X509_LOOKUP_add_dir(folder,
                                !source.folder.empty() ? source.folder.c_str() : X509_get_default_cert_dir(),
                                X509_FILETYPE_PEM);
        }
    }
    ERR_clear_error();
    if (store != nullptr) stores->emplace(key, store);
    return store;
}

// Gives a context that trusts the system's store that store, once; false when there is none to give.
bool TakeSystemTrust(compat_tls_context* context) {
    std::call_once(context->system_trust_taken, [context] {
        if (!context->system_trust) return;
        X509_STORE* store = SystemTrustStore(context->system_trust_source);
        if (store == nullptr) {
            context->system_trust_missing = true;
        } else {
            SSL_CTX_set1_cert_store(context->ctx, store);
        }
    });
    return !context->system_trust_missing;
}

struct LoadedCa {
    int certificates = 0;
    int crls = 0;
};

// The certificates and CRLs of the PEM text, in any order, added to the store.
LoadedCa LoadCaPem(X509_STORE* store, const uint8_t* pem, size_t length) {
    LoadedCa loaded;
    BIO* bio = BIO_new_mem_buf(pem, static_cast<int>(length));
    if (bio == nullptr) return loaded;
    STACK_OF(X509_INFO)* objects = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    for (int i = 0; objects != nullptr && i < sk_X509_INFO_num(objects); ++i) {
        const X509_INFO* object = sk_X509_INFO_value(objects, i);
        if (object->x509 != nullptr && X509_STORE_add_cert(store, object->x509) == 1) ++loaded.certificates;
        if (object->crl != nullptr && X509_STORE_add_crl(store, object->crl) == 1) ++loaded.crls;
    }
    sk_X509_INFO_pop_free(objects, X509_INFO_free);
    ERR_clear_error();
    BIO_free(bio);
    return loaded;
}

// Revocation is checked where a CRL of the issuer was given; an issuer without one counts as a revocation
// source that is offline, which does not fail the chain.
int VerifyIgnoringMissingCrls(int ok, X509_STORE_CTX* store) {
    if (ok == 0 && X509_STORE_CTX_get_error(store) == X509_V_ERR_UNABLE_TO_GET_CRL) {
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
    }
    return ok;
}

// A server picks the first of its own protocols that the client offers; none in common means no ALPN.
int SelectAlpn(SSL* ssl, const unsigned char** out, unsigned char* out_length, const unsigned char* offered,
               unsigned int offered_length, void*) {
    const auto* session = static_cast<const compat_tls_session*>(SSL_get_app_data(ssl));
    if (session == nullptr || session->alpn_preference.empty()) return SSL_TLSEXT_ERR_NOACK;
    unsigned char* chosen = nullptr;
    unsigned char chosen_length = 0;
    const auto* preference = reinterpret_cast<const unsigned char*>(session->alpn_preference.data());
    if (SSL_select_next_proto(&chosen, &chosen_length, preference,
                              static_cast<unsigned int>(session->alpn_preference.size()), offered,
                              offered_length) != OPENSSL_NPN_NEGOTIATED) {
        return SSL_TLSEXT_ERR_NOACK;
    }
    *out = chosen;
    *out_length = chosen_length;
    return SSL_TLSEXT_ERR_OK;
}

bool LoadChain(SSL_CTX* ctx, const uint8_t* pem, size_t length) {
    BIO* bio = BIO_new_mem_buf(pem, static_cast<int>(length));
    if (bio == nullptr) return false;
    X509* leaf = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    bool ok = leaf != nullptr && SSL_CTX_use_certificate(ctx, leaf) == 1;
    X509_free(leaf);
    while (ok) {
        X509* extra = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        if (extra == nullptr) break;
        // add0 takes ownership on success.
        if (SSL_CTX_add0_chain_cert(ctx, extra) != 1) {
            X509_free(extra);
            ok = false;
        }
    }
    ERR_clear_error();
    BIO_free(bio);
    return ok;
}

bool LoadKey(SSL_CTX* ctx, const uint8_t* pem, size_t length) {
    BIO* bio = BIO_new_mem_buf(pem, static_cast<int>(length));
    if (bio == nullptr) return false;
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    bool ok = key != nullptr && SSL_CTX_use_PrivateKey(ctx, key) == 1 && SSL_CTX_check_private_key(ctx) == 1;
    EVP_PKEY_free(key);
    BIO_free(bio);
    ERR_clear_error();
    return ok;
}

bool IsIpLiteral(const char* name) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, name, buffer) == 1 || inet_pton(AF_INET6, name, buffer) == 1;
}

void RecordFailure(compat_tls_session* session) {
    long verify = SSL_get_verify_result(session->ssl);
    unsigned long error = ERR_peek_last_error();
    char text[256] = {0};
    if (error != 0) ERR_error_string_n(error, text, sizeof(text));
    if (verify != X509_V_OK) {
        session->failure_text = X509_verify_cert_error_string(verify);
        switch (verify) {
            case X509_V_ERR_HOSTNAME_MISMATCH:
            case X509_V_ERR_IP_ADDRESS_MISMATCH:
                session->failure = COMPAT_TLS_FAILURE_HOST_NAME_MISMATCH;
                break;
            case X509_V_ERR_CERT_HAS_EXPIRED:
                session->failure = COMPAT_TLS_FAILURE_CERTIFICATE_EXPIRED;
                break;
            case X509_V_ERR_CERT_NOT_YET_VALID:
                session->failure = COMPAT_TLS_FAILURE_CERTIFICATE_NOT_YET_VALID;
                break;
            case X509_V_ERR_CERT_REVOKED:
                session->failure = COMPAT_TLS_FAILURE_CERTIFICATE_REVOKED;
                break;
            default:
                session->failure = COMPAT_TLS_FAILURE_UNTRUSTED_CERTIFICATE;
                break;
        }
    } else if (error != 0 && ERR_GET_REASON(error) >= SSL_AD_REASON_OFFSET) {
        session->failure = COMPAT_TLS_FAILURE_ALERT_RECEIVED;
        session->failure_text = text;
    } else {
        session->failure = error != 0 ? COMPAT_TLS_FAILURE_PROTOCOL : COMPAT_TLS_FAILURE_OTHER;
        session->failure_text = error != 0 ? text : "TLS failure";
    }
    ERR_clear_error();
}

// A server's sessions carry this context's name, and a session is resumed only under the name it was made
// with (OpenSSL refuses to resume at all while a server that verifies its clients has none). The name is
// a digest of what decides whether a client is accepted: a session made under other trust or verification
// settings is not resumed, the client goes through a full handshake instead.
bool SetSessionIdContext(SSL_CTX* ctx, const compat_tls_context_config& config) {
    std::string settings;
    settings += config.verify_peer ? 'v' : '-';
    settings += config.check_revocation ? 'r' : '-';
    settings += std::to_string(config.minimum_tls_version) + '\n';
    if (config.ca_pem != nullptr) settings.append(reinterpret_cast<const char*>(config.ca_pem), config.ca_pem_length);
    settings += '\n';
    if (config.ca_directory != nullptr) settings += config.ca_directory;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    if (EVP_Digest(settings.data(), settings.size(), digest, &digest_length, EVP_sha256(), nullptr) != 1) return false;
    static_assert(SSL_MAX_SID_CTX_LENGTH >= 32, "a SHA-256 digest fits a session-id context");
    return SSL_CTX_set_session_id_context(ctx, digest, digest_length) == 1;
}

}  // namespace

extern "C" struct compat_tls_context* compat_tls_context_new(const struct compat_tls_context_config* config,
                                                             enum compat_tls_context_error* error) {
    *error = COMPAT_TLS_CONTEXT_OK;
    auto* context = new (std::nothrow) compat_tls_context();
    if (context == nullptr) {
        *error = COMPAT_TLS_CONTEXT_SYSTEM;
        return nullptr;
    }
    context->is_server = config->is_server;
    if (config->is_server && (config->certificate_pem == nullptr || config->private_key_pem == nullptr)) {
        // A server without a certificate could not complete any handshake.
        *error = COMPAT_TLS_CONTEXT_BAD_CERTIFICATE;
        compat_tls_context_free(context);
        return nullptr;
    }
    context->ctx = SSL_CTX_new(config->is_server ? TLS_server_method() : TLS_client_method());
    if (context->ctx == nullptr) {
        *error = COMPAT_TLS_CONTEXT_SYSTEM;
        compat_tls_context_free(context);
        return nullptr;
    }
    SSL_CTX_set_mode(context->ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
    if (config->minimum_tls_version != 0) {
        int version = ToOpenSslVersion(config->minimum_tls_version);
        if (version == 0 || SSL_CTX_set_min_proto_version(context->ctx, version) != 1) {
            *error = COMPAT_TLS_CONTEXT_UNSUPPORTED_VERSION;
            compat_tls_context_free(context);
            return nullptr;
        }
    }
    context->verify_peer = config->verify_peer;
    int verify_mode = SSL_VERIFY_NONE;
    if (config->verify_peer) {
        // A server that verifies its clients wants a certificate from each of them.
        verify_mode = config->is_server ? SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT : SSL_VERIFY_PEER;
    }
    SSL_CTX_set_verify(context->ctx, verify_mode, nullptr);
    if (config->is_server) {
        SSL_CTX_set_alpn_select_cb(context->ctx, SelectAlpn, nullptr);
        if (!SetSessionIdContext(context->ctx, *config)) {
            *error = COMPAT_TLS_CONTEXT_SYSTEM;
            compat_tls_context_free(context);
            return nullptr;
        }
    }
    if (config->ca_pem != nullptr && config->ca_pem_length > 0) {
        X509_STORE* store = X509_STORE_new();
        const LoadedCa loaded = store != nullptr ? LoadCaPem(store, config->ca_pem, config->ca_pem_length) : LoadedCa{};
        if (loaded.certificates == 0) {
            X509_STORE_free(store);
            *error = COMPAT_TLS_CONTEXT_BAD_CA;
            compat_tls_context_free(context);
            return nullptr;
        }
        if (config->verify_peer && config->check_revocation && loaded.crls > 0) {
            X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
            SSL_CTX_set_verify(context->ctx, verify_mode, VerifyIgnoringMissingCrls);
            context->checks_revocation = true;
        }
        SSL_CTX_set_cert_store(context->ctx, store);
    } else if (config->ca_directory == nullptr) {
        // A context that verifies nothing has no use for the system's store.
        context->system_trust = config->verify_peer;
        context->system_trust_source = SystemTrustSource::OfEnvironment();
    }
    if (config->ca_directory != nullptr &&
        SSL_CTX_load_verify_locations(context->ctx, nullptr, config->ca_directory) != 1) {
        *error = COMPAT_TLS_CONTEXT_BAD_CA;
        compat_tls_context_free(context);
        return nullptr;
    }
    if (config->certificate_pem != nullptr || config->private_key_pem != nullptr) {
        if (config->certificate_pem == nullptr ||
            !LoadChain(context->ctx, config->certificate_pem, config->certificate_pem_length)) {
            *error = COMPAT_TLS_CONTEXT_BAD_CERTIFICATE;
            compat_tls_context_free(context);
            return nullptr;
        }
        if (config->private_key_pem == nullptr ||
            !LoadKey(context->ctx, config->private_key_pem, config->private_key_pem_length)) {
            *error = COMPAT_TLS_CONTEXT_BAD_KEY;
            compat_tls_context_free(context);
            return nullptr;
        }
    }
    ERR_clear_error();
    return context;
}

extern "C" void compat_tls_context_free(struct compat_tls_context* context) {
    const compat::crypto::OpenSslEntry entry;
    // Once the process is exiting, what OpenSSL holds is left to the process's end.
    if (context == nullptr || !entry.Admitted()) return;
    SSL_CTX_free(context->ctx);
    delete context;
}

extern "C" bool compat_tls_context_checks_revocation(const struct compat_tls_context* context) {
    return context->checks_revocation;
}

namespace {

// A session over two memory buffers, in the role of its context; null when the context is of the other role.
// A session step refused because the process is exiting (compat/crypto/openssl_exit_gate.h).
compat_tls_result RefusedAtExit(compat_tls_session* session) {
    session->failure = COMPAT_TLS_FAILURE_OTHER;
    session->failure_text = "the connection was cut off: the process is exiting";
    return COMPAT_TLS_FAILED;
}

compat_tls_session* NewSession(compat_tls_context* context, bool is_server) {
    const compat::crypto::OpenSslEntry entry;
    if (!entry.Admitted()) return nullptr;
    if (context->is_server != is_server || !TakeSystemTrust(context)) return nullptr;
    auto* session = new (std::nothrow) compat_tls_session();
    if (session == nullptr) return nullptr;
    session->ssl = SSL_new(context->ctx);
    session->network_in = BIO_new(BIO_s_mem());
    session->network_out = BIO_new(BIO_s_mem());
    if (session->ssl == nullptr || session->network_in == nullptr || session->network_out == nullptr) {
        BIO_free(session->network_in);
        BIO_free(session->network_out);
        SSL_free(session->ssl);
        delete session;
        return nullptr;
    }
    BIO_set_mem_eof_return(session->network_in, -1);
    SSL_set_bio(session->ssl, session->network_in, session->network_out);
    SSL_set_app_data(session->ssl, session);
    if (is_server) {
        SSL_set_accept_state(session->ssl);
    } else {
        SSL_set_connect_state(session->ssl);
    }
    return session;
}

}  // namespace

extern "C" struct compat_tls_session* compat_tls_session_new_server(struct compat_tls_context* context,
                                                                    const uint8_t* alpn_wire,
                                                                    size_t alpn_wire_length) {
    compat_tls_session* session = NewSession(context, true);
    if (session != nullptr && alpn_wire != nullptr) {
        session->alpn_preference.assign(reinterpret_cast<const char*>(alpn_wire), alpn_wire_length);
    }
    return session;
}

extern "C" struct compat_tls_session* compat_tls_session_new_client(struct compat_tls_context* context,
                                                                    const char* server_name, const uint8_t* alpn_wire,
                                                                    size_t alpn_wire_length) {
    compat_tls_session* session = NewSession(context, false);
    if (session == nullptr) return nullptr;
    bool ok = true;
    if (server_name != nullptr && server_name[0] != '\0') {
        if (IsIpLiteral(server_name)) {
            if (context->verify_peer) {
                ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session->ssl), server_name) == 1;
            }
        } else {
            ok = SSL_set_tlsext_host_name(session->ssl, server_name) == 1;
            if (ok && context->verify_peer) ok = SSL_set1_host(session->ssl, server_name) == 1;
        }
    }
    if (ok && alpn_wire != nullptr && alpn_wire_length > 0) {
        // Returns 0 on success, unlike most of the library.
        ok = SSL_set_alpn_protos(session->ssl, alpn_wire, static_cast<unsigned int>(alpn_wire_length)) == 0;
    }
    if (!ok) {
        ERR_clear_error();
        compat_tls_session_free(session);
        return nullptr;
    }
    return session;
}

extern "C" void compat_tls_session_free(struct compat_tls_session* session) {
    const compat::crypto::OpenSslEntry entry;
    if (session == nullptr || !entry.Admitted()) return;
    SSL_free(session->ssl);  // frees both memory buffers
    delete session;
}

extern "C" void compat_tls_session_feed(struct compat_tls_session* session, const uint8_t* data, size_t length) {
    if (length > 0) BIO_write(session->network_in, data, static_cast<int>(length));
}

extern "C" size_t compat_tls_session_unread_input(struct compat_tls_session* session) {
    return BIO_ctrl_pending(session->network_in);
}

extern "C" size_t compat_tls_session_pending_output(struct compat_tls_session* session) {
    return BIO_ctrl_pending(session->network_out);
}

extern "C" size_t compat_tls_session_take_output(struct compat_tls_session* session, uint8_t* buffer,
                                                 size_t capacity) {
    int read = BIO_read(session->network_out, buffer, static_cast<int>(capacity));
    return read > 0 ? static_cast<size_t>(read) : 0;
}

extern "C" enum compat_tls_result compat_tls_session_handshake(struct compat_tls_session* session) {
    const compat::crypto::OpenSslEntry entry;
    if (!entry.Admitted()) return RefusedAtExit(session);
    int result = SSL_do_handshake(session->ssl);
    if (result == 1) return COMPAT_TLS_OK;
    int error = SSL_get_error(session->ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return COMPAT_TLS_WANT_INPUT;
    RecordFailure(session);
    return COMPAT_TLS_FAILED;
}

extern "C" enum compat_tls_failure compat_tls_session_failure(struct compat_tls_session* session) {
    return session->failure;
}

extern "C" const char* compat_tls_session_failure_text(struct compat_tls_session* session) {
    return session->failure_text.c_str();
}

extern "C" enum compat_tls_result compat_tls_session_read(struct compat_tls_session* session, uint8_t* buffer,
                                                          size_t capacity, size_t* read) {
    *read = 0;
    size_t got = 0;
    const compat::crypto::OpenSslEntry entry;
    if (!entry.Admitted()) return RefusedAtExit(session);
    int result = SSL_read_ex(session->ssl, buffer, capacity, &got);
    if (result == 1) {
        *read = got;
        return COMPAT_TLS_OK;
    }
    int error = SSL_get_error(session->ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return COMPAT_TLS_WANT_INPUT;
    if (error == SSL_ERROR_ZERO_RETURN) return COMPAT_TLS_CLOSED;
    RecordFailure(session);
    return COMPAT_TLS_FAILED;
}

extern "C" enum compat_tls_result compat_tls_session_write(struct compat_tls_session* session, const uint8_t* data,
                                                           size_t length) {
    const compat::crypto::OpenSslEntry entry;
    if (!entry.Admitted()) return RefusedAtExit(session);
    size_t total = 0;
    while (total < length) {
        size_t written = 0;
        if (SSL_write_ex(session->ssl, data + total, length - total, &written) != 1) {
            RecordFailure(session);
            return COMPAT_TLS_FAILED;
        }
        total += written;
    }
    return COMPAT_TLS_OK;
}

extern "C" void compat_tls_session_close(struct compat_tls_session* session) {
    const compat::crypto::OpenSslEntry entry;
    if (!entry.Admitted()) return;
    SSL_shutdown(session->ssl);
    ERR_clear_error();
}

extern "C" void compat_tls_session_alpn(struct compat_tls_session* session, const uint8_t** protocol,
                                        size_t* length) {
    const unsigned char* data = nullptr;
    unsigned int data_length = 0;
    SSL_get0_alpn_selected(session->ssl, &data, &data_length);
    *protocol = data;
    *length = data_length;
}

extern "C" int compat_tls_session_version(struct compat_tls_session* session) {
    switch (SSL_version(session->ssl)) {
        case TLS1_VERSION:
            return 1;
        case TLS1_1_VERSION:
            return 2;
        case TLS1_2_VERSION:
            return 3;
        case TLS1_3_VERSION:
            return 4;
        default:
            return 0;
    }
}
