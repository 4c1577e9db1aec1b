#pragma once

#include <cstddef>
#include <new>
#include <utility>

// Every heap block the SDK takes for itself goes through these functions. The allocation tag names the
// allocating component for diagnostics; it is carried but never read.
namespace Zuro {

void* Malloc(const char* allocationTag, std::size_t allocationSize) noexcept;
void Free(void* memoryPtr) noexcept;

// Builds an object in a block from Malloc; gives null (and constructs nothing) when the heap is exhausted.
template <typename T, typename... ArgTypes>
T* New(const char* allocationTag, ArgTypes&&... args) {
    void* rawMemory = Malloc(allocationTag, sizeof(T));
    if (rawMemory == nullptr) return nullptr;
    try {
        return new (rawMemory) T(std::forward<ArgTypes>(args)...);
    } catch (...) {
        Free(rawMemory);
        throw;
    }
}

template <typename T>
void Delete(T* pointerToT) noexcept {
    if (pointerToT == nullptr) return;
    pointerToT->~T();
    Free(pointerToT);
}

// Deleter for owning smart pointers of objects made by Zuro::New.
template <typename T>
struct Deleter {
    void operator()(T* pointerToT) const noexcept { Delete(pointerToT); }
};

namespace Utils::Memory {

// A pluggable memory system as the start-up options describe it. None is ever installed: the SDK always
// allocates from the C run time, whatever the options carry.
class MemorySystemInterface {
public:
    virtual ~MemorySystemInterface() = default;
    virtual void Begin() = 0;
    virtual void End() = 0;
    virtual void* Allocate(std::size_t blockSize) = 0;
    virtual void Deallocate(void* memoryPtr) = 0;
};

class ZuroDefaultMemorySystem : public MemorySystemInterface {
public:
    void Begin() override {}
    void End() override {}
    // Throws std::bad_alloc when the heap is exhausted.
    void* Allocate(std::size_t blockSize) override;
    void Deallocate(void* memoryPtr) override;
};

}  // namespace Utils::Memory
}  // namespace Zuro
