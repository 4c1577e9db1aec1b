#include "runtime/wrapper/input_stream.h"

#include "runtime/common/error.h"

#include <istream>
#include <utility>

namespace Zuro::Crt::Io {

StdIOStreamInputStream::StdIOStreamInputStream(std::shared_ptr<std::istream> stream, zuro_allocator* allocator)
    : InputStream(allocator), m_stream(std::move(stream)) {}

bool StdIOStreamInputStream::IsValid() const {
    return GetStatusImpl().is_valid;
}

StreamStatus StdIOStreamInputStream::GetStatusImpl() const {
    StreamStatus status;
    status.is_end_of_stream = m_stream->eof();
    status.is_valid = !m_stream->fail();
    return status;
}

bool StdIOStreamInputStream::Read(std::vector<uint8_t>& buffer, bool blocking) {
    const std::size_t used = buffer.size();
    const std::size_t room = buffer.capacity() - used;
    buffer.resize(used + room);
    auto* target = reinterpret_cast<char*>(buffer.data() + used);
    std::streamsize count = 0;
    if (blocking) {
        m_stream->read(target, static_cast<std::streamsize>(room));
        count = m_stream->gcount();
    } else {
        count = m_stream->readsome(target, static_cast<std::streamsize>(room));
    }
    buffer.resize(used + static_cast<std::size_t>(count));
    if (count > 0 || m_stream->eof()) return true;
    return IsValid();
}

bool StdIOStreamInputStream::ReadImpl(std::vector<uint8_t>& buffer) {
    return Read(buffer, true);
}

bool StdIOStreamInputStream::ReadSomeImpl(std::vector<uint8_t>& buffer) {
    return Read(buffer, false);
}

int64_t StdIOStreamInputStream::GetLengthImpl() const {
    const std::streampos position = m_stream->tellg();
    m_stream->seekg(0, std::ios_base::end);
    const int64_t length = m_stream->good() ? static_cast<int64_t>(m_stream->tellg()) : -1;
    m_stream->clear();
    m_stream->seekg(position);
    return length;
}

bool StdIOStreamInputStream::SeekImpl(int64_t offset, StreamSeekBasis basis) {
    m_stream->clear();
    switch (basis) {
        case StreamSeekBasis::Begin: m_stream->seekg(offset, std::ios_base::beg); break;
        case StreamSeekBasis::End: m_stream->seekg(offset, std::ios_base::end); break;
        default:
            zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
            SetLastError(ZURO_ERROR_INVALID_ARGUMENT);
            return false;
    }
    return !m_stream->fail();
}

int StdIOStreamInputStream::PeekImpl() const {
    return m_stream->peek();
}

}  // namespace Zuro::Crt::Io
