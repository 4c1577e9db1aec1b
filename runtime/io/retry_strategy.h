/*
 * Declares a C interface through which an operation asks for permission to retry. A strategy hands
 * out a token through a callback; the operation schedules its retries on that token, waits for the
 * ready callback before trying again, and records success on it when it gets through. Strategies
 * and tokens are both counted by reference, and a function table lets the two kinds of strategy
 * share one set of public calls.
 */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "runtime/common/byte_buf.h"
#include "runtime/io/event_loop.h"

// Whether and when a failed operation may be tried again: exponential back-off with jitter and a retry
// limit, and the standard strategy, a token bucket per partition (host) in front of it.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_retry_strategy;
struct zuro_retry_token;

// The standard strategy prices a retry by this kind: 10 units for a transient error, 5 for
// throttling or a server error. It refuses client errors.
enum zuro_retry_error_type {
    ZURO_RETRY_ERROR_TYPE_TRANSIENT = 0,
    ZURO_RETRY_ERROR_TYPE_THROTTLING = 1,
    ZURO_RETRY_ERROR_TYPE_SERVER_ERROR = 2,
    ZURO_RETRY_ERROR_TYPE_CLIENT_ERROR = 3,
};

// The default mode has the value 0, so options that were zero-initialised select it.
enum zuro_exponential_backoff_jitter_mode {
    ZURO_EXPONENTIAL_BACKOFF_JITTER_DEFAULT = 0,
    ZURO_EXPONENTIAL_BACKOFF_JITTER_NONE = 1,
    ZURO_EXPONENTIAL_BACKOFF_JITTER_FULL = 2,
    ZURO_EXPONENTIAL_BACKOFF_JITTER_DECORRELATED = 3,
};

// The receiver gets a reference to the token and gives it up with zuro_retry_token_release.
typedef void(zuro_retry_strategy_on_retry_token_acquired_fn)(struct zuro_retry_strategy* retry_strategy,
                                                            int error_code, struct zuro_retry_token* token,
                                                            void* user_data);
typedef void(zuro_retry_strategy_on_retry_ready_fn)(struct zuro_retry_token* token, int error_code, void* user_data);

struct zuro_retry_strategy_vtable {
    void (*destroy)(struct zuro_retry_strategy* retry_strategy);
    int (*acquire_token)(struct zuro_retry_strategy* retry_strategy, const struct zuro_byte_cursor* partition_id,
                         zuro_retry_strategy_on_retry_token_acquired_fn* on_acquired, void* user_data,
                         uint64_t timeout_ms);
    int (*schedule_retry)(struct zuro_retry_token* token, enum zuro_retry_error_type error_type,
                          zuro_retry_strategy_on_retry_ready_fn* retry_ready, void* user_data);
    int (*record_success)(struct zuro_retry_token* token);
    void (*release_token)(struct zuro_retry_token* token);
};

struct zuro_retry_strategy {
    struct zuro_allocator* allocator;
    const struct zuro_retry_strategy_vtable* vtable;
    // The type is a plain size_t, so changes must go through atomic operations; an ordinary
    // increment would race when several threads hold references.
    size_t ref_count;  // atomic
    void* impl;
};

struct zuro_retry_token {
    struct zuro_allocator* allocator;
    // A token keeps its strategy alive, so the strategy can outlast the release by the code that
    // made it.
    struct zuro_retry_strategy* retry_strategy;
    size_t ref_count;  // atomic
    void* impl;
};

struct zuro_exponential_backoff_retry_options {
    struct zuro_event_loop_group* el_group;
    // With 2, two retries on a token are granted and the third schedule call fails with
    // ZURO_IO_MAX_RETRIES_EXCEEDED.
    size_t max_retries;
    // Milliseconds here and seconds in the next field, while zuro_exponential_backoff_compute
    // takes nanoseconds for both.
    uint32_t backoff_scale_factor_ms;
    uint32_t max_backoff_secs;
    enum zuro_exponential_backoff_jitter_mode jitter_mode;
    uint64_t (*generate_random)(void);
    uint64_t (*generate_random_impl)(void* user_data);
    void* generate_random_user_data;
    const struct zuro_shutdown_callback_options* shutdown_options;
};

struct zuro_standard_retry_options {
    struct zuro_exponential_backoff_retry_options backoff_retry_options;
    // 0 selects 500. Tokens of the same partition draw on the same bucket.
    size_t initial_bucket_capacity;
};

struct zuro_retry_strategy* zuro_retry_strategy_new_exponential_backoff(
    struct zuro_allocator* allocator, const struct zuro_exponential_backoff_retry_options* config);
struct zuro_retry_strategy* zuro_retry_strategy_new_standard(struct zuro_allocator* allocator,
                                                             const struct zuro_standard_retry_options* config);
void zuro_retry_strategy_acquire(struct zuro_retry_strategy* retry_strategy);
void zuro_retry_strategy_release(struct zuro_retry_strategy* retry_strategy);
// The result arrives through on_acquired; a return of 0 only says that the request was taken.
// partition_id may be null.
int zuro_retry_strategy_acquire_retry_token(struct zuro_retry_strategy* retry_strategy,
                                            const struct zuro_byte_cursor* partition_id,
                                            zuro_retry_strategy_on_retry_token_acquired_fn* on_acquired,
                                            void* user_data, uint64_t timeout_ms);
// A refusal comes back at once as ZURO_OP_ERR, with the reason in zuro_last_error().
int zuro_retry_strategy_schedule_retry(struct zuro_retry_token* token, enum zuro_retry_error_type error_type,
                                       zuro_retry_strategy_on_retry_ready_fn* retry_ready, void* user_data);
// In the standard strategy this returns the cost of the token's last retry to the bucket, or one
// unit if it had no retry.
int zuro_retry_token_record_success(struct zuro_retry_token* token);
void zuro_retry_token_acquire(struct zuro_retry_token* token);
void zuro_retry_token_release(struct zuro_retry_token* token);

// The back-off in nanoseconds before retry number `retry_count` (0-based), as the jitter mode computes it
// from the scale, the maximum, the previous back-off and a random number.
uint64_t zuro_exponential_backoff_compute(enum zuro_exponential_backoff_jitter_mode jitter_mode,
                                          size_t retry_count, uint64_t scale_ns, uint64_t max_backoff_ns,
                                          uint64_t last_backoff_ns, uint64_t random);

#ifdef __cplusplus
}
#endif
