/*
 * Lets the iostream classes read and write a caller's fixed array, with seeking done by pointer
 * arithmetic alone. Relative seeks become an absolute position and go through seekpos, the one
 * place that checks the range and moves an area.
 */
#include "sdk/core/utils/stream/preallocated_stream_buf.h"

namespace Zuro::Utils::Stream {

PreallocatedStreamBuf::PreallocatedStreamBuf(unsigned char* buffer, uint64_t lengthToRead)
    : m_underlyingBuffer(buffer), m_lengthToRead(lengthToRead) {
    char* begin = reinterpret_cast<char*>(m_underlyingBuffer);
    char* end = begin + m_lengthToRead;
    setp(begin, end);
    setg(begin, begin, end);
}

PreallocatedStreamBuf::pos_type PreallocatedStreamBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                               std::ios_base::openmode which) {
    char* begin = reinterpret_cast<char*>(m_underlyingBuffer);
    switch (dir) {
        // With 10 bytes, an offset of 2 gives position 8, while -2 gives 12 and is refused.
        case std::ios_base::beg: return seekpos(pos_type(off), which);
        // Counts backwards from the end.
        case std::ios_base::end: return seekpos(pos_type(static_cast<off_type>(m_lengthToRead) - off), which);
        case std::ios_base::cur:
            if (which & std::ios_base::in) return seekpos(pos_type((gptr() - begin) + off), which);
            return seekpos(pos_type((pptr() - begin) + off), which);
        default: return pos_type(off_type(-1));
    }
}

PreallocatedStreamBuf::pos_type PreallocatedStreamBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
    // A negative position turns into a huge unsigned value, so the one comparison refuses it too.
    // The length itself is accepted: it stands at the end.
    const auto position = static_cast<uint64_t>(static_cast<off_type>(pos));
    if (position > m_lengthToRead) return pos_type(off_type(-1));
    char* begin = reinterpret_cast<char*>(m_underlyingBuffer);
    char* end = begin + m_lengthToRead;
    // Exact matches: asking for both directions moves neither area, yet still returns the
    // position.
    if (which == std::ios_base::in) {
        setg(begin, begin + position, end);
    } else if (which == std::ios_base::out) {
        setp(begin + position, end);
    }
    return pos;
}

}  // namespace Zuro::Utils::Stream
