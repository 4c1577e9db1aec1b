#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "runtime/common/array_list.h"
#include "runtime/common/ref_count.h"
#include "runtime/io/event_loop.h"

// Host names to IPv4 (A) and IPv6 (AAAA) addresses through the system resolver, off the caller's thread.
// Each host name asked for gets a cache and one managed "ZuroHostResolver" thread that refreshes it at the
// resolve frequency and ends once nobody asked for the host for a whole time-to-live. Every answer holds at
// most one AAAA and one A address, taken in least-recently-used order, so successive answers rotate through
// the addresses. An address that failed to connect moves to a bad list and comes back only when its family
// has no good address left.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_host_resolver;
struct zuro_string;

enum zuro_address_record_type { ZURO_ADDRESS_RECORD_TYPE_A = 0, ZURO_ADDRESS_RECORD_TYPE_AAAA = 1 };

enum zuro_get_host_address_flags {
    ZURO_GET_HOST_ADDRESS_COUNT_RECORD_TYPE_A = 1,
    ZURO_GET_HOST_ADDRESS_COUNT_RECORD_TYPE_AAAA = 2,
};

struct zuro_host_address {
    struct zuro_allocator* allocator;
    struct zuro_string* host;
    struct zuro_string* address;
    enum zuro_address_record_type record_type;
    uint64_t expiry;
    size_t use_count;
    size_t connection_failure_count;
    uint8_t weight;
};

typedef int(zuro_resolve_host_implementation_fn)(struct zuro_allocator* allocator, const struct zuro_string* host_name,
                                                 struct zuro_array_list* output_addresses, void* user_data);

struct zuro_host_resolution_config {
    zuro_resolve_host_implementation_fn* impl;
    size_t max_ttl;
    void* impl_data;
    uint64_t resolve_frequency_ns;
};

typedef void(zuro_on_host_resolved_result_fn)(struct zuro_host_resolver* resolver, const struct zuro_string* host_name,
                                             int err_code, const struct zuro_array_list* host_addresses,
                                             void* user_data);

// Host name and what to call once its cache entry is gone (on the entry's thread, or on an event-loop
// thread when the host was not cached).
struct zuro_host_resolver_purge_host_options {
    const struct zuro_string* host;
    void (*on_host_purge_complete_callback)(void* user_data);
    void* user_data;
};

struct zuro_host_resolver_vtable {
    void (*destroy)(struct zuro_host_resolver* resolver);
    int (*resolve_host)(struct zuro_host_resolver* resolver, const struct zuro_string* host,
                        zuro_on_host_resolved_result_fn* res, const struct zuro_host_resolution_config* config,
                        void* user_data);
    int (*record_connection_failure)(struct zuro_host_resolver* resolver, const struct zuro_host_address* address);
    int (*purge_cache)(struct zuro_host_resolver* resolver);
    int (*purge_cache_with_callback)(struct zuro_host_resolver* resolver, void (*on_purge)(void*), void* user_data);
    int (*purge_host_cache)(struct zuro_host_resolver* resolver,
                            const struct zuro_host_resolver_purge_host_options* options);
    size_t (*get_host_address_count)(struct zuro_host_resolver* resolver, const struct zuro_string* host_name,
                                     uint32_t flags);
};

struct zuro_host_resolver {
    struct zuro_allocator* allocator;
    void* impl;
    const struct zuro_host_resolver_vtable* vtable;
    struct zuro_ref_count ref_count;
    void (*shutdown_callback)(void* user_data);
    void* shutdown_user_data;
};

struct zuro_host_resolver_default_options {
    size_t max_entries;
    struct zuro_event_loop_group* el_group;
    const struct zuro_shutdown_callback_options* shutdown_options;
    zuro_io_clock_fn* system_clock_override_fn;
};

struct zuro_host_resolver* zuro_host_resolver_new_default(struct zuro_allocator* allocator,
                                                          const struct zuro_host_resolver_default_options* options);
struct zuro_host_resolver* zuro_host_resolver_acquire(struct zuro_host_resolver* resolver);
void zuro_host_resolver_release(struct zuro_host_resolver* resolver);
int zuro_host_resolver_resolve_host(struct zuro_host_resolver* resolver, const struct zuro_string* host_name,
                                    zuro_on_host_resolved_result_fn* res,
                                    const struct zuro_host_resolution_config* config, void* user_data);
int zuro_host_resolver_record_connection_failure(struct zuro_host_resolver* resolver,
                                                 const struct zuro_host_address* address);
int zuro_host_resolver_purge_cache(struct zuro_host_resolver* resolver);
// The callback (if any) runs once every host thread has ended.
int zuro_host_resolver_purge_cache_with_callback(struct zuro_host_resolver* resolver, void (*on_purge)(void*),
                                                 void* user_data);
int zuro_host_resolver_purge_host_cache(struct zuro_host_resolver* resolver,
                                        const struct zuro_host_resolver_purge_host_options* options);
size_t zuro_host_resolver_get_host_address_count(struct zuro_host_resolver* resolver,
                                                 const struct zuro_string* host_name, uint32_t flags);

void zuro_host_resolution_config_init_default(struct zuro_host_resolution_config* config);
int zuro_default_dns_resolve(struct zuro_allocator* allocator, const struct zuro_string* host_name,
                             struct zuro_array_list* output_addresses, void* user_data);
int zuro_host_address_copy(const struct zuro_host_address* from, struct zuro_host_address* to);
void zuro_host_address_clean_up(struct zuro_host_address* address);

#ifdef __cplusplus
}
#endif
