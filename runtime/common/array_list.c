/*
 * Stores fixed-size items back to back in one block, counting capacity in bytes but length in
 * items. Adding an item goes through set_at, which asks ensure_capacity for room before copying;
 * push_back is a set_at at the current length. A null alloc marks caller-owned storage, which is
 * neither grown nor released here. One of the two init functions must run first, and growth moves
 * the items, so an address from get_at_ptr is stale afterwards.
 */
#include "runtime/common/array_list.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/assert.h"
#include "runtime/common/checked_math.h"
#include "runtime/common/error.h"

int zuro_array_list_init_dynamic(struct zuro_array_list* list, struct zuro_allocator* alloc,
                                 size_t initial_item_allocation, size_t item_size) {
    ZURO_FATAL_ASSERT(list != NULL);
    ZURO_FATAL_ASSERT(alloc != NULL);
    ZURO_FATAL_ASSERT(item_size > 0);
    *list = (struct zuro_array_list){0};
    size_t allocation_size = 0;
    /* On overflow the list stays zeroed, so cleaning it up releases nothing. */
    if (zuro_mul_size_checked(initial_item_allocation, item_size, &allocation_size)) {
        return ZURO_OP_ERR;
    }
    /* Zero items means no block yet: data stays null while current_size is 0, the pairing is_valid
       checks, and the first write allocates. */
    if (allocation_size > 0) {
        list->data = zuro_mem_acquire(alloc, allocation_size);
        list->current_size = allocation_size;
    }
    list->item_size = item_size;
    list->alloc = alloc;
    return ZURO_OP_SUCCESS;
}

void zuro_array_list_init_static(struct zuro_array_list* list, void* raw_array, size_t item_count, size_t item_size) {
    ZURO_FATAL_ASSERT(list != NULL);
    ZURO_FATAL_ASSERT(raw_array != NULL);
    ZURO_FATAL_ASSERT(item_count > 0);
    ZURO_FATAL_ASSERT(item_size > 0);
    size_t current_size = 0;
    /* The assertion also computes current_size, so the macro has to evaluate its condition in
       every build. */
    ZURO_FATAL_ASSERT(!zuro_mul_size_checked(item_count, item_size, &current_size));
    *list = (struct zuro_array_list){
        .alloc = NULL, .current_size = current_size, .length = 0, .item_size = item_size, .data = raw_array};
}

void zuro_array_list_clean_up(struct zuro_array_list* list) {
    if (list->alloc && list->data) {
        zuro_mem_release(list->alloc, list->data);
    }
    *list = (struct zuro_array_list){0};
}

/* The destructor receives the address of each slot in index order, while the block is still
   allocated; slots past length are not visited. */
void zuro_array_list_deep_clean_up(struct zuro_array_list* list, void (*destructor)(void* item)) {
    for (size_t i = 0; i < list->length; ++i) {
        destructor((uint8_t*)list->data + i * list->item_size);
    }
    zuro_array_list_clean_up(list);
}

size_t zuro_array_list_length(const struct zuro_array_list* list) {
    return list->length;
}

size_t zuro_array_list_capacity(const struct zuro_array_list* list) {
    /* item_size is 0 after clean-up, and the test avoids dividing by it. */
    return list->item_size ? list->current_size / list->item_size : 0;
}

/* Takes the index that must become writable, not an item count. With 4-byte items and 8 bytes of
   storage, index 2 needs 12 bytes and gets the doubled 16, while index 9 needs 40 and gets exactly
   40. */
int zuro_array_list_ensure_capacity(struct zuro_array_list* list, size_t index) {
    size_t needed = 0;
    /* SIZE_MAX is tested first because index + 1 would wrap to 0 and seem to need no room. */
    if (index == SIZE_MAX || __builtin_mul_overflow(list->item_size, index + 1, &needed)) {
        return zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
    }
    if (list->current_size >= needed) {
        return ZURO_OP_SUCCESS;
    }
    if (!list->alloc) {
        return zuro_raise_error(ZURO_ERROR_INVALID_INDEX);
    }
    size_t doubled = list->current_size * 2;
    /* Unsigned doubling that wraps yields a smaller value than it started from. */
    if (doubled < list->current_size) {
        return zuro_raise_error(ZURO_ERROR_LIST_EXCEEDS_MAX_SIZE);
    }
    size_t new_size = needed > doubled ? needed : doubled;
    void* fresh = zuro_mem_acquire(list->alloc, new_size);
    if (list->data) {
        memcpy(fresh, list->data, list->current_size);
        zuro_mem_release(list->alloc, list->data);
    }
    list->data = fresh;
    list->current_size = new_size;
    return ZURO_OP_SUCCESS;
}

int zuro_array_list_set_at(struct zuro_array_list* list, const void* val, size_t index) {
    if (zuro_array_list_ensure_capacity(list, index)) {
        return ZURO_OP_ERR;
    }
    memcpy((uint8_t*)list->data + index * list->item_size, val, list->item_size);
    if (index >= list->length) {
        list->length = index + 1;
    }
    return ZURO_OP_SUCCESS;
}

int zuro_array_list_push_back(struct zuro_array_list* list, const void* val) {
    if (zuro_array_list_set_at(list, val, list->length)) {
        /* A full static list fails in ensure_capacity as an invalid index; for a push the cause is
           the size limit, so the error is replaced. */
        if (zuro_last_error() == ZURO_ERROR_INVALID_INDEX && !list->alloc) {
            zuro_raise_error(ZURO_ERROR_LIST_EXCEEDS_MAX_SIZE);
        }
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

int zuro_array_list_pop_back(struct zuro_array_list* list) {
    if (list->length == 0) {
        return zuro_raise_error(ZURO_ERROR_LIST_EMPTY);
    }
    /* The vacated slot is zeroed, which clear does not do for the items it drops. */
    memset((uint8_t*)list->data + (list->length - 1) * list->item_size, 0, list->item_size);
    list->length--;
    return ZURO_OP_SUCCESS;
}

int zuro_array_list_get_at(const struct zuro_array_list* list, void* val, size_t index) {
    if (index >= list->length) {
        return zuro_raise_error(ZURO_ERROR_INVALID_INDEX);
    }
    memcpy(val, (const uint8_t*)list->data + index * list->item_size, list->item_size);
    return ZURO_OP_SUCCESS;
}

int zuro_array_list_get_at_ptr(const struct zuro_array_list* list, void** val, size_t index) {
    if (index >= list->length) {
        return zuro_raise_error(ZURO_ERROR_INVALID_INDEX);
    }
    *val = (uint8_t*)list->data + index * list->item_size;
    return ZURO_OP_SUCCESS;
}

void zuro_array_list_clear(struct zuro_array_list* list) {
    list->length = 0;
}

void zuro_array_list_swap(struct zuro_array_list* list, size_t a, size_t b) {
    ZURO_FATAL_ASSERT(a < list->length);
    ZURO_FATAL_ASSERT(b < list->length);
    if (a == b) {
        return;
    }
    /* Items of any size are exchanged through this fixed buffer piece by piece: 300 bytes move as
       128, 128 and 44. */
    uint8_t scratch[128];
    uint8_t* item_a = (uint8_t*)list->data + a * list->item_size;
    uint8_t* item_b = (uint8_t*)list->data + b * list->item_size;
    size_t remaining = list->item_size;
    while (remaining > 0) {
        size_t chunk = remaining < sizeof(scratch) ? remaining : sizeof(scratch);
        memcpy(scratch, item_a, chunk);
        memcpy(item_a, item_b, chunk);
        memcpy(item_b, scratch, chunk);
        item_a += chunk;
        item_b += chunk;
        remaining -= chunk;
    }
}

/* Exchanges the structs, not the items, so each block and its length move to the other list and
   item addresses stay good. */
void zuro_array_list_swap_contents(struct zuro_array_list* list_a, struct zuro_array_list* list_b) {
    ZURO_FATAL_ASSERT(list_a->alloc == list_b->alloc);
    ZURO_FATAL_ASSERT(list_a->item_size == list_b->item_size);
    struct zuro_array_list tmp = *list_a;
    *list_a = *list_b;
    *list_b = tmp;
}

/* qsort promises no order among items that compare equal. */
void zuro_array_list_sort(struct zuro_array_list* list, zuro_array_list_comparator_fn* compare_fn) {
    if (list->data && list->length > 1) {
        qsort(list->data, list->length, list->item_size, compare_fn);
    }
}

bool zuro_array_list_is_valid(const struct zuro_array_list* list) {
    if (!list) {
        return false;
    }
    size_t required = 0;
    if (zuro_mul_size_checked(list->length, list->item_size, &required)) {
        return false;
    }
    /* A block and a non-zero size must occur together. */
    bool storage_consistent = (list->data != NULL) == (list->current_size != 0);
    return list->current_size >= required && storage_consistent && list->item_size != 0;
}
