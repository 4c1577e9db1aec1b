/*
 * Resolves host names in the background and answers requests from a cache. A request for an
 * unknown host creates an entry with its own thread, which repeats the look-up, answers waiting
 * requests, and ends when nobody has asked for a whole time-to-live or when a purge or shutdown
 * stops it. Later requests are answered at once from cached addresses, or else queue on the entry.
 * Addresses that failed to connect sit in separate caches until they expire or no good one is
 * left. Destruction completes when the last host thread has ended.
 */
#include "runtime/io/host_resolver.h"

#include <string.h>

#include "compat/net/name_lookup.h"
#include "compat/net/net.h"
#include "runtime/common/allocator.h"
#include "runtime/common/assert.h"
#include "runtime/common/cache.h"
#include "runtime/common/checked_math.h"
#include "runtime/common/clock.h"
#include "runtime/common/condition_variable.h"
#include "runtime/common/error.h"
#include "runtime/common/hash_table.h"
#include "runtime/common/logging.h"
#include "runtime/common/mutex.h"
#include "runtime/common/string.h"
#include "runtime/common/thread.h"
#include "runtime/io/io.h"

#define NS_PER_SEC 1000000000ULL
// Every pass of a host thread waits this long for a stop before anything else.
#define MIN_WAIT_BETWEEN_RESOLVES_NS 100000000ULL

enum resolver_state { DRS_ACTIVE = 0, DRS_SHUTTING_DOWN = 1 };

struct default_resolver {
    struct zuro_allocator* allocator;
    // Guards the host table, the state and the live-thread count; taken before any entry's lock.
    struct zuro_mutex resolver_lock;
    // host name (c string owned by the entry) -> host_entry
    struct zuro_hash_table host_entry_table;
    // Changed once, by s_destroy. Together with a live-thread count of 0 it decides who runs
    // s_finish_resolver_destruction.
    enum resolver_state state;
    // Host threads that were launched and have not yet finished s_on_host_thread_exit's countdown.
    // Such a thread still reaches the resolver through its entry, so the resolver's memory must
    // stay while this is above 0.
    uint32_t pending_host_entry_shutdown_completion_callbacks;
    // Source of the times used for expiry and idleness. The pauses between look-ups run on the
    // condition variable's timeout instead.
    zuro_io_clock_fn* clock;
    struct zuro_event_loop_group* event_loop_group;
};

// One waiting request. `node` links it into its entry's list, and ZURO_CONTAINER_OF leads from the
// node back to this record. Whoever pops it calls the callback and then frees it.
struct pending_callback {
    struct zuro_linked_list_node node;
    zuro_on_host_resolved_result_fn* callback;
    void* user_data;
};

// One cache per family and kind, keyed by the address text; the values are owned zuro_host_address records.
struct host_entry {
    struct zuro_host_resolver* resolver;
    struct zuro_allocator* allocator;
    // The resolver's table uses this string's characters as its key, so an entry must leave the
    // table before the string is freed.
    struct zuro_string* host_name;
    // An address sits in the good cache or the failed one of its family, not in both:
    // s_update_address_cache looks in both before it adds, and a move from one to the other
    // removes the old record.
    struct zuro_cache* aaaa_records;
    struct zuro_cache* a_records;
    struct zuro_cache* failed_connection_aaaa_records;
    struct zuro_cache* failed_connection_a_records;
    // Guards everything below.
    struct zuro_mutex entry_lock;
    struct zuro_condition_variable entry_signal;
    struct zuro_linked_list pending_resolution_callbacks;
    // The system look-up the entry's thread waits for now, if any (s_resolve_unless_stopped).
    struct compat_net_lookup* lookup;
    struct zuro_host_resolution_config resolution_config;
    // Renewed by resolve requests and not by the thread's own look-ups, so a host that nobody asks
    // for runs out.
    uint64_t last_resolve_request_timestamp_ns;
    // Goes from false to true and is not reset. A host requested again after a stop gets a new
    // entry and a new thread.
    bool stopped;
    // Called by the host thread as it ends, if set. A purge stores it in the same locked section
    // as the stop, so a thread that sees the stop sees the callback too.
    void (*on_host_purge_complete)(void* user_data);
    void* on_host_purge_complete_user_data;
};

// Calls its callback once the last reference is gone: one reference per host thread that must end first,
// plus the initial one.
struct purge_barrier {
    struct zuro_allocator* allocator;
    size_t ref_count;  // atomic
    void (*callback)(void* user_data);
    void* user_data;
    // Part of the barrier, so dropping the initial reference needs no further allocation that
    // could fail.
    struct zuro_task task;
};

// Addresses are kept for 30 seconds and looked up every second, so one that is still being
// returned is renewed many times before it could expire. s_host_thread compares `impl` with
// zuro_default_dns_resolve, and a match selects the look-up that a stop can cut short.
void zuro_host_resolution_config_init_default(struct zuro_host_resolution_config* config) {
    config->impl = zuro_default_dns_resolve;
    config->max_ttl = 30;
    config->impl_data = NULL;
    config->resolve_frequency_ns = 1000000000ULL;
}

// The assignment carries over the plain fields, such as expiry and counters, and the two string
// pointers are then replaced by new strings. `to` need not be initialised. On failure it is left
// zeroed and owns nothing.
int zuro_host_address_copy(const struct zuro_host_address* from, struct zuro_host_address* to) {
    *to = *from;
    to->host = zuro_string_new_from_string(from->allocator, from->host);
    to->address = zuro_string_new_from_string(from->allocator, from->address);
    if (to->host == NULL || to->address == NULL) {
        zuro_host_address_clean_up(to);
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

void zuro_host_address_clean_up(struct zuro_host_address* address) {
    zuro_string_destroy(address->host);
    zuro_string_destroy(address->address);
    memset(address, 0, sizeof(*address));
}

// The list holds its records by value, so their strings must be freed one by one before the list's
// own storage goes.
static void s_clean_up_address_list(struct zuro_array_list* list) {
    for (size_t i = 0; i < zuro_array_list_length(list); ++i) {
        struct zuro_host_address* address = NULL;
        zuro_array_list_get_at_ptr(list, (void**)&address, i);
        zuro_host_address_clean_up(address);
    }
    zuro_array_list_clean_up(list);
}

// The answer of a look-up of the host (compat_net_resolve's code and addresses, which it frees) as the
// resolution function gives it.
static int s_take_resolved(struct zuro_allocator* allocator, const struct zuro_string* host_name, int code,
                           struct compat_net_address* found, size_t count, struct zuro_array_list* output_addresses) {
    if (code != 0) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_DNS, "static: getaddrinfo failed with error_code %d", code);
        // Turns the system's result into the library's error codes, so a caller can tell an
        // invalid name from a query worth repeating. A class not listed here becomes a system call
        // failure.
        switch (compat_net_classify_resolve_error(code)) {
            case COMPAT_NET_RESOLVE_OUT_OF_MEMORY:
                return zuro_raise_error(ZURO_ERROR_OOM);
            case COMPAT_NET_RESOLVE_INVALID_NAME:
                return zuro_raise_error(ZURO_IO_DNS_INVALID_NAME);
            case COMPAT_NET_RESOLVE_TRY_AGAIN:
                return zuro_raise_error(ZURO_IO_DNS_QUERY_AGAIN);
            case COMPAT_NET_RESOLVE_FAILED:
                return zuro_raise_error(ZURO_IO_DNS_QUERY_FAILED);
            default:
                return zuro_raise_error(ZURO_ERROR_SYS_CALL_FAILURE);
        }
    }
    for (size_t i = 0; i < count; ++i) {
        ZURO_LOGF_DEBUG(ZURO_LS_IO_DNS, "static: resolved record: %s", found[i].text);
        struct zuro_host_address address = {
            .allocator = allocator,
            .host = zuro_string_new_from_string(allocator, host_name),
            .address = zuro_string_new_from_c_str(allocator, found[i].text),
            .record_type = found[i].is_ipv6 ? ZURO_ADDRESS_RECORD_TYPE_AAAA : ZURO_ADDRESS_RECORD_TYPE_A,
        };
        // Once the push succeeds the list owns both strings, so `address` is cleaned up only on
        // failure. Records pushed before a failure stay in the list for the caller to free.
        if (address.host == NULL || address.address == NULL ||
            zuro_array_list_push_back(output_addresses, &address)) {
            zuro_host_address_clean_up(&address);
            compat_net_free_addresses(found);
            return ZURO_OP_ERR;
        }
    }
    compat_net_free_addresses(found);
    return ZURO_OP_SUCCESS;
}

// Blocks the calling thread until the system answers. The host thread comes here directly only if
// it could not start a look-up that can be abandoned.
int zuro_default_dns_resolve(struct zuro_allocator* allocator, const struct zuro_string* host_name,
                             struct zuro_array_list* output_addresses, void* user_data) {
    (void)user_data;
    const char* host = zuro_string_c_str(host_name);
    ZURO_LOGF_DEBUG(ZURO_LS_IO_DNS, "static: resolving host %s", host);
    struct compat_net_address* found = NULL;
    size_t count = 0;
    int code = compat_net_resolve(host, &found, &count);
    return s_take_resolved(allocator, host_name, code, found, count, output_addresses);
}

/* Cached addresses. */

static void s_destroy_cached_address(void* value) {
    struct zuro_host_address* address = value;
    // Read out first, because the clean-up zeroes the whole record, allocator included.
    struct zuro_allocator* allocator = address->allocator;
    ZURO_LOGF_DEBUG(ZURO_LS_IO_DNS, "static: purging address %s for host %s from the cache due to cache eviction or "
                                    "shutdown",
                    zuro_string_c_str(address->address), zuro_string_c_str(address->host));
    zuro_host_address_clean_up(address);
    zuro_mem_release(allocator, address);
}

// The caches hold pointers, so a record needs its own heap block before it can go in. Returns NULL
// on failure with nothing left allocated.
static struct zuro_host_address* s_new_cached_copy(const struct zuro_host_address* from) {
    struct zuro_host_address* copy = zuro_mem_calloc(from->allocator, 1, sizeof(*copy));
    if (copy == NULL) return NULL;
    if (zuro_host_address_copy(from, copy)) {
        zuro_mem_release(from->allocator, copy);
        return NULL;
    }
    return copy;
}

// The key is the record's own address string, so key and record live and die together. That is why
// the caches are created without a key destructor. When this fails, the callers still own the
// record and free it.
static int s_cache_put_address(struct zuro_cache* cache, struct zuro_host_address* address) {
    return zuro_cache_put(cache, address->address, address);
}

// A full cache makes room by evicting its least recently used address, which
// s_destroy_cached_address frees.
static struct zuro_cache* s_new_address_cache(struct zuro_allocator* allocator, size_t capacity) {
    return zuro_cache_new_lru(allocator, zuro_hash_string, zuro_hash_callback_string_eq, NULL,
                              s_destroy_cached_address, capacity);
}

/* Host entries. */

static void s_host_entry_destroy(struct host_entry* entry) {
    // Whoever still waits learns that the host left the cache.
    while (!zuro_linked_list_empty(&entry->pending_resolution_callbacks)) {
        struct pending_callback* pending = ZURO_CONTAINER_OF(
            zuro_linked_list_pop_front(&entry->pending_resolution_callbacks), struct pending_callback, node);
        pending->callback(entry->resolver, entry->host_name, ZURO_IO_DNS_HOST_REMOVED_FROM_CACHE, NULL,
                          pending->user_data);
        zuro_mem_release(entry->allocator, pending);
    }
    struct zuro_cache* caches[] = {entry->aaaa_records, entry->a_records, entry->failed_connection_aaaa_records,
                                   entry->failed_connection_a_records};
    for (size_t i = 0; i < sizeof(caches) / sizeof(caches[0]); ++i) {
        if (caches[i] != NULL) zuro_cache_destroy(caches[i]);
    }
    zuro_condition_variable_clean_up(&entry->entry_signal);
    zuro_mutex_clean_up(&entry->entry_lock);
    zuro_string_destroy(entry->host_name);
    zuro_mem_release(entry->allocator, entry);
}

static struct zuro_cache* s_good_list(struct host_entry* entry, enum zuro_address_record_type type) {
    return type == ZURO_ADDRESS_RECORD_TYPE_AAAA ? entry->aaaa_records : entry->a_records;
}

static struct zuro_cache* s_bad_list(struct host_entry* entry, enum zuro_address_record_type type) {
    return type == ZURO_ADDRESS_RECORD_TYPE_AAAA ? entry->failed_connection_aaaa_records
                                                 : entry->failed_connection_a_records;
}

// Entry lock held.
static void s_update_address_cache(struct host_entry* entry, const struct zuro_array_list* resolved,
                                   uint64_t new_expiry) {
    for (size_t i = 0; i < zuro_array_list_length(resolved); ++i) {
        struct zuro_host_address* fresh = NULL;
        zuro_array_list_get_at_ptr(resolved, (void**)&fresh, i);
        const char* text = zuro_string_c_str(fresh->address);
        const char* host = zuro_string_c_str(entry->host_name);
        struct zuro_host_address* cached = NULL;
        zuro_cache_find(s_good_list(entry, fresh->record_type), fresh->address, (void**)&cached);
        if (cached != NULL) {
            ZURO_LOGF_TRACE(ZURO_LS_IO_DNS, "static: updating expiry for %s for host %s to %llu", text, host,
                            (unsigned long long)new_expiry);
            // Changed in place, so the record keeps its use count and its position as a known
            // address; nothing is allocated for an address that is merely confirmed.
            cached->expiry = new_expiry;
            continue;
        }
        zuro_cache_find(s_bad_list(entry, fresh->record_type), fresh->address, (void**)&cached);
        // A failed address keeps its old expiry, so repeated look-ups cannot hold it in the failed
        // cache for good. With a 30-second limit, one last renewed at second 10 is dropped once
        // second 40 is reached, and a later look-up that returns it adds it as good again.
        if (cached != NULL) {
            ZURO_LOGF_TRACE(ZURO_LS_IO_DNS,
                            "static: NOT updating expiry for %s for host %s because it's in bad list. Keeping old "
                            "expiry of %llu",
                            text, host, (unsigned long long)cached->expiry);
            continue;
        }
        // The resolved list is freed at the end of the same pass, so the cache needs a copy of its
        // own.
        struct zuro_host_address* copy = s_new_cached_copy(fresh);
        if (copy != NULL) copy->expiry = new_expiry;
        // A failure here costs this one address and not the whole round. The copy was not taken by
        // the cache, so it is freed here.
        if (copy == NULL || s_cache_put_address(s_good_list(entry, fresh->record_type), copy)) {
            ZURO_LOGF_ERROR(ZURO_LS_IO_DNS,
                            "static: could not add new address to host entry cache for host '%s' in "
                            "s_update_address_cache.",
                            host);
            if (copy != NULL) s_destroy_cached_address(copy);
            continue;
        }
        ZURO_LOGF_DEBUG(ZURO_LS_IO_DNS, "static: new address resolved %s for host %s caching", text, host);
    }
}

// Entry lock held. Drops expired good addresses but the last one, drops expired bad ones, and brings one
// bad address back when no good one is left.
static void s_clean_up_expired(struct host_entry* entry, struct zuro_cache* good, struct zuro_cache* bad,
                               uint64_t now) {
    const char* host = zuro_string_c_str(entry->host_name);
    size_t count = zuro_cache_get_element_count(good);
    size_t removed = 0;
    // The walk relies on the call marking the record it returns as just used: `count` calls then
    // visit every record once and leave the survivors in their old order.
    for (size_t i = 0; i < count; ++i) {
        struct zuro_host_address* address = zuro_lru_cache_use_lru_element(good);
        // With three expired records, 1 < 3 and 2 < 3 let two of them go, and 3 < 3 keeps the
        // third. A host whose look-ups keep failing thus still has an address to give out, even an
        // outdated one.
        if (address->expiry < now && removed + 1 < count) {
            ZURO_LOGF_DEBUG(ZURO_LS_IO_DNS, "static: purging expired record %s for %s",
                            zuro_string_c_str(address->address), host);
            zuro_cache_remove(good, address->address);
            removed += 1;
        }
    }
    ZURO_LOGF_TRACE(ZURO_LS_IO_DNS, "static: remaining record count for host %d", (int)zuro_cache_get_element_count(good));
    bool good_is_empty = zuro_cache_get_element_count(good) == 0;
    bool promoted = false;
    // Taken before the loop, because removals shrink the cache while it is being walked.
    size_t bad_count = zuro_cache_get_element_count(bad);
    for (size_t i = 0; i < bad_count; ++i) {
        struct zuro_host_address* address = zuro_lru_cache_use_lru_element(bad);
        // A failed record goes as soon as its expiry equals `now`, whereas a good one must be past
        // it.
        if (address->expiry <= now) {
            ZURO_LOGF_DEBUG(ZURO_LS_IO_DNS, "static: purging expired bad record %s for %s",
                            zuro_string_c_str(address->address), host);
            zuro_cache_remove(bad, address->address);
        } else if (good_is_empty && !promoted) {
            // Copied first, because removing the record from the failed cache frees it together
            // with its key. The copy keeps its expiry and failure count. If copying or adding
            // fails, the record stays where it is and the next one is tried.
            struct zuro_host_address* copy = s_new_cached_copy(address);
            if (copy == NULL || s_cache_put_address(good, copy)) {
                if (copy != NULL) s_destroy_cached_address(copy);
                continue;
            }
            ZURO_LOGF_INFO(ZURO_LS_IO_DNS, "static: promoting spotty record %s for %s back to good list",
                           zuro_string_c_str(address->address), host);
            zuro_cache_remove(bad, address->address);
            promoted = true;
        }
    }
}

// Entry lock held. The least recently used address of each family (AAAA first), copied into the list.
static void s_vend_addresses(struct host_entry* entry, struct zuro_array_list* out, bool count_use) {
    struct zuro_cache* lists[] = {entry->aaaa_records, entry->a_records};
    for (size_t i = 0; i < 2; ++i) {
        // Taking the least recently used record also marks it as used, so successive calls hand
        // the addresses out in turn: with two A records x and y, three calls give x, y, x.
        struct zuro_host_address* address = zuro_lru_cache_use_lru_element(lists[i]);
        if (address == NULL) continue;
        // The receiver reads the addresses after the entry lock is released, when the host thread
        // may already be purging the cached record, so it gets a copy.
        struct zuro_host_address copy;
        if (zuro_host_address_copy(address, &copy)) {
            ZURO_LOGF_ERROR(ZURO_LS_IO_DNS, "static: failed to vend address %s for host %s to caller",
                            zuro_string_c_str(address->address), zuro_string_c_str(entry->host_name));
            continue;
        }
        // A failure leaves this family out and the other one is still tried, so callers judge by
        // the length of the list.
        if (zuro_array_list_push_back(out, &copy)) {
            zuro_host_address_clean_up(&copy);
            continue;
        }
        // Set for requests that waited for the host thread; s_resolve_host passes false for
        // answers straight from the cache.
        if (count_use) address->use_count += 1;
        ZURO_LOGF_TRACE(ZURO_LS_IO_DNS, "static: vending address %s for host %s to caller",
                        zuro_string_c_str(address->address), zuro_string_c_str(entry->host_name));
    }
}

// Ends the first wait of a pass. Pending requests do not count here, so a burst of them cannot
// bring two look-ups closer together than 100 ms.
static bool s_is_stopped(void* arg) {
    struct host_entry* entry = arg;
    return entry->stopped;
}

// Ends the second wait, so a request that found no cached address brings the next look-up forward.
static bool s_is_stopped_or_asked(void* arg) {
    struct host_entry* entry = arg;
    return entry->stopped || !zuro_linked_list_empty(&entry->pending_resolution_callbacks);
}

// Runs once, when no host thread is left, and without the resolver lock, which it destroys. The
// callback and its argument are read out first because the resolver is freed before the call.
// Coming last, the callback tells the owner that the resolver's memory is gone.
static void s_finish_resolver_destruction(struct zuro_host_resolver* resolver) {
    struct default_resolver* impl = resolver->impl;
    void (*shutdown_callback)(void*) = resolver->shutdown_callback;
    void* shutdown_user_data = resolver->shutdown_user_data;
    zuro_event_loop_group_release(impl->event_loop_group);
    zuro_hash_table_clean_up(&impl->host_entry_table);
    zuro_mutex_clean_up(&impl->resolver_lock);
    zuro_mem_release(impl->allocator, impl);
    zuro_mem_release(resolver->allocator, resolver);
    if (shutdown_callback != NULL) shutdown_callback(shutdown_user_data);
}

static void s_on_host_thread_exit(void* arg) {
    struct host_entry* entry = arg;
    struct zuro_host_resolver* resolver = entry->resolver;
    struct default_resolver* impl = resolver->impl;
    // Comes before the countdown: destroying the entry may still call waiting callbacks with the
    // resolver, which must exist until they return.
    s_host_entry_destroy(entry);
    zuro_mutex_lock(&impl->resolver_lock);
    impl->pending_host_entry_shutdown_completion_callbacks -= 1;
    // Decided under the lock, so of all threads that end just one sees the count reach 0 during
    // shutdown. It acts after unlocking, since finishing destroys this lock.
    bool finish = impl->state == DRS_SHUTTING_DOWN && impl->pending_host_entry_shutdown_completion_callbacks == 0;
    zuro_mutex_unlock(&impl->resolver_lock);
    if (finish) s_finish_resolver_destruction(resolver);
}

// Entered with the entry lock held and left with it released. The whole list is taken in one swap
// and the callbacks run without a lock, so a callback may use the resolver again without deadlock.
// Requests that arrive meanwhile go on the entry's list for the next pass.
static void s_answer_pending_requests(struct host_entry* entry, int resolve_error) {
    struct zuro_linked_list pending;
    zuro_linked_list_init(&pending);
    zuro_linked_list_swap_contents(&pending, &entry->pending_resolution_callbacks);
    zuro_mutex_unlock(&entry->entry_lock);
    const char* host = zuro_string_c_str(entry->host_name);
    while (!zuro_linked_list_empty(&pending)) {
        struct pending_callback* request =
            ZURO_CONTAINER_OF(zuro_linked_list_pop_front(&pending), struct pending_callback, node);
        struct zuro_array_list vended;
        zuro_array_list_init_dynamic(&vended, entry->allocator, 2, sizeof(struct zuro_host_address));
        zuro_mutex_lock(&entry->entry_lock);
        // Done anew for each request, so requests answered in one batch are spread over the
        // addresses. A failed look-up still yields success if the cache has an address left.
        s_vend_addresses(entry, &vended, true);
        zuro_mutex_unlock(&entry->entry_lock);
        size_t count = zuro_array_list_length(&vended);
        if (count > 0) {
            ZURO_LOGF_DEBUG(ZURO_LS_IO_DNS, "static, invoking resolution callback for host %s with %d addresses", host,
                            (int)count);
            request->callback(entry->resolver, entry->host_name, 0, &vended, request->user_data);
        } else {
            ZURO_LOGF_DEBUG(ZURO_LS_IO_DNS, "static, invoking resolution callback for host %s with failure", host);
            // A look-up may succeed and still leave nothing to give out. The requester must then
            // see an error, since 0 would announce a list that is not there.
            int error = resolve_error != 0 ? resolve_error : ZURO_IO_DNS_QUERY_FAILED;
            request->callback(entry->resolver, entry->host_name, error, NULL, request->user_data);
        }
        // The list is only lent to the callback, which must copy whatever it wants to keep.
        s_clean_up_address_list(&vended);
        zuro_mem_release(entry->allocator, request);
    }
}

// Entry lock held: the entry's thread ends as soon as it can, without waiting for a system look-up under way.
static void s_stop_entry_now(struct host_entry* entry) {
    // Set before the notification and under the lock, so the thread finds it when it checks its
    // wait condition again. A thread that is inside a look-up does not wait on the signal, which
    // is why the look-up is abandoned as well.
    entry->stopped = true;
    if (entry->lookup != NULL) compat_net_lookup_abandon(entry->lookup);
    zuro_condition_variable_notify_all(&entry->entry_signal);
}

// The default resolution of the entry's host, which a stop of the entry ends at once: getaddrinfo cannot be
// interrupted, and a name server that never answers would hold the thread, and whoever joins it (the runtime's
// shut-down), until the system's resolver gives up. The look-up left behind ends on its own thread and touches
// nothing of the resolver's.
static int s_resolve_unless_stopped(struct host_entry* entry, struct zuro_array_list* output_addresses) {
    const char* host = zuro_string_c_str(entry->host_name);
    ZURO_LOGF_DEBUG(ZURO_LS_IO_DNS, "static: resolving host %s", host);
    zuro_mutex_lock(&entry->entry_lock);
    // A stop may have come before a look-up was stored, when s_stop_entry_now had nothing to
    // abandon. Checking the flag and storing the look-up in one locked section means that a stop
    // is noticed either here or through `lookup`.
    if (entry->stopped) {
        zuro_mutex_unlock(&entry->entry_lock);
        return zuro_raise_error(ZURO_IO_DNS_HOST_REMOVED_FROM_CACHE);
    }
    struct compat_net_lookup* lookup = compat_net_lookup_start(host);
    entry->lookup = lookup;
    zuro_mutex_unlock(&entry->entry_lock);
    // Falls back to the blocking call, so the host is still resolved, but a stop then has to wait
    // for the system's answer.
    if (lookup == NULL) return zuro_default_dns_resolve(entry->allocator, entry->host_name, output_addresses, NULL);
    struct compat_net_address* found = NULL;
    size_t count = 0;
    int code = compat_net_lookup_wait(lookup, &found, &count);
    zuro_mutex_lock(&entry->entry_lock);
    // Cleared under the lock before the release; otherwise a stop could abandon a look-up that has
    // already been released.
    entry->lookup = NULL;
    zuro_mutex_unlock(&entry->entry_lock);
    compat_net_lookup_release(lookup);
    if (code == COMPAT_NET_LOOKUP_ABANDONED) {
        ZURO_LOGF_DEBUG(ZURO_LS_IO_DNS, "static: the look-up of host %s is left to end on its own", host);
        return zuro_raise_error(ZURO_IO_DNS_HOST_REMOVED_FROM_CACHE);
    }
    return s_take_resolved(entry->allocator, entry->host_name, code, found, count, output_addresses);
}

// Body of a host's thread. One pass looks the name up, updates and cleans the caches, answers
// those who wait, pauses, and then decides under both locks whether to go on. The first pass
// starts at once, with the request that created the entry already in its list.
static void s_host_thread(void* arg) {
    struct host_entry* entry = arg;
    struct default_resolver* impl = entry->resolver->impl;
    const char* host = zuro_string_c_str(entry->host_name);
    uint64_t ttl_seconds = entry->resolution_config.max_ttl > 0 ? entry->resolution_config.max_ttl : 1;
    uint64_t max_ttl_ns = zuro_mul_u64_saturating(ttl_seconds, NS_PER_SEC);
    // The shorter of time-to-live and look-up interval sets the pace, and the first wait's 100 ms
    // are taken off it. With 30 s and 1 s the second wait is 900 ms, about one look-up a second.
    // With an interval of 50 ms the second wait is dropped and the pace stays at one per 100 ms.
    uint64_t interval_ns = max_ttl_ns < entry->resolution_config.resolve_frequency_ns
                               ? max_ttl_ns
                               : entry->resolution_config.resolve_frequency_ns;
    uint64_t wait_between_resolves_ns =
        interval_ns > MIN_WAIT_BETWEEN_RESOLVES_NS ? interval_ns - MIN_WAIT_BETWEEN_RESOLVES_NS : 0;

    bool stop = false;
    while (!stop) {
        struct zuro_array_list resolved;
        zuro_array_list_init_dynamic(&resolved, entry->allocator, 4, sizeof(struct zuro_host_address));
        int resolve_error = 0;
        // Only the default function is replaced by the interruptible look-up. A caller's own
        // function runs to its end, and a stop takes effect after that.
        int resolved_code = entry->resolution_config.impl == zuro_default_dns_resolve
                                ? s_resolve_unless_stopped(entry, &resolved)
                                : entry->resolution_config.impl(entry->allocator, entry->host_name, &resolved,
                                                                entry->resolution_config.impl_data);
        if (resolved_code) {
            // Read straight away, before the logging and the calls below can replace the last
            // error.
            resolve_error = zuro_last_error_or_unknown();
            ZURO_LOGF_WARN(ZURO_LS_IO_DNS, "static, resolving host %s failed, ec %d (%s)", host, resolve_error,
                           zuro_error_name(resolve_error));
        } else {
            ZURO_LOGF_DEBUG(ZURO_LS_IO_DNS, "static, resolving host %s successful, returned %d addresses", host,
                            (int)zuro_array_list_length(&resolved));
        }

        uint64_t now = 0;
        // Read after the look-up, so a slow answer does not use up part of the addresses'
        // time-to-live.
        impl->clock(&now);
        zuro_mutex_lock(&entry->entry_lock);
        // Renewal comes before the clean-up, so an address that has just been returned again is
        // not purged for its old expiry. After a failed look-up nothing is renewed, but expired
        // records are still cleaned up.
        if (resolve_error == 0) {
            s_update_address_cache(entry, &resolved,
                                   zuro_add_u64_saturating(now, zuro_mul_u64_saturating(
                                                                     entry->resolution_config.max_ttl, NS_PER_SEC)));
        }
        s_clean_up_expired(entry, entry->aaaa_records, entry->failed_connection_aaaa_records, now);
        s_clean_up_expired(entry, entry->a_records, entry->failed_connection_a_records, now);
        s_clean_up_address_list(&resolved);
        // Unlocks the entry.
        s_answer_pending_requests(entry, resolve_error);

        zuro_mutex_lock(&entry->entry_lock);
        zuro_condition_variable_wait_for_pred(&entry->entry_signal, &entry->entry_lock,
                                              (int64_t)MIN_WAIT_BETWEEN_RESOLVES_NS, s_is_stopped, entry);
        if (wait_between_resolves_ns > 0) {
            // The wait takes a signed 64-bit time, so a larger interval is cut to the maximum
            // instead of turning negative.
            int64_t wait = wait_between_resolves_ns > INT64_MAX ? INT64_MAX : (int64_t)wait_between_resolves_ns;
            zuro_condition_variable_wait_for_pred(&entry->entry_signal, &entry->entry_lock, wait,
                                                  s_is_stopped_or_asked, entry);
        }
        zuro_mutex_unlock(&entry->entry_lock);

        // The entry lock was released above because the resolver lock has to be taken first.
        // Holding both makes the idle check and the removal from the table one step:
        // s_resolve_host cannot find this entry and queue a request in between.
        zuro_mutex_lock(&impl->resolver_lock);
        zuro_mutex_lock(&entry->entry_lock);
        impl->clock(&now);
        // A host is idle when nobody waits and the last request is more than a time-to-live old:
        // asked at second 100 with a limit of 30 s, it ends at the first check after second 130.
        // The saturating sum keeps a huge limit from wrapping round and ending the thread at once.
        if (zuro_linked_list_empty(&entry->pending_resolution_callbacks) &&
            zuro_add_u64_saturating(entry->last_resolve_request_timestamp_ns, max_ttl_ns) < now) {
            entry->stopped = true;
        }
        stop = entry->stopped;
        if (stop) {
            // A purge may already have replaced this entry by a newer one for the same name.
            struct zuro_hash_element* element = NULL;
            zuro_hash_table_find(&impl->host_entry_table, host, &element);
            if (element != NULL && element->value == entry) {
                zuro_hash_table_remove(&impl->host_entry_table, host, NULL, NULL);
            }
        }
        zuro_mutex_unlock(&entry->entry_lock);
        zuro_mutex_unlock(&impl->resolver_lock);
    }

    ZURO_LOGF_DEBUG(ZURO_LS_IO_DNS,
                    "static: Either no requests have been made for an address for %s for the duration of the ttl, or "
                    "this thread is being forcibly shutdown. Killing thread.",
                    host);
    // Runs on this thread with no lock held, after the entry has left the table.
    if (entry->on_host_purge_complete != NULL) entry->on_host_purge_complete(entry->on_host_purge_complete_user_data);
    // The entry is freed from the exit callback, so it stays valid for the rest of this function.
    zuro_thread_current_at_exit(s_on_host_thread_exit, entry);
}

// Resolver lock held. The entry joins the table with the request as its first pending one, and its thread starts.
static int s_create_host_entry(struct zuro_host_resolver* resolver, const struct zuro_string* host,
                               zuro_on_host_resolved_result_fn* callback,
                               const struct zuro_host_resolution_config* config, void* user_data, uint64_t now) {
    struct default_resolver* impl = resolver->impl;
    struct host_entry* entry = zuro_mem_calloc(impl->allocator, 1, sizeof(*entry));
    if (entry == NULL) return ZURO_OP_ERR;
    entry->resolver = resolver;
    entry->allocator = impl->allocator;
    zuro_linked_list_init(&entry->pending_resolution_callbacks);
    if (config != NULL) {
        entry->resolution_config = *config;
    } else {
        zuro_host_resolution_config_init_default(&entry->resolution_config);
    }
    // A frequency of 0 means once a second. Left at 0, it would make the thread repeat the look-up
    // every 100 ms.
    if (entry->resolution_config.resolve_frequency_ns == 0) entry->resolution_config.resolve_frequency_ns = NS_PER_SEC;
    entry->last_resolve_request_timestamp_ns = now;
    // A time-to-live of 0 still keeps addresses: every cache holds at least one.
    size_t capacity = entry->resolution_config.max_ttl > 0 ? entry->resolution_config.max_ttl : 1;
    entry->host_name = zuro_string_new_from_string(impl->allocator, host);
    entry->aaaa_records = s_new_address_cache(impl->allocator, capacity);
    entry->a_records = s_new_address_cache(impl->allocator, capacity);
    entry->failed_connection_aaaa_records = s_new_address_cache(impl->allocator, capacity);
    entry->failed_connection_a_records = s_new_address_cache(impl->allocator, capacity);
    struct pending_callback* request = zuro_mem_calloc(impl->allocator, 1, sizeof(*request));
    // The allocations above are checked together here, so a single branch below can free whichever
    // of them succeeded.
    bool built = entry->host_name != NULL && entry->aaaa_records != NULL && entry->a_records != NULL &&
                 entry->failed_connection_aaaa_records != NULL && entry->failed_connection_a_records != NULL &&
                 request != NULL;
    bool synchronisation = built && zuro_mutex_init(&entry->entry_lock) == ZURO_OP_SUCCESS;
    // Undoes the mutex when the condition variable fails, so the clean-up below has neither of
    // them to deal with.
    if (synchronisation && zuro_condition_variable_init(&entry->entry_signal)) {
        zuro_mutex_clean_up(&entry->entry_lock);
        synchronisation = false;
    }
    if (!synchronisation) {
        zuro_mem_release(impl->allocator, request);
        struct zuro_cache* caches[] = {entry->aaaa_records, entry->a_records, entry->failed_connection_aaaa_records,
                                       entry->failed_connection_a_records};
        for (size_t i = 0; i < 4; ++i) {
            if (caches[i] != NULL) zuro_cache_destroy(caches[i]);
        }
        zuro_string_destroy(entry->host_name);
        zuro_mem_release(impl->allocator, entry);
        return ZURO_OP_ERR;
    }
    request->callback = callback;
    request->user_data = user_data;
    zuro_linked_list_push_back(&entry->pending_resolution_callbacks, &request->node);
    if (zuro_hash_table_put(&impl->host_entry_table, zuro_string_c_str(entry->host_name), entry, NULL)) {
        zuro_linked_list_remove(&request->node);
        zuro_mem_release(impl->allocator, request);
        s_host_entry_destroy(entry);
        return ZURO_OP_ERR;
    }
    struct zuro_thread thread;
    zuro_thread_init(&thread, impl->allocator);
    struct zuro_thread_options options = *zuro_default_thread_options();
    // Nobody here joins the thread or keeps its handle. Its end is reported through
    // s_on_host_thread_exit instead.
    options.join_strategy = ZURO_THREAD_JOIN_MANAGED;
    options.name = zuro_byte_cursor_from_c_str("ZuroHostResolver");
    int launched = zuro_thread_launch(&thread, s_host_thread, entry, &options);
    zuro_thread_clean_up(&thread);
    if (launched) {
        // Must come before the entry is destroyed, because the table's key points into the entry's
        // host name.
        zuro_hash_table_remove(&impl->host_entry_table, zuro_string_c_str(entry->host_name), NULL, NULL);
        zuro_linked_list_remove(&request->node);
        zuro_mem_release(impl->allocator, request);
        s_host_entry_destroy(entry);
        return ZURO_OP_ERR;
    }
    // Counting after the launch is enough because the caller holds the resolver lock: the new
    // thread needs that lock before it can leave its loop or count itself down, so it cannot do so
    // before this line.
    impl->pending_host_entry_shutdown_completion_callbacks += 1;
    return ZURO_OP_SUCCESS;
}

// With a cached address the callback runs on the caller's thread before this returns. Otherwise it
// comes later from the host's thread, with addresses or an error. When this returns an error, the
// callback is not called.
static int s_resolve_host(struct zuro_host_resolver* resolver, const struct zuro_string* host,
                          zuro_on_host_resolved_result_fn* res, const struct zuro_host_resolution_config* config,
                          void* user_data) {
    struct default_resolver* impl = resolver->impl;
    ZURO_LOGF_DEBUG(ZURO_LS_IO_DNS, "id=%p: Host resolution requested for %s", (void*)resolver,
                    zuro_string_c_str(host));
    uint64_t now = 0;
    impl->clock(&now);
    zuro_mutex_lock(&impl->resolver_lock);
    struct zuro_hash_element* element = NULL;
    zuro_hash_table_find(&impl->host_entry_table, zuro_string_c_str(host), &element);
    if (element == NULL) {
        ZURO_LOGF_DEBUG(ZURO_LS_IO_DNS, "id=%p: No cached entries found for %s starting new resolver thread.",
                        (void*)resolver, zuro_string_c_str(host));
        int result = s_create_host_entry(resolver, host, res, config, user_data, now);
        zuro_mutex_unlock(&impl->resolver_lock);
        return result;
    }
    struct host_entry* entry = element->value;
    // Taken before the resolver lock is let go. The host thread needs this lock to end, so the
    // entry cannot be freed between finding it and using it.
    zuro_mutex_lock(&entry->entry_lock);
    zuro_mutex_unlock(&impl->resolver_lock);
    // Keeps the host's thread going for another time-to-live, whether or not the cache can answer.
    entry->last_resolve_request_timestamp_ns = now;
    struct zuro_array_list cached;
    zuro_array_list_init_dynamic(&cached, impl->allocator, 2, sizeof(struct zuro_host_address));
    s_vend_addresses(entry, &cached, false);
    if (zuro_array_list_length(&cached) > 0) {
        zuro_mutex_unlock(&entry->entry_lock);
        ZURO_LOGF_DEBUG(ZURO_LS_IO_DNS, "id=%p: cached entries found for %s returning to caller.", (void*)resolver,
                        zuro_string_c_str(host));
        // Called without a lock, so the callback may use the resolver again. It gets the caller's
        // `host` and not the entry's string, since the entry may be gone once it is unlocked.
        res(resolver, host, 0, &cached, user_data);
        s_clean_up_address_list(&cached);
        return ZURO_OP_SUCCESS;
    }
    zuro_array_list_clean_up(&cached);
    struct pending_callback* request = zuro_mem_calloc(impl->allocator, 1, sizeof(*request));
    if (request == NULL) {
        zuro_mutex_unlock(&entry->entry_lock);
        return ZURO_OP_ERR;
    }
    request->callback = res;
    request->user_data = user_data;
    zuro_linked_list_push_back(&entry->pending_resolution_callbacks, &request->node);
    // Cuts the thread's second wait short. If the thread is busy or in its first wait, nothing is
    // lost: the request stays in the list, which is checked before the second wait and before the
    // thread ends.
    zuro_condition_variable_notify_one(&entry->entry_signal);
    zuro_mutex_unlock(&entry->entry_lock);
    return ZURO_OP_SUCCESS;
}

// Moves an address from the good cache to the failed one, where it is not given out, or counts a
// further failure if it is already there. An unknown host or address is no error, since it may
// have expired while the caller was connecting.
static int s_record_connection_failure(struct zuro_host_resolver* resolver, const struct zuro_host_address* address) {
    struct default_resolver* impl = resolver->impl;
    ZURO_LOGF_INFO(ZURO_LS_IO_DNS, "id=%p: recording failure for record %s for %s, moving to bad list",
                   (void*)resolver, zuro_string_c_str(address->address), zuro_string_c_str(address->host));
    zuro_mutex_lock(&impl->resolver_lock);
    struct zuro_hash_element* element = NULL;
    zuro_hash_table_find(&impl->host_entry_table, zuro_string_c_str(address->host), &element);
    if (element == NULL) {
        zuro_mutex_unlock(&impl->resolver_lock);
        return ZURO_OP_SUCCESS;
    }
    struct host_entry* entry = element->value;
    zuro_mutex_lock(&entry->entry_lock);
    zuro_mutex_unlock(&impl->resolver_lock);
    struct zuro_cache* good = s_good_list(entry, address->record_type);
    struct zuro_cache* bad = s_bad_list(entry, address->record_type);
    int result = ZURO_OP_SUCCESS;
    struct zuro_host_address* cached = NULL;
    zuro_cache_find(good, address->address, (void**)&cached);
    if (cached != NULL) {
        // Copied before the removal, which frees `cached`. The copy keeps its expiry, so the
        // address stays in the failed cache for no longer than it would have been kept as good. A
        // first failure takes its count from 0 to 1.
        struct zuro_host_address* copy = s_new_cached_copy(cached);
        if (copy == NULL) {
            result = ZURO_OP_ERR;
        } else {
            zuro_cache_remove(good, address->address);
            copy->connection_failure_count += 1;
            if (s_cache_put_address(bad, copy)) {
                s_destroy_cached_address(copy);
                result = ZURO_OP_ERR;
            }
        }
    } else {
        zuro_cache_find(bad, address->address, (void**)&cached);
        if (cached != NULL) cached->connection_failure_count += 1;
    }
    zuro_mutex_unlock(&entry->entry_lock);
    return result;
}

// Resolver lock held: every entry is told to stop and leaves the table; its thread ends soon after.
static void s_stop_all_entries(struct default_resolver* impl) {
    for (struct zuro_hash_iter iter = zuro_hash_iter_begin(&impl->host_entry_table); !zuro_hash_iter_done(&iter);
         zuro_hash_iter_next(&iter)) {
        // The entry lock is taken inside the resolver lock, the same order as elsewhere, so a host
        // thread at the end of its pass cannot deadlock with this.
        struct host_entry* entry = iter.element.value;
        zuro_mutex_lock(&entry->entry_lock);
        s_stop_entry_now(entry);
        zuro_mutex_unlock(&entry->entry_lock);
    }
    // Frees no entry, because the table was created without destructors. Each host thread frees
    // its own entry as it exits.
    zuro_hash_table_clear(&impl->host_entry_table);
}

static void s_purge_barrier_release(void* arg) {
    struct purge_barrier* barrier = arg;
    // The subtraction is atomic and returns the new count, so exactly one releaser sees 0. It
    // calls the callback and frees the barrier; the others must not touch the barrier again.
    if (__atomic_sub_fetch(&barrier->ref_count, 1, __ATOMIC_ACQ_REL) != 0) return;
    barrier->callback(barrier->user_data);
    zuro_mem_release(barrier->allocator, barrier);
}

static void s_purge_barrier_task(struct zuro_task* task, void* arg, enum zuro_task_status status) {
    (void)task;
    (void)status;
    // The status plays no part: a cancelled task also drops its reference, or the purge callback
    // would never come.
    s_purge_barrier_release(arg);
}

static struct purge_barrier* s_purge_barrier_new(struct default_resolver* impl, void (*callback)(void*),
                                                 void* user_data) {
    struct purge_barrier* barrier = zuro_mem_calloc(impl->allocator, 1, sizeof(*barrier));
    if (barrier == NULL) return NULL;
    barrier->allocator = impl->allocator;
    barrier->ref_count = 1;
    barrier->callback = callback;
    barrier->user_data = user_data;
    zuro_task_init(&barrier->task, s_purge_barrier_task, barrier, "async_purge_host_callback_task");
    return barrier;
}

// The initial reference goes from an event-loop thread, so the callback never runs on the caller's.
static void s_purge_barrier_release_initial(struct default_resolver* impl, struct purge_barrier* barrier) {
    struct zuro_event_loop* loop = zuro_event_loop_group_get_next_loop(impl->event_loop_group);
    // The barrier may be freed as soon as the task is scheduled, so it must not be used after
    // this.
    zuro_event_loop_schedule_task_now(loop, &barrier->task);
}

// Returns without waiting for the threads. Requests still queued on an entry when its thread exits
// get ZURO_IO_DNS_HOST_REMOVED_FROM_CACHE from s_host_entry_destroy.
static int s_purge_cache(struct zuro_host_resolver* resolver) {
    struct default_resolver* impl = resolver->impl;
    zuro_mutex_lock(&impl->resolver_lock);
    s_stop_all_entries(impl);
    zuro_mutex_unlock(&impl->resolver_lock);
    return ZURO_OP_SUCCESS;
}

static int s_purge_cache_with_callback(struct zuro_host_resolver* resolver, void (*on_purge)(void*), void* user_data) {
    if (on_purge == NULL) return s_purge_cache(resolver);
    struct default_resolver* impl = resolver->impl;
    struct purge_barrier* barrier = s_purge_barrier_new(impl, on_purge, user_data);
    if (barrier == NULL) return ZURO_OP_ERR;
    zuro_mutex_lock(&impl->resolver_lock);
    for (struct zuro_hash_iter iter = zuro_hash_iter_begin(&impl->host_entry_table); !zuro_hash_iter_done(&iter);
         zuro_hash_iter_next(&iter)) {
        struct host_entry* entry = iter.element.value;
        zuro_mutex_lock(&entry->entry_lock);
        // One reference per host thread: with three hosts the count goes from 1 to 4, and the
        // callback runs after three threads and the event-loop task have each dropped one.
        __atomic_fetch_add(&barrier->ref_count, 1, __ATOMIC_ACQ_REL);
        entry->on_host_purge_complete = s_purge_barrier_release;
        entry->on_host_purge_complete_user_data = barrier;
        // Not woken: the thread stops at the end of its current wait.
        entry->stopped = true;
        zuro_mutex_unlock(&entry->entry_lock);
    }
    zuro_hash_table_clear(&impl->host_entry_table);
    zuro_mutex_unlock(&impl->resolver_lock);
    // The initial reference is held until here, so threads that end early cannot bring the count
    // to 0 while this function still needs the barrier. With no hosts it is the only reference,
    // and the callback still comes.
    s_purge_barrier_release_initial(impl, barrier);
    return ZURO_OP_SUCCESS;
}

static int s_purge_host_cache(struct zuro_host_resolver* resolver,
                              const struct zuro_host_resolver_purge_host_options* options) {
    if (options == NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_DNS, "Cannot purge host cache; options structure is NULL.");
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    struct default_resolver* impl = resolver->impl;
    const char* host = zuro_string_c_str(options->host);
    ZURO_LOGF_INFO(ZURO_LS_IO_DNS, "id=%p: purging record for %s", (void*)resolver, host);
    zuro_mutex_lock(&impl->resolver_lock);
    struct zuro_hash_element* element = NULL;
    zuro_hash_table_find(&impl->host_entry_table, host, &element);
    if (element == NULL) {
        zuro_mutex_unlock(&impl->resolver_lock);
        // An unknown host has nothing to purge, but the caller is still told that the purge is
        // complete, from an event-loop thread as with the barrier of a full purge.
        if (options->on_host_purge_complete_callback != NULL) {
            struct purge_barrier* barrier =
                s_purge_barrier_new(impl, options->on_host_purge_complete_callback, options->user_data);
            if (barrier == NULL) return ZURO_OP_ERR;
            s_purge_barrier_release_initial(impl, barrier);
        }
        return ZURO_OP_SUCCESS;
    }
    struct host_entry* entry = element->value;
    zuro_mutex_lock(&entry->entry_lock);
    // Stored before the stop and under the same lock. The host thread calls it directly, so no
    // barrier is needed for a single host.
    entry->on_host_purge_complete = options->on_host_purge_complete_callback;
    entry->on_host_purge_complete_user_data = options->user_data;
    s_stop_entry_now(entry);
    zuro_mutex_unlock(&entry->entry_lock);
    // Removed at once, without waiting for the thread, so a request made right after the purge
    // gets a fresh entry while the old thread may still be ending.
    zuro_hash_table_remove(&impl->host_entry_table, host, NULL, NULL);
    zuro_mutex_unlock(&impl->resolver_lock);
    return ZURO_OP_SUCCESS;
}

// Counts the good addresses of the families named in `flags`, which may be combined; failed ones
// are left out. An unknown host gives 0. Asking does not renew the host's request time, so it does
// not keep the thread alive.
static size_t s_get_host_address_count(struct zuro_host_resolver* resolver, const struct zuro_string* host_name,
                                       uint32_t flags) {
    struct default_resolver* impl = resolver->impl;
    size_t count = 0;
    zuro_mutex_lock(&impl->resolver_lock);
    struct zuro_hash_element* element = NULL;
    zuro_hash_table_find(&impl->host_entry_table, zuro_string_c_str(host_name), &element);
    if (element != NULL) {
        struct host_entry* entry = element->value;
        zuro_mutex_lock(&entry->entry_lock);
        if (flags & ZURO_GET_HOST_ADDRESS_COUNT_RECORD_TYPE_A) count += zuro_cache_get_element_count(entry->a_records);
        if (flags & ZURO_GET_HOST_ADDRESS_COUNT_RECORD_TYPE_AAAA) {
            count += zuro_cache_get_element_count(entry->aaaa_records);
        }
        zuro_mutex_unlock(&entry->entry_lock);
    }
    zuro_mutex_unlock(&impl->resolver_lock);
    return count;
}

static void s_destroy(struct zuro_host_resolver* resolver) {
    struct default_resolver* impl = resolver->impl;
    zuro_mutex_lock(&impl->resolver_lock);
    if (impl->state != DRS_ACTIVE) {
        zuro_mutex_unlock(&impl->resolver_lock);
        return;
    }
    s_stop_all_entries(impl);
    impl->state = DRS_SHUTTING_DOWN;
    // Read under the same lock as the state change. Either no thread is left and this call
    // finishes, or the last thread to count itself down sees DRS_SHUTTING_DOWN and finishes, so
    // the work is done once.
    bool finish_now = impl->pending_host_entry_shutdown_completion_callbacks == 0;
    zuro_mutex_unlock(&impl->resolver_lock);
    // Otherwise the last host thread to end finishes the destruction.
    if (finish_now) s_finish_resolver_destruction(resolver);
}

static const struct zuro_host_resolver_vtable s_vtable = {
    .destroy = s_destroy,
    .resolve_host = s_resolve_host,
    .record_connection_failure = s_record_connection_failure,
    .purge_cache = s_purge_cache,
    .purge_cache_with_callback = s_purge_cache_with_callback,
    .purge_host_cache = s_purge_host_cache,
    .get_host_address_count = s_get_host_address_count,
};

// Runs when the last reference is dropped. Destruction may complete later on a host thread, so the
// return of the release does not mean that the resolver is gone; the shutdown callback does.
static void s_on_zero(void* object) {
    struct zuro_host_resolver* resolver = object;
    resolver->vtable->destroy(resolver);
}

struct zuro_host_resolver* zuro_host_resolver_new_default(struct zuro_allocator* allocator,
                                                          const struct zuro_host_resolver_default_options* options) {
    ZURO_FATAL_ASSERT(options != NULL);
    struct zuro_host_resolver* resolver = zuro_mem_calloc(allocator, 1, sizeof(*resolver));
    struct default_resolver* impl = zuro_mem_calloc(allocator, 1, sizeof(*impl));
    ZURO_LOGF_INFO(ZURO_LS_IO_DNS, "id=%p: Initializing default host resolver with %zu max host entries.",
                   (void*)resolver, options->max_entries);
    impl->allocator = allocator;
    // A caller can supply its own clock, which then decides expiry and idleness. Otherwise the
    // high-resolution clock is used.
    impl->clock = options->system_clock_override_fn != NULL ? options->system_clock_override_fn
                                                            : zuro_high_res_clock_get_ticks;
    if (zuro_mutex_init(&impl->resolver_lock) ||
        zuro_hash_table_init(&impl->host_entry_table, allocator, options->max_entries > 0 ? options->max_entries : 1,
                             zuro_hash_c_string, zuro_hash_callback_c_str_eq, NULL, NULL)) {
        zuro_mem_release(allocator, impl);
        zuro_mem_release(allocator, resolver);
        return NULL;
    }
    // Held until s_finish_resolver_destruction, because purges schedule their callback task on one
    // of the group's loops.
    impl->event_loop_group = zuro_event_loop_group_acquire(options->el_group);
    resolver->allocator = allocator;
    resolver->impl = impl;
    resolver->vtable = &s_vtable;
    zuro_ref_count_init(&resolver->ref_count, resolver, s_on_zero);
    if (options->shutdown_options != NULL) {
        resolver->shutdown_callback = options->shutdown_options->shutdown_callback_fn;
        resolver->shutdown_user_data = options->shutdown_options->shutdown_callback_user_data;
    }
    return resolver;
}

// NULL is accepted and returned, as release also accepts it, so optional resolvers need no check
// at the call.
struct zuro_host_resolver* zuro_host_resolver_acquire(struct zuro_host_resolver* resolver) {
    if (resolver != NULL) zuro_ref_count_acquire(&resolver->ref_count);
    return resolver;
}

void zuro_host_resolver_release(struct zuro_host_resolver* resolver) {
    if (resolver != NULL) zuro_ref_count_release(&resolver->ref_count);
}

// Like the functions below, this forwards through the resolver's table of functions, so callers do
// not depend on the default implementation. Unlike acquire and release, these need a resolver that
// is not NULL.
int zuro_host_resolver_resolve_host(struct zuro_host_resolver* resolver, const struct zuro_string* host_name,
                                    zuro_on_host_resolved_result_fn* res,
                                    const struct zuro_host_resolution_config* config, void* user_data) {
    return resolver->vtable->resolve_host(resolver, host_name, res, config, user_data);
}

int zuro_host_resolver_record_connection_failure(struct zuro_host_resolver* resolver,
                                                 const struct zuro_host_address* address) {
    return resolver->vtable->record_connection_failure(resolver, address);
}

int zuro_host_resolver_purge_cache(struct zuro_host_resolver* resolver) {
    return resolver->vtable->purge_cache(resolver);
}

int zuro_host_resolver_purge_cache_with_callback(struct zuro_host_resolver* resolver, void (*on_purge)(void*),
                                                 void* user_data) {
    return resolver->vtable->purge_cache_with_callback(resolver, on_purge, user_data);
}

int zuro_host_resolver_purge_host_cache(struct zuro_host_resolver* resolver,
                                        const struct zuro_host_resolver_purge_host_options* options) {
    return resolver->vtable->purge_host_cache(resolver, options);
}

size_t zuro_host_resolver_get_host_address_count(struct zuro_host_resolver* resolver,
                                                 const struct zuro_string* host_name, uint32_t flags) {
    return resolver->vtable->get_host_address_count(resolver, host_name, flags);
}
