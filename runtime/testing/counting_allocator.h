#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "runtime/common/allocator.h"

namespace runtime_testing {

// An allocator with only the two required hooks, counting what is outstanding, so that tests see the
// emulated realloc and calloc paths and catch leaks.
struct CountingAllocator {
    zuro_allocator allocator{};
    size_t outstanding = 0;
    size_t acquisitions = 0;

    CountingAllocator() {
        allocator.mem_acquire = [](zuro_allocator* self, size_t size) -> void* {
            auto* owner = static_cast<CountingAllocator*>(self->impl);
            ++owner->outstanding;
            ++owner->acquisitions;
            return std::malloc(size);
        };
        allocator.mem_release = [](zuro_allocator* self, void* ptr) {
            --static_cast<CountingAllocator*>(self->impl)->outstanding;
            std::free(ptr);
        };
        allocator.impl = this;
    }

    zuro_allocator* get() { return &allocator; }
};

}  // namespace runtime_testing
