#include "runtime/wrapper/input_stream.h"

#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"
#include "runtime/io/io.h"

#include <istream>
#include <utility>

namespace Zuro::Crt::Io {

namespace {

InputStream& WrapperOf(zuro_input_stream* stream) {
    return *static_cast<InputStream*>(stream->impl);
}

// A failure the wrapper gave no reason for is reported with the stream error of the operation.
int Failed(int fallbackError) {
    if (zuro_last_error() == ZURO_ERROR_SUCCESS) zuro_raise_error(fallbackError);
    return ZURO_OP_ERR;
}

}  // namespace

const zuro_input_stream_vtable InputStream::kRuntimeOperations = {
    InputStream::OnRuntimeSeek,      InputStream::OnRuntimeRead,    InputStream::OnRuntimeGetStatus,
    InputStream::OnRuntimeGetLength, InputStream::OnRuntimeAcquire, InputStream::OnRuntimeRelease,
};

InputStream::InputStream(zuro_allocator* allocator) : m_allocator(allocator) {
    m_runtimeStream.impl = this;
    m_runtimeStream.vtable = &kRuntimeOperations;
}

int InputStream::OnRuntimeSeek(zuro_input_stream* stream, int64_t offset, zuro_stream_seek_basis basis) {
    zuro_reset_error();
    if (WrapperOf(stream).SeekImpl(offset, static_cast<StreamSeekBasis>(basis))) return ZURO_OP_SUCCESS;
    return Failed(ZURO_IO_STREAM_SEEK_FAILED);
}

int InputStream::OnRuntimeRead(zuro_input_stream* stream, zuro_byte_buf* dest) {
    zuro_reset_error();
    if (!WrapperOf(stream).ReadImpl(*dest)) return Failed(ZURO_IO_STREAM_READ_FAILED);
    return ZURO_OP_SUCCESS;
}

int InputStream::OnRuntimeGetStatus(zuro_input_stream* stream, zuro_stream_status* status) {
    const StreamStatus wrapperStatus = WrapperOf(stream).GetStatusImpl();
    status->is_end_of_stream = wrapperStatus.is_end_of_stream;
    status->is_valid = wrapperStatus.is_valid;
    return ZURO_OP_SUCCESS;
}

int InputStream::OnRuntimeGetLength(zuro_input_stream* stream, int64_t* length) {
    const int64_t measured = WrapperOf(stream).GetLengthImpl();
    if (measured < 0) return zuro_raise_error(ZURO_IO_STREAM_READ_FAILED);
    *length = measured;
    return ZURO_OP_SUCCESS;
}

void InputStream::OnRuntimeAcquire(zuro_input_stream* stream) {
    InputStream& wrapper = WrapperOf(stream);
    std::lock_guard<std::mutex> lock(wrapper.m_runtimeReferencesMutex);
    if (wrapper.m_runtimeReferences++ == 0) wrapper.m_selfWhileReferenced = wrapper.weak_from_this().lock();
}

void InputStream::OnRuntimeRelease(zuro_input_stream* stream) {
    InputStream& wrapper = WrapperOf(stream);
    // Dropped once the mutex is free again: it may be the last reference to the wrapper.
    std::shared_ptr<InputStream> self;
    {
        std::lock_guard<std::mutex> lock(wrapper.m_runtimeReferencesMutex);
        if (wrapper.m_runtimeReferences == 0) return;
        if (--wrapper.m_runtimeReferences == 0) self = std::move(wrapper.m_selfWhileReferenced);
    }
}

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

bool StdIOStreamInputStream::Read(zuro_byte_buf& buffer, bool blocking) {
    const std::size_t room = buffer.capacity - buffer.len;
    auto* target = reinterpret_cast<char*>(buffer.buffer + buffer.len);
    std::streamsize count = 0;
    if (blocking) {
        m_stream->read(target, static_cast<std::streamsize>(room));
        count = m_stream->gcount();
    } else {
        count = m_stream->readsome(target, static_cast<std::streamsize>(room));
    }
    buffer.len += static_cast<std::size_t>(count);
    if (count > 0 || m_stream->eof()) return true;
    return IsValid();
}

bool StdIOStreamInputStream::ReadImpl(zuro_byte_buf& buffer) {
    return Read(buffer, true);
}

bool StdIOStreamInputStream::ReadSomeImpl(zuro_byte_buf& buffer) {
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
