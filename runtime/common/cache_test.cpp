/*
 * Tests the cache's eviction order and its value callbacks. The CacheTest cases run once for each
 * kind of cache, with a bool parameter that is true for LRU, and share a capacity of 2, so a third
 * key forces an eviction. Destroyed values are recorded in a global list, which the cases compare
 * to see what was dropped and in which order. A separate test covers the helpers that exist for
 * LRU caches alone.
 */
#include "runtime/common/cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/common/allocator.h"

namespace {

// Global because the destroy callback receives only the value, with no place for a fixture
// pointer. SetUp clears it, which also discards what the previous TearDown added.
std::vector<std::string> g_destroyed_values;

void DestroyValue(void* value) {
    g_destroyed_values.push_back(static_cast<const char*>(value));
}

class CacheTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        g_destroyed_values.clear();
        cache_ = GetParam() ? zuro_cache_new_lru(zuro_default_allocator(), zuro_hash_c_string,
                                                 zuro_hash_callback_c_str_eq, nullptr, DestroyValue, 2)
                            : zuro_cache_new_fifo(zuro_default_allocator(), zuro_hash_c_string,
                                                  zuro_hash_callback_c_str_eq, nullptr, DestroyValue, 2);
        ASSERT_NE(cache_, nullptr);
    }
    void TearDown() override {
        // The pointer is null when SetUp failed or when a test has already destroyed the cache
        // itself.
        if (cache_) zuro_cache_destroy(cache_);
    }
    bool Has(const char* key) {
        void* value = nullptr;
        // Looks through the table directly so that the check does not reorder an LRU cache.
        EXPECT_EQ(zuro_linked_hash_table_find(&cache_->table, key, &value), 0);
        return value != nullptr;
    }
    bool lru() const { return GetParam(); }
    zuro_cache* cache_ = nullptr;
    char a_[2] = "A";
    char b_[2] = "B";
    char c_[2] = "C";
};

// After a and b are put, finding a turns the LRU order into b, a, while the other cache keeps a,
// b. Putting c then drops B or A respectively.
TEST_P(CacheTest, EvictsTheFrontEntry) {
    zuro_cache_put(cache_, "a", a_);
    zuro_cache_put(cache_, "b", b_);
    void* found = nullptr;
    ASSERT_EQ(zuro_cache_find(cache_, "a", &found), 0);
    EXPECT_EQ(found, a_);
    zuro_cache_put(cache_, "c", c_);
    EXPECT_EQ(zuro_cache_get_element_count(cache_), 2u);
    EXPECT_TRUE(Has("c"));
    // The LRU cache keeps the entry that was just found; the first-in-first-out cache drops it anyway.
    EXPECT_EQ(Has("a"), lru());
    EXPECT_EQ(Has("b"), !lru());
    EXPECT_EQ(g_destroyed_values, (std::vector<std::string>{lru() ? "B" : "A"}));
    // A missing key is not an error: the call returns 0 and overwrites the earlier pointer in
    // found with null.
    ASSERT_EQ(zuro_cache_find(cache_, "missing", &found), 0);
    EXPECT_EQ(found, nullptr);
}

TEST_P(CacheTest, PuttingAnExistingKeyReplacesWithoutEvicting) {
    zuro_cache_put(cache_, "a", a_);
    zuro_cache_put(cache_, "b", b_);
    zuro_cache_put(cache_, "a", c_);
    EXPECT_EQ(g_destroyed_values, (std::vector<std::string>{"A"}));
    EXPECT_EQ(zuro_cache_get_element_count(cache_), 2u);
    // Replacing a moved it to the back in both kinds of cache, so b is now at the front and is the
    // one evicted.
    zuro_cache_put(cache_, "d", a_);
    EXPECT_FALSE(Has("b"));
    EXPECT_TRUE(Has("a"));
}

TEST_P(CacheTest, RemoveClearAndDestroyRunTheCallbacksOnce) {
    zuro_cache_put(cache_, "a", a_);
    zuro_cache_put(cache_, "b", b_);
    zuro_cache_remove(cache_, "a");
    EXPECT_EQ(g_destroyed_values, (std::vector<std::string>{"A"}));
    zuro_cache_clear(cache_);
    EXPECT_EQ(g_destroyed_values, (std::vector<std::string>{"A", "B"}));
    // Shows that a cleared cache still accepts entries, and gives destroy something to release.
    zuro_cache_put(cache_, "c", c_);
    zuro_cache_destroy(cache_);
    // Keeps TearDown from destroying the cache a second time.
    cache_ = nullptr;
    EXPECT_EQ(g_destroyed_values, (std::vector<std::string>{"A", "B", "C"}));
}

INSTANTIATE_TEST_SUITE_P(BothKinds, CacheTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Lru" : "Fifo"; });

// The capacity of 4 is never reached by the three entries, so only the use calls change the order.
TEST(LruCache, UseLruElementRoundRobins) {
    zuro_cache* cache = zuro_lru_cache_new(zuro_default_allocator(), zuro_hash_c_string, zuro_hash_callback_c_str_eq,
                                           nullptr, nullptr, 4);
    EXPECT_EQ(zuro_lru_cache_use_lru_element(cache), nullptr);
    EXPECT_EQ(zuro_lru_cache_get_mru_element(cache), nullptr);
    char a[] = "A", b[] = "B", c[] = "C";
    zuro_cache_put(cache, "a", a);
    zuro_cache_put(cache, "b", b);
    zuro_cache_put(cache, "c", c);
    EXPECT_EQ(zuro_lru_cache_get_mru_element(cache), c);
    std::string order;
    // Each call moves the front entry to the back, so the list goes from a, b, c to b, c, a and so
    // on; the fourth call meets a again.
    for (int i = 0; i < 4; ++i) order += static_cast<const char*>(zuro_lru_cache_use_lru_element(cache));
    EXPECT_EQ(order, "ABCA");
    zuro_cache_destroy(cache);
}

}  // namespace
