#pragma once

// Replaces the global operator new of the benchmark program that includes this header (include it in one
// source file only) so that the program can count its heap allocations.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace bench {

inline std::atomic<uint64_t> allocations{0};

// Counts as operator new does; for libraries that take allocation hooks.
inline void* CountingMalloc(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace bench

// Kept out of line, so that the compiler does not pair the inlined free() below with operator new and warn.
[[gnu::noinline]] void* operator new(std::size_t size) {
    if (void* memory = bench::CountingMalloc(size)) return memory;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* memory) noexcept {
    std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
