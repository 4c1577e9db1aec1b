#pragma once

#include "runtime/auth/auth.h"
#include "runtime/common/allocator.h"
#include "runtime/common/common.h"
#include "runtime/http/http.h"
#include "runtime/wrapper/api_handle.h"

#include <optional>

namespace Zuro::Crt::Auth::Testing {

// The runtime as the SDK runs it, for tests whose sources use the default HTTP table: the wrapper's
// handle, whose default bootstrap and event loops those sources connect over, gone (with its threads) at
// the end of the scope. The libraries the test program keeps started for every test are started again.
class ScopedRuntime {
public:
    ScopedRuntime() { m_handle.emplace(zuro_default_allocator()); }
    ~ScopedRuntime() {
        m_handle.reset();
        zuro_common_library_init(zuro_default_allocator());
        zuro_http_library_init(zuro_default_allocator());
        zuro_auth_library_init(nullptr);
    }
    ScopedRuntime(const ScopedRuntime&) = delete;
    ScopedRuntime& operator=(const ScopedRuntime&) = delete;

private:
    std::optional<ApiHandle> m_handle;
};

}  // namespace Zuro::Crt::Auth::Testing
