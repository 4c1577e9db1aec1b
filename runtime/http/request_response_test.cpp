#include "runtime/http/request_response.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/http/http.h"

namespace {

std::string StatusPseudoHeader(const zuro_http_message* message) {
    for (size_t i = 0; i < zuro_http_message_get_header_count(message); ++i) {
        zuro_http_header header{};
        zuro_http_message_get_header(message, &header, i);
        if (std::string(reinterpret_cast<const char*>(header.name.ptr), header.name.len) == ":status") {
            return std::string(reinterpret_cast<const char*>(header.value.ptr), header.value.len);
        }
    }
    return "(none)";
}

TEST(Http2MessageFromHttp1Test, ResponseStatusesBecomeThreeDigitsOrAreRefused) {
    struct {
        int status;
        const char* pseudo_header;  // null: refused
    } const cases[] = {{204, "204"}, {99, "099"}, {999, "999"}, {1000, nullptr}, {-5, nullptr}};
    zuro_allocator* allocator = zuro_default_allocator();
    for (const auto& test : cases) {
        zuro_http_message* response = zuro_http_message_new_response(allocator);
        zuro_http_message_set_response_status(response, test.status);
        zuro_http_message* converted = zuro_http2_message_new_from_http1(allocator, response, "https");
        if (test.pseudo_header == nullptr) {
            // The message never holds such a status, so there is none to translate.
            EXPECT_EQ(converted, nullptr) << test.status;
            EXPECT_EQ(zuro_last_error(), ZURO_ERROR_HTTP_INVALID_STATUS_CODE);
        } else {
            ASSERT_NE(converted, nullptr) << test.status;
            EXPECT_EQ(StatusPseudoHeader(converted), test.pseudo_header);
            zuro_http_message_release(converted);
        }
        zuro_http_message_release(response);
    }
}

}  // namespace
