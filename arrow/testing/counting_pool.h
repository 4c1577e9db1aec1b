#pragma once

#include "arrow/buffer.h"

#include <algorithm>
#include <cstdint>

namespace arrow::testing {

// The default pool's allocations, counted: how many blocks of any size were made, how many bytes were copied
// from an old block into a new one, and the most bytes held at once (a block being moved counts twice).
class CountingPool final : public MemoryPool {
public:
    Status Allocate(int64_t size, uint8_t** out) override {
        allocations += size > 0 ? 1 : 0;
        Hold(size);
        return default_memory_pool()->Allocate(size, out);
    }
    Status Reallocate(int64_t old_size, int64_t new_size, uint8_t** ptr) override {
        allocations += new_size > 0 ? 1 : 0;
        if (*ptr != nullptr) copied_bytes += std::min(old_size, new_size);
        Hold(new_size);
        held_bytes -= old_size;
        return default_memory_pool()->Reallocate(old_size, new_size, ptr);
    }
    void Free(uint8_t* buffer, int64_t size) override {
        if (buffer != nullptr) held_bytes -= size;
        default_memory_pool()->Free(buffer, size);
    }

    int allocations = 0;
    int64_t copied_bytes = 0;
    int64_t held_bytes = 0;
    int64_t peak_held_bytes = 0;

private:
    void Hold(int64_t size) {
        held_bytes += size;
        peak_held_bytes = std::max(peak_held_bytes, held_bytes);
    }
};

}  // namespace arrow::testing
