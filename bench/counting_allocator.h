#pragma once

// Replaces the global operator new of the benchmark program that includes this header (include it in one
// source file only) so that the program can count its heap allocations and the bytes they hold.

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace bench {

inline std::atomic<uint64_t> allocations{0};
// Bytes held by blocks of operator new (as the C library sized them), and the highest value since the
// last RestartPeakBytes.
inline std::atomic<int64_t> live_bytes{0};
inline std::atomic<int64_t> peak_bytes{0};

// Counts as operator new does; for libraries that take allocation hooks.
inline void* CountingMalloc(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

// Starts a new peak at the bytes held now and returns them: the peak of a piece of work is peak_bytes
// afterwards less this value.
inline int64_t RestartPeakBytes() {
    const int64_t live = live_bytes.load();
    peak_bytes.store(live);
    return live;
}

}  // namespace bench

// Kept out of line, so that the compiler does not pair the inlined free() below with operator new and warn.
[[gnu::noinline]] void* operator new(std::size_t size) {
    void* memory = bench::CountingMalloc(size);
    if (memory == nullptr) throw std::bad_alloc();
    const int64_t live = bench::live_bytes.fetch_add(static_cast<int64_t>(malloc_usable_size(memory))) +
                         static_cast<int64_t>(malloc_usable_size(memory));
    int64_t peak = bench::peak_bytes.load(std::memory_order_relaxed);
    while (live > peak && !bench::peak_bytes.compare_exchange_weak(peak, live)) {
    }
    return memory;
}
[[gnu::noinline]] void operator delete(void* memory) noexcept {
    if (memory != nullptr) bench::live_bytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(memory)));
    std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
    operator delete(memory);
}
