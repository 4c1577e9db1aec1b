#include "src/lib/testing/freed_heap_watch.h"

#include "src/lib/testing/sanitizer_allocator_hooks.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace testing_support {
namespace {

// The secret's two spellings in fixed storage: the release hook may run on any thread, and must neither
// allocate nor read memory a watch is giving back.
constexpr std::size_t kLongestWatchedSecret = 128;

struct WatchedSecret {
    std::mutex mutex;
    std::atomic<bool> armed{false};
    char utf8[kLongestWatchedSecret];
    char utf16[2 * kLongestWatchedSecret];
    std::size_t length = 0;
    bool print_stacks = false;
    std::atomic<int> hits{0};
};

WatchedSecret& WatchState() {
    // Never destroyed: releases go on after the tests end.
    static WatchedSecret& watched = *new WatchedSecret();
    return watched;
}

bool BlockHolds(const volatile void* block, std::size_t size, const char* bytes, std::size_t length) {
    return size >= length && memmem(const_cast<const void*>(block), size, bytes, length) != nullptr;
}

}  // namespace
}  // namespace testing_support

#if defined(__SANITIZE_ADDRESS__)

namespace testing_support {
namespace {

constexpr bool kReleasesReported = true;

void IgnoreAllocation(const volatile void*, size_t) {}

// Called before the block is given back, while it is still readable.
void CheckRelease(const volatile void* block) {
    WatchedSecret& watched = WatchState();
    if (block == nullptr || !watched.armed.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(watched.mutex);
    if (watched.length == 0) return;
    const std::size_t size = __sanitizer_get_allocated_size(block);
    if (BlockHolds(block, size, watched.utf8, watched.length) ||
        BlockHolds(block, size, watched.utf16, 2 * watched.length)) {
        watched.hits.fetch_add(1, std::memory_order_relaxed);
        if (watched.print_stacks) __sanitizer_print_stack_trace();
    }
}

void StartWatching() {
    static std::once_flag installed;
    std::call_once(installed, [] { __sanitizer_install_malloc_and_free_hooks(IgnoreAllocation, CheckRelease); });
}

}  // namespace
}  // namespace testing_support

#else

namespace testing_support {
namespace {
constexpr bool kReleasesReported = false;
void StartWatching() {}
}  // namespace
}  // namespace testing_support

#endif

namespace testing_support {

FreedHeapWatch::FreedHeapWatch(std::string_view secret) {
    StartWatching();
    WatchedSecret& watched = WatchState();
    std::lock_guard<std::mutex> lock(watched.mutex);
    watched.length = std::min(secret.size(), kLongestWatchedSecret);
    for (std::size_t at = 0; at < watched.length; ++at) {
        watched.utf8[at] = secret[at];
        watched.utf16[2 * at] = secret[at];
        watched.utf16[2 * at + 1] = '\0';
    }
    watched.print_stacks = std::getenv("LUMARA_FREED_HEAP_WATCH_STACKS") != nullptr;
    watched.hits.store(0);
    watched.armed.store(watched.length != 0, std::memory_order_release);
}

FreedHeapWatch::~FreedHeapWatch() {
    WatchedSecret& watched = WatchState();
    std::lock_guard<std::mutex> lock(watched.mutex);
    watched.armed.store(false, std::memory_order_release);
    watched.length = 0;
}

bool FreedHeapWatch::Available() {
    return kReleasesReported;
}

int FreedHeapWatch::Hits() const {
    return WatchState().hits.load(std::memory_order_relaxed);
}

}  // namespace testing_support
