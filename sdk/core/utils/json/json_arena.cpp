#include "sdk/core/utils/json/json_arena.h"

#include "compat/thread/per_thread.h"

#include <algorithm>

namespace Zuro::Utils::Json::detail {

struct ArenaBlock {
    ArenaBlock* next;
    std::size_t size;
    // The hooks' release function the block was allocated under.
    void (*deallocate)(void* block);
};

namespace {

constexpr std::size_t kAlignment = 8;
constexpr std::size_t kSmallestBlock = 1024;
// Below the C library's threshold for mapping blocks of their own: mapped blocks would be returned to the
// system at each release and fault in anew at each parse.
constexpr std::size_t kLargestBlock = std::size_t{64} << 10;

constexpr std::size_t RoundUp(std::size_t size) noexcept {
    return (size + kAlignment - 1) & ~(kAlignment - 1);
}

constexpr std::size_t kHeaderSize = RoundUp(sizeof(ArenaBlock));

// Full-size blocks a thread keeps after releasing a document, for its next parse: freeing them would hand
// the memory back to the system, and the next parse would fault every page of it in again.
constexpr std::size_t kKeptBlocksPerThread = 64;

class KeptBlocks {
public:
    KeptBlocks() = default;
    KeptBlocks(const KeptBlocks&) = delete;
    KeptBlocks& operator=(const KeptBlocks&) = delete;
    ~KeptBlocks() {
        while (ArenaBlock* block = Take(nullptr)) block->deallocate(block);
    }

    // A kept block released by `deallocate` (any when null), or null.
    ArenaBlock* Take(void (*deallocate)(void*)) noexcept {
        if (first_ == nullptr || (deallocate != nullptr && first_->deallocate != deallocate)) return nullptr;
        ArenaBlock* block = first_;
        first_ = block->next;
        --count_;
        return block;
    }
    bool Keep(ArenaBlock* block) noexcept {
        if (block->size != kLargestBlock || count_ >= kKeptBlocksPerThread) return false;
        block->next = first_;
        first_ = block;
        ++count_;
        return true;
    }

private:
    ArenaBlock* first_ = nullptr;
    std::size_t count_ = 0;
};

// Held where the process's exit leaves them: a program's exit handler may still parse a document. A thread
// without them (memory short) parses all the same, without keeping blocks.
constinit compat::thread::PerThread<KeptBlocks> t_kept_blocks;

}  // namespace

// A document's nodes and texts take about twice its text.
ParseArena::ParseArena(const ActiveHooks& hooks, std::size_t expected_bytes) noexcept
    : hooks_(hooks),
      next_block_size_(std::clamp(expected_bytes < kLargestBlock ? expected_bytes * 2 : kLargestBlock, kSmallestBlock,
                                  kLargestBlock)) {}

ParseArena::~ParseArena() {
    ReleaseArenaBlocks(blocks_);
}

bool ParseArena::AddBlock(std::size_t at_least) noexcept {
    const std::size_t size = std::max(next_block_size_, kHeaderSize + at_least);
    KeptBlocks* kept = size == kLargestBlock ? t_kept_blocks.TryGet() : nullptr;
    ArenaBlock* block = kept != nullptr ? kept->Take(hooks_.deallocate) : nullptr;
    if (block == nullptr) block = static_cast<ArenaBlock*>(hooks_.allocate(size));
    if (block == nullptr) return false;
    block->next = blocks_;
    block->size = size;
    block->deallocate = hooks_.deallocate;
    blocks_ = block;
    next_ = reinterpret_cast<char*>(block) + kHeaderSize;
    end_ = reinterpret_cast<char*>(block) + size;
    next_block_size_ = std::min(next_block_size_ * 2, kLargestBlock);
    return true;
}

void* ParseArena::Allocate(std::size_t size) noexcept {
    const std::size_t rounded = RoundUp(size);
    if (static_cast<std::size_t>(end_ - next_) < rounded && !AddBlock(rounded)) return nullptr;
    void* memory = next_;
    next_ += rounded;
    return memory;
}

ArenaBlock* ParseArena::TakeBlocks() noexcept {
    ArenaBlock* blocks = blocks_;
    blocks_ = nullptr;
    next_ = end_ = nullptr;
    return blocks;
}

void ReleaseArenaBlocks(ArenaBlock* blocks) noexcept {
    KeptBlocks* kept = blocks != nullptr ? t_kept_blocks.TryGet() : nullptr;
    while (blocks != nullptr) {
        ArenaBlock* next = blocks->next;
        if (kept == nullptr || !kept->Keep(blocks)) blocks->deallocate(blocks);
        blocks = next;
    }
}

}  // namespace Zuro::Utils::Json::detail
