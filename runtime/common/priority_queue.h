#pragma once

#include <stdbool.h>
#include <stddef.h>

#include "runtime/common/array_list.h"

// A binary heap of fixed-size items; the item that compares lowest is on top. Optional caller-held nodes
// track each item's position so that it can be removed from the middle.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;

// > 0 means a belongs below b.
typedef int(zuro_priority_queue_compare_fn)(const void* a, const void* b);

struct zuro_priority_queue {
    zuro_priority_queue_compare_fn* pred;
    struct zuro_array_list container;
    struct zuro_array_list backpointers;
};

struct zuro_priority_queue_node {
    // SIZE_MAX when the item is not queued.
    size_t current_index;
};

int zuro_priority_queue_init_dynamic(struct zuro_priority_queue* queue, struct zuro_allocator* alloc,
                                     size_t default_size, size_t item_size, zuro_priority_queue_compare_fn* pred);
void zuro_priority_queue_clean_up(struct zuro_priority_queue* queue);
void zuro_priority_queue_node_init(struct zuro_priority_queue_node* node);
bool zuro_priority_queue_node_is_in_queue(const struct zuro_priority_queue_node* node);
int zuro_priority_queue_push(struct zuro_priority_queue* queue, void* item);
int zuro_priority_queue_push_ref(struct zuro_priority_queue* queue, void* item,
                                 struct zuro_priority_queue_node* backpointer);
int zuro_priority_queue_pop(struct zuro_priority_queue* queue, void* item);
int zuro_priority_queue_remove(struct zuro_priority_queue* queue, void* item,
                               const struct zuro_priority_queue_node* node);
int zuro_priority_queue_top(const struct zuro_priority_queue* queue, void** item);
size_t zuro_priority_queue_size(const struct zuro_priority_queue* queue);
bool zuro_priority_queue_is_valid(const struct zuro_priority_queue* queue);

#ifdef __cplusplus
}
#endif
