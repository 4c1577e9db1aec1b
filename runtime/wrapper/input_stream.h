#pragma once

#include "runtime/io/stream.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>

struct zuro_allocator;
struct zuro_byte_buf;

// The body of a runtime HTTP message: a readable, seekable byte source that the runtime reads through its
// own input-stream interface. The standard-stream form lets the SDK hand its own body streams to the
// runtime without copying them.
namespace Zuro::Crt::Io {

enum class StreamSeekBasis { Begin = 0, End = 2 };

struct StreamStatus {
    bool is_end_of_stream = false;
    bool is_valid = true;
};

// Must be owned by a shared pointer before the runtime stream is handed out: while the runtime holds
// references to it, the wrapper keeps itself alive even when its other owners are gone.
class InputStream : public std::enable_shared_from_this<InputStream> {
public:
    virtual ~InputStream() = default;
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    virtual bool IsValid() const = 0;
    // Reads into the free space of the buffer (its length up to its capacity) and adds what it read to the
    // length; true when the stream is still usable.
    virtual bool ReadImpl(zuro_byte_buf& buffer) = 0;
    // As ReadImpl, taking only what is available without blocking.
    virtual bool ReadSomeImpl(zuro_byte_buf& buffer) = 0;
    virtual StreamStatus GetStatusImpl() const = 0;
    // -1 when the length cannot be measured.
    virtual int64_t GetLengthImpl() const = 0;
    // Any basis but Begin and End fails with the runtime's invalid-argument error.
    virtual bool SeekImpl(int64_t offset, StreamSeekBasis basis) = 0;
    virtual int PeekImpl() const = 0;

    // The runtime's view of this stream; its operations call the ones above.
    zuro_input_stream* GetUnderlyingStream() { return &m_runtimeStream; }
    // The runtime error of the last failed operation, 0 when none failed.
    int LastError() const { return m_lastError; }
    zuro_allocator* Allocator() const { return m_allocator; }

protected:
    explicit InputStream(zuro_allocator* allocator);
    void SetLastError(int code) const { m_lastError = code; }

private:
    static int OnRuntimeSeek(zuro_input_stream* stream, int64_t offset, zuro_stream_seek_basis basis);
    static int OnRuntimeRead(zuro_input_stream* stream, zuro_byte_buf* dest);
    static int OnRuntimeGetStatus(zuro_input_stream* stream, zuro_stream_status* status);
    static int OnRuntimeGetLength(zuro_input_stream* stream, int64_t* length);
    static void OnRuntimeAcquire(zuro_input_stream* stream);
    static void OnRuntimeRelease(zuro_input_stream* stream);
    static const zuro_input_stream_vtable kRuntimeOperations;

    zuro_allocator* m_allocator;
    mutable int m_lastError = 0;
    zuro_input_stream m_runtimeStream{};
    std::mutex m_runtimeReferencesMutex;
    std::size_t m_runtimeReferences = 0;
    std::shared_ptr<InputStream> m_selfWhileReferenced;
};

class StdIOStreamInputStream : public InputStream {
public:
    StdIOStreamInputStream(std::shared_ptr<std::istream> stream, zuro_allocator* allocator);

    bool IsValid() const override;
    bool ReadImpl(zuro_byte_buf& buffer) override;
    bool ReadSomeImpl(zuro_byte_buf& buffer) override;
    StreamStatus GetStatusImpl() const override;
    int64_t GetLengthImpl() const override;
    bool SeekImpl(int64_t offset, StreamSeekBasis basis) override;
    int PeekImpl() const override;

    const std::shared_ptr<std::istream>& UnderlyingStream() const { return m_stream; }

private:
    bool Read(zuro_byte_buf& buffer, bool blocking);
    std::shared_ptr<std::istream> m_stream;
};

}  // namespace Zuro::Crt::Io
