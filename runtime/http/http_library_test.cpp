#include "runtime/http/http.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "runtime/common/allocator.h"
#include "runtime/testing/counting_allocator.h"

namespace {

zuro_byte_cursor Text(const char* text) {
    return zuro_byte_cursor_from_c_str(text);
}

TEST(HttpLibraryLookupTest, MethodsMatchByteExact) {
    struct {
        const char* text;
        zuro_http_method method;
    } const cases[] = {
        {"GET", ZURO_HTTP_METHOD_GET},      {"HEAD", ZURO_HTTP_METHOD_HEAD},   {"CONNECT", ZURO_HTTP_METHOD_CONNECT},
        {"get", ZURO_HTTP_METHOD_UNKNOWN},  {"Head", ZURO_HTTP_METHOD_UNKNOWN}, {"GETS", ZURO_HTTP_METHOD_UNKNOWN},
        {"GE", ZURO_HTTP_METHOD_UNKNOWN},   {"POST", ZURO_HTTP_METHOD_UNKNOWN}, {"", ZURO_HTTP_METHOD_UNKNOWN},
        {" GET", ZURO_HTTP_METHOD_UNKNOWN},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(zuro_http_str_to_method(Text(test.text)), test.method) << test.text;
    }
}

TEST(HttpLibraryLookupTest, EveryHeaderNameMapsToItsIndexInBothCaseRules) {
    for (int i = 1; i < ZURO_HTTP_HEADER_COUNT; ++i) {
        const auto name = static_cast<zuro_http_header_name>(i);
        const zuro_byte_cursor lower = zuro_http_header_name_to_str(name);
        std::string upper(reinterpret_cast<const char*>(lower.ptr), lower.len);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const zuro_byte_cursor upper_cursor = Text(upper.c_str());
        EXPECT_EQ(zuro_http_str_to_header_name(lower), name) << upper;
        EXPECT_EQ(zuro_http_str_to_header_name(upper_cursor), name) << upper;
        EXPECT_EQ(zuro_http_lowercase_str_to_header_name(lower), name) << upper;
        EXPECT_EQ(zuro_http_lowercase_str_to_header_name(upper_cursor), ZURO_HTTP_HEADER_UNKNOWN) << upper;
    }
}

TEST(HttpLibraryLookupTest, HeaderNamesOutsideTheTableAreUnknown) {
    struct {
        const char* text;
        zuro_http_header_name any_case;
        zuro_http_header_name lower_case;
    } const cases[] = {
        {"Content-Length", ZURO_HTTP_HEADER_CONTENT_LENGTH, ZURO_HTTP_HEADER_UNKNOWN},
        {"content-length", ZURO_HTTP_HEADER_CONTENT_LENGTH, ZURO_HTTP_HEADER_CONTENT_LENGTH},
        {"X-Vlr-Security-Token", ZURO_HTTP_HEADER_X_VLR_SECURITY_TOKEN, ZURO_HTTP_HEADER_UNKNOWN},
        {":METHOD", ZURO_HTTP_HEADER_METHOD, ZURO_HTTP_HEADER_UNKNOWN},
        {"content-lengt", ZURO_HTTP_HEADER_UNKNOWN, ZURO_HTTP_HEADER_UNKNOWN},
        {"content-lengths", ZURO_HTTP_HEADER_UNKNOWN, ZURO_HTTP_HEADER_UNKNOWN},
        {"content_length", ZURO_HTTP_HEADER_UNKNOWN, ZURO_HTTP_HEADER_UNKNOWN},
        {"method", ZURO_HTTP_HEADER_UNKNOWN, ZURO_HTTP_HEADER_UNKNOWN},
        {"t", ZURO_HTTP_HEADER_UNKNOWN, ZURO_HTTP_HEADER_UNKNOWN},
        {"x-custom", ZURO_HTTP_HEADER_UNKNOWN, ZURO_HTTP_HEADER_UNKNOWN},
        {"", ZURO_HTTP_HEADER_UNKNOWN, ZURO_HTTP_HEADER_UNKNOWN},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(zuro_http_str_to_header_name(Text(test.text)), test.any_case) << test.text;
        EXPECT_EQ(zuro_http_lowercase_str_to_header_name(Text(test.text)), test.lower_case) << test.text;
    }
}

// The tables come from the start-up allocator and go back to it at clean-up; a restart rebuilds them.
TEST(HttpLibraryLookupTest, StartUpBuildsTheTablesAndCleanUpReleasesThem) {
    zuro_http_library_clean_up();
    runtime_testing::CountingAllocator counting;
    zuro_http_library_init(counting.get());
    EXPECT_EQ(zuro_http_str_to_method(Text("CONNECT")), ZURO_HTTP_METHOD_CONNECT);
    EXPECT_EQ(zuro_http_str_to_header_name(Text("Retry-After")), ZURO_HTTP_HEADER_RETRY_AFTER);
    EXPECT_EQ(zuro_http_lowercase_str_to_header_name(Text("retry-after")), ZURO_HTTP_HEADER_RETRY_AFTER);
    zuro_http_library_clean_up();
    EXPECT_EQ(counting.outstanding, 0u);
    zuro_http_library_init(zuro_default_allocator());
    EXPECT_EQ(zuro_http_str_to_method(Text("HEAD")), ZURO_HTTP_METHOD_HEAD);
}

}  // namespace
