#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// Watches a client connection's throughput: while a request is in progress, bytes per second that stay
// below a minimum for longer than the allowed time shut the channel down with
// ZURO_ERROR_HTTP_CHANNEL_THROUGHPUT_FAILURE. It is the channel's statistics handler, called once a second.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_array_list;
struct zuro_crt_statistics_handler;

// Sees every sample: the channel (as an opaque identity) and its list of statistics records.
typedef void(zuro_http_statistics_observer_fn)(size_t channel_identity, const struct zuro_array_list* stats_list,
                                               void* user_data);

struct zuro_http_connection_monitoring_options {
    uint64_t minimum_throughput_bytes_per_second;
    uint32_t allowable_throughput_failure_interval_seconds;
    zuro_http_statistics_observer_fn* statistics_observer_fn;
    void* statistics_observer_user_data;
};

// Present, with a non-zero minimum and a non-zero interval.
bool zuro_http_connection_monitoring_options_is_valid(const struct zuro_http_connection_monitoring_options* options);

// A statistics handler holding a copy of the options; null when the allocation fails.
struct zuro_crt_statistics_handler* zuro_http_connection_monitor_new(
    struct zuro_allocator* allocator, const struct zuro_http_connection_monitoring_options* options);

#ifdef __cplusplus
}
#endif
