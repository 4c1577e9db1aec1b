#include "runtime/io/host_resolver.h"

#include <string.h>

#include "compat/net/net.h"
#include "runtime/common/allocator.h"
#include "runtime/common/assert.h"
#include "runtime/common/clock.h"
#include "runtime/common/error.h"
#include "runtime/common/hash_table.h"
#include "runtime/common/logging.h"
#include "runtime/common/mutex.h"
#include "runtime/common/string.h"
#include "runtime/common/thread.h"
#include "runtime/io/io.h"

struct host_entry {
    struct zuro_string* host;
    // zuro_host_address values, fewest connection failures first.
    struct zuro_array_list addresses;
    uint64_t expiry;
};

struct default_resolver {
    struct zuro_allocator* allocator;
    struct zuro_mutex lock;
    // host name (c string owned by the entry) -> host_entry
    struct zuro_hash_table host_entries;
    zuro_io_clock_fn* clock;
    struct zuro_event_loop_group* el_group;
};

struct lookup {
    struct zuro_host_resolver* resolver;
    struct zuro_string* host;
    zuro_on_host_resolved_result_fn* callback;
    void* user_data;
    struct zuro_host_resolution_config config;
};

void zuro_host_resolution_config_init_default(struct zuro_host_resolution_config* config) {
    config->impl = zuro_default_dns_resolve;
    config->max_ttl = 30;
    config->impl_data = NULL;
    config->resolve_frequency_ns = 1000000000ULL;
}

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

static void s_clean_up_address_list(struct zuro_array_list* list) {
    for (size_t i = 0; i < zuro_array_list_length(list); ++i) {
        struct zuro_host_address* address = NULL;
        zuro_array_list_get_at_ptr(list, (void**)&address, i);
        zuro_host_address_clean_up(address);
    }
    zuro_array_list_clean_up(list);
}

int zuro_default_dns_resolve(struct zuro_allocator* allocator, const struct zuro_string* host_name,
                             struct zuro_array_list* output_addresses, void* user_data) {
    (void)user_data;
    const char* host = zuro_string_c_str(host_name);
    ZURO_LOGF_DEBUG(ZURO_LS_IO_DNS, "static: resolving host %s", host);
    struct compat_net_address* found = NULL;
    size_t count = 0;
    int code = compat_net_resolve(host, &found, &count);
    if (code != 0) {
        ZURO_LOGF_ERROR(ZURO_LS_IO_DNS, "static: getaddrinfo failed with error_code %d", code);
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

static void s_destroy_entry(void* value) {
    struct host_entry* entry = value;
    struct zuro_allocator* allocator = entry->addresses.alloc;
    s_clean_up_address_list(&entry->addresses);
    zuro_string_destroy(entry->host);
    zuro_mem_release(allocator, entry);
}

// AAAA before A, then fewer failures first: the bootstrap tries them all and keeps the first to connect.
static int s_compare_addresses(const void* a, const void* b) {
    const struct zuro_host_address* left = a;
    const struct zuro_host_address* right = b;
    if (left->connection_failure_count != right->connection_failure_count) {
        return left->connection_failure_count < right->connection_failure_count ? -1 : 1;
    }
    if (left->record_type != right->record_type) return left->record_type == ZURO_ADDRESS_RECORD_TYPE_AAAA ? -1 : 1;
    return 0;
}

static int s_copy_list(struct zuro_allocator* allocator, const struct zuro_array_list* from,
                       struct zuro_array_list* to) {
    size_t count = zuro_array_list_length(from);
    if (zuro_array_list_init_dynamic(to, allocator, count > 0 ? count : 1, sizeof(struct zuro_host_address))) {
        return ZURO_OP_ERR;
    }
    for (size_t i = 0; i < count; ++i) {
        struct zuro_host_address* address = NULL;
        zuro_array_list_get_at_ptr(from, (void**)&address, i);
        struct zuro_host_address copy;
        if (zuro_host_address_copy(address, &copy) || zuro_array_list_push_back(to, &copy)) {
            s_clean_up_address_list(to);
            return ZURO_OP_ERR;
        }
    }
    return ZURO_OP_SUCCESS;
}

static void s_store_entry(struct default_resolver* impl, const struct zuro_string* host,
                          struct zuro_array_list* addresses, uint64_t expiry) {
    struct host_entry* entry = zuro_mem_calloc(impl->allocator, 1, sizeof(*entry));
    entry->host = zuro_string_new_from_string(impl->allocator, host);
    entry->expiry = expiry;
    if (entry->host == NULL || s_copy_list(impl->allocator, addresses, &entry->addresses)) {
        zuro_string_destroy(entry->host);
        zuro_mem_release(impl->allocator, entry);
        return;
    }
    zuro_array_list_sort(&entry->addresses, s_compare_addresses);
    zuro_hash_table_remove(&impl->host_entries, zuro_string_c_str(host), NULL, NULL);
    if (zuro_hash_table_put(&impl->host_entries, zuro_string_c_str(entry->host), entry, NULL)) s_destroy_entry(entry);
}

static void s_lookup_thread(void* arg) {
    struct lookup* lookup = arg;
    struct zuro_host_resolver* resolver = lookup->resolver;
    struct default_resolver* impl = resolver->impl;
    struct zuro_array_list addresses;
    zuro_array_list_init_dynamic(&addresses, impl->allocator, 4, sizeof(struct zuro_host_address));
    int error = 0;
    if (lookup->config.impl(impl->allocator, lookup->host, &addresses, lookup->config.impl_data)) {
        error = zuro_last_error_or_unknown();
        ZURO_LOGF_WARN(ZURO_LS_IO_DNS, "static, resolving host %s failed, ec %d (%s)", zuro_string_c_str(lookup->host),
                       error, zuro_error_name(error));
    } else if (zuro_array_list_length(&addresses) == 0) {
        error = ZURO_IO_DNS_NO_ADDRESS_FOR_HOST;
    }
    struct zuro_array_list vended;
    memset(&vended, 0, sizeof(vended));
    if (error == 0) {
        uint64_t now = 0;
        impl->clock(&now);
        uint64_t ttl = lookup->config.max_ttl > 0 ? lookup->config.max_ttl : 1;
        zuro_mutex_lock(&impl->lock);
        s_store_entry(impl, lookup->host, &addresses, now + ttl * 1000000000ULL);
        struct zuro_hash_element* element = NULL;
        zuro_hash_table_find(&impl->host_entries, zuro_string_c_str(lookup->host), &element);
        if (element == NULL || s_copy_list(impl->allocator, &((struct host_entry*)element->value)->addresses, &vended)) {
            error = zuro_last_error_or_unknown();
        }
        zuro_mutex_unlock(&impl->lock);
    }
    ZURO_LOGF_DEBUG(ZURO_LS_IO_DNS, "static, invoking resolution callback for host %s with error %d",
                    zuro_string_c_str(lookup->host), error);
    lookup->callback(resolver, lookup->host, error, error == 0 ? &vended : NULL, lookup->user_data);
    if (vended.data != NULL) s_clean_up_address_list(&vended);
    s_clean_up_address_list(&addresses);
    zuro_string_destroy(lookup->host);
    zuro_mem_release(impl->allocator, lookup);
    zuro_host_resolver_release(resolver);
}

static int s_resolve_host(struct zuro_host_resolver* resolver, const struct zuro_string* host,
                          zuro_on_host_resolved_result_fn* res, const struct zuro_host_resolution_config* config,
                          void* user_data) {
    struct default_resolver* impl = resolver->impl;
    ZURO_LOGF_DEBUG(ZURO_LS_IO_DNS, "id=%p: Host resolution requested for %s", (void*)resolver,
                    zuro_string_c_str(host));
    uint64_t now = 0;
    impl->clock(&now);
    struct zuro_array_list cached;
    memset(&cached, 0, sizeof(cached));
    bool hit = false;
    zuro_mutex_lock(&impl->lock);
    struct zuro_hash_element* element = NULL;
    zuro_hash_table_find(&impl->host_entries, zuro_string_c_str(host), &element);
    if (element != NULL) {
        struct host_entry* entry = element->value;
        if (entry->expiry > now && zuro_array_list_length(&entry->addresses) > 0 &&
            s_copy_list(impl->allocator, &entry->addresses, &cached) == ZURO_OP_SUCCESS) {
            hit = true;
        }
    }
    zuro_mutex_unlock(&impl->lock);
    if (hit) {
        ZURO_LOGF_DEBUG(ZURO_LS_IO_DNS, "id=%p: cached entries found for %s returning to caller.", (void*)resolver,
                        zuro_string_c_str(host));
        res(resolver, host, 0, &cached, user_data);
        s_clean_up_address_list(&cached);
        return ZURO_OP_SUCCESS;
    }

    struct lookup* lookup = zuro_mem_calloc(impl->allocator, 1, sizeof(*lookup));
    lookup->resolver = zuro_host_resolver_acquire(resolver);
    lookup->host = zuro_string_new_from_string(impl->allocator, host);
    lookup->callback = res;
    lookup->user_data = user_data;
    if (config != NULL) {
        lookup->config = *config;
    } else {
        zuro_host_resolution_config_init_default(&lookup->config);
    }
    struct zuro_thread thread;
    zuro_thread_init(&thread, impl->allocator);
    struct zuro_thread_options options = *zuro_default_thread_options();
    options.join_strategy = ZURO_THREAD_JOIN_MANAGED;
    options.name = zuro_byte_cursor_from_c_str("ZuroHostResolver");
    int launched = zuro_thread_launch(&thread, s_lookup_thread, lookup, &options);
    zuro_thread_clean_up(&thread);
    if (launched) {
        zuro_string_destroy(lookup->host);
        zuro_mem_release(impl->allocator, lookup);
        zuro_host_resolver_release(resolver);
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

static int s_record_connection_failure(struct zuro_host_resolver* resolver, const struct zuro_host_address* address) {
    struct default_resolver* impl = resolver->impl;
    ZURO_LOGF_INFO(ZURO_LS_IO_DNS, "id=%p: recording failure for record %s for %s, moving to bad list",
                   (void*)resolver, zuro_string_c_str(address->address), zuro_string_c_str(address->host));
    zuro_mutex_lock(&impl->lock);
    struct zuro_hash_element* element = NULL;
    zuro_hash_table_find(&impl->host_entries, zuro_string_c_str(address->host), &element);
    if (element != NULL) {
        struct host_entry* entry = element->value;
        for (size_t i = 0; i < zuro_array_list_length(&entry->addresses); ++i) {
            struct zuro_host_address* cached = NULL;
            zuro_array_list_get_at_ptr(&entry->addresses, (void**)&cached, i);
            if (zuro_string_eq(cached->address, address->address)) cached->connection_failure_count += 1;
        }
        zuro_array_list_sort(&entry->addresses, s_compare_addresses);
    }
    zuro_mutex_unlock(&impl->lock);
    return ZURO_OP_SUCCESS;
}

static int s_purge_cache(struct zuro_host_resolver* resolver) {
    struct default_resolver* impl = resolver->impl;
    zuro_mutex_lock(&impl->lock);
    zuro_hash_table_clear(&impl->host_entries);
    zuro_mutex_unlock(&impl->lock);
    return ZURO_OP_SUCCESS;
}

static int s_purge_cache_with_callback(struct zuro_host_resolver* resolver, void (*on_purge)(void*), void* user_data) {
    s_purge_cache(resolver);
    if (on_purge != NULL) on_purge(user_data);
    return ZURO_OP_SUCCESS;
}

static int s_purge_host_cache(struct zuro_host_resolver* resolver, const struct zuro_string* host) {
    struct default_resolver* impl = resolver->impl;
    zuro_mutex_lock(&impl->lock);
    zuro_hash_table_remove(&impl->host_entries, zuro_string_c_str(host), NULL, NULL);
    zuro_mutex_unlock(&impl->lock);
    return ZURO_OP_SUCCESS;
}

static size_t s_get_host_address_count(struct zuro_host_resolver* resolver, const struct zuro_string* host_name,
                                       uint32_t flags) {
    struct default_resolver* impl = resolver->impl;
    size_t count = 0;
    zuro_mutex_lock(&impl->lock);
    struct zuro_hash_element* element = NULL;
    zuro_hash_table_find(&impl->host_entries, zuro_string_c_str(host_name), &element);
    if (element != NULL) {
        struct host_entry* entry = element->value;
        for (size_t i = 0; i < zuro_array_list_length(&entry->addresses); ++i) {
            struct zuro_host_address* cached = NULL;
            zuro_array_list_get_at_ptr(&entry->addresses, (void**)&cached, i);
            uint32_t kind = cached->record_type == ZURO_ADDRESS_RECORD_TYPE_A ? ZURO_GET_HOST_ADDRESS_COUNT_RECORD_TYPE_A
                                                                              : ZURO_GET_HOST_ADDRESS_COUNT_RECORD_TYPE_AAAA;
            if (flags & kind) ++count;
        }
    }
    zuro_mutex_unlock(&impl->lock);
    return count;
}

static void s_destroy(struct zuro_host_resolver* resolver) {
    struct default_resolver* impl = resolver->impl;
    void (*shutdown_callback)(void*) = resolver->shutdown_callback;
    void* shutdown_user_data = resolver->shutdown_user_data;
    zuro_event_loop_group_release(impl->el_group);
    zuro_hash_table_clean_up(&impl->host_entries);
    zuro_mutex_clean_up(&impl->lock);
    zuro_mem_release(impl->allocator, impl);
    zuro_mem_release(resolver->allocator, resolver);
    if (shutdown_callback != NULL) shutdown_callback(shutdown_user_data);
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
    impl->clock = options->system_clock_override_fn != NULL ? options->system_clock_override_fn
                                                            : zuro_high_res_clock_get_ticks;
    if (zuro_mutex_init(&impl->lock) ||
        zuro_hash_table_init(&impl->host_entries, allocator, options->max_entries > 0 ? options->max_entries : 1,
                             zuro_hash_c_string, zuro_hash_callback_c_str_eq, NULL, s_destroy_entry)) {
        zuro_mem_release(allocator, impl);
        zuro_mem_release(allocator, resolver);
        return NULL;
    }
    impl->el_group = zuro_event_loop_group_acquire(options->el_group);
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

struct zuro_host_resolver* zuro_host_resolver_acquire(struct zuro_host_resolver* resolver) {
    if (resolver != NULL) zuro_ref_count_acquire(&resolver->ref_count);
    return resolver;
}

void zuro_host_resolver_release(struct zuro_host_resolver* resolver) {
    if (resolver != NULL) zuro_ref_count_release(&resolver->ref_count);
}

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

size_t zuro_host_resolver_get_host_address_count(struct zuro_host_resolver* resolver,
                                                 const struct zuro_string* host_name, uint32_t flags) {
    return resolver->vtable->get_host_address_count(resolver, host_name, flags);
}
