#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// TLS over OpenSSL 3 with memory buffers instead of sockets: the stand-in for the platform's security
// package, for clients and servers. The runtime's TLS channel handler feeds received bytes in, drains
// bytes to send out, and keeps its own states, windows, time-outs and errors above this layer.

#ifdef __cplusplus
extern "C" {
#endif

enum compat_tls_result {
    COMPAT_TLS_OK = 0,
    // More input is needed before the operation can go on.
    COMPAT_TLS_WANT_INPUT,
    // The peer closed the session with close_notify.
    COMPAT_TLS_CLOSED,
    COMPAT_TLS_FAILED,
};

// Why a handshake or record failed, as far as the layer can tell.
enum compat_tls_failure {
    COMPAT_TLS_FAILURE_NONE = 0,
    COMPAT_TLS_FAILURE_UNTRUSTED_CERTIFICATE,
    COMPAT_TLS_FAILURE_HOST_NAME_MISMATCH,
    COMPAT_TLS_FAILURE_CERTIFICATE_EXPIRED,
    COMPAT_TLS_FAILURE_CERTIFICATE_NOT_YET_VALID,
    COMPAT_TLS_FAILURE_CERTIFICATE_REVOKED,
    COMPAT_TLS_FAILURE_ALERT_RECEIVED,
    COMPAT_TLS_FAILURE_PROTOCOL,
    COMPAT_TLS_FAILURE_OTHER,
};

enum compat_tls_context_error {
    COMPAT_TLS_CONTEXT_OK = 0,
    COMPAT_TLS_CONTEXT_BAD_CA,
    COMPAT_TLS_CONTEXT_BAD_CERTIFICATE,
    COMPAT_TLS_CONTEXT_BAD_KEY,
    COMPAT_TLS_CONTEXT_UNSUPPORTED_VERSION,
    COMPAT_TLS_CONTEXT_SYSTEM,
};

struct compat_tls_context_config {
    // A server context needs a certificate and its key; it asks clients for theirs when verify_peer is set,
    // and refuses a client that sends none.
    bool is_server;
    bool verify_peer;
    // Check the peer's chain against the CRLs given among the CA certificates (an issuer without one there
    // is not checked: nothing is fetched). Nothing is checked when the CA text holds no CRL.
    bool check_revocation;
    // 0 leaves the library's minimum; 1 TLS 1.0 ... 4 TLS 1.3.
    int minimum_tls_version;
    // PEM text of trusted CA certificates and CRLs (replaces the system store when given).
    const uint8_t* ca_pem;
    size_t ca_pem_length;
    // A folder of hashed CA certificates, or null.
    const char* ca_directory;
    // The context's own chain and key (PEM), both or neither.
    const uint8_t* certificate_pem;
    size_t certificate_pem_length;
    const uint8_t* private_key_pem;
    size_t private_key_pem_length;
};

struct compat_tls_context;
struct compat_tls_session;

struct compat_tls_context* compat_tls_context_new(const struct compat_tls_context_config* config,
                                                  enum compat_tls_context_error* error);
void compat_tls_context_free(struct compat_tls_context* context);
// Whether peers' chains are checked against CRLs (check_revocation was asked and CRLs were given).
bool compat_tls_context_checks_revocation(const struct compat_tls_context* context);

// A client session. The first session of a context without CA certificates of its own gives the context the
// system's trust store (read once for the process); null when that store cannot be made. server_name is used for SNI (unless an IP literal) and for the host-name check when
// peer verification is on; alpn_wire is the ALPN protocol list in wire form (length-prefixed names).
struct compat_tls_session* compat_tls_session_new_client(struct compat_tls_context* context, const char* server_name,
                                                         const uint8_t* alpn_wire, size_t alpn_wire_length);
// A server session of a server context; alpn_wire is the server's protocol list in wire form, in the order
// of preference: the first of them the client offers is chosen, and none when the client offers none of them.
struct compat_tls_session* compat_tls_session_new_server(struct compat_tls_context* context, const uint8_t* alpn_wire,
                                                         size_t alpn_wire_length);
void compat_tls_session_free(struct compat_tls_session* session);

// Bytes received from the peer.
void compat_tls_session_feed(struct compat_tls_session* session, const uint8_t* data, size_t length);
// Bytes fed that the session has not read yet: after the handshake, the records that came behind its last
// message (a TLS 1.3 client's first request can share a segment with its Finished).
size_t compat_tls_session_unread_input(struct compat_tls_session* session);
// Bytes waiting to be sent to the peer, and taking them out (returns the number copied).
size_t compat_tls_session_pending_output(struct compat_tls_session* session);
size_t compat_tls_session_take_output(struct compat_tls_session* session, uint8_t* buffer, size_t capacity);

enum compat_tls_result compat_tls_session_handshake(struct compat_tls_session* session);
enum compat_tls_failure compat_tls_session_failure(struct compat_tls_session* session);
// Text of the last failure for logs (never null).
const char* compat_tls_session_failure_text(struct compat_tls_session* session);

// Decrypts into the buffer: OK with *read > 0, WANT_INPUT when no full record is buffered, CLOSED, FAILED.
enum compat_tls_result compat_tls_session_read(struct compat_tls_session* session, uint8_t* buffer, size_t capacity,
                                               size_t* read);
// Encrypts all of the data into the pending output.
enum compat_tls_result compat_tls_session_write(struct compat_tls_session* session, const uint8_t* data,
                                                size_t length);
// Queues close_notify into the pending output.
void compat_tls_session_close(struct compat_tls_session* session);

// The negotiated ALPN protocol (empty when none) and TLS version (1 = 1.0 ... 4 = 1.3, 0 unknown).
void compat_tls_session_alpn(struct compat_tls_session* session, const uint8_t** protocol, size_t* length);
int compat_tls_session_version(struct compat_tls_session* session);

#ifdef __cplusplus
}
#endif
