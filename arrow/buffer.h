#pragma once

#include "arrow/result.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace arrow {

// Where buffers get their memory. Blocks are 64-byte aligned, so any fixed-width value can be read in place.
class MemoryPool {
public:
    virtual ~MemoryPool() = default;
    virtual Status Allocate(int64_t size, uint8_t** out) = 0;
    virtual Status Reallocate(int64_t old_size, int64_t new_size, uint8_t** ptr) = 0;
    virtual void Free(uint8_t* buffer, int64_t size) = 0;
};

// The process-wide pool (plain aligned heap allocation).
MemoryPool* default_memory_pool();

// A contiguous range of bytes. A buffer either owns its memory (made by a pool) or is a view that keeps its
// parent alive.
class Buffer {
public:
    Buffer(const uint8_t* data, int64_t size) noexcept : data_(data), size_(size) {}
    Buffer(std::shared_ptr<Buffer> parent, int64_t offset, int64_t size) noexcept
        : data_(parent->data() + offset), size_(size), parent_(std::move(parent)) {}
    virtual ~Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    const uint8_t* data() const noexcept { return data_; }
    int64_t size() const noexcept { return size_; }
    std::string_view view() const noexcept {
        return {reinterpret_cast<const char*>(data_), static_cast<size_t>(size_)};
    }
    // The buffer this one is a view of; null for one that owns its memory.
    const std::shared_ptr<Buffer>& parent() const noexcept { return parent_; }

protected:
    const uint8_t* data_;
    int64_t size_;

private:
    std::shared_ptr<Buffer> parent_;
};

// A pool-owned buffer whose size can change.
class ResizableBuffer : public Buffer {
public:
    explicit ResizableBuffer(MemoryPool* pool) noexcept : Buffer(nullptr, 0), pool_(pool) {}
    ~ResizableBuffer() override;

    uint8_t* mutable_data() noexcept { return memory_; }
    int64_t capacity() const noexcept { return capacity_; }
    // Changes the size; grows the capacity when needed; `shrink_to_fit` also releases unused capacity.
    Status Resize(int64_t new_size, bool shrink_to_fit = true);
    Status Reserve(int64_t capacity);

private:
    MemoryPool* pool_;
    uint8_t* memory_ = nullptr;
    int64_t capacity_ = 0;
};

Result<std::unique_ptr<ResizableBuffer>> AllocateResizableBuffer(int64_t size,
                                                                 MemoryPool* pool = default_memory_pool());
Result<std::shared_ptr<Buffer>> AllocateBuffer(int64_t size, MemoryPool* pool = default_memory_pool());

}  // namespace arrow
