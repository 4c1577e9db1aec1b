#include "runtime/http/h1_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/http/http.h"
#include "runtime/http/request_response.h"
#include "runtime/io/stream.h"

// The HTTP/1.1 request encoder: which heads it accepts, and that what it writes frames the body as the head
// declares, whatever room each outgoing message has.

namespace {

struct H1EncodedRequest {
    int init_error = 0;     // the failure of building the message, 0 when it was built
    int process_error = 0;  // the failure of writing it, 0 when it was written whole
    std::string bytes;
};

// Encodes a POST to /p with the headers and, when body is not null, that body stream, into outgoing
// messages of `room` bytes each.
H1EncodedRequest EncodeRequest(const std::vector<std::pair<std::string, std::string>>& headers, const char* body,
                               size_t room) {
    zuro_allocator* allocator = zuro_default_allocator();
    zuro_http_message* request = zuro_http_message_new_request(allocator);
    zuro_http_message_set_request_method(request, zuro_byte_cursor_from_c_str("POST"));
    zuro_http_message_set_request_path(request, zuro_byte_cursor_from_c_str("/p"));
    for (const auto& [name, value] : headers) {
        zuro_http_headers_add(zuro_http_message_get_headers(request), zuro_byte_cursor_from_c_str(name.c_str()),
                              zuro_byte_cursor_from_c_str(value.c_str()));
    }
    zuro_byte_cursor body_bytes = zuro_byte_cursor_from_c_str(body != nullptr ? body : "");
    zuro_input_stream* stream = body != nullptr ? zuro_input_stream_new_from_cursor(allocator, &body_bytes) : nullptr;
    zuro_http_message_set_body_stream(request, stream);
    zuro_input_stream_release(stream);

    H1EncodedRequest result;
    zuro_h1_encoder_message message{};
    if (zuro_h1_encoder_message_init_from_request(&message, allocator, request)) {
        result.init_error = zuro_last_error();
    } else {
        zuro_h1_encoder encoder;
        zuro_h1_encoder_init(&encoder, allocator);
        zuro_h1_encoder_start_message(&encoder, &message, nullptr);
        std::vector<uint8_t> storage(room);
        // Each pass is one outgoing message; a bounded number of them, so that a stuck encoder fails the test.
        for (int pass = 0; pass < 1000 && zuro_h1_encoder_is_message_in_progress(&encoder); ++pass) {
            zuro_byte_buf out = zuro_byte_buf_from_empty_array(storage.data(), storage.size());
            if (zuro_h1_encoder_process(&encoder, &out)) {
                result.process_error = zuro_last_error();
                break;
            }
            result.bytes.append(reinterpret_cast<const char*>(out.buffer), out.len);
        }
        if (result.process_error == 0 && zuro_h1_encoder_is_message_in_progress(&encoder)) result.process_error = -1;
    }
    zuro_h1_encoder_message_clean_up(&message);
    zuro_http_message_release(request);
    return result;
}

// Undoes chunked framing; returns the data, or "<bad framing>".
std::string Unchunk(const std::string& framed) {
    std::string data;
    size_t at = 0;
    while (true) {
        size_t line_end = framed.find("\r\n", at);
        if (line_end == std::string::npos) return "<bad framing>";
        size_t size = std::stoul(framed.substr(at, line_end - at), nullptr, 16);
        at = line_end + 2;
        if (size == 0) return framed.substr(at) == "\r\n" ? data : "<bad framing>";
        if (framed.compare(at + size, 2, "\r\n") != 0) return "<bad framing>";
        data += framed.substr(at, size);
        at += size + 2;
    }
}

TEST(H1EncoderTest, HeadsThatFrameTheBodyAmbiguouslyAreRefused) {
    const int kValue = ZURO_ERROR_HTTP_INVALID_HEADER_VALUE;
    const int kField = ZURO_ERROR_HTTP_INVALID_HEADER_FIELD;
    struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        const char* body;
        int error;
    } const cases[] = {
        {"a coding before chunked", {{"Transfer-Encoding", "gzip, chunked"}}, "abc", 0},
        {"a length in spaces", {{"Content-Length", " 3 "}}, "abc", 0},
        {"a coding after chunked", {{"Transfer-Encoding", "chunked, gzip"}}, "abc", kValue},
        {"chunked in capitals is no chunked", {{"Transfer-Encoding", "Chunked"}}, "abc", kValue},
        {"codings without chunked", {{"Transfer-Encoding", "gzip"}}, "abc", kValue},
        {"a blank coding", {{"Transfer-Encoding", "gzip, , chunked"}}, "abc", kValue},
        {"chunked, then another coding in a later header",
         {{"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "gzip"}}, "abc", kValue},
        {"chunked beside a length", {{"Transfer-Encoding", "chunked"}, {"Content-Length", "3"}}, "abc", kField},
        {"chunked beside a zero length", {{"Content-Length", "0"}, {"Transfer-Encoding", "chunked"}}, "abc", kField},
        {"two lengths", {{"Content-Length", "3"}, {"Content-Length", "4"}}, "abc", kField},
        {"a length that is no number", {{"Content-Length", "3x"}}, "abc", kValue},
        {"a value that would add a line", {{"X-A", "a\r\nX-B: b"}}, nullptr, kValue},
        {"a name that is no token", {{"X A", "a"}}, nullptr, ZURO_ERROR_HTTP_INVALID_HEADER_NAME},
        {"a length without a body", {{"Content-Length", "3"}}, nullptr, ZURO_ERROR_HTTP_MISSING_BODY_STREAM},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        H1EncodedRequest encoded = EncodeRequest(test.headers, test.body, 4096);
        EXPECT_EQ(encoded.init_error, test.error);
        if (test.error == 0) {
            EXPECT_EQ(encoded.process_error, 0);
        }
    }
}

TEST(H1EncoderTest, BodiesFollowTheDeclaredFramingInMessagesOfAnySize) {
    const std::string body(5000, 'b');
    for (size_t room : {64u, 100u, 4096u}) {
        SCOPED_TRACE("room " + std::to_string(room));
        H1EncodedRequest sized = EncodeRequest({{"Content-Length", "5000"}}, body.c_str(), room);
        ASSERT_EQ(sized.process_error, 0);
        const std::string sized_head = "POST /p HTTP/1.1\r\nContent-Length: 5000\r\n\r\n";
        EXPECT_TRUE(sized.bytes == sized_head + body) << sized.bytes.substr(0, 100);

        H1EncodedRequest chunked = EncodeRequest({{"Transfer-Encoding", "gzip, chunked"}}, body.c_str(), room);
        ASSERT_EQ(chunked.process_error, 0);
        const std::string head = "POST /p HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n";
        ASSERT_EQ(chunked.bytes.compare(0, head.size(), head), 0) << chunked.bytes.substr(0, 100);
        EXPECT_TRUE(Unchunk(chunked.bytes.substr(head.size())) == body);
    }
}

TEST(H1EncoderTest, ABodyShorterThanItsDeclaredLengthFails) {
    H1EncodedRequest encoded = EncodeRequest({{"Content-Length", "12"}}, "0123456789", 4096);
    EXPECT_EQ(encoded.init_error, 0);
    EXPECT_EQ(encoded.process_error, ZURO_ERROR_HTTP_OUTGOING_STREAM_LENGTH_INCORRECT);
}

}  // namespace
