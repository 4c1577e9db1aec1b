#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// A heap block given back to the allocator while it still held a form of the watched secret.
struct FreedSecretBlock {
    std::size_t size = 0;  // the size asked for the block
    std::string form;      // the form found in it ("base64 at offset 1, UTF-32")
    // Allocated under the log masking's own code (sdk/core/utils/secrets), which builds forms of every live
    // secret to look for them.
    bool made_by_the_masking = false;
    // The allocation's stack, innermost frame first, a frame as "function file:line in module".
    std::vector<std::string> allocated_at;
};

// Counts the heap blocks given back to the allocator (freed, or left behind by a realloc), on any thread,
// while the watch lives, whose bytes still hold the secret (an ASCII text) in any form the driver, the
// libraries it calls or the log masking make of it: as typed, percent-encoded, form-encoded, in hex (either
// case), in base64 and base64url at each of the three byte offsets a longer encoded text may put it at, each
// in UTF-8, UTF-16 and UTF-32; and every spelling the log masking makes of it to look for it, as it lies in
// memory (Zuro::Utils::Secrets::VisitMatcherSpellings). A run of kShortestStretch characters of a form counts
// as the secret, as it does for the masking (a block that kept part of a body or of a growing buffer); a
// secret shorter than that counts only whole. Such a block keeps the secret readable in freed memory, by a
// core dump or by the next owner of the block, unless it was wiped before it was released.
// Works under AddressSanitizer, whose allocator reports each release while the block is still readable;
// elsewhere Available() is false. With LUMARA_FREED_HEAP_WATCH_STACKS set, the stack of each such release
// is printed. One watch at a time.
class FreedHeapWatch {
public:
    explicit FreedHeapWatch(std::string_view secret);
    ~FreedHeapWatch();
    FreedHeapWatch(const FreedHeapWatch&) = delete;
    FreedHeapWatch& operator=(const FreedHeapWatch&) = delete;

    static bool Available();
    // The releases seen so far whose block held the secret.
    int Hits() const;
    // Those releases (the first few hundred), for a test to tell which code kept the secret.
    std::vector<FreedSecretBlock> Blocks() const;
};

// The blocks as lines for a failing check: size, form, whose, and the allocation's stack.
std::string DescribeFreedBlocks(const std::vector<FreedSecretBlock>& blocks);

}  // namespace testing_support
