/*
 * Checks the seek arithmetic of the fixed-array buffer and the ownership rules of ResponseStream.
 * The buffer tests call the public seek functions directly and then read or write through a
 * stream, which shows whether a returned position was also moved to. The ownership tests follow
 * one body through moves and through a deletion behind its owner's back.
 */
#include "sdk/core/memory/zuro_memory.h"
#include "sdk/core/utils/stream/preallocated_stream_buf.h"
#include "sdk/core/utils/stream/response_stream.h"

#include <gtest/gtest.h>

#include <istream>
#include <string>

namespace {

using Zuro::Utils::Stream::DefaultUnderlyingStream;
using Zuro::Utils::Stream::PreallocatedStreamBuf;
using Zuro::Utils::Stream::ResponseStream;

TEST(PreallocatedStreamBuf, SeeksWithinTheBuffer) {
    unsigned char bytes[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    PreallocatedStreamBuf buffer(bytes, 10);
    std::iostream stream(&buffer);
    EXPECT_EQ(static_cast<long long>(buffer.pubseekpos(10, std::ios_base::in)), 10);
    // Position 10 is valid but holds no byte, so the read hits the end and sets the stream's error
    // flags; they must be cleared before get can work again.
    EXPECT_EQ(stream.get(), std::char_traits<char>::eof());
    stream.clear();
    EXPECT_EQ(static_cast<long long>(buffer.pubseekpos(11, std::ios_base::in)), -1);
    EXPECT_EQ(static_cast<long long>(buffer.pubseekoff(-2, std::ios_base::end, std::ios_base::in)), -1);
    // 10 - 2 = 8, and the read that follows leaves the read position at 9.
    EXPECT_EQ(static_cast<long long>(buffer.pubseekoff(2, std::ios_base::end, std::ios_base::in)), 8);
    EXPECT_EQ(stream.get(), '8');
    EXPECT_EQ(static_cast<long long>(buffer.pubseekpos(3)), 3);  // both directions: nothing moves
    EXPECT_EQ(stream.get(), '9');
    // No seek so far asked for writing alone, so the put position is still 0.
    stream.write("ab", 2);
    EXPECT_EQ(bytes[0], 'a');
}

// A move from the current position that asks for reading, alone or with writing, counts from the read position.
TEST(PreallocatedStreamBuf, RelativeSeeksAskingForReadingCountFromTheReadPosition) {
    unsigned char bytes[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    PreallocatedStreamBuf buffer(bytes, 10);
    std::iostream stream(&buffer);
    char read[3];
    stream.read(read, 3);
    // Three bytes were read, so 3 + 1 = 4, and the read position moves there.
    EXPECT_EQ(static_cast<long long>(buffer.pubseekoff(1, std::ios_base::cur, std::ios_base::in)), 4);
    EXPECT_EQ(static_cast<long long>(
                  buffer.pubseekoff(1, std::ios_base::cur, std::ios_base::in | std::ios_base::out)),
              5);
    EXPECT_EQ(stream.get(), '4');  // reading and writing at once moves nothing
    // Nothing was written, so the count starts from put position 0, whatever the read position is.
    EXPECT_EQ(static_cast<long long>(buffer.pubseekoff(2, std::ios_base::cur, std::ios_base::out)), 2);
}

TEST(ResponseStream, OwnsItsBodyAndSurvivesOutsideDestruction) {
    ResponseStream response(Zuro::New<DefaultUnderlyingStream>("test"));
    response.GetUnderlyingStream() << "body";
    ResponseStream moved(std::move(response));
    std::string text;
    moved.GetUnderlyingStream() >> text;
    EXPECT_EQ(text, "body");
    EXPECT_FALSE(response.HasStream());

    std::iostream* body = &moved.GetUnderlyingStream();
    // Deleting the body directly fires its erase callback, which empties the owner.
    Zuro::Delete(body);
    EXPECT_FALSE(moved.HasStream());
    std::iostream& fallback = moved.GetUnderlyingStream();
    EXPECT_EQ(fallback.rdbuf()->in_avail(), 0);
}

TEST(ResponseStream, MoveAssignmentReleasesThePreviousBody) {
    ResponseStream first(Zuro::New<DefaultUnderlyingStream>("test"));
    ResponseStream second(Zuro::New<DefaultUnderlyingStream>("test"));
    second.GetUnderlyingStream() << "second";
    // Frees the body that first held, then takes over the one holding the text.
    first = std::move(second);
    std::string text;
    first.GetUnderlyingStream() >> text;
    EXPECT_EQ(text, "second");
    // Moved onto itself through another name for it, as code holding two names of one stream would.
    ResponseStream& same = first;
    first = std::move(same);
    EXPECT_TRUE(first.HasStream());
}

}  // namespace
