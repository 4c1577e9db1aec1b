#pragma once

#include "sdk/core/utils/array.h"

#include <cstddef>
#include <sstream>
#include <streambuf>

namespace Zuro::Utils::Event {

class EventStreamDecoder;

// The write side of an event-stream response body: bytes written are handed to the decoder whenever the
// put area (one byte shorter than the buffer) is full and on sync. Once the decoder has failed, the bytes
// of the failing chunk are kept and can be read back through the stream, and every further write fails.
class EventStreamBuf : public std::streambuf {
public:
    EventStreamBuf(EventStreamDecoder& decoder, std::size_t bufferLength);
    ~EventStreamBuf() override;
    EventStreamBuf(const EventStreamBuf&) = delete;
    EventStreamBuf& operator=(const EventStreamBuf&) = delete;

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
    int_type underflow() override;
    int_type overflow(int_type ch) override;
    int sync() override;

private:
    char* BufferStart() { return reinterpret_cast<char*>(m_byteBuffer.GetUnderlyingData()); }
    void WriteToDecoder();

    ByteBuffer m_byteBuffer;
    std::size_t m_bufferLength;
    std::stringstream m_err;
    EventStreamDecoder& m_decoder;
};

}  // namespace Zuro::Utils::Event
