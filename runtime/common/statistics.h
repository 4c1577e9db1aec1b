/*
 * Declares a handler as a vtable, an allocator and an implementation pointer, with wrapper
 * functions that dispatch through the vtable. The sample interval and the list of statistics are
 * handed over together in one call.
 */
#pragma once

#include <stdint.h>

// Hand-over of the statistics that runtime channels collect to a handler of the embedding layer.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_array_list;
struct zuro_crt_statistics_handler;

struct zuro_crt_statistics_sample_interval {
    uint64_t begin_time_ms;
    uint64_t end_time_ms;
};

// The wrappers call these entries without testing them, so a handler has to fill in all three.
// Each entry receives the handler itself and can reach its own state through impl.
struct zuro_crt_statistics_handler_vtable {
    void (*process_statistics)(struct zuro_crt_statistics_handler* handler,
                               struct zuro_crt_statistics_sample_interval* interval, struct zuro_array_list* stats_list,
                               void* context);
    void (*destroy)(struct zuro_crt_statistics_handler* handler);
    uint64_t (*get_report_interval_ms)(struct zuro_crt_statistics_handler* handler);
};

struct zuro_crt_statistics_handler {
    struct zuro_crt_statistics_handler_vtable* vtable;
    struct zuro_allocator* allocator;
    void* impl;
};

void zuro_crt_statistics_handler_process_statistics(struct zuro_crt_statistics_handler* handler,
                                                    struct zuro_crt_statistics_sample_interval* interval,
                                                    struct zuro_array_list* stats, void* context);
uint64_t zuro_crt_statistics_handler_get_report_interval_ms(struct zuro_crt_statistics_handler* handler);
// Null is allowed.
void zuro_crt_statistics_handler_destroy(struct zuro_crt_statistics_handler* handler);

#ifdef __cplusplus
}
#endif
