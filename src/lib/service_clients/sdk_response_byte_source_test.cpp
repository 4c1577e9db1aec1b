/*
 * Checks how the byte source reads an SDK body: in pieces, at its end, after closing, and when the
 * connection breaks. String streams stand for bodies that end normally, while two custom stream
 * buffers throw from underflow to play a broken connection. The istream catches that exception and
 * sets its bad bit, which Read turns into an Error status.
 */
#include "src/lib/service_clients/sdk_response_byte_source.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>

namespace {

using lumara::ByteSourceStatus;

std::shared_ptr<SdkResponseByteSource> SourceOver(const std::string& body) {
    // The temporary stream is moved into shared ownership first, and the lambda then picks the
    // body out of the moved stream, so the reference stays valid for the life of the source.
    return SdkResponseByteSource::Over(std::istringstream(body),
                                       [](std::istringstream& stream) -> std::istream& { return stream; });
}

TEST(SdkResponseByteSource, ReadsTheBodyInPiecesThenReportsItsEndEveryTime) {
    const auto source = SourceOver("0123456789");
    char buffer[8] = {};
    // Ten bytes in reads of four give 4, 4 and 2. The fourth read meets the end in peek; the fifth
    // finds the end already flagged, where readsome also sets the fail bit, and must still answer
    // Ok with 0.
    for (const int64_t expected : {4, 4, 2, 0, 0}) {
        const auto result = source->Read(4, buffer);
        EXPECT_EQ(result.status, ByteSourceStatus::Ok);
        EXPECT_EQ(result.bytes_read, expected);
    }
    EXPECT_EQ(source->Read(0, buffer).status, ByteSourceStatus::Ok);
}

TEST(SdkResponseByteSource, ACountOfZeroDoesNotTouchTheStream) {
    const auto source = SourceOver("abc");
    char buffer[4] = {};
    EXPECT_EQ(source->Read(0, buffer).bytes_read, 0);
    EXPECT_EQ(source->Read(-1, buffer).bytes_read, 0);
    // All three bytes are still there, so neither the zero nor the negative count consumed
    // anything.
    EXPECT_EQ(source->Read(3, buffer).bytes_read, 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
}

TEST(SdkResponseByteSource, AClosedSourceRefusesReads) {
    const auto source = SourceOver("abc");
    source->Close();
    char buffer[4] = {};
    const auto result = source->Read(3, buffer);
    EXPECT_EQ(result.status, ByteSourceStatus::Closed);
    EXPECT_EQ(result.message, "stream is closed");
    EXPECT_TRUE(source->IsClosed());
}

// Delivers its bytes, then fails as a broken connection does.
class BreakingBuffer : public std::streambuf {
public:
    explicit BreakingBuffer(std::string delivered) : delivered_(std::move(delivered)) {
        // The read area must point into the member, since the parameter has been moved from by
        // now.
        setg(delivered_.data(), delivered_.data(), delivered_.data() + delivered_.size());
    }

protected:
    int_type underflow() override { throw std::ios_base::failure("connection reset"); }

private:
    std::string delivered_;
};

TEST(SdkResponseByteSource, AStreamBrokenMidBodyGivesItsPartThenAnError) {
    auto buffer = std::make_shared<BreakingBuffer>("abcdef");
    std::istream body(buffer.get());
    SdkResponseByteSource source(buffer, body);
    char out[16] = {};
    // Asks for 16 but gets the 6 buffered bytes without reaching underflow, so the break shows up
    // in the second read.
    const auto first = source.Read(16, out);
    EXPECT_EQ(first.status, ByteSourceStatus::Ok);
    EXPECT_EQ(first.bytes_read, 6);
    const auto second = source.Read(16, out);
    EXPECT_EQ(second.status, ByteSourceStatus::Error);
    // The general message, because no break reason was set on this source.
    EXPECT_EQ(second.message, "SDK response stream read failed");
}

// A body whose bytes come while the reader waits: nothing is there when the read starts, three bytes arrive,
// then the connection breaks.
class LateBytesBuffer : public std::streambuf {
protected:
    // Reports nothing ready, so the first readsome returns 0 and Read has to wait in peek.
    std::streamsize showmanyc() override { return 0; }
    int_type underflow() override {
        if (arrived_) throw std::ios_base::failure("connection reset");
        arrived_ = true;
        // Makes three bytes available and returns the first without consuming it, so the readsome
        // after the peek takes all three.
        setg(bytes_, bytes_, bytes_ + 3);
        return traits_type::to_int_type(bytes_[0]);
    }

private:
    char bytes_[3] = {'x', 'y', 'z'};
    bool arrived_ = false;
};

// The bytes a waiting read received are delivered although the body broke off right after them, so a
// resuming reader asks only for what did not come.
TEST(SdkResponseByteSource, BytesReceivedWhileWaitingSurviveABreakRightAfter) {
    auto buffer = std::make_shared<LateBytesBuffer>();
    std::istream body(buffer.get());
    SdkResponseByteSource source(buffer, body);
    char out[8] = {};
    // Asking for 8 when 3 arrive matters: a read that went on for the other five would run into
    // the exception.
    const auto first = source.Read(8, out);
    EXPECT_EQ(first.status, ByteSourceStatus::Ok);
    ASSERT_EQ(first.bytes_read, 3);
    EXPECT_EQ(std::string(out, 3), "xyz");
    EXPECT_EQ(source.Read(8, out).status, ByteSourceStatus::Error);
}

}  // namespace
