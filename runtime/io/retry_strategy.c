/*
 * Decides whether a failed operation may be tried again and delivers the go-ahead later on an
 * event loop. A small layer of reference-counted wrappers dispatches through a vtable to two
 * strategies: plain exponential back-off, and one that charges retries to a capacity bucket per
 * partition before handing them to a back-off strategy it owns. A caller first acquires a token,
 * waits for its callback, then schedules retries on that token, records success if it comes, and
 * releases the token. Tokens hold a reference on their strategy, so a strategy is destroyed after
 * its last token has gone.
 */
#include "runtime/io/retry_strategy.h"

#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/assert.h"
#include "runtime/common/device_random.h"
#include "runtime/common/error.h"
#include "runtime/common/hash_table.h"
#include "runtime/common/logging.h"
#include "runtime/common/mutex.h"
#include "runtime/common/string.h"
#include "runtime/io/io.h"

void zuro_retry_strategy_acquire(struct zuro_retry_strategy* retry_strategy) {
    __atomic_fetch_add(&retry_strategy->ref_count, 1, __ATOMIC_ACQ_REL);
}

// Accepts NULL, so error paths can call it without a check. The thread that takes the count to
// zero runs destroy; acquire-release ordering makes other threads' earlier writes to the strategy
// visible to it first.
void zuro_retry_strategy_release(struct zuro_retry_strategy* retry_strategy) {
    if (retry_strategy != NULL && __atomic_sub_fetch(&retry_strategy->ref_count, 1, __ATOMIC_ACQ_REL) == 0) {
        retry_strategy->vtable->destroy(retry_strategy);
    }
}

// The outcome arrives in two stages. A non-zero return means the request failed at once and
// on_acquired will not run; zero means the token, or an error, comes later through on_acquired,
// possibly on another thread before this call has returned.
int zuro_retry_strategy_acquire_retry_token(struct zuro_retry_strategy* retry_strategy,
                                            const struct zuro_byte_cursor* partition_id,
                                            zuro_retry_strategy_on_retry_token_acquired_fn* on_acquired,
                                            void* user_data, uint64_t timeout_ms) {
    return retry_strategy->vtable->acquire_token(retry_strategy, partition_id, on_acquired, user_data, timeout_ms);
}

// Needs no strategy argument because the token carries a pointer to the one that created it, kept
// valid by the token's own reference. As with acquisition, zero means only that retry_ready has
// been queued.
int zuro_retry_strategy_schedule_retry(struct zuro_retry_token* token, enum zuro_retry_error_type error_type,
                                       zuro_retry_strategy_on_retry_ready_fn* retry_ready, void* user_data) {
    return token->retry_strategy->vtable->schedule_retry(token, error_type, retry_ready, user_data);
}

int zuro_retry_token_record_success(struct zuro_retry_token* token) {
    return token->retry_strategy->vtable->record_success(token);
}

void zuro_retry_token_acquire(struct zuro_retry_token* token) {
    __atomic_fetch_add(&token->ref_count, 1, __ATOMIC_ACQ_REL);
}

// Accepts NULL, which the standard strategy relies on when it tears down a token that never got a
// nested one. Dropping the last reference also drops the token's hold on its strategy, so this
// call can destroy the strategy as well.
void zuro_retry_token_release(struct zuro_retry_token* token) {
    if (token != NULL && __atomic_sub_fetch(&token->ref_count, 1, __ATOMIC_ACQ_REL) == 0) {
        token->retry_strategy->vtable->release_token(token);
    }
}

// Multiplies but sticks at UINT64_MAX when the product would overflow. A wrapped product could be
// tiny and turn a long wait into almost none; a saturated one is cut to the maximum by the caller.
static uint64_t s_saturating_mul(uint64_t a, uint64_t b) {
    if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
}

// Pure calculation of one delay in nanoseconds; the caller supplies the random number, so equal
// inputs give equal results. The base value is scale * 2^retry_count, limited to the maximum. With
// a 500 ms scale and a 20 s limit, counts 0, 1 and 2 give 500 ms, 1 s and 2 s, while count 6 would
// give 32 s and is cut to 20 s.
uint64_t zuro_exponential_backoff_compute(enum zuro_exponential_backoff_jitter_mode jitter_mode,
                                          size_t retry_count, uint64_t scale_ns, uint64_t max_backoff_ns,
                                          uint64_t last_backoff_ns, uint64_t random) {
    // Shifting a 64-bit value by 64 or more is undefined, so the exponent stops at 63.
    size_t n = retry_count < 63 ? retry_count : 63;
    uint64_t capped = s_saturating_mul(scale_ns, 1ULL << n);
    if (capped > max_backoff_ns) capped = max_backoff_ns;
    switch (jitter_mode) {
        case ZURO_EXPONENTIAL_BACKOFF_JITTER_NONE:
            return capped;
        case ZURO_EXPONENTIAL_BACKOFF_JITTER_DECORRELATED:
            // A previous delay of zero gives no range to grow from, so the first retry falls
            // through to a random delay below the capped exponential value.
            if (last_backoff_ns != 0) {
                // The new range reaches up to three times the previous delay. With a 500 ms scale
                // and a previous delay of 2 s, the result lies from 500 ms up to, but not
                // including, 6 s.
                uint64_t upper = s_saturating_mul(3, last_backoff_ns);
                if (upper > max_backoff_ns) upper = max_backoff_ns;
                // The bounds are put in order because a short previous delay can place upper below
                // the scale. A previous 100 ms gives 300 ms against a scale of 500 ms; without the
                // swap, hi - lo would wrap to a huge unsigned number.
                uint64_t lo = scale_ns < upper ? scale_ns : upper;
                uint64_t hi = upper > scale_ns ? upper : scale_ns;
                return lo == hi ? 0 : lo + random % (hi - lo);
            }
            return capped == 0 ? 0 : random % capped;
        default:
            // Any other mode picks a delay from zero up to just below the capped value. The zero
            // test prevents a modulo by zero.
            return capped == 0 ? 0 : random % capped;
    }
}

/* Exponential back-off. */

struct backoff_strategy {
    struct zuro_retry_strategy base;
    struct zuro_exponential_backoff_retry_options config;
    // Held by value, so the caller's options need not outlive the constructor call.
    struct zuro_shutdown_callback_options shutdown_options;
};

// State for one operation and its series of retries. The scale, limit and jitter settings are
// copied from the strategy at creation.
struct backoff_token {
    struct zuro_retry_token base;
    struct zuro_event_loop* loop;
    size_t current_retry_count;  // atomic
    // Zero until a retry has computed a non-zero delay; it feeds the decorrelated calculation for
    // the next one.
    uint64_t last_backoff_ns;
    size_t max_retries;
    uint64_t scale_ns;
    uint64_t max_backoff_ns;
    enum zuro_exponential_backoff_jitter_mode jitter_mode;
    // One task object serves both the delivery of the token and each later retry, so it must not
    // be queued again while a retry is still pending.
    struct zuro_task retry_task;
    // Guards the two callback pointers and user_data, which are written by the scheduling thread
    // and taken by the event loop thread.
    struct zuro_mutex lock;
    zuro_retry_strategy_on_retry_token_acquired_fn* acquired_fn;
    zuro_retry_strategy_on_retry_ready_fn* retry_ready_fn;
    void* user_data;
};

// Starts at zero so that the result is defined even if the device call leaves it unwritten.
static uint64_t s_default_random(void) {
    uint64_t random = 0;
    zuro_device_random_u64(&random);
    return random;
}

// Runs on the token's event loop and serves both purposes of the task: whichever callback pointer
// is set tells it whether to hand out a new token or to announce a retry.
static void s_backoff_retry_task(struct zuro_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    struct backoff_token* token = arg;
    zuro_mutex_lock(&token->lock);
    zuro_retry_strategy_on_retry_token_acquired_fn* acquired_fn = token->acquired_fn;
    zuro_retry_strategy_on_retry_ready_fn* retry_ready_fn = token->retry_ready_fn;
    void* user_data = token->user_data;
    // The fields are emptied before the callback runs, and the lock is dropped as well. A callback
    // may therefore schedule the next retry on this same token without being refused as busy or
    // deadlocking on the lock.
    token->acquired_fn = NULL;
    token->retry_ready_fn = NULL;
    token->user_data = NULL;
    zuro_mutex_unlock(&token->lock);
    // A temporary reference keeps the token alive through the callback, which may release the
    // caller's own reference.
    zuro_retry_token_acquire(&token->base);
    // A task that is cancelled instead of run still reports to its callback, with a cancellation
    // error, so the waiting caller is not left hanging.
    int error = status == ZURO_TASK_STATUS_RUN_READY ? 0 : ZURO_ERROR_IO_OPERATION_CANCELLED;
    if (acquired_fn != NULL) {
        ZURO_LOGF_DEBUG(ZURO_LS_IO_EXPONENTIAL_BACKOFF_RETRY_STRATEGY, "id=%p: Vending retry_token %p",
                        (void*)token->base.retry_strategy, (void*)token);
        // The reference set at creation is not dropped here; it passes to whoever receives the
        // token in this callback.
        acquired_fn(token->base.retry_strategy, error, &token->base, user_data);
    } else if (retry_ready_fn != NULL) {
        ZURO_LOGF_DEBUG(ZURO_LS_IO_EXPONENTIAL_BACKOFF_RETRY_STRATEGY, "id=%p: Invoking retry_ready for token %p",
                        (void*)token->base.retry_strategy, (void*)token);
        retry_ready_fn(&token->base, error, user_data);
        // Drops the reference that scheduling took for the pending task. The release below drops
        // the temporary one, so this branch releases twice and the acquisition branch once.
        zuro_retry_token_release(&token->base);
    }
    zuro_retry_token_release(&token->base);
}

// Creates the token and queues its delivery as an immediate task, so on_acquired is called from
// the task and not from inside this function.
static int s_backoff_acquire_token(struct zuro_retry_strategy* retry_strategy,
                                   const struct zuro_byte_cursor* partition_id,
                                   zuro_retry_strategy_on_retry_token_acquired_fn* on_acquired, void* user_data,
                                   uint64_t timeout_ms) {
    (void)partition_id;
    (void)timeout_ms;
    struct backoff_strategy* strategy = retry_strategy->impl;
    struct backoff_token* token = zuro_mem_calloc(retry_strategy->allocator, 1, sizeof(*token));
    ZURO_LOGF_DEBUG(ZURO_LS_IO_EXPONENTIAL_BACKOFF_RETRY_STRATEGY, "id=%p: Initializing retry token %p",
                    (void*)retry_strategy, (void*)token);
    token->base.allocator = retry_strategy->allocator;
    token->base.retry_strategy = retry_strategy;
    token->base.ref_count = 1;
    token->base.impl = token;
    // Balanced in s_backoff_release_token. It keeps the vtable and configuration valid for as long
    // as the token exists.
    zuro_retry_strategy_acquire(retry_strategy);
    // The loop is chosen once per token, so the token's delivery and all its retries run on the
    // same loop and are timed by its clock.
    token->loop = zuro_event_loop_group_get_next_loop(strategy->config.el_group);
    token->max_retries = strategy->config.max_retries;
    // Widened to 64 bits before multiplying, because nanosecond values outgrow 32 bits: a limit of
    // 20 s becomes 20,000,000,000.
    token->scale_ns = (uint64_t)strategy->config.backoff_scale_factor_ms * 1000000ULL;
    token->max_backoff_ns = (uint64_t)strategy->config.max_backoff_secs * 1000000000ULL;
    token->jitter_mode = strategy->config.jitter_mode;
    zuro_mutex_init(&token->lock);
    token->acquired_fn = on_acquired;
    token->user_data = user_data;
    zuro_task_init(&token->retry_task, s_backoff_retry_task, token, "zuro_exponential_backoff_retry_task");
    // Must come last: the task can run on the loop's thread straight away and reads the fields set
    // above.
    zuro_event_loop_schedule_task_now(token->loop, &token->retry_task);
    return ZURO_OP_SUCCESS;
}

// Checks the retry allowance, computes the delay, then arms the token's task under the lock.
// Client errors skip the first two steps, so they use up no retry and keep run_at at zero, which
// makes the task due at once.
static int s_backoff_schedule_retry(struct zuro_retry_token* base, enum zuro_retry_error_type error_type,
                                    zuro_retry_strategy_on_retry_ready_fn* retry_ready, void* user_data) {
    struct backoff_token* token = base->impl;
    struct backoff_strategy* strategy = base->retry_strategy->impl;
    ZURO_LOGF_DEBUG(ZURO_LS_IO_EXPONENTIAL_BACKOFF_RETRY_STRATEGY, "id=%p: Attempting retry on token %p with error type %d",
                    (void*)base->retry_strategy, (void*)token, (int)error_type);
    uint64_t run_at = 0;
    if (error_type != ZURO_RETRY_ERROR_TYPE_CLIENT_ERROR) {
        size_t count = __atomic_load_n(&token->current_retry_count, __ATOMIC_ACQUIRE);
        // The count is read before it is raised, so with a maximum of 5 the counts 0 to 4 pass and
        // the sixth request is refused.
        if (count >= token->max_retries) {
            ZURO_LOGF_WARN(ZURO_LS_IO_EXPONENTIAL_BACKOFF_RETRY_STRATEGY,
                           "id=%p: token %p has exhausted allowed retries. Retry count %zu max retries %zu",
                           (void*)base->retry_strategy, (void*)token, count, token->max_retries);
            return zuro_raise_error(ZURO_IO_MAX_RETRIES_EXCEEDED);
        }
        // The variant that takes user data wins when both generators are set. The plain one can be
        // called without a check because the constructor fills in a default.
        uint64_t random = strategy->config.generate_random_impl != NULL
                              ? strategy->config.generate_random_impl(strategy->config.generate_random_user_data)
                              : strategy->config.generate_random();
        uint64_t backoff = zuro_exponential_backoff_compute(token->jitter_mode, count, token->scale_ns,
                                                            token->max_backoff_ns, token->last_backoff_ns, random);
        uint64_t now = 0;
        zuro_event_loop_current_clock_time(token->loop, &now);
        token->last_backoff_ns = backoff;
        __atomic_fetch_add(&token->current_retry_count, 1, __ATOMIC_ACQ_REL);
        ZURO_LOGF_DEBUG(ZURO_LS_IO_EXPONENTIAL_BACKOFF_RETRY_STRATEGY, "id=%p: Computed backoff value of %lluns on token %p",
                        (void*)base->retry_strategy, (unsigned long long)backoff, (void*)token);
        // The loop wants an absolute time on its own clock, not a delay, hence the clock reading
        // above.
        run_at = now + backoff;
    }
    zuro_mutex_lock(&token->lock);
    // A callback pointer still in place means the task has not yet run for the previous retry.
    // Initialising the task again now would corrupt an entry that the loop still holds.
    bool busy = token->retry_ready_fn != NULL;
    if (!busy) {
        token->retry_ready_fn = retry_ready;
        token->user_data = user_data;
        // Belongs to the pending task and is released after retry_ready returns. The caller may
        // thus drop its own reference while the retry is waiting.
        zuro_retry_token_acquire(base);
        zuro_task_init(&token->retry_task, s_backoff_retry_task, token, "zuro_exponential_backoff_retry_task");
    }
    zuro_mutex_unlock(&token->lock);
    if (busy) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_EXPONENTIAL_BACKOFF_RETRY_STRATEGY, "id=%p: retry token %p is already scheduled.",
                        (void*)base->retry_strategy, (void*)token);
        return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    }
    zuro_event_loop_schedule_task_future(token->loop, &token->retry_task, run_at);
    return ZURO_OP_SUCCESS;
}

// Nothing is reset on success. A token that has used three of five retries still has two left
// afterwards.
static int s_backoff_record_success(struct zuro_retry_token* token) {
    (void)token;
    return ZURO_OP_SUCCESS;
}

static void s_backoff_release_token(struct zuro_retry_token* base) {
    struct backoff_token* token = base->impl;
    // Saved first because the token is freed before the strategy is released. The strategy goes
    // last, since this may be its final reference and its destruction must not precede the
    // token's.
    struct zuro_retry_strategy* strategy = base->retry_strategy;
    zuro_mutex_clean_up(&token->lock);
    zuro_mem_release(base->allocator, token);
    zuro_retry_strategy_release(strategy);
}

static void s_backoff_destroy(struct zuro_retry_strategy* retry_strategy) {
    struct backoff_strategy* strategy = retry_strategy->impl;
    // The callback and the group are copied out because the strategy that holds them is freed
    // before either is used.
    struct zuro_shutdown_callback_options shutdown = strategy->shutdown_options;
    struct zuro_event_loop_group* group = strategy->config.el_group;
    zuro_mem_release(retry_strategy->allocator, strategy);
    if (shutdown.shutdown_callback_fn != NULL) shutdown.shutdown_callback_fn(shutdown.shutdown_callback_user_data);
    zuro_event_loop_group_release(group);
}

static const struct zuro_retry_strategy_vtable s_backoff_vtable = {
    .destroy = s_backoff_destroy,
    .acquire_token = s_backoff_acquire_token,
    .schedule_retry = s_backoff_schedule_retry,
    .record_success = s_backoff_record_success,
    .release_token = s_backoff_release_token,
};

// Returns a strategy with one reference, owned by the caller, or NULL with an error raised if
// there is no event loop group or the jitter mode is beyond the last known one.
struct zuro_retry_strategy* zuro_retry_strategy_new_exponential_backoff(
    struct zuro_allocator* allocator, const struct zuro_exponential_backoff_retry_options* config) {
    if (config->el_group == NULL || config->jitter_mode > ZURO_EXPONENTIAL_BACKOFF_JITTER_DECORRELATED) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    struct backoff_strategy* strategy = zuro_mem_calloc(allocator, 1, sizeof(*strategy));
    // Logged before defaults are filled in, so a zero here stands for a setting that is about to
    // be replaced.
    ZURO_LOGF_INFO(ZURO_LS_IO_EXPONENTIAL_BACKOFF_RETRY_STRATEGY,
                   "id=%p: Initializing exponential backoff retry strategy with scale factor: %u jitter mode: %d and "
                   "max retries %zu",
                   (void*)strategy, config->backoff_scale_factor_ms, (int)config->jitter_mode, config->max_retries);
    strategy->base.allocator = allocator;
    strategy->base.vtable = &s_backoff_vtable;
    strategy->base.ref_count = 1;
    strategy->base.impl = strategy;
    strategy->config = *config;
    // The struct copy above duplicated just the pointer; this takes a reference of the strategy's
    // own, given back in s_backoff_destroy.
    strategy->config.el_group = zuro_event_loop_group_acquire(config->el_group);
    // The options are copied by value further down, so the caller's pointer is cleared rather than
    // kept where it could dangle.
    strategy->config.shutdown_options = NULL;
    if (strategy->config.generate_random == NULL) strategy->config.generate_random = s_default_random;
    // Zero means "use the default" for these settings, so a caller cannot ask for no retries by
    // passing zero.
    if (strategy->config.max_retries == 0) strategy->config.max_retries = 5;
    if (strategy->config.backoff_scale_factor_ms == 0) strategy->config.backoff_scale_factor_ms = 500;
    if (strategy->config.max_backoff_secs == 0) strategy->config.max_backoff_secs = 20;
    if (config->shutdown_options != NULL) strategy->shutdown_options = *config->shutdown_options;
    return &strategy->base;
}

/* Standard: a token bucket per partition in front of exponential back-off. */

#define STANDARD_DEFAULT_RETRIES 3
#define STANDARD_DEFAULT_CAPACITY 500
// Costs are in bucket units. A full default bucket of 500 pays for 50 transient retries, or 100 of
// the cheaper kind, if no success puts anything back.
#define TRANSIENT_COST 10
#define THROTTLING_COST 5

// Shares buckets among all tokens of a partition, so many failing operations together run out of
// retries even when each has some left. Timing and the limit per token are left to the backing
// strategy.
struct standard_strategy {
    struct zuro_retry_strategy base;
    struct zuro_retry_strategy* backoff;
    size_t max_capacity;
    // Owns the buckets and destroys them through s_destroy_bucket. Keys compare without regard to
    // case, so "Host" and "host" share one bucket.
    struct zuro_hash_table buckets;
    // Guards the table alone; each bucket has its own lock for its capacity, so retries in
    // different partitions do not block each other.
    struct zuro_mutex lock;
};

struct bucket {
    struct zuro_allocator* allocator;
    struct zuro_retry_strategy* owner;
    struct zuro_string* partition_id;
    // Views the bytes of partition_id and is itself the table key by address, so it must stay
    // unchanged while the bucket is in the table.
    struct zuro_byte_cursor partition_cursor;
    // Stays between zero and the strategy's max_capacity.
    size_t capacity;
    // Also covers last_retry_cost of the tokens that use this bucket, so a charge and its record
    // change together.
    struct zuro_mutex lock;
};

struct standard_token {
    struct zuro_retry_token base;
    // NULL until the backing strategy has delivered its token; retries cannot be scheduled before
    // then.
    struct zuro_retry_token* nested;
    // Not owned: the bucket belongs to the strategy's table, and the token's reference on the
    // strategy keeps that table alive.
    struct bucket* bucket;
    zuro_retry_strategy_on_retry_token_acquired_fn* acquired_fn;
    zuro_retry_strategy_on_retry_ready_fn* retry_ready_fn;
    // What a success will pay back: 1 before any retry, the price of the latest retry after one,
    // and 0 once success has been recorded.
    size_t last_retry_cost;
    void* user_data;
};

// Serves as the table's value destructor and is also called directly when insertion fails. The log
// line comes first because the cursor points into the string freed next.
static void s_destroy_bucket(void* value) {
    struct bucket* bucket = value;
    ZURO_LOGF_TRACE(ZURO_LS_IO_STANDARD_RETRY_STRATEGY, "id=%p: destroying bucket partition %.*s", (void*)bucket->owner,
                    (int)bucket->partition_cursor.len, (const char*)bucket->partition_cursor.ptr);
    zuro_string_destroy(bucket->partition_id);
    zuro_mutex_clean_up(&bucket->lock);
    zuro_mem_release(bucket->allocator, bucket);
}

// Runs when the backing strategy delivers its token. It links that token to the outer one and
// passes the outer token on, so the caller deals with the standard strategy alone.
static void s_standard_on_nested_acquired(struct zuro_retry_strategy* retry_strategy, int error_code,
                                          struct zuro_retry_token* nested, void* user_data) {
    (void)retry_strategy;
    struct standard_token* token = user_data;
    ZURO_LOGF_DEBUG(ZURO_LS_IO_STANDARD_RETRY_STRATEGY,
                    "id=%p: token acquired callback invoked with error %s with token %p and nested token %p",
                    (void*)token->base.retry_strategy, zuro_error_str(error_code), (void*)&token->base, (void*)nested);
    ZURO_LOGF_TRACE(ZURO_LS_IO_STANDARD_RETRY_STRATEGY, "id=%p: invoking on_retry_token_acquired callback",
                    (void*)token->base.retry_strategy);
    // Protects the token while the callback runs and for the log line after it, as the callback
    // may release the reference it was given.
    zuro_retry_token_acquire(&token->base);
    if (error_code != 0) {
        token->acquired_fn(token->base.retry_strategy, error_code, NULL, token->user_data);
        // The caller never receives this token: drop the reference it would have held.
        zuro_retry_token_release(&token->base);
    } else {
        token->nested = nested;
        token->acquired_fn(token->base.retry_strategy, 0, &token->base, token->user_data);
    }
    ZURO_LOGF_TRACE(ZURO_LS_IO_STANDARD_RETRY_STRATEGY, "id=%p: on_retry_token_acquired callback completed",
                    (void*)token->base.retry_strategy);
    zuro_retry_token_release(&token->base);
}

// Finds or creates the partition's bucket, builds the token around it, then asks the backing
// strategy for a nested token. The caller's callback runs from s_standard_on_nested_acquired once
// that arrives.
static int s_standard_acquire_token(struct zuro_retry_strategy* retry_strategy,
                                    const struct zuro_byte_cursor* partition_id,
                                    zuro_retry_strategy_on_retry_token_acquired_fn* on_acquired, void* user_data,
                                    uint64_t timeout_ms) {
    struct standard_strategy* strategy = retry_strategy->impl;
    // A null or empty partition falls back to one fixed key, so all such callers draw on the same
    // bucket.
    struct zuro_byte_cursor partition =
        partition_id != NULL && partition_id->len > 0 ? *partition_id : zuro_byte_cursor_from_c_str("");
    ZURO_LOGF_DEBUG(ZURO_LS_IO_STANDARD_RETRY_STRATEGY, "id=%p: attempting to acquire retry token for partition_id %.*s",
                    (void*)retry_strategy, (int)partition.len, (const char*)partition.ptr);
    struct standard_token* token = zuro_mem_calloc(retry_strategy->allocator, 1, sizeof(*token));
    // Lookup and insertion happen under one hold of the lock; otherwise two threads could both
    // miss and each create a bucket for the same partition.
    zuro_mutex_lock(&strategy->lock);
    struct zuro_hash_element* element = NULL;
    zuro_hash_table_find(&strategy->buckets, &partition, &element);
    bool created = false;
    if (element == NULL) {
        ZURO_LOGF_DEBUG(ZURO_LS_IO_STANDARD_RETRY_STRATEGY,
                        "id=%p: bucket for partition_id %.*s does not exist, attempting to create one",
                        (void*)retry_strategy, (int)partition.len, (const char*)partition.ptr);
        struct bucket* bucket = zuro_mem_calloc(retry_strategy->allocator, 1, sizeof(*bucket));
        if (bucket == NULL) {
            ZURO_LOGF_ERROR(ZURO_LS_IO_STANDARD_RETRY_STRATEGY, "id=%p: error when allocating bucket %s",
                            (void*)retry_strategy, zuro_error_debug_str(zuro_last_error()));
            zuro_mutex_unlock(&strategy->lock);
            // Freed directly rather than released: the token has no reference count, vtable path
            // or strategy reference yet. The same holds for the other failures inside this block.
            zuro_mem_release(retry_strategy->allocator, token);
            return ZURO_OP_ERR;
        }
        bucket->allocator = retry_strategy->allocator;
        bucket->owner = retry_strategy;
        // The table outlives this call, so the key needs its own copy of the caller's bytes.
        bucket->partition_id = zuro_string_new_from_cursor(retry_strategy->allocator, &partition);
        if (bucket->partition_id == NULL) {
            ZURO_LOGF_ERROR(ZURO_LS_IO_STANDARD_RETRY_STRATEGY, "id=%p: error when allocating partition_id %s",
                            (void*)retry_strategy, zuro_error_debug_str(zuro_last_error()));
            zuro_mem_release(bucket->allocator, bucket);
            zuro_mutex_unlock(&strategy->lock);
            zuro_mem_release(retry_strategy->allocator, token);
            return ZURO_OP_ERR;
        }
        bucket->partition_cursor = zuro_byte_cursor_from_string(bucket->partition_id);
        bucket->capacity = strategy->max_capacity;
        zuro_mutex_init(&bucket->lock);
        ZURO_LOGF_DEBUG(ZURO_LS_IO_STANDARD_RETRY_STRATEGY, "id=%p: bucket %p for partition_id %.*s created",
                        (void*)retry_strategy, (void*)bucket, (int)partition.len, (const char*)partition.ptr);
        if (zuro_hash_table_put(&strategy->buckets, &bucket->partition_cursor, bucket, NULL)) {
            ZURO_LOGF_ERROR(ZURO_LS_IO_STANDARD_RETRY_STRATEGY,
                            "id=%p: error when putting bucket to token_bucket table %s", (void*)retry_strategy,
                            zuro_error_debug_str(zuro_last_error()));
            s_destroy_bucket(bucket);
            zuro_mutex_unlock(&strategy->lock);
            zuro_mem_release(retry_strategy->allocator, token);
            return ZURO_OP_ERR;
        }
        token->bucket = bucket;
        // Remembered so that a later failure removes a bucket this call added, but leaves one that
        // was already there.
        created = true;
    } else {
        token->bucket = element->value;
        ZURO_LOGF_DEBUG(ZURO_LS_IO_STANDARD_RETRY_STRATEGY, "id=%p: bucket %p for partition_id %.*s found",
                        (void*)retry_strategy, (void*)token->bucket, (int)partition.len, (const char*)partition.ptr);
    }
    zuro_mutex_unlock(&strategy->lock);
    token->base.allocator = retry_strategy->allocator;
    token->base.retry_strategy = retry_strategy;
    token->base.ref_count = 1;
    token->base.impl = token;
    // Taken after the steps that free the token directly. From here on, cleanup must go through
    // zuro_retry_token_release, which gives this reference back.
    zuro_retry_strategy_acquire(retry_strategy);
    // Lets an operation that succeeds without any retry return one unit, so a drained bucket
    // slowly refills through normal traffic.
    token->last_retry_cost = 1;
    token->acquired_fn = on_acquired;
    token->user_data = user_data;
    ZURO_LOGF_TRACE(ZURO_LS_IO_STANDARD_RETRY_STRATEGY, "id=%p: allocated token %p for partition_id %.*s",
                    (void*)retry_strategy, (void*)token, (int)partition.len, (const char*)partition.ptr);
    if (zuro_retry_strategy_acquire_retry_token(strategy->backoff, &partition, s_standard_on_nested_acquired, token,
                                                timeout_ms)) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_STANDARD_RETRY_STRATEGY,
                        "id=%p: error when acquiring retry token from backing retry strategy %p: %s",
                        (void*)retry_strategy, (void*)strategy->backoff, zuro_error_debug_str(zuro_last_error()));
        if (created) {
            zuro_mutex_lock(&strategy->lock);
            zuro_hash_table_remove(&strategy->buckets, &token->bucket->partition_cursor, NULL, NULL);
            zuro_mutex_unlock(&strategy->lock);
        }
        // Drops the sole reference, which frees the token and its hold on the strategy. The nested
        // token is still NULL here, and releasing NULL does nothing.
        zuro_retry_token_release(&token->base);
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

// Translates the backing strategy's signal into the caller's callback with the outer token, then
// drops the reference that s_standard_schedule_retry took for the wait.
static void s_standard_on_nested_ready(struct zuro_retry_token* nested, int error_code, void* user_data) {
    struct standard_token* token = user_data;
    ZURO_LOGF_TRACE(ZURO_LS_IO_STANDARD_RETRY_STRATEGY,
                    "id=%p: invoking on_retry_ready callback with error %s, token %p, and nested token %p",
                    (void*)token->base.retry_strategy, zuro_error_str(error_code), (void*)&token->base, (void*)nested);
    token->retry_ready_fn(&token->base, error_code, token->user_data);
    ZURO_LOGF_TRACE(ZURO_LS_IO_STANDARD_RETRY_STRATEGY, "id=%p: on_retry_ready callback completed",
                    (void*)token->base.retry_strategy);
    zuro_retry_token_release(&token->base);
}

// Charges the bucket first and schedules second, returning the charge if scheduling fails. Client
// errors are denied before anything is charged, so they do not reach the backing strategy.
static int s_standard_schedule_retry(struct zuro_retry_token* base, enum zuro_retry_error_type error_type,
                                     zuro_retry_strategy_on_retry_ready_fn* retry_ready, void* user_data) {
    struct standard_token* token = base->impl;
    if (error_type == ZURO_RETRY_ERROR_TYPE_CLIENT_ERROR) return zuro_raise_error(ZURO_IO_RETRY_PERMISSION_DENIED);
    struct bucket* bucket = token->bucket;
    zuro_mutex_lock(&bucket->lock);
    if (bucket->capacity == 0) {
        zuro_mutex_unlock(&bucket->lock);
        ZURO_LOGF_INFO(ZURO_LS_IO_STANDARD_RETRY_STRATEGY,
                       "token_id=%p: requested to schedule retry but the bucket capacity is empty. Rejecting retry "
                       "request.",
                       (void*)token);
        return zuro_raise_error(ZURO_IO_RETRY_PERMISSION_DENIED);
    }
    size_t cost = error_type == ZURO_RETRY_ERROR_TYPE_TRANSIENT ? TRANSIENT_COST : THROTTLING_COST;
    // A bucket with too little left still grants the retry and is emptied. With 7 units remaining,
    // a transient retry takes 7 instead of 10, which keeps the unsigned capacity from wrapping
    // below zero.
    if (cost > bucket->capacity) cost = bucket->capacity;
    ZURO_LOGF_DEBUG(ZURO_LS_IO_STANDARD_RETRY_STRATEGY,
                    "token_id=%p: reducing retry capacity by %zu from %zu and scheduling retry.", (void*)token, cost,
                    bucket->capacity);
    size_t previous_cost = token->last_retry_cost;
    // Stored before the nested call because the ready callback may fire on the loop's thread
    // before that call returns.
    token->retry_ready_fn = retry_ready;
    token->user_data = user_data;
    token->last_retry_cost = cost;
    bucket->capacity -= cost;
    zuro_mutex_unlock(&bucket->lock);
    // Held for the pending callback. Taking it after scheduling would be too late, as the callback
    // could already have released it.
    zuro_retry_token_acquire(base);
    if (zuro_retry_strategy_schedule_retry(token->nested, error_type, s_standard_on_nested_ready, token)) {
        // Saved at once, since the cleanup and logging that follow may change the last error that
        // is raised again at the end.
        int error = zuro_last_error();
        zuro_retry_token_release(base);
        ZURO_LOGF_ERROR(ZURO_LS_IO_STANDARD_RETRY_STRATEGY, "token_id=%p: error occurred while scheduling retry: %s.",
                        (void*)token, zuro_error_debug_str(error));
        struct standard_strategy* strategy = base->retry_strategy->impl;
        zuro_mutex_lock(&bucket->lock);
        token->last_retry_cost = previous_cost;
        // The lock was free in the meantime, so other tokens may have refilled the bucket. From
        // 500, a charge of 10 leaves 490; another token's success makes it 491, and the refund of
        // 10 is then cut from 501 to 500.
        bucket->capacity = bucket->capacity + cost > strategy->max_capacity ? strategy->max_capacity
                                                                           : bucket->capacity + cost;
        zuro_mutex_unlock(&bucket->lock);
        return zuro_raise_error(error);
    }
    return ZURO_OP_SUCCESS;
}

// Pays back the latest charge only. After two transient retries a bucket goes from 500 to 480, and
// success brings it to 490, so repeated failures still leave a mark.
static int s_standard_record_success(struct zuro_retry_token* base) {
    struct standard_token* token = base->impl;
    struct standard_strategy* strategy = base->retry_strategy->impl;
    struct bucket* bucket = token->bucket;
    zuro_mutex_lock(&bucket->lock);
    ZURO_LOGF_DEBUG(ZURO_LS_IO_STANDARD_RETRY_STRATEGY,
                    "token_id=%p: partition=%.*s: recording successful operation and adding %zu units of capacity back "
                    "to the bucket.",
                    (void*)token, (int)bucket->partition_cursor.len, (const char*)bucket->partition_cursor.ptr,
                    token->last_retry_cost);
    size_t restored = bucket->capacity + token->last_retry_cost;
    bucket->capacity = restored > strategy->max_capacity ? strategy->max_capacity : restored;
    // A second success recorded on the same token, with no retry between, therefore adds nothing.
    token->last_retry_cost = 0;
    ZURO_LOGF_TRACE(ZURO_LS_IO_STANDARD_RETRY_STRATEGY, "bucket_id=%p: partition=%.*s : new capacity is %zu.",
                    (void*)bucket, (int)bucket->partition_cursor.len, (const char*)bucket->partition_cursor.ptr,
                    bucket->capacity);
    zuro_mutex_unlock(&bucket->lock);
    return ZURO_OP_SUCCESS;
}

// Undoes acquisition: the nested token first, then the memory, and the strategy last because that
// may destroy the bucket table and the backing strategy.
static void s_standard_release_token(struct zuro_retry_token* base) {
    struct standard_token* token = base->impl;
    struct zuro_retry_strategy* strategy = base->retry_strategy;
    ZURO_LOGF_TRACE(ZURO_LS_IO_STANDARD_RETRY_STRATEGY, "id=%p: releasing token", (void*)token);
    zuro_retry_token_release(token->nested);
    zuro_mem_release(base->allocator, token);
    zuro_retry_strategy_release(strategy);
}

// Runs once no token holds a reference, so nothing still points at the buckets freed with the
// table. The backing strategy is merely released and lasts until its own remaining tokens are
// gone.
static void s_standard_destroy(struct zuro_retry_strategy* retry_strategy) {
    struct standard_strategy* strategy = retry_strategy->impl;
    ZURO_LOGF_TRACE(ZURO_LS_IO_STANDARD_RETRY_STRATEGY, "id=%p: destroying self", (void*)retry_strategy);
    zuro_retry_strategy_release(strategy->backoff);
    zuro_hash_table_clean_up(&strategy->buckets);
    zuro_mutex_clean_up(&strategy->lock);
    zuro_mem_release(retry_strategy->allocator, strategy);
}

static const struct zuro_retry_strategy_vtable s_standard_vtable = {
    .destroy = s_standard_destroy,
    .acquire_token = s_standard_acquire_token,
    .schedule_retry = s_standard_schedule_retry,
    .record_success = s_standard_record_success,
    .release_token = s_standard_release_token,
};

// Builds the backing strategy, then the table, then the lock, and undoes the earlier steps by hand
// on failure. The base is filled in last, so those paths free the struct directly instead of
// releasing it. Returns one reference, owned by the caller, or NULL.
struct zuro_retry_strategy* zuro_retry_strategy_new_standard(struct zuro_allocator* allocator,
                                                             const struct zuro_standard_retry_options* config) {
    ZURO_LOGF_INFO(ZURO_LS_IO_STANDARD_RETRY_STRATEGY, "static: creating new standard retry strategy");
    struct standard_strategy* strategy = zuro_mem_calloc(allocator, 1, sizeof(*strategy));
    if (strategy == NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_STANDARD_RETRY_STRATEGY, "static: allocation of new standard retry strategy failed");
        return NULL;
    }
    struct zuro_exponential_backoff_retry_options backoff = config->backoff_retry_options;
    // Filled in here so that the backing strategy does not see a zero and apply its own default of
    // 5.
    if (backoff.max_retries == 0) backoff.max_retries = STANDARD_DEFAULT_RETRIES;
    ZURO_LOGF_INFO(ZURO_LS_IO_STANDARD_RETRY_STRATEGY,
                   "id=%p: creating backing exponential backoff strategy with max_retries of %zu", (void*)strategy,
                   backoff.max_retries);
    strategy->backoff = zuro_retry_strategy_new_exponential_backoff(allocator, &backoff);
    if (strategy->backoff == NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_STANDARD_RETRY_STRATEGY,
                        "id=%p: allocation of new exponential backoff retry strategy failed: %s", (void*)strategy,
                        zuro_error_debug_str(zuro_last_error()));
        zuro_mem_release(allocator, strategy);
        return NULL;
    }
    // No key destructor is given, because each key lies inside its bucket and goes with it.
    if (zuro_hash_table_init(&strategy->buckets, allocator, 16, zuro_hash_byte_cursor_ptr_ignore_case,
                             zuro_hash_callback_byte_cursor_eq_ignore_case, NULL, s_destroy_bucket)) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_STANDARD_RETRY_STRATEGY, "id=%p: token bucket table creation failed: %s",
                        (void*)strategy, zuro_error_debug_str(zuro_last_error()));
        zuro_retry_strategy_release(strategy->backoff);
        zuro_mem_release(allocator, strategy);
        return NULL;
    }
    // Serves as both the starting level of a new bucket and the ceiling for every refund.
    strategy->max_capacity = config->initial_bucket_capacity != 0 ? config->initial_bucket_capacity
                                                                  : STANDARD_DEFAULT_CAPACITY;
    ZURO_LOGF_DEBUG(ZURO_LS_IO_STANDARD_RETRY_STRATEGY, "id=%p: maximum bucket capacity set to %zu", (void*)strategy,
                    strategy->max_capacity);
    ZURO_FATAL_ASSERT(zuro_mutex_init(&strategy->lock) == ZURO_OP_SUCCESS);
    strategy->base.allocator = allocator;
    strategy->base.vtable = &s_standard_vtable;
    strategy->base.ref_count = 1;
    strategy->base.impl = strategy;
    return &strategy->base;
}
