/*
 * Keeps each entry in two structures at once: the hash table finds it by key, and the linked list
 * holds its position. The hash table's values are nodes that wrap the user's value, so lookups
 * unwrap a node before returning. Removal goes through the hash table, whose value destroyer takes
 * the node out of the list and frees it. New, replaced and recently used entries go to the back of
 * the list.
 */
#include "runtime/common/linked_hash_table.h"

#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"

// The hash table's value destroyer: the user's value callback, then the entry leaves the list and is freed.
static void s_destroy_node(void* value) {
    struct zuro_linked_hash_table_node* node = value;
    struct zuro_linked_hash_table* table = node->table;
    if (table->user_on_value_destroy) {
        table->user_on_value_destroy(node->value);
    }
    // Unlinking has to come before the release, or the neighbours would keep pointing at freed
    // memory.
    zuro_linked_list_remove(&node->node);
    zuro_mem_release(table->allocator, node);
}

// The hash table gets s_destroy_node instead of destroy_value_fn because its values are nodes; the
// user's callback is kept aside for s_destroy_node to call.
int zuro_linked_hash_table_init(struct zuro_linked_hash_table* table, struct zuro_allocator* allocator,
                                zuro_hash_fn* hash_fn, zuro_hash_callback_eq_fn* equals_fn,
                                zuro_hash_callback_destroy_fn* destroy_key_fn,
                                zuro_hash_callback_destroy_fn* destroy_value_fn, size_t initial_item_count) {
    table->allocator = allocator;
    table->user_on_value_destroy = destroy_value_fn;
    table->user_on_key_destroy = destroy_key_fn;
    zuro_linked_list_init(&table->list);
    return zuro_hash_table_init(&table->table, allocator, initial_item_count, hash_fn, equals_fn, destroy_key_fn,
                                s_destroy_node);
}

void zuro_linked_hash_table_clean_up(struct zuro_linked_hash_table* table) {
    // Must run before the fields are zeroed, since s_destroy_node reads the allocator and the
    // value callback from the table.
    zuro_hash_table_clean_up(&table->table);
    memset(table, 0, sizeof(*table));
}

int zuro_linked_hash_table_find(struct zuro_linked_hash_table* table, const void* key, void** p_value) {
    struct zuro_hash_element* element = NULL;
    // A missing key is not an error: the call succeeds and *p_value is NULL. A stored NULL value
    // therefore looks the same as an absent key.
    if (zuro_hash_table_find(&table->table, key, &element)) {
        *p_value = NULL;
        return ZURO_OP_ERR;
    }
    *p_value = element ? ((struct zuro_linked_hash_table_node*)element->value)->value : NULL;
    return ZURO_OP_SUCCESS;
}

int zuro_linked_hash_table_find_and_move_to_back(struct zuro_linked_hash_table* table, const void* key,
                                                 void** p_value) {
    struct zuro_hash_element* element = NULL;
    if (zuro_hash_table_find(&table->table, key, &element)) {
        *p_value = NULL;
        return ZURO_OP_ERR;
    }
    if (!element) {
        *p_value = NULL;
        return ZURO_OP_SUCCESS;
    }
    struct zuro_linked_hash_table_node* node = element->value;
    // With entries A, B, C in the list, finding B leaves A, C, B.
    zuro_linked_hash_table_move_node_to_end_of_list(table, node);
    *p_value = node->value;
    return ZURO_OP_SUCCESS;
}

int zuro_linked_hash_table_put(struct zuro_linked_hash_table* table, const void* key, void* p_value) {
    struct zuro_linked_hash_table_node* node = zuro_mem_calloc(table->allocator, 1, sizeof(*node));
    struct zuro_hash_element* element = NULL;
    int was_created = 0;
    if (zuro_hash_table_create(&table->table, key, &element, &was_created)) {
        // The node is not linked yet and is released directly, so the value callback does not run
        // on p_value.
        zuro_mem_release(table->allocator, node);
        return ZURO_OP_ERR;
    }
    if (!was_created) {
        s_destroy_node(element->value);
        // If the caller passes the very pointer already stored, the key stays in use and must not
        // be destroyed.
        if (table->user_on_key_destroy && element->key != key) {
            table->user_on_key_destroy((void*)element->key);
        }
        // The old key may just have been destroyed, so the element must refer to the new one.
        element->key = key;
    }
    node->key = key;
    node->value = p_value;
    node->table = table;
    element->value = node;
    // A replaced entry gets a new node here and loses its old place: putting A, B, then A again
    // leaves B, A.
    zuro_linked_list_push_back(&table->list, &node->node);
    return ZURO_OP_SUCCESS;
}

int zuro_linked_hash_table_remove(struct zuro_linked_hash_table* table, const void* key) {
    return zuro_hash_table_remove(&table->table, key, NULL, NULL);
}

void zuro_linked_hash_table_clear(struct zuro_linked_hash_table* table) {
    zuro_hash_table_clear(&table->table);
}

size_t zuro_linked_hash_table_get_element_count(const struct zuro_linked_hash_table* table) {
    return zuro_hash_table_get_entry_count(&table->table);
}

void zuro_linked_hash_table_move_node_to_end_of_list(struct zuro_linked_hash_table* table,
                                                     struct zuro_linked_hash_table_node* node) {
    // Unlink first; pushing a node that is still linked would leave its old neighbours pointing at
    // it.
    zuro_linked_list_remove(&node->node);
    zuro_linked_list_push_back(&table->list, &node->node);
}

const struct zuro_linked_list* zuro_linked_hash_table_get_iteration_list(const struct zuro_linked_hash_table* table) {
    return &table->list;
}
