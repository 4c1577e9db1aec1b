/*
 * Exercises the array list through growth, bounds, swapping and sorting, and then the priority
 * queue, whose container is read as an array list. Expected byte sizes pin the growth policy, and
 * failing calls are checked both by return value and by zuro_last_error, which has to be read
 * before another call fails. Lists built on the default allocator are cleaned up at the end of
 * each test.
 */
#include "runtime/common/array_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/priority_queue.h"

namespace {

// Starting from no storage, the sizes follow from taking the larger of the need and the doubled
// size: 4 against 0 gives 4, 8 against 8 gives 8, and 12 against 16 gives 16 bytes for a 4-byte
// int.
TEST(ArrayList, DynamicListStartsEmptyThenDoubles) {
    zuro_array_list list;
    ASSERT_EQ(zuro_array_list_init_dynamic(&list, zuro_default_allocator(), 0, sizeof(int)), 0);
    EXPECT_EQ(list.data, nullptr);
    EXPECT_TRUE(zuro_array_list_is_valid(&list));
    int value = 1;
    ASSERT_EQ(zuro_array_list_push_back(&list, &value), 0);
    EXPECT_EQ(list.current_size, sizeof(int));
    value = 2;
    zuro_array_list_push_back(&list, &value);
    EXPECT_EQ(list.current_size, 2 * sizeof(int));
    value = 3;
    zuro_array_list_push_back(&list, &value);
    EXPECT_EQ(list.current_size, 4 * sizeof(int));
    int out = 0;
    ASSERT_EQ(zuro_array_list_get_at(&list, &out, 2), 0);
    EXPECT_EQ(out, 3);
    // Index 3 lies inside the four allocated slots but past the length of 3, so reads are bounded
    // by length and not by capacity.
    EXPECT_EQ(zuro_array_list_get_at(&list, &out, 3), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_INDEX);
    zuro_array_list_clean_up(&list);
    EXPECT_EQ(list.data, nullptr);
}

// Writing index 5 of an empty list makes the length 5 + 1 = 6, although only one item was stored.
TEST(ArrayList, SetAtBeyondTheLengthExtendsIt) {
    zuro_array_list list;
    zuro_array_list_init_dynamic(&list, zuro_default_allocator(), 0, sizeof(int));
    int value = 9;
    ASSERT_EQ(zuro_array_list_set_at(&list, &value, 5), 0);
    EXPECT_EQ(zuro_array_list_length(&list), 6u);
    zuro_array_list_clean_up(&list);
}

TEST(ArrayList, StaticListIsBounded) {
    int storage[2];
    zuro_array_list list;
    zuro_array_list_init_static(&list, storage, 2, sizeof(int));
    int value = 1;
    EXPECT_EQ(zuro_array_list_push_back(&list, &value), 0);
    EXPECT_EQ(zuro_array_list_push_back(&list, &value), 0);
    // The third push needs three slots where the array has two. The code expected is the one
    // push_back substitutes for the invalid index reported underneath.
    EXPECT_EQ(zuro_array_list_push_back(&list, &value), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_LIST_EXCEEDS_MAX_SIZE);
    // A refused push must leave the length as it was.
    EXPECT_EQ(zuro_array_list_length(&list), 2u);
    EXPECT_EQ(zuro_array_list_pop_back(&list), 0);
    EXPECT_EQ(zuro_array_list_pop_back(&list), 0);
    EXPECT_EQ(zuro_array_list_pop_back(&list), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_LIST_EMPTY);
}

TEST(ArrayList, SwapOfLargeItemsAndSort) {
    // The size exceeds the 128-byte scratch buffer in swap, so the exchange takes three rounds,
    // the last one partial.
    struct Big {
        uint8_t bytes[300];
    };
    zuro_array_list list;
    zuro_array_list_init_dynamic(&list, zuro_default_allocator(), 2, sizeof(Big));
    Big a{}, b{};
    for (int i = 0; i < 300; ++i) {
        a.bytes[i] = static_cast<uint8_t>(i);
        // 255 - i % 256 differs from i % 256 at every position, since their sum is odd, so a byte
        // left unswapped would show.
        b.bytes[i] = static_cast<uint8_t>(255 - i % 256);
    }
    zuro_array_list_push_back(&list, &a);
    zuro_array_list_push_back(&list, &b);
    zuro_array_list_swap(&list, 0, 1);
    Big out{};
    zuro_array_list_get_at(&list, &out, 0);
    EXPECT_EQ(std::vector<uint8_t>(out.bytes, out.bytes + 300), std::vector<uint8_t>(b.bytes, b.bytes + 300));
    zuro_array_list_clean_up(&list);

    zuro_array_list ints;
    zuro_array_list_init_dynamic(&ints, zuro_default_allocator(), 4, sizeof(int));
    for (int v : {4, 1, 3, 2}) zuro_array_list_push_back(&ints, &v);
    // The lambda captures nothing, which lets it convert to the plain function pointer that the C
    // interface takes.
    zuro_array_list_sort(
        &ints, [](const void* x, const void* y) { return *static_cast<const int*>(x) - *static_cast<const int*>(y); });
    std::vector<int> sorted;
    for (size_t i = 0; i < 4; ++i) {
        int v;
        zuro_array_list_get_at(&ints, &v, i);
        sorted.push_back(v);
    }
    EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 4}));
    zuro_array_list_clean_up(&ints);
}

// The list has room for one item but holds none, so even index 0 is out of range and the first
// assertion fires. The death runs in a child process, which is why the parent still cleans up.
TEST(ArrayListDeathTest, SwapOutsideTheLengthIsFatal) {
    zuro_array_list list;
    zuro_array_list_init_dynamic(&list, zuro_default_allocator(), 1, sizeof(int));
    // The pattern matches the condition text that the assertion macro turns into a string.
    EXPECT_DEATH(zuro_array_list_swap(&list, 0, 1), "a < list->length");
    zuro_array_list_clean_up(&list);
}

int CompareInts(const void* a, const void* b) {
    return *static_cast<const int*>(a) - *static_cast<const int*>(b);
}

// With this comparator the smallest value is on top. The popping loop ends on the failed pop of an
// empty queue, and that failure sets the error checked next.
TEST(PriorityQueue, PopsInOrder) {
    zuro_priority_queue queue;
    ASSERT_EQ(zuro_priority_queue_init_dynamic(&queue, zuro_default_allocator(), 2, sizeof(int), CompareInts), 0);
    for (int v : {5, 3, 8, 1}) ASSERT_EQ(zuro_priority_queue_push(&queue, &v), 0);
    void* top = nullptr;
    ASSERT_EQ(zuro_priority_queue_top(&queue, &top), 0);
    EXPECT_EQ(*static_cast<int*>(top), 1);
    std::vector<int> popped;
    int v;
    while (zuro_priority_queue_pop(&queue, &v) == 0) popped.push_back(v);
    EXPECT_EQ(popped, (std::vector<int>{1, 3, 5, 8}));
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_PRIORITY_QUEUE_EMPTY);
    EXPECT_EQ(zuro_priority_queue_top(&queue, &top), ZURO_OP_ERR);
    zuro_priority_queue_clean_up(&queue);
}

TEST(PriorityQueue, RemovalThroughNodesKeepsPositionsTrue) {
    zuro_priority_queue queue;
    zuro_priority_queue_init_dynamic(&queue, zuro_default_allocator(), 0, sizeof(int), CompareInts);
    // This item is pushed without a node, so the queue holds tracked and untracked items together.
    int plain = 100;
    zuro_priority_queue_push(&queue, &plain);
    zuro_priority_queue_node nodes[6];
    int values[6] = {7, 2, 9, 4, 1, 6};
    for (int i = 0; i < 6; ++i) {
        zuro_priority_queue_node_init(&nodes[i]);
        ASSERT_EQ(zuro_priority_queue_push_ref(&queue, &values[i], &nodes[i]), 0);
    }
    ASSERT_TRUE(zuro_priority_queue_is_valid(&queue));
    int removed = 0;
    // nodes[3] belongs to the value 4, which is removed by its node and not by being on top.
    ASSERT_EQ(zuro_priority_queue_remove(&queue, &removed, &nodes[3]), 0);
    EXPECT_EQ(removed, 4);
    EXPECT_EQ(nodes[3].current_index, SIZE_MAX);
    for (int i = 0; i < 6; ++i) {
        if (i == 3) continue;
        int at = 0;
        // Each remaining node must still give the index of its own value, even where the removal
        // moved items inside the container.
        ASSERT_EQ(zuro_array_list_get_at(&queue.container, &at, nodes[i].current_index), 0);
        EXPECT_EQ(at, values[i]);
    }
    // The index was reset to SIZE_MAX by the first removal, so using the node again is refused.
    EXPECT_EQ(zuro_priority_queue_remove(&queue, &removed, &nodes[3]), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_PRIORITY_QUEUE_BAD_NODE);
    std::vector<int> popped;
    int v;
    while (zuro_priority_queue_pop(&queue, &v) == 0) popped.push_back(v);
    EXPECT_EQ(popped, (std::vector<int>{1, 2, 6, 7, 9, 100}));
    // Popping resets nodes in the same way as removal does.
    for (auto& node : nodes) EXPECT_EQ(node.current_index, SIZE_MAX);
    zuro_priority_queue_clean_up(&queue);
}

}  // namespace
