#pragma once

#include <cstdint>
#include <streambuf>

namespace Zuro::Utils::Stream {

// A stream buffer over a caller's fixed byte array (range reads land directly in the caller's memory).
// Both the get and the put area span the whole array.
class PreallocatedStreamBuf : public std::streambuf {
public:
    PreallocatedStreamBuf(unsigned char* buffer, uint64_t lengthToRead);
    PreallocatedStreamBuf(const PreallocatedStreamBuf&) = delete;
    PreallocatedStreamBuf& operator=(const PreallocatedStreamBuf&) = delete;

    unsigned char* GetBuffer() const { return m_underlyingBuffer; }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which = std::ios_base::in | std::ios_base::out) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which = std::ios_base::in | std::ios_base::out) override;

private:
    unsigned char* m_underlyingBuffer;
    const uint64_t m_lengthToRead;
};

}  // namespace Zuro::Utils::Stream
