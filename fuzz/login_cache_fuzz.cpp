// Fuzz target for the sign-in cache file and the sign-in service's refresh answer: the input is read as a
// cached token file (its JSON members, expiry and key) and as a refresh answer.
#include "runtime/auth/auth.h"
#include "runtime/auth/login_token.h"
#include "runtime/common/allocator.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

const bool kLibraryStarted = [] {
    zuro_auth_library_init(zuro_default_allocator());
    return true;
}();

// 2027-01-15T08:00:00Z: the tests' fixed now, so that their cached tokens read as valid.
constexpr uint64_t kNowSeconds = 1800000000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace Login = Zuro::Crt::Auth::Login;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto token = Login::ParseToken(nullptr, text, kNowSeconds * 1000)) {
        (void)Login::RefreshBody(nullptr, *token);
    }
    (void)Login::ParseRefreshAnswer(nullptr, text, kNowSeconds);
    return 0;
}
