/*
 * Keeps the heap in an array, where the children of index i are at 2i + 1 and 2i + 2 and no item
 * compares greater than its child. A second array, created when the first item with a node is
 * pushed, holds for each heap slot the caller's node or null. Swaps during sifting change both
 * arrays together and update the nodes, so a node's index follows its item. Push appends and sifts
 * up; pop and remove share one path that swaps the item to the end, cuts it off and repairs the
 * heap.
 */
#include "runtime/common/priority_queue.h"

#include <stdint.h>
#include <string.h>

#include "runtime/common/assert.h"
#include "runtime/common/error.h"

/* The all-zero record that init leaves means that no node was pushed yet; the lazy init in
   push_ref ends that state. */
static bool s_backpointers_in_use(const struct zuro_priority_queue* queue) {
    return queue->backpointers.alloc != NULL || queue->backpointers.data != NULL || queue->backpointers.item_size != 0;
}

static void* s_item_at(const struct zuro_priority_queue* queue, size_t index) {
    return (uint8_t*)queue->container.data + index * queue->container.item_size;
}

static struct zuro_priority_queue_node** s_backpointer_at(const struct zuro_priority_queue* queue, size_t index) {
    return (struct zuro_priority_queue_node**)queue->backpointers.data + index;
}

static void s_swap(struct zuro_priority_queue* queue, size_t a, size_t b) {
    zuro_array_list_swap(&queue->container, a, b);
    if (s_backpointers_in_use(queue)) {
        struct zuro_priority_queue_node** slot_a = s_backpointer_at(queue, a);
        struct zuro_priority_queue_node** slot_b = s_backpointer_at(queue, b);
        struct zuro_priority_queue_node* tmp = *slot_a;
        *slot_a = *slot_b;
        *slot_b = tmp;
        if (*slot_a) (*slot_a)->current_index = a;
        if (*slot_b) (*slot_b)->current_index = b;
    }
}

/* Returns whether the item moved, which tells s_remove_at if it still has to try the other
   direction. */
static bool s_sift_up(struct zuro_priority_queue* queue, size_t index) {
    bool moved = false;
    while (index > 0) {
        size_t parent = (index - 1) / 2;
        if (queue->pred(s_item_at(queue, parent), s_item_at(queue, index)) <= 0) {
            break;
        }
        s_swap(queue, index, parent);
        index = parent;
        moved = true;
    }
    return moved;
}

static void s_sift_down(struct zuro_priority_queue* queue, size_t root) {
    size_t count = queue->container.length;
    while (2 * root + 1 < count) {
        size_t left = 2 * root + 1;
        size_t right = left + 1;
        size_t chosen = root;
        if (queue->pred(s_item_at(queue, root), s_item_at(queue, left)) > 0) {
            chosen = left;
        }
        /* Compares with the better of root and left, so the lowest of the three moves up: for root
           9 with children 4 and 3, chosen goes from left to right. */
        if (right < count && queue->pred(s_item_at(queue, chosen), s_item_at(queue, right)) > 0) {
            chosen = right;
        }
        if (chosen == root) {
            break;
        }
        s_swap(queue, root, chosen);
        root = chosen;
    }
}

int zuro_priority_queue_init_dynamic(struct zuro_priority_queue* queue, struct zuro_allocator* alloc,
                                     size_t default_size, size_t item_size, zuro_priority_queue_compare_fn* pred) {
    ZURO_FATAL_ASSERT(queue != NULL);
    ZURO_FATAL_ASSERT(alloc != NULL);
    ZURO_FATAL_ASSERT(item_size > 0);
    queue->pred = pred;
    queue->backpointers = (struct zuro_array_list){0};
    return zuro_array_list_init_dynamic(&queue->container, alloc, default_size, item_size);
}

void zuro_priority_queue_clean_up(struct zuro_priority_queue* queue) {
    zuro_array_list_clean_up(&queue->container);
    if (s_backpointers_in_use(queue)) {
        zuro_array_list_clean_up(&queue->backpointers);
    }
}

void zuro_priority_queue_node_init(struct zuro_priority_queue_node* node) {
    node->current_index = SIZE_MAX;
}

bool zuro_priority_queue_node_is_in_queue(const struct zuro_priority_queue_node* node) {
    return node->current_index != SIZE_MAX;
}

int zuro_priority_queue_push(struct zuro_priority_queue* queue, void* item) {
    return zuro_priority_queue_push_ref(queue, item, NULL);
}

int zuro_priority_queue_push_ref(struct zuro_priority_queue* queue, void* item,
                                 struct zuro_priority_queue_node* backpointer) {
    if (zuro_array_list_push_back(&queue->container, item)) {
        return ZURO_OP_ERR;
    }
    size_t position = queue->container.length - 1;
    if (backpointer && !s_backpointers_in_use(queue)) {
        if (zuro_array_list_init_dynamic(&queue->backpointers, queue->container.alloc, position + 1,
                                         sizeof(struct zuro_priority_queue_node*))) {
            /* Takes the item back out, so a failed push does not leave it in the heap. */
            zuro_array_list_pop_back(&queue->container);
            return ZURO_OP_ERR;
        }
        /* Items pushed earlier have no node, so their slots must read as null. After three plain
           pushes position is 3: the array gets room for 4, its length is set to 3, and slot 3 is
           written below. */
        memset(queue->backpointers.data, 0, queue->backpointers.current_size);
        queue->backpointers.length = position;
    }
    /* Once the array exists, a push without a node writes null to it as well, which keeps both
       lengths equal. */
    if (s_backpointers_in_use(queue)) {
        if (zuro_array_list_set_at(&queue->backpointers, &backpointer, position)) {
            zuro_array_list_pop_back(&queue->container);
            return ZURO_OP_ERR;
        }
    }
    if (backpointer) {
        /* Set before the sift, whose swaps then carry the index along; written afterwards, it
           would overwrite the final position. */
        backpointer->current_index = position;
    }
    s_sift_up(queue, position);
    return ZURO_OP_SUCCESS;
}

static int s_remove_at(struct zuro_priority_queue* queue, void* item, size_t index) {
    /* The item is handed out first, so a failure here leaves the heap unchanged. */
    if (zuro_array_list_get_at(&queue->container, item, index)) {
        return ZURO_OP_ERR;
    }
    size_t last = queue->container.length - 1;
    if (index != last) {
        s_swap(queue, index, last);
    }
    zuro_array_list_pop_back(&queue->container);
    if (s_backpointers_in_use(queue)) {
        /* After the swap the removed item's node is in the last slot, and it must be marked before
           that slot is dropped. */
        struct zuro_priority_queue_node* removed = *s_backpointer_at(queue, last);
        if (removed) {
            removed->current_index = SIZE_MAX;
        }
        zuro_array_list_pop_back(&queue->backpointers);
    }
    if (index != last) {
        /* The item from the end may belong higher or lower. In 1, 10, 2, 11, 12, 3, removing 11 at
           index 3 brings 3 there, below 10, so it has to rise; the way down is tried only when it
           did not. */
        if (index == 0 || !s_sift_up(queue, index)) {
            s_sift_down(queue, index);
        }
    }
    return ZURO_OP_SUCCESS;
}

int zuro_priority_queue_pop(struct zuro_priority_queue* queue, void* item) {
    if (queue->container.length == 0) {
        return zuro_raise_error(ZURO_ERROR_PRIORITY_QUEUE_EMPTY);
    }
    return s_remove_at(queue, item, 0);
}

int zuro_priority_queue_remove(struct zuro_priority_queue* queue, void* item,
                               const struct zuro_priority_queue_node* node) {
    /* The SIZE_MAX of an unqueued node is never below the length, so such a node is refused here
       too. */
    if (node->current_index >= queue->container.length || !queue->backpointers.data) {
        return zuro_raise_error(ZURO_ERROR_PRIORITY_QUEUE_BAD_NODE);
    }
    return s_remove_at(queue, item, node->current_index);
}

/* Hands out a pointer into the array, not a copy: a later push, pop or removal may move or
   overwrite the item. */
int zuro_priority_queue_top(const struct zuro_priority_queue* queue, void** item) {
    if (queue->container.length == 0) {
        return zuro_raise_error(ZURO_ERROR_PRIORITY_QUEUE_EMPTY);
    }
    *item = s_item_at(queue, 0);
    return ZURO_OP_SUCCESS;
}

size_t zuro_priority_queue_size(const struct zuro_priority_queue* queue) {
    return queue->container.length;
}

bool zuro_priority_queue_is_valid(const struct zuro_priority_queue* queue) {
    if (!queue || !queue->pred || !zuro_array_list_is_valid(&queue->container)) {
        return false;
    }
    if (!s_backpointers_in_use(queue)) {
        return true;
    }
    return zuro_array_list_is_valid(&queue->backpointers) && queue->backpointers.data != NULL &&
           queue->backpointers.item_size == sizeof(struct zuro_priority_queue_node*) &&
           queue->backpointers.length == queue->container.length;
}
