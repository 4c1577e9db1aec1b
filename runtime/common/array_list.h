#pragma once

#include <stdbool.h>
#include <stddef.h>

// A contiguous sequence of fixed-size items, growable through an allocator (dynamic) or laid over caller
// storage (static, never grows). Items are copied in and out by value.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;

struct zuro_array_list {
    struct zuro_allocator* alloc;
    size_t current_size;
    size_t length;
    size_t item_size;
    void* data;
};

typedef int(zuro_array_list_comparator_fn)(const void* a, const void* b);

int zuro_array_list_init_dynamic(struct zuro_array_list* list, struct zuro_allocator* alloc,
                                 size_t initial_item_allocation, size_t item_size);
void zuro_array_list_init_static(struct zuro_array_list* list, void* raw_array, size_t item_count, size_t item_size);
void zuro_array_list_clean_up(struct zuro_array_list* list);
void zuro_array_list_deep_clean_up(struct zuro_array_list* list, void (*destructor)(void* item));
size_t zuro_array_list_length(const struct zuro_array_list* list);
size_t zuro_array_list_capacity(const struct zuro_array_list* list);
int zuro_array_list_ensure_capacity(struct zuro_array_list* list, size_t index);
int zuro_array_list_set_at(struct zuro_array_list* list, const void* val, size_t index);
int zuro_array_list_push_back(struct zuro_array_list* list, const void* val);
int zuro_array_list_pop_back(struct zuro_array_list* list);
int zuro_array_list_get_at(const struct zuro_array_list* list, void* val, size_t index);
// Stores the address of the item in place.
int zuro_array_list_get_at_ptr(const struct zuro_array_list* list, void** val, size_t index);
// Length 0; the storage is kept.
void zuro_array_list_clear(struct zuro_array_list* list);
void zuro_array_list_swap(struct zuro_array_list* list, size_t a, size_t b);
void zuro_array_list_swap_contents(struct zuro_array_list* list_a, struct zuro_array_list* list_b);
void zuro_array_list_sort(struct zuro_array_list* list, zuro_array_list_comparator_fn* compare_fn);
bool zuro_array_list_is_valid(const struct zuro_array_list* list);

#ifdef __cplusplus
}
#endif
