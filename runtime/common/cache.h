#pragma once

#include <stddef.h>

#include "runtime/common/hash_table.h"
#include "runtime/common/linked_hash_table.h"

// Bounded key/value caches over the linked hash table: first-in-first-out, and least-recently-used (whose
// finds move the entry to the back). A put beyond the maximum drops the front entry.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_cache;

struct zuro_cache_vtable {
    void (*destroy)(struct zuro_cache* cache);
    int (*find)(struct zuro_cache* cache, const void* key, void** p_value);
    int (*put)(struct zuro_cache* cache, const void* key, void* p_value);
    int (*remove)(struct zuro_cache* cache, const void* key);
    void (*clear)(struct zuro_cache* cache);
    size_t (*get_element_count)(const struct zuro_cache* cache);
};

struct zuro_cache {
    struct zuro_allocator* allocator;
    const struct zuro_cache_vtable* vtable;
    struct zuro_linked_hash_table table;
    size_t max_items;
    void* impl;
};

struct zuro_cache* zuro_cache_new_fifo(struct zuro_allocator* allocator, zuro_hash_fn* hash_fn,
                                       zuro_hash_callback_eq_fn* equals_fn,
                                       zuro_hash_callback_destroy_fn* destroy_key_fn,
                                       zuro_hash_callback_destroy_fn* destroy_value_fn, size_t max_items);
struct zuro_cache* zuro_cache_new_lru(struct zuro_allocator* allocator, zuro_hash_fn* hash_fn,
                                      zuro_hash_callback_eq_fn* equals_fn,
                                      zuro_hash_callback_destroy_fn* destroy_key_fn,
                                      zuro_hash_callback_destroy_fn* destroy_value_fn, size_t max_items);
// The name other layers use for zuro_cache_new_lru.
#define zuro_lru_cache_new zuro_cache_new_lru

void zuro_cache_destroy(struct zuro_cache* cache);
int zuro_cache_find(struct zuro_cache* cache, const void* key, void** p_value);
int zuro_cache_put(struct zuro_cache* cache, const void* key, void* p_value);
int zuro_cache_remove(struct zuro_cache* cache, const void* key);
void zuro_cache_clear(struct zuro_cache* cache);
size_t zuro_cache_get_element_count(const struct zuro_cache* cache);

// The value of the front (least recently used) entry, which moves to the back; null when empty.
void* zuro_lru_cache_use_lru_element(struct zuro_cache* cache);
// The value of the back entry, without reordering; null when empty.
void* zuro_lru_cache_get_mru_element(const struct zuro_cache* cache);

#ifdef __cplusplus
}
#endif
