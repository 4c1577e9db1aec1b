#include "runtime/common/hash_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"
#include "runtime/common/string.h"

namespace {

struct TableState {
    size_t size;
    size_t entry_count;
    size_t max_load;
};

// The state header begins with four callbacks and the allocator, then size, entry count and max load.
TableState StateOf(const zuro_hash_table& table) {
    const auto* words = static_cast<const size_t*>(table.p_impl);
    return {words[5], words[6], words[7]};
}

uint64_t HashInt(const void* key) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
}

TEST(HashTable, SizingAndGrowth) {
    zuro_hash_table table;
    ASSERT_EQ(zuro_hash_table_init(&table, zuro_default_allocator(), 0, HashInt, zuro_ptr_eq, nullptr, nullptr), 0);
    EXPECT_EQ(StateOf(table).size, 2u);
    EXPECT_EQ(StateOf(table).max_load, 1u);
    zuro_hash_table_put(&table, reinterpret_cast<void*>(1), nullptr, nullptr);
    EXPECT_EQ(StateOf(table).size, 2u);
    zuro_hash_table_put(&table, reinterpret_cast<void*>(2), nullptr, nullptr);
    EXPECT_EQ(StateOf(table).size, 4u);
    zuro_hash_table_clean_up(&table);
    EXPECT_EQ(table.p_impl, nullptr);

    ASSERT_EQ(zuro_hash_table_init(&table, zuro_default_allocator(), 10, HashInt, zuro_ptr_eq, nullptr, nullptr), 0);
    EXPECT_EQ(StateOf(table).size, 16u);
    EXPECT_EQ(StateOf(table).max_load, 15u);
    for (uintptr_t i = 1; i <= 15; ++i) zuro_hash_table_put(&table, reinterpret_cast<void*>(i), nullptr, nullptr);
    EXPECT_EQ(StateOf(table).size, 16u);
    zuro_hash_table_put(&table, reinterpret_cast<void*>(16), nullptr, nullptr);
    EXPECT_EQ(StateOf(table).size, 32u);
    EXPECT_EQ(StateOf(table).max_load, 30u);
    for (uintptr_t i = 1; i <= 16; ++i) {
        zuro_hash_element* elem = nullptr;
        zuro_hash_table_find(&table, reinterpret_cast<void*>(i), &elem);
        EXPECT_NE(elem, nullptr) << i;
    }
    zuro_hash_table_clean_up(&table);
}

TEST(HashTable, NullKeyAndZeroHashes) {
    zuro_hash_table table;
    zuro_hash_table_init(
        &table, zuro_default_allocator(), 4, [](const void*) -> uint64_t { return 0; },
        [](const void* a, const void* b) { return a == b; }, nullptr, nullptr);
    int values[20];
    for (uintptr_t i = 0; i < 20; ++i) {
        ASSERT_EQ(zuro_hash_table_put(&table, reinterpret_cast<void*>(i), &values[i], nullptr), 0);
    }
    EXPECT_EQ(zuro_hash_table_get_entry_count(&table), 20u);
    for (uintptr_t i = 0; i < 20; ++i) {
        zuro_hash_element* elem = nullptr;
        zuro_hash_table_find(&table, reinterpret_cast<void*>(i), &elem);
        ASSERT_NE(elem, nullptr) << i;
        EXPECT_EQ(elem->value, &values[i]);
    }
    zuro_hash_table_clean_up(&table);
}

std::vector<std::string> g_destroyed;

void DestroyKey(void* key) {
    g_destroyed.push_back(std::string("key:") + zuro_string_c_str(static_cast<zuro_string*>(key))),
        zuro_string_destroy(static_cast<zuro_string*>(key));
}
void DestroyTableValue(void* value) {
    g_destroyed.push_back(std::string("value:") + static_cast<const char*>(value));
}

TEST(HashTable, PutReplacesAndDestroys) {
    g_destroyed.clear();
    zuro_hash_table table;
    zuro_hash_table_init(&table, zuro_default_allocator(), 4, zuro_hash_string, zuro_hash_callback_string_eq,
                         DestroyKey, DestroyTableValue);
    zuro_string* key1 = zuro_string_new_from_c_str(zuro_default_allocator(), "k");
    char v1[] = "v1";
    char v2[] = "v2";
    char v3[] = "v3";
    int created = -1;
    zuro_hash_table_put(&table, key1, v1, &created);
    EXPECT_EQ(created, 1);
    zuro_string* key2 = zuro_string_new_from_c_str(zuro_default_allocator(), "k");
    zuro_hash_table_put(&table, key2, v2, &created);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"key:k", "value:v1"}));
    g_destroyed.clear();
    zuro_hash_table_put(&table, key2, v3, nullptr);
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"value:v2"}));
    g_destroyed.clear();

    zuro_hash_element removed{};
    int present = 0;
    zuro_hash_table_remove(&table, key2, &removed, &present);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(removed.key, key2);
    EXPECT_EQ(removed.value, v3);
    EXPECT_TRUE(g_destroyed.empty());
    zuro_hash_table_remove(&table, key2, nullptr, &present);
    EXPECT_EQ(present, 0);
    zuro_string_destroy(key2);
    zuro_hash_table_clean_up(&table);
}

TEST(HashTable, IteratorDeletionVisitsEveryEntryOnceEvenAcrossTheWrap) {
    // A small table where keys cluster at the end of the slot array so that their runs wrap to the start.
    zuro_hash_table table;
    zuro_hash_table_init(
        &table, zuro_default_allocator(), 32,
        [](const void* key) -> uint64_t { return 30 + (reinterpret_cast<uintptr_t>(key) % 3); }, zuro_ptr_eq, nullptr,
        nullptr);
    std::set<uintptr_t> keys;
    for (uintptr_t i = 1; i <= 12; ++i) {
        zuro_hash_table_put(&table, reinterpret_cast<void*>(i), nullptr, nullptr);
        keys.insert(i);
    }
    std::multiset<uintptr_t> visited;
    for (zuro_hash_iter iter = zuro_hash_iter_begin(&table); !zuro_hash_iter_done(&iter); zuro_hash_iter_next(&iter)) {
        auto key = reinterpret_cast<uintptr_t>(iter.element.key);
        visited.insert(key);
        if (key % 2 == 0) {
            zuro_hash_iter_delete(&iter, false);
        }
    }
    EXPECT_EQ(visited, std::multiset<uintptr_t>(keys.begin(), keys.end()));
    EXPECT_EQ(zuro_hash_table_get_entry_count(&table), 6u);
    for (uintptr_t i = 1; i <= 12; ++i) {
        zuro_hash_element* elem = nullptr;
        zuro_hash_table_find(&table, reinterpret_cast<void*>(i), &elem);
        EXPECT_EQ(elem != nullptr, i % 2 == 1) << i;
    }
    zuro_hash_table_clean_up(&table);
}

TEST(HashTable, ForeachDeleteStopAndError) {
    zuro_hash_table table;
    zuro_hash_table_init(&table, zuro_default_allocator(), 8, HashInt, zuro_ptr_eq, nullptr, nullptr);
    for (uintptr_t i = 1; i <= 5; ++i) zuro_hash_table_put(&table, reinterpret_cast<void*>(i), nullptr, nullptr);
    ASSERT_EQ(zuro_hash_table_foreach(
                  &table,
                  [](void*, zuro_hash_element* elem) {
                      bool odd = reinterpret_cast<uintptr_t>(elem->key) % 2 == 1;
                      return ZURO_COMMON_HASH_TABLE_ITER_CONTINUE | (odd ? ZURO_COMMON_HASH_TABLE_ITER_DELETE : 0);
                  },
                  nullptr),
              0);
    EXPECT_EQ(zuro_hash_table_get_entry_count(&table), 2u);
    zuro_reset_error();
    EXPECT_EQ(zuro_hash_table_foreach(
                  &table, [](void*, zuro_hash_element*) { return static_cast<int>(ZURO_COMMON_HASH_TABLE_ITER_ERROR); },
                  nullptr),
              ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_UNKNOWN);
    zuro_hash_table_clear(&table);
    EXPECT_EQ(zuro_hash_table_get_entry_count(&table), 0u);
    zuro_hash_table_clean_up(&table);
}

TEST(HashTable, ManyRandomOperationsAgreeWithAMap) {
    zuro_hash_table table;
    zuro_hash_table_init(&table, zuro_default_allocator(), 0, zuro_hash_ptr, zuro_ptr_eq, nullptr, nullptr);
    std::map<uintptr_t, uintptr_t> model;
    uint64_t state = 12345;
    for (int step = 0; step < 5000; ++step) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        uintptr_t key = (state >> 33) % 300 + 1;
        if ((state >> 20) % 3 == 0) {
            zuro_hash_table_remove(&table, reinterpret_cast<void*>(key), nullptr, nullptr);
            model.erase(key);
        } else {
            zuro_hash_table_put(&table, reinterpret_cast<void*>(key), reinterpret_cast<void*>(key * 7), nullptr);
            model[key] = key * 7;
        }
    }
    EXPECT_EQ(zuro_hash_table_get_entry_count(&table), model.size());
    for (auto [key, value] : model) {
        zuro_hash_element* elem = nullptr;
        zuro_hash_table_find(&table, reinterpret_cast<void*>(key), &elem);
        ASSERT_NE(elem, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(elem->value), value);
    }
    zuro_hash_table_clean_up(&table);
}

TEST(HashFunctions, Lookup3AndFnv) {
    // Published lookup3 check values.
    uint32_t c = 0, b = 0;
    zuro_hashlittle2("", 0, &c, &b);
    EXPECT_EQ(c, 0xdeadbeefu);
    EXPECT_EQ(b, 0xdeadbeefu);
    c = 0, b = 0;
    zuro_hashlittle2("Four score and seven years ago", 30, &c, &b);
    EXPECT_EQ(c, 0x17770551u);
    EXPECT_EQ(b, 0xce7226e6u);
    c = 0, b = 1;
    zuro_hashlittle2("Four score and seven years ago", 30, &c, &b);
    EXPECT_EQ(c, 0xe3607caeu);
    EXPECT_EQ(b, 0xbd371de4u);
    c = 1, b = 0;
    zuro_hashlittle2("Four score and seven years ago", 30, &c, &b);
    EXPECT_EQ(c, 0xcd628161u);
    EXPECT_EQ(b, 0x6cbea4b3u);

    zuro_byte_cursor cursor = zuro_byte_cursor_from_c_str("Hello");
    EXPECT_EQ(zuro_hash_c_string("Hello"), zuro_hash_byte_cursor_ptr(&cursor));
    zuro_string* str = zuro_string_new_from_c_str(zuro_default_allocator(), "Hello");
    EXPECT_EQ(zuro_hash_string(str), zuro_hash_byte_cursor(&cursor));
    zuro_string_destroy(str);

    zuro_byte_cursor upper = zuro_byte_cursor_from_c_str("HELLO");
    EXPECT_EQ(zuro_hash_byte_cursor_ptr_ignore_case(&cursor), zuro_hash_byte_cursor_ignore_case(&upper));
    zuro_byte_cursor a = zuro_byte_cursor_from_c_str("a");
    EXPECT_EQ(zuro_hash_byte_cursor_ptr_ignore_case(&a), 0xaf63dc4c8601ec8cULL);
    zuro_byte_cursor null_cursor{};
    EXPECT_EQ(zuro_hash_byte_cursor_ptr_ignore_case(&null_cursor), 0xCBF29CE484222325ULL);
    EXPECT_NE(zuro_hash_combine(1, 2), zuro_hash_combine(2, 1));
}

}  // namespace
