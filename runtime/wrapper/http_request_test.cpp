#include "runtime/wrapper/http_request.h"

#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"
#include "runtime/http/request_response.h"
#include "runtime/io/io.h"
#include "runtime/wrapper/input_stream.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Zuro::Crt::Http::HttpRequest;
using Zuro::Crt::Io::StdIOStreamInputStream;
using Zuro::Crt::Io::StreamSeekBasis;

TEST(RuntimeHttpRequest, HeadersKeepTheirOrderAndBodiesCanBeDropped) {
    HttpRequest request;
    EXPECT_FALSE(request.GetPath().has_value());
    EXPECT_TRUE(request.SetPath("/p?q=1"));
    ASSERT_TRUE(request.GetPath().has_value());
    EXPECT_EQ(*request.GetPath(), "/p?q=1");
    EXPECT_TRUE(request.AddHeader("b", "2"));
    EXPECT_TRUE(request.AddHeader("a", "1"));
    EXPECT_TRUE(request.AddHeader("b", "3"));  // repeated names stay separate headers
    ASSERT_EQ(request.GetHeaderCount(), 3u);
    EXPECT_EQ(request.GetHeader(0)->name, "b");
    EXPECT_EQ(request.GetHeader(2)->value, "3");
    EXPECT_FALSE(request.GetHeader(3).has_value());

    EXPECT_TRUE(request.SetBody(std::make_shared<std::stringstream>("x")));
    ASSERT_NE(request.GetBody(), nullptr);
    EXPECT_EQ(zuro_http_message_get_body_stream(request.GetUnderlyingMessage()),
              request.GetBody()->GetUnderlyingStream());
    EXPECT_TRUE(request.SetBody(nullptr));
    EXPECT_EQ(request.GetBody(), nullptr);
    EXPECT_EQ(zuro_http_message_get_body_stream(request.GetUnderlyingMessage()), nullptr);
}

// What the wrapper sets is what the runtime message holds, and the runtime reads the body through its own
// stream interface, which keeps the body alive after the wrapper has let go of both.
TEST(RuntimeHttpRequest, TheRuntimeMessageCarriesEverythingAndOutlivesTheWrapper) {
    auto request = std::make_unique<HttpRequest>();
    ASSERT_TRUE(*request);
    ASSERT_TRUE(request->SetMethod("PUT"));
    ASSERT_TRUE(request->SetPath("/a?b=1"));
    ASSERT_TRUE(request->AddHeader("host", "example"));
    ASSERT_TRUE(request->SetBody(std::make_shared<std::stringstream>("0123456789")));
    zuro_http_message* message = zuro_http_message_acquire(request->GetUnderlyingMessage());
    request.reset();

    zuro_byte_cursor text{};
    ASSERT_EQ(zuro_http_message_get_request_method(message, &text), ZURO_OP_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.ptr), text.len), "PUT");
    ASSERT_EQ(zuro_http_message_get_request_path(message, &text), ZURO_OP_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.ptr), text.len), "/a?b=1");
    EXPECT_EQ(zuro_http_message_get_header_count(message), 1U);

    zuro_input_stream* body = zuro_http_message_get_body_stream(message);
    ASSERT_NE(body, nullptr);
    int64_t length = 0;
    ASSERT_EQ(zuro_input_stream_get_length(body, &length), ZURO_OP_SUCCESS);
    EXPECT_EQ(length, 10);
    ASSERT_EQ(zuro_input_stream_seek(body, -4, ZURO_SSB_END), ZURO_OP_SUCCESS);
    uint8_t storage[16];
    zuro_byte_buf buffer = zuro_byte_buf_from_empty_array(storage, sizeof(storage));
    ASSERT_EQ(zuro_input_stream_read(body, &buffer), ZURO_OP_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(storage), buffer.len), "6789");
    zuro_stream_status status{};
    ASSERT_EQ(zuro_input_stream_get_status(body, &status), ZURO_OP_SUCCESS);
    EXPECT_TRUE(status.is_end_of_stream);
    // The wrapper's own error stands; without one the stream's failure is named.
    EXPECT_EQ(zuro_input_stream_seek(body, 0, static_cast<zuro_stream_seek_basis>(1)), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
    zuro_http_message_release(message);  // the body goes with it (the sanitizer sees any leak)
}

// A stream whose every operation fails without saying why.
class BrokenStream : public Zuro::Crt::Io::InputStream {
public:
    BrokenStream() : InputStream(nullptr) {}
    bool IsValid() const override { return false; }
    bool ReadImpl(zuro_byte_buf&) override { return false; }
    bool ReadSomeImpl(zuro_byte_buf&) override { return false; }
    Zuro::Crt::Io::StreamStatus GetStatusImpl() const override { return {false, false}; }
    int64_t GetLengthImpl() const override { return -1; }
    bool SeekImpl(int64_t, StreamSeekBasis) override { return false; }
    int PeekImpl() const override { return -1; }
};

TEST(RuntimeInputStream, FailuresWithoutAReasonGetTheStreamErrors) {
    auto broken = std::make_shared<BrokenStream>();
    zuro_input_stream* stream = zuro_input_stream_acquire(broken->GetUnderlyingStream());
    std::weak_ptr<BrokenStream> watch = broken;
    broken.reset();
    ASSERT_FALSE(watch.expired()) << "the runtime's reference keeps the wrapper";
    uint8_t storage[4];
    zuro_byte_buf buffer = zuro_byte_buf_from_empty_array(storage, sizeof(storage));
    EXPECT_EQ(zuro_input_stream_read(stream, &buffer), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_IO_STREAM_READ_FAILED);
    EXPECT_EQ(zuro_input_stream_seek(stream, 0, ZURO_SSB_BEGIN), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_IO_STREAM_SEEK_FAILED);
    int64_t length = 0;
    EXPECT_EQ(zuro_input_stream_get_length(stream, &length), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_IO_STREAM_READ_FAILED);
    zuro_input_stream_release(stream);
    EXPECT_TRUE(watch.expired());
}

TEST(RuntimeInputStream, ReadsLengthsAndSeeksAStandardStream) {
    auto source = std::make_shared<std::stringstream>("0123456789");
    StdIOStreamInputStream stream(source, nullptr);
    source->seekg(4);
    EXPECT_EQ(stream.GetLengthImpl(), 10);
    EXPECT_EQ(source->tellg(), 4);  // measuring leaves the position alone

    // A read fills the free space after what the buffer holds and not a byte beyond it.
    uint8_t storage[8] = {'>', 0, 0, 0, 0, '#', '#', '#'};
    zuro_byte_buf buffer = zuro_byte_buf_from_empty_array(storage, 5);
    buffer.len = 1;
    ASSERT_TRUE(stream.ReadImpl(buffer));
    EXPECT_EQ(std::string(storage, storage + 8), ">4567###");
    EXPECT_EQ(buffer.len, 5u);
    buffer = zuro_byte_buf_from_empty_array(storage, sizeof(storage));
    ASSERT_TRUE(stream.ReadImpl(buffer));
    EXPECT_EQ(std::string(storage, storage + buffer.len), "89");
    EXPECT_TRUE(stream.GetStatusImpl().is_end_of_stream);
    buffer.len = 0;
    EXPECT_TRUE(stream.ReadImpl(buffer));  // exhausted: true, nothing added
    EXPECT_EQ(buffer.len, 0u);

    ASSERT_TRUE(stream.SeekImpl(-3, StreamSeekBasis::End));
    EXPECT_EQ(stream.PeekImpl(), '7');
    ASSERT_TRUE(stream.SeekImpl(1, StreamSeekBasis::Begin));
    EXPECT_EQ(stream.PeekImpl(), '1');
    EXPECT_FALSE(stream.SeekImpl(0, static_cast<StreamSeekBasis>(1)));
    EXPECT_EQ(stream.LastError(), ZURO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
}

}  // namespace
