#include "sdk/core/http/testing/test_server.h"
#include "sdk/core/http/windows/win_sync_http_client.h"
#include "sdk/core/utils/stream/preallocated_stream_buf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Zuro::Http::StreamBufProtectedWriter;
using Zuro::Http::Testing::PatternBytes;

// A buffer with a small room of its own that it empties into `text` whenever the room is full, the way a
// buffer handing bytes on in blocks does.
class WindowBuf : public std::streambuf {
public:
    explicit WindowBuf(std::size_t room) : room_(room) { setp(room_.data(), room_.data() + room_.size()); }
    std::string text;

protected:
    int_type overflow(int_type c) override {
        sync();
        if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    int sync() override {
        text.append(pbase(), pptr());
        setp(room_.data(), room_.data() + room_.size());
        return 0;
    }

private:
    std::vector<char> room_;
};

// A buffer without room of its own: every byte goes through its write calls.
class PassThroughBuf : public std::streambuf {
public:
    std::string text;

protected:
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        text.append(data, static_cast<std::size_t>(count));
        return count;
    }
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) text.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
};

// Hands out `body` in pieces of 1, 2, ... 13 bytes (never more than asked for); fails once `failAt` bytes
// went out.
struct PieceReader {
    std::string body;
    std::size_t failAt = std::string::npos;
    std::size_t offset = 0;
    std::size_t piece = 1;

    bool operator()(char* buffer, uint64_t capacity, uint64_t& read) {
        read = 0;
        if (offset >= failAt) return false;
        const std::size_t count =
            std::min({static_cast<std::size_t>(capacity), piece, std::min(body.size(), failAt) - offset});
        std::copy_n(body.data() + offset, count, buffer);
        offset += count;
        piece = piece % 13 + 1;
        read = count;
        return true;
    }
};

struct Written {
    uint64_t total = 0;
    uint64_t notified = 0;
    bool failed = false;
};

Written WriteAll(std::ostream& target, PieceReader& reader) {
    Written result;
    result.total = StreamBufProtectedWriter::Write(
        target, std::ref(reader), [&result](uint64_t count) { result.notified += count; }, result.failed);
    return result;
}

std::string ThroughWindow(std::size_t room, PieceReader& reader, Written& written) {
    WindowBuf buffer(room);
    std::ostream stream(&buffer);
    written = WriteAll(stream, reader);
    stream.flush();
    return buffer.text;
}

// Every kind of target buffer, with bodies split at many places: what arrives is the body, byte for byte, and
// the count and the progress calls add up to its length.
TEST(StreamBufProtectedWriter, PlacesEveryByteWhateverRoomTheTargetOffers) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{5000}, std::size_t{100000}}) {
        const std::string body = PatternBytes(size);
        struct Target {
            const char* name;
            std::function<std::string(PieceReader&, Written&)> run;
        };
        const std::vector<Target> targets = {
            {"growing string", [](PieceReader& reader, Written& written) {
                 std::stringstream stream;
                 written = WriteAll(stream, reader);
                 return stream.str();
             }},
            {"one-byte room", [](PieceReader& reader, Written& written) { return ThroughWindow(1, reader, written); }},
            {"seven-byte room",
             [](PieceReader& reader, Written& written) { return ThroughWindow(7, reader, written); }},
            {"no room", [](PieceReader& reader, Written& written) {
                 PassThroughBuf buffer;
                 std::ostream stream(&buffer);
                 written = WriteAll(stream, reader);
                 return buffer.text;
             }},
            {"fixed block of the body's size", [size](PieceReader& reader, Written& written) {
                 std::string block(size, '\0');
                 Zuro::Utils::Stream::PreallocatedStreamBuf buffer(reinterpret_cast<unsigned char*>(block.data()),
                                                                   size);
                 std::ostream stream(&buffer);
                 written = WriteAll(stream, reader);
                 EXPECT_FALSE(stream.fail());
                 return block;
             }},
        };
        for (const auto& target : targets) {
            SCOPED_TRACE(std::string(target.name) + ", " + std::to_string(size) + " bytes");
            PieceReader reader{body};
            Written written;
            const std::string placed = target.run(reader, written);
            EXPECT_EQ(placed, body);
            EXPECT_FALSE(written.failed);
            EXPECT_EQ(written.total, size);
            EXPECT_EQ(written.notified, size);
        }
    }
}

TEST(StreamBufProtectedWriter, StopsAtAFailedReadOrAFullTarget) {
    const std::string body = PatternBytes(3000);

    PieceReader failing{body, 1000};
    std::stringstream received;
    const Written broken = WriteAll(received, failing);
    EXPECT_TRUE(broken.failed);
    EXPECT_EQ(broken.total, 1000u);
    EXPECT_EQ(received.str(), body.substr(0, 1000));

    // A body longer than a fixed block fails the stream instead of writing past the block.
    std::string block(2000, '\0');
    Zuro::Utils::Stream::PreallocatedStreamBuf buffer(reinterpret_cast<unsigned char*>(block.data()), block.size());
    std::ostream stream(&buffer);
    PieceReader longer{body};
    const Written overfull = WriteAll(stream, longer);
    EXPECT_TRUE(stream.fail());
    EXPECT_FALSE(overfull.failed);
    EXPECT_EQ(block, body.substr(0, block.size()));

    std::stringstream unused;
    bool failed = false;
    EXPECT_THROW(StreamBufProtectedWriter::Write(unused, {}, [](uint64_t) {}, failed), std::invalid_argument);
}

}  // namespace
