/*
 * Keeps a bounded cache by laying an eviction policy over a linked hash table, whose iteration
 * list holds the entries in eviction order, front first. Both constructors go through s_new and
 * differ only in the vtable they install, and the two vtables differ only in their find function.
 * The generic calls dispatch through that vtable, while the two LRU helpers at the end work on the
 * table directly. Only s_put evicts.
 */
#include "runtime/common/cache.h"

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"

/* The table is embedded in the cache and the allocator pointer is read from it, so the cache's own
   memory goes last. */
static void s_destroy(struct zuro_cache* cache) {
    zuro_linked_hash_table_clean_up(&cache->table);
    zuro_mem_release(cache->allocator, cache);
}

/* A plain lookup leaves the list order alone, so an entry's age counts from when it was put,
   however often it is found. */
static int s_find_fifo(struct zuro_cache* cache, const void* key, void** p_value) {
    return zuro_linked_hash_table_find(&cache->table, key, p_value);
}

/* Moving the found entry to the back is the whole of the LRU policy: entries not found lately
   drift to the front, where s_put evicts. */
static int s_find_lru(struct zuro_cache* cache, const void* key, void** p_value) {
    return zuro_linked_hash_table_find_and_move_to_back(&cache->table, key, p_value);
}

static int s_put(struct zuro_cache* cache, const void* key, void* p_value) {
    if (zuro_linked_hash_table_put(&cache->table, key, p_value)) {
        return ZURO_OP_ERR;
    }
    /* The check follows the insertion, so the table briefly holds one entry more than the maximum.
       With a maximum of 2 and entries a and b, putting c makes the count 3 and drops the front
       one. Replacing an existing key does not raise the count and so evicts nothing. */
    if (zuro_linked_hash_table_get_element_count(&cache->table) > cache->max_items) {
        const struct zuro_linked_list* list = zuro_linked_hash_table_get_iteration_list(&cache->table);
        /* The list links are embedded in the table's nodes, so the node is recovered from the
           address of its link. The list cannot be empty here, as the count exceeds max_items and
           is therefore at least 1. */
        struct zuro_linked_hash_table_node* front =
            ZURO_CONTAINER_OF(zuro_linked_list_front(list), struct zuro_linked_hash_table_node, node);
        zuro_linked_hash_table_remove(&cache->table, front->key);
    }
    return ZURO_OP_SUCCESS;
}

static int s_remove(struct zuro_cache* cache, const void* key) {
    return zuro_linked_hash_table_remove(&cache->table, key);
}

static void s_clear(struct zuro_cache* cache) {
    zuro_linked_hash_table_clear(&cache->table);
}

static size_t s_get_element_count(const struct zuro_cache* cache) {
    return zuro_linked_hash_table_get_element_count(&cache->table);
}

static const struct zuro_cache_vtable s_fifo_vtable = {
    .destroy = s_destroy,
    .find = s_find_fifo,
    .put = s_put,
    .remove = s_remove,
    .clear = s_clear,
    .get_element_count = s_get_element_count,
};

static const struct zuro_cache_vtable s_lru_vtable = {
    .destroy = s_destroy,
    .find = s_find_lru,
    .put = s_put,
    .remove = s_remove,
    .clear = s_clear,
    .get_element_count = s_get_element_count,
};

/* Shared by both constructors. If the table cannot be set up, the cache struct is released and
   null is returned, so callers must check the result. */
static struct zuro_cache* s_new(const struct zuro_cache_vtable* vtable, struct zuro_allocator* allocator,
                                zuro_hash_fn* hash_fn, zuro_hash_callback_eq_fn* equals_fn,
                                zuro_hash_callback_destroy_fn* destroy_key_fn,
                                zuro_hash_callback_destroy_fn* destroy_value_fn, size_t max_items) {
    struct zuro_cache* cache = zuro_mem_calloc(allocator, 1, sizeof(*cache));
    cache->allocator = allocator;
    cache->max_items = max_items;
    cache->vtable = vtable;
    if (zuro_linked_hash_table_init(&cache->table, allocator, hash_fn, equals_fn, destroy_key_fn, destroy_value_fn,
                                    max_items)) {
        zuro_mem_release(allocator, cache);
        return NULL;
    }
    return cache;
}

struct zuro_cache* zuro_cache_new_fifo(struct zuro_allocator* allocator, zuro_hash_fn* hash_fn,
                                       zuro_hash_callback_eq_fn* equals_fn,
                                       zuro_hash_callback_destroy_fn* destroy_key_fn,
                                       zuro_hash_callback_destroy_fn* destroy_value_fn, size_t max_items) {
    return s_new(&s_fifo_vtable, allocator, hash_fn, equals_fn, destroy_key_fn, destroy_value_fn, max_items);
}

struct zuro_cache* zuro_cache_new_lru(struct zuro_allocator* allocator, zuro_hash_fn* hash_fn,
                                      zuro_hash_callback_eq_fn* equals_fn,
                                      zuro_hash_callback_destroy_fn* destroy_key_fn,
                                      zuro_hash_callback_destroy_fn* destroy_value_fn, size_t max_items) {
    return s_new(&s_lru_vtable, allocator, hash_fn, equals_fn, destroy_key_fn, destroy_value_fn, max_items);
}

void zuro_cache_destroy(struct zuro_cache* cache) {
    cache->vtable->destroy(cache);
}

int zuro_cache_find(struct zuro_cache* cache, const void* key, void** p_value) {
    return cache->vtable->find(cache, key, p_value);
}

int zuro_cache_put(struct zuro_cache* cache, const void* key, void* p_value) {
    return cache->vtable->put(cache, key, p_value);
}

int zuro_cache_remove(struct zuro_cache* cache, const void* key) {
    return cache->vtable->remove(cache, key);
}

void zuro_cache_clear(struct zuro_cache* cache) {
    cache->vtable->clear(cache);
}

size_t zuro_cache_get_element_count(const struct zuro_cache* cache) {
    return cache->vtable->get_element_count(cache);
}

/* Repeated calls walk through all entries in turn, since each one sends the entry it returns to
   the back. The entry stays in the cache. */
void* zuro_lru_cache_use_lru_element(struct zuro_cache* cache) {
    const struct zuro_linked_list* list = zuro_linked_hash_table_get_iteration_list(&cache->table);
    if (zuro_linked_list_empty(list)) {
        return NULL;
    }
    struct zuro_linked_hash_table_node* front =
        ZURO_CONTAINER_OF(zuro_linked_list_front(list), struct zuro_linked_hash_table_node, node);
    /* This only relinks the node, so front can still be read afterwards. */
    zuro_linked_hash_table_move_node_to_end_of_list(&cache->table, front);
    return front->value;
}

void* zuro_lru_cache_get_mru_element(const struct zuro_cache* cache) {
    const struct zuro_linked_list* list = zuro_linked_hash_table_get_iteration_list(&cache->table);
    if (zuro_linked_list_empty(list)) {
        return NULL;
    }
    return ZURO_CONTAINER_OF(zuro_linked_list_back(list), struct zuro_linked_hash_table_node, node)->value;
}
