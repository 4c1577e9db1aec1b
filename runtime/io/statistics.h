/*
 * Defines the records for socket traffic and TLS negotiation, with inline functions that fill them
 * in place. Both structs put a uint32_t category first, so code that holds a pointer to an unknown
 * record can read the category and then choose the struct to view it as. An init call has to come
 * before the record is used, since it alone writes the category.
 */
#pragma once

#include <stdint.h>

// Per-interval counters that channel handlers append to a channel's statistics list; every record begins
// with its category.

#ifdef __cplusplus
extern "C" {
#endif

enum zuro_crt_io_statistics_category {
    ZURO_CRT_STAT_CAT_SOCKET = 256,
    ZURO_CRT_STAT_CAT_TLS = 257,
};

struct zuro_crt_statistics_socket {
    uint32_t category;
    uint64_t bytes_read;
    uint64_t bytes_written;
};

enum zuro_tls_negotiation_status {
    ZURO_TLS_NEGOTIATION_STATUS_NONE = 0,
    ZURO_TLS_NEGOTIATION_STATUS_ONGOING = 1,
    ZURO_TLS_NEGOTIATION_STATUS_SUCCESS = 2,
    ZURO_TLS_NEGOTIATION_STATUS_FAILURE = 3,
};

struct zuro_crt_statistics_tls {
    uint32_t category;
    uint64_t handshake_start_ns;
    uint64_t handshake_end_ns;
    enum zuro_tls_negotiation_status handshake_status;
};

static inline void zuro_crt_statistics_socket_init(struct zuro_crt_statistics_socket* stats) {
    stats->category = ZURO_CRT_STAT_CAT_SOCKET;
    stats->bytes_read = 0;
    stats->bytes_written = 0;
}

// Clears the counts between intervals and leaves the category, so the record can still be
// recognised.
static inline void zuro_crt_statistics_socket_reset(struct zuro_crt_statistics_socket* stats) {
    stats->bytes_read = 0;
    stats->bytes_written = 0;
}

static inline void zuro_crt_statistics_tls_init(struct zuro_crt_statistics_tls* stats) {
    stats->category = ZURO_CRT_STAT_CAT_TLS;
    stats->handshake_start_ns = 0;
    stats->handshake_end_ns = 0;
    stats->handshake_status = ZURO_TLS_NEGOTIATION_STATUS_NONE;
}

#ifdef __cplusplus
}
#endif
