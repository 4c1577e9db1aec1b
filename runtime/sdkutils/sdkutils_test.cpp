#include "runtime/sdkutils/sdkutils.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"

namespace {

TEST(SdkutilsLibrary, RegistrationsNestAndEndWithTheLastCleanUp) {
    // The test environments hold initialisations already: this library's own, and zuro-c-auth's, which starts it.
    EXPECT_STREQ(zuro_error_name(ZURO_ERROR_SDKUTILS_ENDPOINTS_RULESET_EXHAUSTED),
                 "ZURO_ERROR_SDKUTILS_ENDPOINTS_RULESET_EXHAUSTED");
    EXPECT_STREQ(zuro_error_debug_str(ZURO_ERROR_SDKUTILS_ENDPOINTS_REGEX_NO_MATCH),
                 "zuro-c-sdkutils: ZURO_ERROR_SDKUTILS_ENDPOINTS_REGEX_NO_MATCH, Text does not match specified regex");
    EXPECT_STREQ(zuro_log_subject_name(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE), "ZUROEndpointsResolution");
    EXPECT_STREQ(zuro_log_subject_name(ZURO_LS_SDKUTILS_ENDPOINTS_REGEX), "ZUROEndpoints");

    zuro_sdkutils_library_init(zuro_default_allocator());
    zuro_sdkutils_library_clean_up();
    EXPECT_STREQ(zuro_error_str(ZURO_ERROR_SDKUTILS_GENERAL), "General error in SDK Utility library");

    // The clean-up of the last holder ends the registrations.
    const std::string unknown = "Unknown Error Code";
    int held = 0;
    for (; held < 8 && zuro_error_str(ZURO_ERROR_SDKUTILS_ENDPOINTS_RULESET_EXHAUSTED) != unknown; ++held) {
        zuro_sdkutils_library_clean_up();
    }
    EXPECT_STREQ(zuro_error_str(ZURO_ERROR_SDKUTILS_ENDPOINTS_RULESET_EXHAUSTED), "Unknown Error Code");
    EXPECT_STREQ(zuro_log_subject_name(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE), "Unknown");

    // Back to the state the environments expect to clean up.
    for (int i = 0; i < held; ++i) zuro_sdkutils_library_init(zuro_default_allocator());
    EXPECT_STREQ(zuro_error_str(ZURO_ERROR_SDKUTILS_ENDPOINTS_RULESET_EXHAUSTED),
                 "Ruleset was exhausted before finding a matching rule");
}

}  // namespace
