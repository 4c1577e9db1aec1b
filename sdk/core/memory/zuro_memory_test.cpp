#include "sdk/core/memory/zuro_memory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Counted {
    explicit Counted(int& counter) : counter(counter) { ++counter; }
    ~Counted() { --counter; }
    int& counter;
};

TEST(ZuroMemory, NewAndDeletePairConstructionWithDestruction) {
    int live = 0;
    Counted* object = Zuro::New<Counted>("Test", live);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(live, 1);
    Zuro::Delete(object);
    EXPECT_EQ(live, 0);
}

TEST(ZuroMemory, NullBlocksAreIgnored) {
    Zuro::Free(nullptr);
    Zuro::Delete<std::string>(nullptr);
}

TEST(ZuroMemory, DefaultMemorySystemAllocatesFromTheHeap) {
    Zuro::Utils::Memory::ZuroDefaultMemorySystem system;
    void* block = system.Allocate(64);
    ASSERT_NE(block, nullptr);
    system.Deallocate(block);
}

}  // namespace
