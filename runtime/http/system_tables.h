#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/http/connection.h"
#include "runtime/http/connection_manager.h"

// The replaceable tables through which other layers reach the HTTP client: tests and callers that want
// another transport swap a whole table, never single functions.

#ifdef __cplusplus
extern "C" {
#endif

// What the runtime's credential sources use of the HTTP library.
struct zuro_auth_http_system_table {
    struct zuro_http_connection_manager* (*zuro_http_connection_manager_new)(
        struct zuro_allocator* allocator, const struct zuro_http_connection_manager_options* options);
    void (*zuro_http_connection_manager_release)(struct zuro_http_connection_manager* manager);
    void (*zuro_http_connection_manager_acquire_connection)(struct zuro_http_connection_manager* manager,
                                                            zuro_http_connection_manager_on_connection_setup_fn* callback,
                                                            void* user_data);
    int (*zuro_http_connection_manager_release_connection)(struct zuro_http_connection_manager* manager,
                                                           struct zuro_http_connection* connection);
    struct zuro_http_stream* (*zuro_http_connection_make_request)(struct zuro_http_connection* client_connection,
                                                                 const struct zuro_http_make_request_options* options);
    int (*zuro_http_stream_activate)(struct zuro_http_stream* stream);
    struct zuro_http_connection* (*zuro_http_stream_get_connection)(const struct zuro_http_stream* stream);
    int (*zuro_http_stream_get_incoming_response_status)(const struct zuro_http_stream* stream, int* out_status);
    void (*zuro_http_stream_release)(struct zuro_http_stream* stream);
    void (*zuro_http_connection_close)(struct zuro_http_connection* connection);
    int (*zuro_high_res_clock_get_ticks)(uint64_t* timestamp);
};

// The library's own functions.
extern const struct zuro_auth_http_system_table* g_zuro_auth_http_system_table;

#ifdef __cplusplus
}
#endif
