/*
 * Declares a hash table that also remembers an order, with the bookkeeping in one node per entry.
 * Set the table up with init, put and find entries by key, and finish with clean up.
 */
#pragma once

#include <stddef.h>

#include "runtime/common/hash_table.h"
#include "runtime/common/linked_list.h"

// A hash table whose entries also form a list: the front is the oldest (or least recently used) entry.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;

// Must stay at one address from init to clean up: each node points back to it, and the first and
// last nodes link to sentinels inside it.
struct zuro_linked_hash_table {
    struct zuro_allocator* allocator;
    struct zuro_linked_list list;
    struct zuro_hash_table table;
    zuro_hash_callback_destroy_fn* user_on_value_destroy;
    zuro_hash_callback_destroy_fn* user_on_key_destroy;
};

struct zuro_linked_hash_table_node {
    struct zuro_linked_list_node node;
    // Lets the value destroyer, which receives just the node, reach the allocator, and the
    // callback for the user's value.
    struct zuro_linked_hash_table* table;
    const void* key;
    void* value;
};

int zuro_linked_hash_table_init(struct zuro_linked_hash_table* table, struct zuro_allocator* allocator,
                                zuro_hash_fn* hash_fn, zuro_hash_callback_eq_fn* equals_fn,
                                zuro_hash_callback_destroy_fn* destroy_key_fn,
                                zuro_hash_callback_destroy_fn* destroy_value_fn, size_t initial_item_count);
void zuro_linked_hash_table_clean_up(struct zuro_linked_hash_table* table);
int zuro_linked_hash_table_find(struct zuro_linked_hash_table* table, const void* key, void** p_value);
int zuro_linked_hash_table_find_and_move_to_back(struct zuro_linked_hash_table* table, const void* key, void** p_value);
// An equal key already present has its value replaced, and the entry moves to the back.
int zuro_linked_hash_table_put(struct zuro_linked_hash_table* table, const void* key, void* p_value);
int zuro_linked_hash_table_remove(struct zuro_linked_hash_table* table, const void* key);
void zuro_linked_hash_table_clear(struct zuro_linked_hash_table* table);
size_t zuro_linked_hash_table_get_element_count(const struct zuro_linked_hash_table* table);
void zuro_linked_hash_table_move_node_to_end_of_list(struct zuro_linked_hash_table* table,
                                                     struct zuro_linked_hash_table_node* node);
// Recover each entry from its list node with ZURO_CONTAINER_OF; read the next link before removing
// the current entry.
const struct zuro_linked_list* zuro_linked_hash_table_get_iteration_list(const struct zuro_linked_hash_table* table);

#ifdef __cplusplus
}
#endif
