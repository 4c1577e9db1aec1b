/*
 * Links and unlinks nodes in constant time by rewriting neighbour pointers. The two sentinels give
 * every listed node a neighbour on both sides, so insertion and removal need no special case at
 * the ends. Unlinked nodes have null links, which is how membership is told. The list does not own
 * its nodes; whoever embeds them manages their memory.
 */
#pragma once

#include <stdbool.h>
#include <stddef.h>

// Intrusive doubly linked list with head and tail sentinels: nodes live inside the listed objects, so
// linking allocates nothing.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_linked_list_node {
    struct zuro_linked_list_node* next;
    struct zuro_linked_list_node* prev;
};

struct zuro_linked_list {
    struct zuro_linked_list_node head;
    struct zuro_linked_list_node tail;
};

// Steps back from a member to the object around it: a member at offset 16 with address 0x1010
// gives an object at 0x1000. The pointer must really point at that member of that type.
#define ZURO_CONTAINER_OF(ptr, type, member) ((type*)((char*)(ptr)-offsetof(type, member)))

// The sentinels point at each other by address, so an initialized list must not be copied or moved
// as plain bytes.
static inline void zuro_linked_list_init(struct zuro_linked_list* list) {
    list->head.prev = NULL;
    list->head.next = &list->tail;
    list->tail.prev = &list->head;
    list->tail.next = NULL;
}

static inline void zuro_linked_list_node_reset(struct zuro_linked_list_node* node) {
    node->next = NULL;
    node->prev = NULL;
}

static inline bool zuro_linked_list_empty(const struct zuro_linked_list* list) {
    return list->head.next == &list->tail;
}

// Checks the four sentinel links at the ends and does not walk the nodes between them.
static inline bool zuro_linked_list_is_valid(const struct zuro_linked_list* list) {
    return list && list->head.next != NULL && list->head.prev == NULL && list->tail.prev != NULL &&
           list->tail.next == NULL;
}

// Relies on null links in unlinked nodes, so reset a new node before asking. A sentinel also gives
// false, as one of its links is null.
static inline bool zuro_linked_list_node_is_in_list(const struct zuro_linked_list_node* node) {
    return node->prev != NULL && node->next != NULL;
}

static inline struct zuro_linked_list_node* zuro_linked_list_begin(const struct zuro_linked_list* list) {
    return list->head.next;
}

// The end is the tail sentinel, not an element; a walk from begin stops on reaching it.
static inline const struct zuro_linked_list_node* zuro_linked_list_end(const struct zuro_linked_list* list) {
    return &list->tail;
}

static inline struct zuro_linked_list_node* zuro_linked_list_next(const struct zuro_linked_list_node* node) {
    return node->next;
}

// On an empty list this is the tail sentinel, so check for emptiness before treating the result as
// an element.
static inline struct zuro_linked_list_node* zuro_linked_list_front(const struct zuro_linked_list* list) {
    return list->head.next;
}

static inline struct zuro_linked_list_node* zuro_linked_list_back(const struct zuro_linked_list* list) {
    return list->tail.prev;
}

// before may be the tail sentinel but not the head, whose prev is null.
static inline void zuro_linked_list_insert_before(struct zuro_linked_list_node* before,
                                                  struct zuro_linked_list_node* to_add) {
    to_add->next = before;
    to_add->prev = before->prev;
    // Uses before->prev while it still names the old neighbour; the next line overwrites it.
    before->prev->next = to_add;
    before->prev = to_add;
}

static inline void zuro_linked_list_insert_after(struct zuro_linked_list_node* after,
                                                 struct zuro_linked_list_node* to_add) {
    to_add->prev = after;
    to_add->next = after->next;
    after->next->prev = to_add;
    after->next = to_add;
}

// The node must be in a list, since both neighbours are written through its links.
static inline void zuro_linked_list_remove(struct zuro_linked_list_node* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    zuro_linked_list_node_reset(node);
}

static inline void zuro_linked_list_push_back(struct zuro_linked_list* list, struct zuro_linked_list_node* node) {
    zuro_linked_list_insert_before(&list->tail, node);
}

static inline void zuro_linked_list_push_front(struct zuro_linked_list* list, struct zuro_linked_list_node* node) {
    zuro_linked_list_insert_after(&list->head, node);
}

// The list must not be empty, or front would be the tail sentinel, which has no next.
static inline struct zuro_linked_list_node* zuro_linked_list_pop_front(struct zuro_linked_list* list) {
    struct zuro_linked_list_node* front = list->head.next;
    zuro_linked_list_remove(front);
    return front;
}

static inline struct zuro_linked_list_node* zuro_linked_list_pop_back(struct zuro_linked_list* list) {
    struct zuro_linked_list_node* back = list->tail.prev;
    zuro_linked_list_remove(back);
    return back;
}

// Moves every node of `from` to the end of `to`; `from` becomes empty.
static inline void zuro_linked_list_move_all_back(struct zuro_linked_list* to, struct zuro_linked_list* from) {
    // Without this return, first would be the tail sentinel of from and would be spliced into to.
    if (zuro_linked_list_empty(from)) {
        return;
    }
    struct zuro_linked_list_node* first = from->head.next;
    struct zuro_linked_list_node* last = from->tail.prev;
    // Only the two ends are rewritten, so the cost does not grow with the number of nodes.
    first->prev = to->tail.prev;
    to->tail.prev->next = first;
    last->next = &to->tail;
    to->tail.prev = last;
    zuro_linked_list_init(from);
}

// With a holding 1, 2 and b holding 3, tmp takes 1, 2, a takes 3, and b takes 1, 2. No node is
// left linked to tmp when it goes out of scope.
static inline void zuro_linked_list_swap_contents(struct zuro_linked_list* a, struct zuro_linked_list* b) {
    struct zuro_linked_list tmp;
    zuro_linked_list_init(&tmp);
    zuro_linked_list_move_all_back(&tmp, a);
    zuro_linked_list_move_all_back(a, b);
    zuro_linked_list_move_all_back(b, &tmp);
}

#ifdef __cplusplus
}
#endif
