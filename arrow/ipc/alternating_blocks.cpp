#include "arrow/ipc/alternating_blocks.h"

#include <utility>

namespace arrow::ipc {

Result<std::shared_ptr<ResizableBuffer>> AlternatingBlocks::Take(int64_t size) {
    std::shared_ptr<ResizableBuffer>* chosen = nullptr;
    for (auto& block : blocks_) {
        if (block != nullptr && block.use_count() != 1) continue;
        const bool fits = block != nullptr && block->capacity() >= size;
        if (chosen == nullptr || (fits && (*chosen == nullptr || (*chosen)->capacity() < size))) chosen = &block;
    }
    if (chosen == nullptr) {
        std::swap(blocks_[0], blocks_[1]);
        chosen = &blocks_[1];
        chosen->reset();
    } else if (*chosen == nullptr || (*chosen)->capacity() < size) {
        // No free block is large enough: the free ones are given up before a larger block is made, so that a
        // reader that holds one batch at a time keeps one block, not a smaller one beside it, and no contents
        // are copied into the larger one.
        for (auto& block : blocks_) {
            if (block != nullptr && block.use_count() == 1) block.reset();
        }
    }
    if (*chosen == nullptr) {
        ARROW_ASSIGN_OR_RAISE(*chosen, AllocateResizableBuffer(0, pool_));
    }
    if (chosen == &blocks_[0]) std::swap(blocks_[0], blocks_[1]);
    return blocks_[1];
}

}  // namespace arrow::ipc
