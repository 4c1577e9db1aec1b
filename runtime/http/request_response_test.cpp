/*
 * Checks header lists, request and response messages, and the conversion of HTTP/1.1 messages to
 * HTTP/2 form. Most tests walk a table: each case builds a fresh list or message, applies its
 * inputs, flattens the resulting headers to text and compares that with the expected string, so
 * order, case and duplicates are checked at once. Failures show as a null pointer or ZURO_OP_ERR,
 * with the reason read from zuro_last_error() before another library call is made. Each object a
 * case creates, converted messages included, is released separately.
 */
#include "runtime/http/request_response.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/http/http.h"

namespace {

// Scans the headers in order and returns the first ":status" value. When there is none, "(none)"
// makes a failed comparison readable.
std::string StatusPseudoHeader(const zuro_http_message* message) {
    for (size_t i = 0; i < zuro_http_message_get_header_count(message); ++i) {
        zuro_http_header header{};
        zuro_http_message_get_header(message, &header, i);
        // A cursor is a pointer with a length, so the string is built from both instead of relying
        // on a terminator.
        if (std::string(reinterpret_cast<const char*>(header.name.ptr), header.name.len) == ":status") {
            return std::string(reinterpret_cast<const char*>(header.value.ptr), header.value.len);
        }
    }
    return "(none)";
}

// The edges of what fits in three digits: 99 is padded to "099" and 999 passes, while 1000 and -5
// make the conversion return null.
TEST(Http2MessageFromHttp1Test, ResponseStatusesBecomeThreeDigitsOrAreRefused) {
    struct {
        int status;
        const char* pseudo_header;  // null: refused
    } const cases[] = {{204, "204"}, {99, "099"}, {999, "999"}, {1000, nullptr}, {-5, nullptr}};
    zuro_allocator* allocator = zuro_default_allocator();
    for (const auto& test : cases) {
        zuro_http_message* response = zuro_http_message_new_response(allocator);
        // The result is not checked here, because a refused status shows below as a failed
        // conversion.
        zuro_http_message_set_response_status(response, test.status);
        zuro_http_message* converted = zuro_http2_message_new_from_http1(allocator, response, "https");
        if (test.pseudo_header == nullptr) {
            // The message never holds such a status, so there is none to translate.
            EXPECT_EQ(converted, nullptr) << test.status;
            EXPECT_EQ(zuro_last_error(), ZURO_ERROR_HTTP_INVALID_STATUS_CODE);
        } else {
            // ASSERT leaves the test at once, so a null message never reaches StatusPseudoHeader.
            ASSERT_NE(converted, nullptr) << test.status;
            EXPECT_EQ(StatusPseudoHeader(converted), test.pseudo_header);
            zuro_http_message_release(converted);
        }
        zuro_http_message_release(response);
    }
}

zuro_byte_cursor HeaderText(const char* text) {
    return zuro_byte_cursor_from_c_str(text);
}

// "name=value" of each header in list order, separated by "|".
std::string HeaderListText(const zuro_http_headers* headers) {
    std::string text;
    for (size_t i = 0; i < zuro_http_headers_count(headers); ++i) {
        zuro_http_header header{};
        zuro_http_headers_get_index(headers, i, &header);
        // The separator goes in only once there is text, so an empty list gives "" and a single
        // header has no stray "|". An empty value still shows, as in "b=".
        if (!text.empty()) text += "|";
        text += std::string(reinterpret_cast<const char*>(header.name.ptr), header.name.len) + "=" +
                std::string(reinterpret_cast<const char*>(header.value.ptr), header.value.len);
    }
    return text;
}

TEST(HttpHeadersTest, PseudoHeadersGoFirstValuesAreTrimmedAndLookUpIgnoresCase) {
    struct Step {
        bool set;  // zuro_http_headers_set instead of zuro_http_headers_add
        const char* name;
        const char* value;
    };
    // In the first case ":path" arrives when "accept" is already stored, so it goes to the very
    // front, ahead of ":method"; with only pseudo-headers stored, arrival order is kept. In the
    // "set" case, "A=1" and "a=3" both go, because names match without regard to case, and "a=4"
    // lands behind "b=2".
    struct {
        const char* name;
        std::vector<Step> steps;
        std::string list;
        int last_error;  // of the last step, 0 when it succeeded
    } const cases[] = {
        {"a pseudo-header goes before regular ones", {{false, ":method", "GET"}, {false, "accept", "*/*"}, {false, ":path", "/"}},
         ":path=/|:method=GET|accept=*/*", 0},
        {"after pseudo-headers only it goes to the back", {{false, ":method", "GET"}, {false, ":path", "/"}},
         ":method=GET|:path=/", 0},
        {"an empty name is refused and nothing is stored", {{false, "a", "1"}, {false, "", "x"}}, "a=1",
         ZURO_ERROR_HTTP_INVALID_HEADER_NAME},
        {"spaces and tabs around a value are dropped", {{false, "a", " \t x y \t"}, {false, "b", " \t "}}, "a=x y|b=", 0},
        {"set replaces every earlier header of the name", {{false, "A", "1"}, {false, "b", "2"}, {false, "a", "3"}, {true, "a", "4"}},
         "b=2|a=4", 0},
        {"set of a pseudo-header puts the new one in front", {{false, ":status", "200"}, {true, ":status", "404"}},
         ":status=404", 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        zuro_http_headers* headers = zuro_http_headers_new(zuro_default_allocator());
        int result = 0;
        for (const Step& step : test.steps) {
            // Each step overwrites the result, so only the last step's outcome is compared; the
            // effect of earlier steps shows in the list text.
            result = step.set ? zuro_http_headers_set(headers, HeaderText(step.name), HeaderText(step.value))
                              : zuro_http_headers_add(headers, HeaderText(step.name), HeaderText(step.value));
        }
        // The last error is consulted only after a failed step, so one left over from an earlier
        // call cannot upset a case that succeeded.
        EXPECT_EQ(result == 0 ? 0 : zuro_last_error(), test.last_error);
        EXPECT_EQ(HeaderListText(headers), test.list);
        zuro_http_headers_release(headers);
    }

    // Adding keeps duplicates, even when their names differ only in case, and a lookup returns the
    // earliest one.
    zuro_http_headers* headers = zuro_http_headers_new(zuro_default_allocator());
    zuro_http_headers_add(headers, HeaderText("Content-Type"), HeaderText("first"));
    zuro_http_headers_add(headers, HeaderText("content-type"), HeaderText("second"));
    zuro_byte_cursor value{};
    ASSERT_EQ(zuro_http_headers_get(headers, HeaderText("CONTENT-TYPE"), &value), ZURO_OP_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.ptr), value.len), "first");
    EXPECT_EQ(zuro_http_headers_get(headers, HeaderText("accept"), &value), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_HTTP_HEADER_NOT_FOUND);
    zuro_http_headers_release(headers);
}

// Wrong-kind access fails differently by direction: reading a request field from a response
// reports that the data is not available, while writing one reports an invalid state.
TEST(HttpMessageTest, RequestFieldsBelongToRequestsOnly) {
    zuro_allocator* allocator = zuro_default_allocator();
    zuro_http_message* response = zuro_http_message_new_response(allocator);
    zuro_byte_cursor out{};
    EXPECT_EQ(zuro_http_message_get_request_method(response, &out), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_HTTP_DATA_NOT_AVAILABLE);
    EXPECT_EQ(zuro_http_message_set_request_path(response, HeaderText("/")), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_STATE);
    // Starts at 0 so that the -1 below proves the failing getter still writes its output.
    int status = 0;
    EXPECT_EQ(zuro_http_message_get_response_status(response, &status), ZURO_OP_ERR) << "no status set yet";
    EXPECT_EQ(status, -1);
    zuro_http_message_release(response);

    zuro_http_message* request = zuro_http_message_new_request(allocator);
    ASSERT_EQ(zuro_http_message_set_request_path(request, HeaderText("/a")), ZURO_OP_SUCCESS);
    // Setting an empty path succeeds and also takes away the "/a" stored before, so the getter
    // then fails as if no path had been set.
    ASSERT_EQ(zuro_http_message_set_request_path(request, HeaderText("")), ZURO_OP_SUCCESS);
    EXPECT_EQ(zuro_http_message_get_request_path(request, &out), ZURO_OP_ERR) << "an empty path is no path";
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_HTTP_DATA_NOT_AVAILABLE);
    zuro_http_message_release(request);
}

TEST(Http2MessageFromHttp1Test, RequestsBecomePseudoHeadersWithoutConnectionSpecificHeaders) {
    struct {
        const char* path;
        // A vector of pairs keeps the order of insertion, which the expected text depends on.
        std::vector<std::pair<const char*, const char*>> headers;
        std::string converted;
    } const cases[] = {
        {"http://example.com/a?b=1", {}, ":method=GET|:scheme=https|:path=/a?b=1"},
        {"https://example.com", {}, ":method=GET|:scheme=https|:path=/"},
        {"/plain?q", {}, ":method=GET|:scheme=https|:path=/plain?q"},
        {"*", {}, ":method=GET|:scheme=https|:path=*"},
        {"relative/path", {}, ":method=GET|:scheme=https|:path=relative/path"},
        {"/",
         {{"Host", "example.com"}, {"Connection", "keep-alive"}, {"Keep-Alive", "5"}, {"Upgrade", "h2c"},
          {"Proxy-Connection", "x"}, {"Transfer-Encoding", "chunked"}, {"X-Custom", "V"}, {"TE", "trailers"}},
         ":method=GET|:scheme=https|:authority=example.com|:path=/|x-custom=V|te=trailers"},
    };
    zuro_allocator* allocator = zuro_default_allocator();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.path);
        zuro_http_message* request = zuro_http_message_new_request(allocator);
        zuro_http_message_set_request_method(request, HeaderText("GET"));
        zuro_http_message_set_request_path(request, HeaderText(test.path));
        for (const auto& [name, value] : test.headers) {
            // Headers are added straight into the message's own list, which is why the conversion
            // sees them; the list is not released here, only the message is.
            zuro_http_headers_add(zuro_http_message_get_headers(request), HeaderText(name), HeaderText(value));
        }
        zuro_http_message* converted = zuro_http2_message_new_from_http1(allocator, request, "https");
        ASSERT_NE(converted, nullptr);
        EXPECT_EQ(HeaderListText(zuro_http_message_get_headers(converted)), test.converted);
        zuro_http_message_release(converted);
        zuro_http_message_release(request);
    }
}

}  // namespace
