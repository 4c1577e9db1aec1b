#include "runtime/wrapper/http_request.h"

#include "runtime/common/error.h"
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
    EXPECT_NE(request.GetBody(), nullptr);
    EXPECT_TRUE(request.SetBody(nullptr));
    EXPECT_EQ(request.GetBody(), nullptr);
}

TEST(RuntimeInputStream, ReadsLengthsAndSeeksAStandardStream) {
    auto source = std::make_shared<std::stringstream>("0123456789");
    StdIOStreamInputStream stream(source, nullptr);
    source->seekg(4);
    EXPECT_EQ(stream.GetLengthImpl(), 10);
    EXPECT_EQ(source->tellg(), 4);  // measuring leaves the position alone

    std::vector<uint8_t> buffer;
    buffer.reserve(4);
    ASSERT_TRUE(stream.ReadImpl(buffer));
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "4567");
    buffer.clear();
    buffer.reserve(16);
    ASSERT_TRUE(stream.ReadImpl(buffer));
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "89");
    EXPECT_TRUE(stream.GetStatusImpl().is_end_of_stream);
    buffer.clear();
    EXPECT_TRUE(stream.ReadImpl(buffer));  // exhausted: true, nothing added
    EXPECT_TRUE(buffer.empty());

    ASSERT_TRUE(stream.SeekImpl(-3, StreamSeekBasis::End));
    EXPECT_EQ(stream.PeekImpl(), '7');
    ASSERT_TRUE(stream.SeekImpl(1, StreamSeekBasis::Begin));
    EXPECT_EQ(stream.PeekImpl(), '1');
    EXPECT_FALSE(stream.SeekImpl(0, static_cast<StreamSeekBasis>(1)));
    EXPECT_EQ(stream.LastError(), ZURO_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_ARGUMENT);
}

}  // namespace
