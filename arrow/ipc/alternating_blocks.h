#pragma once

#include "arrow/buffer.h"

#include <cstdint>
#include <memory>

namespace arrow::ipc {

// Two blocks that the bodies (or decompressed buffers) of a stream's batches take turns in, each read into one
// that no batch holds any more: a fresh block of a few megabytes per batch is given back to the system when
// freed and comes back as new pages, whose first touch costs far more than the copy of the bytes. Two, because
// a reader that keeps the rows of a rowset still holds the previous batch while it reads the next one when the
// rowset spans both. Memory stays bounded by the two largest batches of the stream.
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
