// Fuzz target for the sign-in cache files and the sign-in service's refresh answer: the input is read as the
// runtime's cached token file (its JSON members, expiry and key), as a refresh answer, and as a file of the
// driver's own sign-in cache (cached credentials and a browser sign-in's token entry), laid in a private cache
// folder under a home folder of the target's own, as a later connection finds it.
#include "runtime/auth/auth.h"
#include "runtime/auth/login_token.h"
#include "runtime/common/allocator.h"
#include "src/lib/auth/caches/file_cache.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/service_clients/zuro_sdk_init.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace {

const bool kLibraryStarted = [] {
    zuro_auth_library_init(zuro_default_allocator());
    return true;
}();

// 2027-01-15T08:00:00Z: the tests' fixed now, so that their cached tokens read as valid.
constexpr uint64_t kNowSeconds = 1800000000;

// The driver's cache: its folder lies in a home folder of the target's own, made once and removed at exit.
struct DriverCache {
    DriverCache() {
        char folder[] = "/tmp/login-cache-fuzz-XXXXXX";
        if (mkdtemp(folder) != nullptr) home = folder;
        setenv("HOME", home.c_str(), 1);
        settings.Set("UID", "user@example.com");
    }
    ~DriverCache() {
        std::error_code ignored;
        if (!home.empty()) std::filesystem::remove_all(home, ignored);
    }
    std::string home;
    ZuroSdkInitializer sdk;  // the digests of secret key parts
    ConnectionSettings settings;
};

void ReadAsDriverCacheFile(std::string_view text) {
    static DriverCache driver;
    FileCache cache(driver.settings, {"UID"}, "_odbc_fuzz");
    const std::string path = cache.GetCacheFilePath();
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (file < 0) return;
    const bool written = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(file);
    if (!written) return;
    (void)cache.LoadCredentials();
    (void)cache.GetTokenEntry();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace Login = Zuro::Crt::Auth::Login;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto token = Login::ParseToken(nullptr, text, kNowSeconds * 1000)) {
        (void)Login::RefreshBody(nullptr, *token);
    }
    (void)Login::ParseRefreshAnswer(nullptr, text, kNowSeconds);
    ReadAsDriverCacheFile(text);
    return 0;
}
