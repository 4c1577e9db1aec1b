/*
 * Supplies 64-byte aligned heap memory and the growable buffers built on it. Resize goes through
 * Reserve or straight to the pool's Reallocate, and memory_, capacity_ and the base class's data_
 * are updated together once the pool has succeeded.
 */
#include "arrow/buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace arrow {
namespace {

constexpr int64_t kAlignment = 64;
// A block of size 0 still gets a valid, distinct address.
alignas(kAlignment) uint8_t zero_size_area[1];

class AlignedHeapPool final : public MemoryPool {
public:
    Status Allocate(int64_t size, uint8_t** out) override {
        if (size < 0) return Status::Invalid("negative allocation size");
        if (size == 0) {
            *out = zero_size_area;
            return Status::OK();
        }
        // aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes become 128.
        const auto rounded = static_cast<size_t>((size + kAlignment - 1) / kAlignment * kAlignment);
        void* memory = std::aligned_alloc(kAlignment, rounded);
        if (memory == nullptr) return Status::OutOfMemory("malloc of size " + std::to_string(size) + " failed");
        *out = static_cast<uint8_t*>(memory);
        return Status::OK();
    }

    Status Reallocate(int64_t old_size, int64_t new_size, uint8_t** ptr) override {
        uint8_t* fresh = nullptr;
        // The new block is obtained before the old one is touched, so a failure leaves *ptr and
        // its contents intact.
        ARROW_RETURN_NOT_OK(Allocate(new_size, &fresh));
        if (*ptr != nullptr && old_size > 0 && new_size > 0) {
            std::memcpy(fresh, *ptr, static_cast<size_t>(old_size < new_size ? old_size : new_size));
        }
        Free(*ptr, old_size);
        *ptr = fresh;
        return Status::OK();
    }

    void Free(uint8_t* buffer, int64_t) override {
        // The zero-size block is static storage and must never reach free().
        if (buffer != nullptr && buffer != zero_size_area) std::free(buffer);
    }
};

}  // namespace

// Never destroyed: a buffer a fetch still holds when the process exits gives its memory back to the pool after
// the static destructors have run.
MemoryPool* default_memory_pool() {
    static auto* const pool = new AlignedHeapPool();
    return pool;
}

ResizableBuffer::~ResizableBuffer() { pool_->Free(memory_, capacity_); }

Status ResizableBuffer::Reserve(int64_t capacity) {
    // The null test lets a request for 0 bytes on a fresh buffer still obtain a non-null address.
    if (capacity <= capacity_ && memory_ != nullptr) return Status::OK();
    ARROW_RETURN_NOT_OK(pool_->Reallocate(capacity_, capacity, &memory_));
    capacity_ = capacity;
    // data() reads the base pointer, which would otherwise still point at the freed block.
    data_ = memory_;
    return Status::OK();
}

// Bytes gained by growing are not initialized. If the pool fails, the old size and contents
// remain.
Status ResizableBuffer::Resize(int64_t new_size, bool shrink_to_fit) {
    if (new_size < 0) return Status::Invalid("negative buffer size");
    if (new_size > capacity_ || memory_ == nullptr) {
        ARROW_RETURN_NOT_OK(Reserve(new_size));
    } else if (shrink_to_fit && new_size < capacity_) {
        ARROW_RETURN_NOT_OK(pool_->Reallocate(capacity_, new_size, &memory_));
        capacity_ = new_size;
        data_ = memory_;
    }
    size_ = new_size;
    return Status::OK();
}

Result<std::unique_ptr<ResizableBuffer>> AllocateResizableBuffer(int64_t size, MemoryPool* pool) {
    auto buffer = std::make_unique<ResizableBuffer>(pool);
    ARROW_RETURN_NOT_OK(buffer->Resize(size));
    return buffer;
}

Result<std::shared_ptr<Buffer>> AllocateBuffer(int64_t size, MemoryPool* pool) {
    ARROW_ASSIGN_OR_RAISE(auto buffer, AllocateResizableBuffer(size, pool));
    // The virtual destructor still returns the memory to its pool when the last base-class pointer
    // goes.
    return std::shared_ptr<Buffer>(std::move(buffer));
}

}  // namespace arrow
