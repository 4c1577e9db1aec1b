#pragma once

#include "arrow/buffer.h"

#include <cstdint>
#include <memory>

namespace arrow::ipc {

// Two blocks that the bodies (or decompressed buffers) of a stream's batches take turns in, each read into one
// that no batch holds any more: a fresh block of a few megabytes per batch is given back to the system when
// freed and comes back as new pages, whose first touch costs far more than the copy of the bytes. Two, because
// a reader may still hold the previous batch while it reads the next one. A free block too small for the next
// body is given up for a larger one: a reader that holds one batch at a time keeps one block, as large as the
// largest batch so far; one that holds the previous batch, two.
class AlternatingBlocks {
public:
    explicit AlternatingBlocks(MemoryPool* pool) noexcept : pool_(pool) {}

    // A block that nothing else holds, one of capacity `size` or more when there is such a block; its contents
    // are not kept. When both are held, the older is left to its holders and a new block takes its place.
    Result<std::shared_ptr<ResizableBuffer>> Take(int64_t size);

private:
    MemoryPool* pool_;
    // The block taken last goes second, so that the older one is given up when both are held.
    std::shared_ptr<ResizableBuffer> blocks_[2];
};

}  // namespace arrow::ipc
