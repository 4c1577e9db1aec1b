#include "runtime/wrapper/api_handle.h"

#include "runtime/auth/auth.h"
#include "runtime/cal/cal.h"
#include "runtime/checksums/crc.h"
#include "runtime/common/common.h"
#include "runtime/common/thread.h"
#include "runtime/event_stream/event_stream.h"
#include "runtime/sdkutils/sdkutils.h"

#include <atomic>

namespace Zuro::Crt {
namespace {

std::atomic<zuro_allocator*> g_apiAllocator{nullptr};

}  // namespace

// The libraries the wrapper reaches; each start-up and clean-up runs once however often it is called.
ApiHandle::ApiHandle(zuro_allocator* allocator) {
    g_apiAllocator = allocator;
    zuro_common_library_init(allocator);
    zuro_cal_library_init(allocator);
    zuro_auth_library_init(allocator);
    zuro_event_stream_library_init(allocator);
    zuro_sdkutils_library_init(allocator);
    zuro_checksums_library_init(allocator);
}

ApiHandle::~ApiHandle() {
    zuro_thread_join_all_managed();
    g_apiAllocator = nullptr;
    zuro_auth_library_clean_up();
    zuro_event_stream_library_clean_up();
    zuro_sdkutils_library_clean_up();
    zuro_checksums_library_clean_up();
    zuro_cal_library_clean_up();
    zuro_common_library_clean_up();
}

Version ApiHandle::GetCrtVersion() const {
    return Version{0, 44, 6};
}

zuro_allocator* ApiAllocator() {
    return g_apiAllocator.load();
}

}  // namespace Zuro::Crt
