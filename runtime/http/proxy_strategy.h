#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/common/byte_buf.h"
#include "runtime/common/ref_count.h"
#include "runtime/http/request_response.h"

// Proxy strategies and negotiators. A strategy (shared, immutable) says how connections through a proxy
// authenticate: not at all (identity), with Basic credentials, with tokens from the caller ("Negotiate",
// NTLM), or with a sequence of strategies tried in turn. For every connection attempt it makes a negotiator
// that holds the attempt's state: it rewrites forwarded requests, or prepares each CONNECT request, watches
// its answer and says whether a refused CONNECT is worth another try.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_string;
struct zuro_http_proxy_negotiator;
struct zuro_http_proxy_strategy;

enum zuro_http_proxy_negotiation_retry_directive {
    ZURO_HPNRD_STOP = 0,
    ZURO_HPNRD_NEW_CONNECTION = 1,
    ZURO_HPNRD_CURRENT_CONNECTION = 2,
};

// Continuations of a CONNECT transform: exactly one of them is called, now or later.
typedef void(zuro_http_proxy_negotiation_terminate_fn)(struct zuro_http_message* message, int error_code,
                                                       void* user_data);
typedef void(zuro_http_proxy_negotiation_http_request_forward_fn)(struct zuro_http_message* message, void* user_data);

struct zuro_http_proxy_negotiator_vtable {
    // Forwarding negotiators: applied to every request sent to the proxy.
    int (*forward_request_transform)(struct zuro_http_proxy_negotiator* negotiator, struct zuro_http_message* request);
    // Tunnelling negotiators: prepares one CONNECT request.
    void (*connect_request_transform)(struct zuro_http_proxy_negotiator* negotiator, struct zuro_http_message* request,
                                      zuro_http_proxy_negotiation_terminate_fn* on_error,
                                      zuro_http_proxy_negotiation_http_request_forward_fn* on_continue,
                                      void* user_data);
    // The CONNECT answer; each may be null.
    int (*on_incoming_headers)(struct zuro_http_proxy_negotiator* negotiator, enum zuro_http_header_block block,
                               const struct zuro_http_header* headers, size_t count);
    int (*on_status)(struct zuro_http_proxy_negotiator* negotiator, int status_code);
    int (*on_incoming_body)(struct zuro_http_proxy_negotiator* negotiator, const struct zuro_byte_cursor* data);
    // Null means stop.
    enum zuro_http_proxy_negotiation_retry_directive (*get_retry_directive)(
        struct zuro_http_proxy_negotiator* negotiator);
};

struct zuro_http_proxy_negotiator {
    struct zuro_ref_count ref_count;
    void* impl;
    const struct zuro_http_proxy_negotiator_vtable* vtable;
};

struct zuro_http_proxy_strategy_vtable {
    struct zuro_http_proxy_negotiator* (*create_negotiator)(struct zuro_http_proxy_strategy* strategy,
                                                            struct zuro_allocator* allocator);
};

struct zuro_http_proxy_strategy {
    struct zuro_ref_count ref_count;
    const struct zuro_http_proxy_strategy_vtable* vtable;
    void* impl;
    // 1 forwarding, 2 tunnelling (enum zuro_http_proxy_connection_type).
    int proxy_connection_type;
};

struct zuro_http_proxy_strategy_basic_auth_options {
    int proxy_connection_type;
    struct zuro_byte_cursor user_name;
    struct zuro_byte_cursor password;
};

// A token for the "Proxy-Authorization" header, or null with *out_error_code set.
typedef struct zuro_string*(zuro_http_proxy_negotiation_get_token_sync_fn)(void* user_data, int* out_error_code);
// The token answering the challenge the proxy sent in "Proxy-Authenticate".
typedef struct zuro_string*(zuro_http_proxy_negotiation_get_challenge_token_sync_fn)(
    void* user_data, const struct zuro_byte_cursor* challenge, int* out_error_code);

struct zuro_http_proxy_strategy_tunneling_negotiate_options {
    zuro_http_proxy_negotiation_get_token_sync_fn* get_token;
    void* get_token_user_data;
};

struct zuro_http_proxy_strategy_tunneling_ntlm_options {
    zuro_http_proxy_negotiation_get_token_sync_fn* get_token;
    zuro_http_proxy_negotiation_get_challenge_token_sync_fn* get_challenge_token;
    void* get_challenge_token_user_data;
};

struct zuro_http_proxy_strategy* zuro_http_proxy_strategy_new_forward_identity(struct zuro_allocator* allocator);
struct zuro_http_proxy_strategy* zuro_http_proxy_strategy_new_tunnel_identity(struct zuro_allocator* allocator);
struct zuro_http_proxy_strategy* zuro_http_proxy_strategy_new_basic_auth(
    struct zuro_allocator* allocator, const struct zuro_http_proxy_strategy_basic_auth_options* options);
// "Negotiate " and the token from get_token, on the first CONNECT.
struct zuro_http_proxy_strategy* zuro_http_proxy_strategy_new_tunneling_negotiate(
    struct zuro_allocator* allocator, const struct zuro_http_proxy_strategy_tunneling_negotiate_options* options);
// "NTLM " and the token from get_token, on the first CONNECT; captures the proxy's challenge.
struct zuro_http_proxy_strategy* zuro_http_proxy_strategy_new_tunneling_ntlm_credential(
    struct zuro_allocator* allocator, const struct zuro_http_proxy_strategy_tunneling_ntlm_options* options);
// "NTLM " and the answer to the captured challenge; asks for a retry on the same connection.
struct zuro_http_proxy_strategy* zuro_http_proxy_strategy_new_tunneling_ntlm(
    struct zuro_allocator* allocator, const struct zuro_http_proxy_strategy_tunneling_ntlm_options* options);
// Tries the tunnelling strategies in order, one per CONNECT.
struct zuro_http_proxy_strategy* zuro_http_proxy_strategy_new_tunneling_sequence(
    struct zuro_allocator* allocator, struct zuro_http_proxy_strategy* const* strategies, size_t count);

struct zuro_http_proxy_strategy* zuro_http_proxy_strategy_acquire(struct zuro_http_proxy_strategy* strategy);
void zuro_http_proxy_strategy_release(struct zuro_http_proxy_strategy* strategy);
struct zuro_http_proxy_negotiator* zuro_http_proxy_strategy_create_negotiator(struct zuro_http_proxy_strategy* strategy,
                                                                              struct zuro_allocator* allocator);

struct zuro_http_proxy_negotiator* zuro_http_proxy_negotiator_acquire(struct zuro_http_proxy_negotiator* negotiator);
void zuro_http_proxy_negotiator_release(struct zuro_http_proxy_negotiator* negotiator);
enum zuro_http_proxy_negotiation_retry_directive zuro_http_proxy_negotiator_get_retry_directive(
    struct zuro_http_proxy_negotiator* negotiator);

#ifdef __cplusplus
}
#endif
