#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "runtime/common/byte_buf.h"
#include "runtime/common/ref_count.h"

// TLS for client and server channels: the options a context is made from, the reference-counted context,
// the options of one connection (server name, ALPN list, callbacks, handshake time-out), the call that puts
// a client TLS handler into a channel, the server handler, and the ALPN handler that swaps in the protocol
// handler the handshake chose.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_channel_handler;
struct zuro_channel_slot;
struct zuro_string;

enum zuro_tls_versions {
    ZURO_IO_SSLv3 = 0,
    ZURO_IO_TLSv1 = 1,
    ZURO_IO_TLSv1_1 = 2,
    ZURO_IO_TLSv1_2 = 3,
    ZURO_IO_TLSv1_3 = 4,
    ZURO_IO_TLS_VER_SYS_DEFAULTS = 128,
};

enum zuro_tls_cipher_pref { ZURO_IO_TLS_CIPHER_PREF_SYSTEM_DEFAULT = 0 };

// The longest server name a connection accepts; longer names are refused with an error.
#define ZURO_TLS_MAX_SERVER_NAME_LENGTH 255
// The handshake time-out of connection options made from a context.
#define ZURO_TLS_DEFAULT_HANDSHAKE_TIMEOUT_MS 10000

struct zuro_tls_ctx_options {
    struct zuro_allocator* allocator;
    enum zuro_tls_versions minimum_tls_version;
    enum zuro_tls_cipher_pref cipher_pref;
    struct zuro_byte_buf ca_file;
    struct zuro_string* ca_path;
    struct zuro_string* alpn_list;
    struct zuro_byte_buf certificate;
    // A certificate in a system certificate store ("CurrentUser\My\<thumbprint>"): there are no such stores
    // here, so contexts given one are refused, with the fault in the path when it has one.
    const char* system_certificate_path;
    struct zuro_byte_buf private_key;
    size_t max_fragment_size;
    // Clients verify the server; servers ask each client for a certificate and refuse those without one
    // that verifies (mutual TLS).
    bool verify_peer;
    void* custom_key_op_handler;
    // Peers' chains are checked against the CRLs given with the CA file unless this is set; issuers without
    // a CRL there are not checked, since nothing is fetched.
    bool no_revocation_check;
};

struct zuro_tls_ctx {
    struct zuro_allocator* alloc;
    void* impl;
    struct zuro_ref_count ref_count;
};

typedef void(zuro_tls_on_negotiation_result_fn)(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot,
                                               int error_code, void* user_data);
typedef void(zuro_tls_on_data_read_fn)(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot,
                                      struct zuro_byte_buf* buffer, void* user_data);
typedef void(zuro_tls_on_error_fn)(struct zuro_channel_handler* handler, struct zuro_channel_slot* slot, int err,
                                  const char* message, void* user_data);

struct zuro_tls_connection_options {
    struct zuro_string* alpn_list;
    struct zuro_string* server_name;
    zuro_tls_on_negotiation_result_fn* on_negotiation_result;
    zuro_tls_on_data_read_fn* on_data_read;
    zuro_tls_on_error_fn* on_error;
    void* user_data;
    struct zuro_tls_ctx* ctx;
    bool advertise_alpn_message;
    uint32_t timeout_ms;
};

// The message a TLS handler sends downstream to announce the negotiated protocol.
#define ZURO_TLS_NEGOTIATED_PROTOCOL_MESSAGE 0x01

struct zuro_tls_negotiated_protocol_message {
    struct zuro_byte_buf protocol;
};

typedef struct zuro_channel_handler*(zuro_tls_on_protocol_negotiated)(struct zuro_channel_slot* new_slot,
                                                                     struct zuro_byte_buf* protocol,
                                                                     void* user_data);

void zuro_tls_ctx_options_init_default_client(struct zuro_tls_ctx_options* options, struct zuro_allocator* allocator);
void zuro_tls_ctx_options_clean_up(struct zuro_tls_ctx_options* options);
void zuro_tls_ctx_options_set_verify_peer(struct zuro_tls_ctx_options* options, bool verify_peer);
void zuro_tls_ctx_options_set_minimum_tls_version(struct zuro_tls_ctx_options* options,
                                                  enum zuro_tls_versions minimum_tls_version);
int zuro_tls_ctx_options_set_alpn_list(struct zuro_tls_ctx_options* options, const char* alpn_list);
// Trusted CA certificates as PEM text, or a folder of them.
int zuro_tls_ctx_options_override_default_trust_store(struct zuro_tls_ctx_options* options,
                                                      const struct zuro_byte_cursor* ca_file);
int zuro_tls_ctx_options_override_default_trust_store_from_path(struct zuro_tls_ctx_options* options,
                                                                const char* ca_path, const char* ca_file);
// The client's own certificate chain and private key (PEM) for mutual TLS.
int zuro_tls_ctx_options_init_client_mtls(struct zuro_tls_ctx_options* options, struct zuro_allocator* allocator,
                                          const struct zuro_byte_cursor* certificate,
                                          const struct zuro_byte_cursor* private_key);

// A server's certificate chain (leaf first) and private key, as PEM text or from PEM files; clients are not
// asked for certificates unless verify_peer is set afterwards (then the CA file is what their chains must
// lead to, else the system's store).
int zuro_tls_ctx_options_init_default_server(struct zuro_tls_ctx_options* options, struct zuro_allocator* allocator,
                                            const struct zuro_byte_cursor* certificate,
                                            const struct zuro_byte_cursor* private_key);
int zuro_tls_ctx_options_init_default_server_from_path(struct zuro_tls_ctx_options* options,
                                                      struct zuro_allocator* allocator, const char* certificate_path,
                                                      const char* private_key_path);

struct zuro_tls_ctx* zuro_tls_client_ctx_new(struct zuro_allocator* alloc, const struct zuro_tls_ctx_options* options);
// Refused (ZURO_IO_TLS_CTX_ERROR) without a certificate and private key.
struct zuro_tls_ctx* zuro_tls_server_ctx_new(struct zuro_allocator* alloc, const struct zuro_tls_ctx_options* options);
struct zuro_tls_ctx* zuro_tls_ctx_acquire(struct zuro_tls_ctx* ctx);
void zuro_tls_ctx_release(struct zuro_tls_ctx* ctx);

void zuro_tls_connection_options_init_from_ctx(struct zuro_tls_connection_options* conn_options,
                                               struct zuro_tls_ctx* ctx);
int zuro_tls_connection_options_copy(struct zuro_tls_connection_options* to,
                                     const struct zuro_tls_connection_options* from);
void zuro_tls_connection_options_clean_up(struct zuro_tls_connection_options* connection_options);
void zuro_tls_connection_options_set_callbacks(struct zuro_tls_connection_options* conn_options,
                                               zuro_tls_on_negotiation_result_fn* on_negotiation_result,
                                               zuro_tls_on_data_read_fn* on_data_read, zuro_tls_on_error_fn* on_error,
                                               void* user_data);
// A server name longer than ZURO_TLS_MAX_SERVER_NAME_LENGTH is refused with ZURO_ERROR_INVALID_ARGUMENT.
int zuro_tls_connection_options_set_server_name(struct zuro_tls_connection_options* conn_options,
                                                struct zuro_allocator* allocator,
                                                const struct zuro_byte_cursor* server_name);
int zuro_tls_connection_options_set_alpn_list(struct zuro_tls_connection_options* conn_options,
                                              struct zuro_allocator* allocator, const char* alpn_list);

int zuro_channel_setup_client_tls(struct zuro_channel_slot* right_of_slot,
                                  struct zuro_tls_connection_options* tls_options);
struct zuro_channel_handler* zuro_tls_client_handler_new(struct zuro_allocator* allocator,
                                                         struct zuro_tls_connection_options* options,
                                                         struct zuro_channel_slot* slot);
int zuro_tls_client_handler_start_negotiation(struct zuro_channel_handler* handler);
// A server handler (of a server context) for an accepted connection's channel: the handshake starts with the
// client's first bytes, and the ALPN list is the server's order of preference.
struct zuro_channel_handler* zuro_tls_server_handler_new(struct zuro_allocator* allocator,
                                                         struct zuro_tls_connection_options* options,
                                                         struct zuro_channel_slot* slot);
// Whether the handler is this library's TLS handler (the only kind the two functions below may be given).
bool zuro_channel_handler_is_tls(const struct zuro_channel_handler* handler);
struct zuro_byte_buf zuro_tls_handler_protocol(struct zuro_channel_handler* handler);
struct zuro_byte_buf zuro_tls_handler_server_name(struct zuro_channel_handler* handler);
struct zuro_channel_handler* zuro_tls_alpn_handler_new(struct zuro_allocator* allocator,
                                                       zuro_tls_on_protocol_negotiated on_protocol_negotiated,
                                                       void* user_data);

void zuro_tls_init_static_state(struct zuro_allocator* alloc);
void zuro_tls_clean_up_static_state(void);
bool zuro_tls_is_alpn_available(void);
const char* zuro_tls_get_version_name(enum zuro_tls_versions version);
bool zuro_error_code_is_tls(int error_code);
// ALPN names of a ";"-separated list in wire form (one length byte per name); -1 for more than 4 names or
// names that do not fit 128 bytes.
int zuro_tls_alpn_list_to_wire(const char* alpn_list, uint8_t* out, size_t capacity, size_t* out_length);

#ifdef __cplusplus
}
#endif
