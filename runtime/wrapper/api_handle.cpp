#include "runtime/wrapper/api_handle.h"

#include "runtime/common/common.h"

#include <atomic>

namespace Zuro::Crt {
namespace {

std::atomic<zuro_allocator*> g_apiAllocator{nullptr};

}  // namespace

ApiHandle::ApiHandle(zuro_allocator* allocator) {
    zuro_common_library_init(allocator);
    g_apiAllocator = allocator;
}

ApiHandle::~ApiHandle() {
    g_apiAllocator = nullptr;
    zuro_common_library_clean_up();
}

Version ApiHandle::GetCrtVersion() const {
    return Version{0, 1, 0};
}

zuro_allocator* ApiAllocator() {
    return g_apiAllocator.load();
}

}  // namespace Zuro::Crt
