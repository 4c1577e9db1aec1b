#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/common/byte_buf.h"
#include "runtime/common/ref_count.h"
#include "runtime/io/channel.h"

// A client channel can reach its target through a layer-4 proxy: the bootstrap dials the proxy, puts an L4
// proxy handler right of the socket handler and starts it. The handler runs the negotiation steps of a
// protocol that comes with the proxy options, holds application data back until the negotiation succeeded,
// bounds it in time, and then passes every message straight through.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_l4_proxy_handler;
struct zuro_l4_proxy_options;
struct zuro_string;

enum zuro_l4_proxy_negotiation_state {
    ZURO_L4_PROXY_NEGOTIATING = 0,
    ZURO_L4_PROXY_SUCCEEDED = 1,
    ZURO_L4_PROXY_FAILED = 2,
};

typedef void(zuro_l4_proxy_on_negotiation_result_fn)(struct zuro_channel* channel, int error_code, void* user_data);

struct zuro_l4_proxy_handler_factory_args {
    struct zuro_byte_cursor host;
    uint32_t port;
    zuro_l4_proxy_on_negotiation_result_fn* on_negotiation_result;
    void* user_data;
};

typedef struct zuro_l4_proxy_handler*(zuro_l4_proxy_handler_factory_fn)(
    struct zuro_l4_proxy_options* options, const struct zuro_l4_proxy_handler_factory_args* args);

// Reference-counted: the bootstrap request and every handler hold one.
struct zuro_l4_proxy_options {
    struct zuro_allocator* allocator;
    struct zuro_ref_count ref_count;
    zuro_l4_proxy_handler_factory_fn* new_handler;
    struct zuro_string* host;
    uint32_t port;
    // 0: no limit.
    uint32_t negotiation_timeout_ms;
    // The protocol's own configuration, and how to free it with the options.
    void* impl;
    void (*destroy_impl)(struct zuro_l4_proxy_options* options);
};

// One negotiation step: the bytes received (advanced past what was consumed; null when the step has none),
// the state in and out, room for bytes to send, and the error of a failed step.
struct zuro_l4_proxy_step {
    struct zuro_byte_cursor* input;
    enum zuro_l4_proxy_negotiation_state state;
    struct zuro_byte_buf* output;
    int error_code;
};

struct zuro_l4_proxy_protocol_vtable {
    int (*process)(struct zuro_l4_proxy_handler* handler, struct zuro_l4_proxy_step* step);
    // Frees the protocol's own data (`impl`); the handler record is freed after it.
    void (*destroy)(struct zuro_l4_proxy_handler* handler);
};

struct zuro_l4_proxy_negotiation_timeout;

struct zuro_l4_proxy_handler {
    struct zuro_allocator* allocator;
    const struct zuro_l4_proxy_protocol_vtable* protocol;
    void* impl;
    struct zuro_channel_handler channel_handler;
    struct zuro_l4_proxy_options* options;
    zuro_l4_proxy_on_negotiation_result_fn* on_negotiation_result;
    void* user_data;
    enum zuro_l4_proxy_negotiation_state state;
    // The right neighbour seen at the first window increment.
    struct zuro_channel_slot* downstream;
    struct zuro_l4_proxy_negotiation_timeout* timeout;
};

// Options with a reference count of 1, holding a copy of the host; `destroy_impl` (may be null) frees
// `impl` when the last reference goes.
struct zuro_l4_proxy_options* zuro_l4_proxy_options_new(struct zuro_allocator* allocator,
                                                        zuro_l4_proxy_handler_factory_fn* new_handler,
                                                        struct zuro_byte_cursor host, uint32_t port,
                                                        uint32_t negotiation_timeout_ms, void* impl,
                                                        void (*destroy_impl)(struct zuro_l4_proxy_options* options));
struct zuro_l4_proxy_options* zuro_l4_proxy_options_acquire(struct zuro_l4_proxy_options* options);
void zuro_l4_proxy_options_release(struct zuro_l4_proxy_options* options);

// For factories: a handler record around the protocol, holding a reference on the options.
struct zuro_l4_proxy_handler* zuro_l4_proxy_handler_new(struct zuro_allocator* allocator,
                                                        const struct zuro_l4_proxy_protocol_vtable* protocol,
                                                        void* impl, struct zuro_l4_proxy_options* options,
                                                        const struct zuro_l4_proxy_handler_factory_args* args);

void zuro_l4_proxy_get_proxy_endpoint(const struct zuro_l4_proxy_options* options, struct zuro_byte_cursor* out_host,
                                      uint32_t* out_port);
struct zuro_l4_proxy_handler* zuro_l4_proxy_new_handler(struct zuro_l4_proxy_options* options,
                                                        const struct zuro_l4_proxy_handler_factory_args* args);
// Installed in its slot: arms the time-out and sends the first negotiation bytes.
int zuro_l4_proxy_handler_start(struct zuro_l4_proxy_handler* handler);

#ifdef __cplusplus
}
#endif
