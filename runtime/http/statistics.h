#pragma once

#include <stdbool.h>
#include <stdint.h>

// The per-interval records of the HTTP connections, read by the throughput monitor: how long, in whole
// milliseconds, a stream waited to send or to receive during the interval.

#ifdef __cplusplus
extern "C" {
#endif

enum zuro_crt_http_statistics_category {
    ZURO_CRT_STAT_CAT_HTTP1_CHANNEL = 512,
    ZURO_CRT_STAT_CAT_HTTP2_CHANNEL = 513,
};

struct zuro_crt_statistics_http1_channel {
    uint32_t category;
    uint64_t pending_outgoing_stream_ms;
    uint64_t pending_incoming_stream_ms;
    // The streams in progress when the record was gathered (0: none); a request still current at the next
    // sample is one whose throughput can be judged.
    uint32_t current_outgoing_stream_id;
    uint32_t current_incoming_stream_id;
};

struct zuro_crt_statistics_http2_channel {
    uint32_t category;
    uint64_t pending_outgoing_stream_ms;
    uint64_t pending_incoming_stream_ms;
    // Some time in the interval without any open stream: the interval says nothing about throughput.
    bool was_inactive;
};

static inline void zuro_crt_statistics_http1_channel_init(struct zuro_crt_statistics_http1_channel* stats) {
    stats->category = ZURO_CRT_STAT_CAT_HTTP1_CHANNEL;
    stats->pending_outgoing_stream_ms = 0;
    stats->pending_incoming_stream_ms = 0;
    stats->current_outgoing_stream_id = 0;
    stats->current_incoming_stream_id = 0;
}

static inline void zuro_crt_statistics_http1_channel_reset(struct zuro_crt_statistics_http1_channel* stats) {
    stats->pending_outgoing_stream_ms = 0;
    stats->pending_incoming_stream_ms = 0;
    stats->current_outgoing_stream_id = 0;
    stats->current_incoming_stream_id = 0;
}

static inline void zuro_crt_statistics_http2_channel_init(struct zuro_crt_statistics_http2_channel* stats) {
    stats->category = ZURO_CRT_STAT_CAT_HTTP2_CHANNEL;
    stats->pending_outgoing_stream_ms = 0;
    stats->pending_incoming_stream_ms = 0;
    stats->was_inactive = false;
}

static inline void zuro_crt_statistics_http2_channel_reset(struct zuro_crt_statistics_http2_channel* stats) {
    stats->pending_outgoing_stream_ms = 0;
    stats->pending_incoming_stream_ms = 0;
    stats->was_inactive = false;
}

#ifdef __cplusplus
}
#endif
