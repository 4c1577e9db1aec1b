/*
 * Gathers the bytes written to the stream in one buffer and pumps them to the decoder when the put
 * area is full, on sync and at destruction. While the decoder stays good, the put pointer goes
 * back to the start after each pump and reads answer end of file. Once a pump fails, its chunk is
 * copied to m_err, and underflow serves it from there through the same buffer. The decoder is only
 * referenced and must outlive this object.
 */
#include "sdk/core/utils/event/event_stream_buf.h"

#include "sdk/core/utils/event/event_stream_decoder.h"
#include "sdk/core/utils/logging/log_macros.h"

namespace Zuro::Utils::Event {
namespace {

constexpr const char* kTag = "EventStreamBuf";

}  // namespace

EventStreamBuf::EventStreamBuf(EventStreamDecoder& decoder, std::size_t bufferLength)
    : m_byteBuffer(bufferLength), m_bufferLength(bufferLength), m_decoder(decoder) {
    char* begin = BufferStart();
    // One byte short of the buffer, so that a full put area still leaves room for the overflowing byte.
    setp(begin, begin + (bufferLength > 0 ? bufferLength - 1 : 0));
    // An empty get area sends the first read to underflow.
    setg(begin, begin, begin);
}

EventStreamBuf::~EventStreamBuf() {
    // The last bytes have met neither a full area nor a flush, so they are decoded here. After a
    // failure they are dropped.
    if (m_decoder) WriteToDecoder();
}

void EventStreamBuf::WriteToDecoder() {
    if (pptr() <= pbase()) return;
    const std::size_t length = static_cast<std::size_t>(pptr() - pbase());
    m_decoder.Pump(m_byteBuffer, length);
    if (m_decoder) {
        // pbump takes an int and moves relative to the current position, so minus the length lands
        // on pbase.
        pbump(-static_cast<int>(length));
        return;
    }
    // The put pointer stays where it is on this path; overflow tells by it that the pump failed.
    m_err.write(pbase(), static_cast<std::streamsize>(length));
    if (!m_err) {
        ZURO_LOGSTREAM_ERROR(kTag, "Failed to write " << length << " (eof: " << (m_err.eof() ? 1 : 0)
                                                      << ", bad: " << (m_err.bad() ? 1 : 0) << ")");
    }
}

EventStreamBuf::int_type EventStreamBuf::overflow(int_type ch) {
    if (!m_decoder) return traits_type::eof();
    if (pptr() == epptr()) WriteToDecoder();
    // After a good pump the area is empty, so a pointer still at the end means that the decoder
    // refused the chunk. The byte is stored all the same and returned as a success; the next
    // overflow is the one that answers end of file.
    if (pptr() == epptr()) {
        ZURO_LOGSTREAM_ERROR(kTag, "Failed to decode EventStream event on char with int value: " << ch);
        setp(pbase(), epptr() - 1);
    }
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
    }
    return ch;
}

// Answers 0 even when the pump fails, so a flush alone does not mark the stream bad: the decoder's
// own state tells.
int EventStreamBuf::sync() {
    if (m_decoder) WriteToDecoder();
    return 0;
}

EventStreamBuf::int_type EventStreamBuf::underflow() {
    if (!m_err || m_err.eof() || m_decoder) return traits_type::eof();
    m_err.flush();
    char* begin = BufferStart();
    // A short read sets eof on m_err but still counts: with 31 bytes kept and a buffer of 32, this
    // call delivers 31 and the next one ends the input.
    m_err.read(begin, static_cast<std::streamsize>(m_bufferLength));
    const std::streamsize count = m_err.gcount();
    if (count <= 0) return traits_type::eof();
    setg(begin, begin, begin + count);
    return traits_type::to_int_type(*gptr());
}

EventStreamBuf::pos_type EventStreamBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
    // A negative position becomes a huge unsigned number and is refused here too.
    if (static_cast<std::size_t>(static_cast<off_type>(pos)) > m_bufferLength) return pos_type(off_type(-1));
    if (which == std::ios_base::in) {
        m_err.seekg(pos);
        return m_err.tellg();
    }
    // The position is only echoed, which is enough for tellp.
    if (which == std::ios_base::out) return pos;
    return pos_type(off_type(-1));
}

EventStreamBuf::pos_type EventStreamBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                 std::ios_base::openmode which) {
    const off_type length = static_cast<off_type>(m_bufferLength);
    if (dir == std::ios_base::beg) return seekpos(off, which);
    // The offset counts back from the last byte: length 10 and offset 2 give 10 - 2 - 1 = 7.
    if (dir == std::ios_base::end) return seekpos(length - off - 1, which);
    if (dir == std::ios_base::cur) {
        if (which == std::ios_base::in) return seekpos((gptr() - BufferStart()) + off, which);
        if (which == std::ios_base::out) return seekpos((pptr() - BufferStart()) + off, which);
    }
    return pos_type(off_type(-1));
}

}  // namespace Zuro::Utils::Event
