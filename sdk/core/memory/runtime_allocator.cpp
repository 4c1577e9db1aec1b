#include "sdk/core/memory/runtime_allocator.h"

#include "runtime/common/allocator.h"
#include "sdk/core/memory/zuro_memory.h"

namespace Zuro::Utils::Memory {
namespace {

void* Acquire(zuro_allocator*, size_t size) {
    return Zuro::Malloc("CrtMemTag", size);
}

void Release(zuro_allocator*, void* block) {
    Zuro::Free(block);
}

}  // namespace

zuro_allocator* GetRuntimeAllocator() {
    static zuro_allocator allocator = [] {
        zuro_allocator record{};
        record.mem_acquire = Acquire;
        record.mem_release = Release;
        return record;
    }();
    return &allocator;
}

}  // namespace Zuro::Utils::Memory
