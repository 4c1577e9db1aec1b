#pragma once

#include <string_view>

namespace testing_support {

// Counts the heap blocks given back to the allocator, on any thread, while the watch lives, whose bytes
// still hold a secret (an ASCII text) in UTF-8 or in UTF-16: such a block keeps the secret readable in freed
// memory, by a core dump or by the next owner of the block, unless it was wiped before it was released.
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
};

}  // namespace testing_support
