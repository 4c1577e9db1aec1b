/*
 * Turns the regular statistics of a channel into a decision whether to keep it open. A sample is
 * flattened into one struct, shown to the optional observer, converted to a combined read and
 * write rate, and judged only if a request spanned the interval. Failure time builds up in the
 * monitor over consecutive slow samples and goes back to zero on a fast or unjudged one; passing
 * the allowance shuts the channel down. The state has no lock, so calls for one monitor must not
 * overlap.
 */
#include "runtime/http/connection_monitor.h"

#include <inttypes.h>
#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/array_list.h"
#include "runtime/common/checked_math.h"
#include "runtime/common/logging.h"
#include "runtime/common/statistics.h"
#include "runtime/http/http.h"
#include "runtime/http/statistics.h"
#include "runtime/io/channel.h"
#include "runtime/io/io.h"
#include "runtime/io/statistics.h"

#define REPORT_INTERVAL_MS 1000

struct connection_monitor {
    struct zuro_crt_statistics_handler handler;
    struct zuro_http_connection_monitoring_options options;
    // Milliseconds of consecutive time below the minimum.
    uint64_t throughput_failure_time_ms;
    // The HTTP/1.1 requests in progress at the previous sample.
    uint32_t last_incoming_stream_id;
    uint32_t last_outgoing_stream_id;
    uint64_t last_measured_throughput;
};

bool zuro_http_connection_monitoring_options_is_valid(const struct zuro_http_connection_monitoring_options* options) {
    return options != NULL && options->minimum_throughput_bytes_per_second > 0 &&
           options->allowable_throughput_failure_interval_seconds > 0;
}

// Bytes per second over the milliseconds, in double precision; what does not fit saturates.
static uint64_t s_bytes_per_second(uint64_t bytes, uint64_t milliseconds) {
    // Going to double before multiplying keeps bytes * 1000 from wrapping; 500 bytes in 1000 ms
    // gives 500. The milliseconds must not be zero, which both calls check first.
    double rate = (double)bytes * 1000.0 / (double)milliseconds;
    // The bound is 2 to the power 64, the first double too large for the result. Casting such a
    // value to uint64_t is undefined in C, so the comparison has to come before the cast.
    return rate >= 18446744073709551616.0 ? UINT64_MAX : (uint64_t)rate;
}

struct sample {
    uint64_t bytes_read;
    uint64_t bytes_written;
    uint64_t pending_read_ms;
    uint64_t pending_write_ms;
    uint32_t current_incoming_stream_id;
    uint32_t current_outgoing_stream_id;
    bool http2;
    bool http2_was_inactive;
};

static void s_read_records(const struct zuro_array_list* stats_list, struct sample* sample) {
    size_t count = zuro_array_list_length(stats_list);
    for (size_t i = 0; i < count; ++i) {
        uint32_t* category = NULL;
        // The list holds pointers to records, so the element copied out is itself a pointer. An
        // entry that cannot be read or is null is skipped, and the rest still count.
        if (zuro_array_list_get_at(stats_list, &category, i) || category == NULL) continue;
        switch (*category) {
            case ZURO_CRT_STAT_CAT_SOCKET: {
                // The category is the first thing in a record, so its address serves as the
                // address of the whole record once the tag is known.
                const struct zuro_crt_statistics_socket* socket = (const void*)category;
                sample->bytes_read = socket->bytes_read;
                sample->bytes_written = socket->bytes_written;
                break;
            }
            case ZURO_CRT_STAT_CAT_HTTP1_CHANNEL: {
                const struct zuro_crt_statistics_http1_channel* http1 = (const void*)category;
                sample->pending_read_ms = http1->pending_incoming_stream_ms;
                sample->pending_write_ms = http1->pending_outgoing_stream_ms;
                sample->current_incoming_stream_id = http1->current_incoming_stream_id;
                sample->current_outgoing_stream_id = http1->current_outgoing_stream_id;
                break;
            }
            case ZURO_CRT_STAT_CAT_HTTP2_CHANNEL: {
                const struct zuro_crt_statistics_http2_channel* http2 = (const void*)category;
                sample->pending_read_ms = http2->pending_incoming_stream_ms;
                sample->pending_write_ms = http2->pending_outgoing_stream_ms;
                sample->http2 = true;
                sample->http2_was_inactive |= http2->was_inactive;
                break;
            }
            default:
                break;
        }
    }
}

static void s_process_statistics(struct zuro_crt_statistics_handler* handler,
                                 struct zuro_crt_statistics_sample_interval* interval,
                                 struct zuro_array_list* stats_list, void* context) {
    (void)interval;
    struct connection_monitor* monitor = handler->impl;
    struct zuro_channel* channel = context;
    // Returning here skips the observer as well, so a monitor with a zero limit does nothing at
    // all.
    if (monitor == NULL || monitor->options.minimum_throughput_bytes_per_second == 0 ||
        monitor->options.allowable_throughput_failure_interval_seconds == 0) {
        return;
    }
    // A list without an HTTP record leaves no waiting time and stream ids of 0, which ends as an
    // unjudged sample.
    struct sample sample = {0};
    s_read_records(stats_list, &sample);
    if (monitor->options.statistics_observer_fn != NULL) {
        monitor->options.statistics_observer_fn((size_t)channel, stats_list,
                                                monitor->options.statistics_observer_user_data);
    }

    uint64_t throughput = 0;
    uint64_t elapsed_ms = 0;
    if (sample.pending_write_ms > 0) {
        throughput = s_bytes_per_second(sample.bytes_written, sample.pending_write_ms);
        elapsed_ms = sample.pending_write_ms;
    }
    if (sample.pending_read_ms > 0) {
        throughput = zuro_add_u64_saturating(throughput, s_bytes_per_second(sample.bytes_read, sample.pending_read_ms));
        // The waits of the two directions can overlap, so the longer one counts and not the sum:
        // 1000 ms of each adds 1000 ms.
        if (sample.pending_read_ms > elapsed_ms) elapsed_ms = sample.pending_read_ms;
    }
    ZURO_LOGF_DEBUG(ZURO_LS_IO_CHANNEL, "id=%p: channel throughput - %" PRIu64 " bytes per second", (void*)channel,
                    throughput);

    // Only a request already in progress at the previous sample has a whole interval behind it.
    bool judged = false;
    if (sample.http2) {
        judged = !sample.http2_was_inactive;
    } else {
        // Id 0 stands for no request; without that test two idle samples would match as 0 == 0. A
        // match in either direction is enough.
        judged = (sample.current_incoming_stream_id != 0 &&
                  sample.current_incoming_stream_id == monitor->last_incoming_stream_id) ||
                 (sample.current_outgoing_stream_id != 0 &&
                  sample.current_outgoing_stream_id == monitor->last_outgoing_stream_id);
        // Stored before the early returns below, so that the next sample compares against this one
        // even if this one is not judged.
        monitor->last_incoming_stream_id = sample.current_incoming_stream_id;
        monitor->last_outgoing_stream_id = sample.current_outgoing_stream_id;
    }
    monitor->last_measured_throughput = throughput;

    if (!judged) {
        ZURO_LOGF_TRACE(ZURO_LS_IO_CHANNEL, "id=%p: channel throughput does not need to be checked", (void*)channel);
        monitor->throughput_failure_time_ms = 0;
        return;
    }
    if (throughput >= monitor->options.minimum_throughput_bytes_per_second) {
        monitor->throughput_failure_time_ms = 0;
        return;
    }
    // Adds waiting time, not wall time: a request that waited 0 ms in the interval has a rate of 0
    // but adds nothing.
    monitor->throughput_failure_time_ms = zuro_add_u64_saturating(monitor->throughput_failure_time_ms, elapsed_ms);
    ZURO_LOGF_INFO(ZURO_LS_IO_CHANNEL,
                   "id=%p: Channel low throughput warning.  Currently %" PRIu64 " milliseconds of consecutive failure "
                   "time",
                   (void*)channel, monitor->throughput_failure_time_ms);
    uint64_t allowed_ms =
        zuro_mul_u64_saturating((uint64_t)monitor->options.allowable_throughput_failure_interval_seconds, 1000);
    // Strictly greater: with 2 seconds allowed, slow samples of 1000 ms reach 1000, 2000 and 3000,
    // and only the third passes 2000.
    if (monitor->throughput_failure_time_ms > allowed_ms) {
        ZURO_LOGF_INFO(ZURO_LS_IO_CHANNEL,
                       "id=%p: Channel low throughput threshold exceeded (< %" PRIu64
                       " bytes per second for more than %u seconds).  Shutting down.",
                       (void*)channel, monitor->options.minimum_throughput_bytes_per_second,
                       monitor->options.allowable_throughput_failure_interval_seconds);
        zuro_channel_shutdown(channel, ZURO_ERROR_HTTP_CHANNEL_THROUGHPUT_FAILURE);
    }
}

// Frees the handler too, since it lies inside the block that impl points to; the handler must not
// be used afterwards.
static void s_destroy(struct zuro_crt_statistics_handler* handler) {
    zuro_mem_release(handler->allocator, handler->impl);
}

static uint64_t s_get_report_interval_ms(struct zuro_crt_statistics_handler* handler) {
    (void)handler;
    return REPORT_INTERVAL_MS;
}

static struct zuro_crt_statistics_handler_vtable s_monitor_vtable = {
    .process_statistics = s_process_statistics,
    .destroy = s_destroy,
    .get_report_interval_ms = s_get_report_interval_ms,
};

struct zuro_crt_statistics_handler* zuro_http_connection_monitor_new(
    struct zuro_allocator* allocator, const struct zuro_http_connection_monitoring_options* options) {
    // Zeroed memory gives last stream ids of 0, so the first HTTP/1.1 sample finds no match and is
    // not judged.
    struct connection_monitor* monitor = zuro_mem_calloc(allocator, 1, sizeof(*monitor));
    if (monitor == NULL) return NULL;
    // A shallow copy: the caller's struct may go away, but what the observer's user data points to
    // must last as long as samples arrive.
    monitor->options = *options;
    monitor->handler.vtable = &s_monitor_vtable;
    monitor->handler.allocator = allocator;
    monitor->handler.impl = monitor;
    return &monitor->handler;
}
