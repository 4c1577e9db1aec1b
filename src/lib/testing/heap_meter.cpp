#include "src/lib/testing/heap_meter.h"

#include "src/lib/testing/sanitizer_allocator_hooks.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>

namespace testing_support {
namespace {

struct ThreadMeter {
    bool active = false;
    int64_t live = 0;
    int64_t peak = 0;
    int64_t allocations = 0;
};

thread_local ThreadMeter meter;

void CountAllocation(int64_t bytes) {
    if (!meter.active) return;
    ++meter.allocations;
    meter.live += bytes;
    meter.peak = std::max(meter.peak, meter.live);
}

void CountRelease(int64_t bytes) {
    if (meter.active) meter.live -= bytes;
}

}  // namespace
}  // namespace testing_support

#if defined(__SANITIZE_ADDRESS__)

// Under AddressSanitizer, whose allocator owns the heap, the meter listens through the allocator's hooks
// and leaves operator new to the sanitizer, which checks how each block is released.
namespace testing_support {
namespace {

void OnMalloc(const volatile void*, size_t size) {
    CountAllocation(static_cast<int64_t>(size));
}

void OnFree(const volatile void* block) {
    if (block != nullptr) CountRelease(static_cast<int64_t>(__sanitizer_get_allocated_size(block)));
}

void StartListening() {
    static std::once_flag installed;
    std::call_once(installed, [] { __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree); });
}

}  // namespace
}  // namespace testing_support

#else

// Without the sanitizer the test program's operator new counts for the meter.
[[gnu::noinline]] void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    testing_support::CountAllocation(static_cast<int64_t>(malloc_usable_size(block)));
    return block;
}

[[gnu::noinline]] void operator delete(void* block) noexcept {
    if (block != nullptr) testing_support::CountRelease(static_cast<int64_t>(malloc_usable_size(block)));
    std::free(block);
}

[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}

namespace testing_support {
namespace {
void StartListening() {}
}  // namespace
}  // namespace testing_support

#endif

namespace testing_support {

HeapMeter::HeapMeter() {
    StartListening();
    meter = ThreadMeter{};
    meter.active = true;
}

HeapMeter::~HeapMeter() {
    meter.active = false;
}

int64_t HeapMeter::PeakBytes() const {
    return meter.peak;
}

int64_t HeapMeter::Allocations() const {
    return meter.allocations;
}

}  // namespace testing_support
