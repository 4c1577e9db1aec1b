#pragma once

#include "sdk/core/utils/json/json_hooks.h"

#include <cstddef>

// Storage of a parsed document, internal to the tree and parser. A parse makes every node and text of the
// document from a few large blocks instead of one allocation each; the document's root owns the blocks
// and releases them all when it is deleted. Nodes added to a parsed tree later are allocated on their own
// as before, so edits and moves of whole documents keep working.
namespace Zuro::Utils::Json::detail {

struct ArenaBlock;

// How a node is held (cJSON_TOLMEX::storage).
enum NodeStorage : int {
    // Its own allocation, as are its texts.
    kOwnAllocation = 0,
    // Part of a parsed document's blocks, its texts too.
    kDocumentMember = 1,
    // A parsed document's root: part of the blocks, whose chain it keeps in `arena`. Only its member name,
    // given when the document is placed in another, is its own allocation.
    kDocumentRoot = 2,
};

class ParseArena {
public:
    // `expected_bytes`: the length of the text to parse, which sizes the first block.
    ParseArena(const ActiveHooks& hooks, std::size_t expected_bytes) noexcept;
    ~ParseArena();
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;

    // 8-byte aligned memory; null when the hooks fail.
    void* Allocate(std::size_t size) noexcept;
    // Hands the blocks over to the caller (a root node), who releases them with ReleaseArenaBlocks.
    ArenaBlock* TakeBlocks() noexcept;

private:
    bool AddBlock(std::size_t at_least) noexcept;

    ActiveHooks hooks_;
    ArenaBlock* blocks_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::size_t next_block_size_;
};

// Each block goes back through the hooks it was allocated under, or is kept by the thread for its next parse.
void ReleaseArenaBlocks(ArenaBlock* blocks) noexcept;

}  // namespace Zuro::Utils::Json::detail
