#include "sdk/core/memory/zuro_memory.h"

#include <cstdlib>

namespace Zuro {

void* Malloc(const char* /*allocationTag*/, std::size_t allocationSize) noexcept {
    return std::malloc(allocationSize);
}

void Free(void* memoryPtr) noexcept {
    if (memoryPtr != nullptr) std::free(memoryPtr);
}

namespace Utils::Memory {

void* ZuroDefaultMemorySystem::Allocate(std::size_t blockSize) {
    void* block = std::malloc(blockSize);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void ZuroDefaultMemorySystem::Deallocate(void* memoryPtr) {
    std::free(memoryPtr);
}

}  // namespace Utils::Memory
}  // namespace Zuro
