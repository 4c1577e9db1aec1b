#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "runtime/http/connection.h"
#include "runtime/http/h2_frames.h"

// The HTTP/2 client connection: one channel handler that multiplexes streams over its channel, with the
// connection preface, the SETTINGS exchange, PING, GOAWAY and flow control in both directions. All
// protocol work runs on the channel's thread; other threads only queue work for it.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_input_stream;

typedef void(zuro_http2_on_change_settings_complete_fn)(struct zuro_http_connection* connection, int error_code,
                                                        void* user_data);
typedef void(zuro_http2_on_ping_complete_fn)(struct zuro_http_connection* connection, uint64_t round_trip_time_ns,
                                            int error_code, void* user_data);
typedef void(zuro_http2_on_goaway_received_fn)(struct zuro_http_connection* connection, uint32_t last_stream_id,
                                              uint32_t http2_error_code, struct zuro_byte_cursor debug_data,
                                              void* user_data);
typedef void(zuro_http2_on_remote_settings_change_fn)(struct zuro_http_connection* connection,
                                                     const struct zuro_http2_setting* settings_array,
                                                     size_t num_settings, void* user_data);

struct zuro_http2_connection_options {
    const struct zuro_http2_setting* initial_settings_array;
    size_t num_initial_settings;
    // Called when the first SETTINGS is acknowledged (error 0), or when the connection closes first.
    zuro_http2_on_change_settings_complete_fn* on_initial_settings_completed;
    // Capacity of the memory of recently closed streams; 0 means 32.
    size_t max_closed_streams;
    zuro_http2_on_goaway_received_fn* on_goaway_received;
    zuro_http2_on_remote_settings_change_fn* on_remote_settings_change;
    // The user, not the connection, gives back the connection's receive window.
    bool conn_manual_window_management;
    // 0 means 32767.
    uint32_t conn_window_size_threshold_to_send_update;
    // 0 means half the own initial window size.
    uint32_t stream_window_size_threshold_to_send_update;
    // How long the peer may take to acknowledge the first SETTINGS; then the connection ends with
    // SETTINGS_TIMEOUT and the initial-settings callback reports the closed connection. 0: no limit.
    uint64_t initial_settings_timeout_ms;
};

// `scheme` ("https" or "http") goes into the ":scheme" of every request the connection sends.
struct zuro_http_connection* zuro_h2_connection_new_client(struct zuro_allocator* allocator,
                                                           bool manual_window_management, size_t initial_window_size,
                                                           const struct zuro_http2_connection_options* options,
                                                           const char* scheme);

// The server side: it takes a client's preface and SETTINGS and answers PING and SETTINGS, but ends the
// connection with INTERNAL_ERROR (ZURO_ERROR_UNIMPLEMENTED) at the first request, which it cannot serve.
struct zuro_http_connection* zuro_h2_connection_new_server(struct zuro_allocator* allocator,
                                                           bool manual_window_management, size_t initial_window_size,
                                                           const struct zuro_http2_connection_options* options);

int zuro_h2_connection_change_settings(struct zuro_http_connection* connection,
                                       const struct zuro_http2_setting* settings_array, size_t num_settings,
                                       zuro_http2_on_change_settings_complete_fn* on_completed, void* user_data);
// Absent data means 8 zero bytes.
int zuro_h2_connection_send_ping(struct zuro_http_connection* connection, const struct zuro_byte_cursor* optional_opaque_data,
                                 zuro_http2_on_ping_complete_fn* on_completed, void* user_data);
void zuro_h2_connection_send_goaway(struct zuro_http_connection* connection, uint32_t http2_error,
                                    bool allow_more_streams, const struct zuro_byte_cursor* optional_debug_data);
int zuro_h2_connection_get_sent_goaway(struct zuro_http_connection* connection, uint32_t* out_http2_error,
                                       uint32_t* out_last_stream_id);
int zuro_h2_connection_get_received_goaway(struct zuro_http_connection* connection, uint32_t* out_http2_error,
                                           uint32_t* out_last_stream_id);
void zuro_h2_connection_get_local_settings(const struct zuro_http_connection* connection,
                                           struct zuro_http2_setting out_settings[6]);
void zuro_h2_connection_get_remote_settings(const struct zuro_http_connection* connection,
                                            struct zuro_http2_setting out_settings[6]);
// With connection manual window management: gives back receive window to the peer.
void zuro_h2_connection_update_window(struct zuro_http_connection* connection, uint32_t increment_size);

// Streams made with manual data writes take their body through these writes (after the request's body
// stream, if it has one); the last one carries end_stream.
int zuro_h2_stream_write_data(struct zuro_http_stream* stream, const struct zuro_http_stream_write_data_options* options);
int zuro_h2_stream_reset_stream(struct zuro_http_stream* stream, uint32_t http2_error);
int zuro_h2_stream_get_received_reset_error_code(struct zuro_http_stream* stream, uint32_t* out_http2_error);
int zuro_h2_stream_get_sent_reset_error_code(struct zuro_http_stream* stream, uint32_t* out_http2_error);

#ifdef __cplusplus
}
#endif
