// zuro-c-auth's start-up and clean-up, seen through the error registry: the names of its own codes and of
// the HTTP library's, which it starts and stops with itself.
#include "runtime/auth/auth.h"
#include "runtime/common/error.h"
#include "runtime/http/http.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kUnknown = "Unknown Error Code";

TEST(AuthLibrary, StartsAndStopsTheHttpLibraryWithItself) {
    // The test environment has both libraries started: stop them to start from nothing.
    zuro_auth_library_clean_up();
    zuro_http_library_clean_up();
    ASSERT_STREQ(zuro_error_name(ZURO_ERROR_HTTP_UNKNOWN), kUnknown);

    zuro_auth_library_init(nullptr);
    EXPECT_STREQ(zuro_error_name(ZURO_ERROR_HTTP_UNKNOWN), "ZURO_ERROR_HTTP_UNKNOWN");
    EXPECT_STREQ(zuro_error_name(ZURO_AUTH_CREDENTIALS_PROVIDER_VIMRA_SOURCE_FAILURE),
                 "ZURO_AUTH_CREDENTIALS_PROVIDER_VIMRA_SOURCE_FAILURE");
    zuro_auth_library_init(nullptr);  // a second start-up changes nothing

    zuro_auth_library_clean_up();
    EXPECT_STREQ(zuro_error_name(ZURO_ERROR_HTTP_UNKNOWN), kUnknown);
    EXPECT_STREQ(zuro_error_name(ZURO_AUTH_CREDENTIALS_PROVIDER_VIMRA_SOURCE_FAILURE), kUnknown);
    zuro_auth_library_clean_up();  // nor does a clean-up without one

    // Back to the state the environment expects to clean up.
    zuro_auth_library_init(nullptr);
    EXPECT_STREQ(zuro_error_name(ZURO_ERROR_HTTP_UNKNOWN), "ZURO_ERROR_HTTP_UNKNOWN");
}

}  // namespace
