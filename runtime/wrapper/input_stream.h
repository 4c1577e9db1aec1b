#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

struct zuro_allocator;

// The body of a runtime HTTP message: a readable, seekable byte source. The standard-stream form lets the
// SDK hand its own body streams to the runtime without copying them.
namespace Zuro::Crt::Io {

enum class StreamSeekBasis { Begin = 0, End = 2 };

struct StreamStatus {
    bool is_end_of_stream = false;
    bool is_valid = true;
};

class InputStream : public std::enable_shared_from_this<InputStream> {
public:
    virtual ~InputStream() = default;
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    virtual bool IsValid() const = 0;
    // Fills the free space of the buffer (size() up to capacity()); true when the stream is still usable.
    virtual bool ReadImpl(std::vector<uint8_t>& buffer) = 0;
    // As ReadImpl, taking only what is available without blocking.
    virtual bool ReadSomeImpl(std::vector<uint8_t>& buffer) = 0;
    virtual StreamStatus GetStatusImpl() const = 0;
    // -1 when the length cannot be measured.
    virtual int64_t GetLengthImpl() const = 0;
    // Any basis but Begin and End fails with the runtime's invalid-argument error.
    virtual bool SeekImpl(int64_t offset, StreamSeekBasis basis) = 0;
    virtual int PeekImpl() const = 0;

    // The runtime error of the last failed operation, 0 when none failed.
    int LastError() const { return m_lastError; }
    zuro_allocator* Allocator() const { return m_allocator; }

protected:
    explicit InputStream(zuro_allocator* allocator) : m_allocator(allocator) {}
    void SetLastError(int code) const { m_lastError = code; }

private:
    zuro_allocator* m_allocator;
    mutable int m_lastError = 0;
};

class StdIOStreamInputStream : public InputStream {
public:
    StdIOStreamInputStream(std::shared_ptr<std::istream> stream, zuro_allocator* allocator);

    bool IsValid() const override;
    bool ReadImpl(std::vector<uint8_t>& buffer) override;
    bool ReadSomeImpl(std::vector<uint8_t>& buffer) override;
    StreamStatus GetStatusImpl() const override;
    int64_t GetLengthImpl() const override;
    bool SeekImpl(int64_t offset, StreamSeekBasis basis) override;
    int PeekImpl() const override;

    const std::shared_ptr<std::istream>& UnderlyingStream() const { return m_stream; }

private:
    bool Read(std::vector<uint8_t>& buffer, bool blocking);
    std::shared_ptr<std::istream> m_stream;
};

}  // namespace Zuro::Crt::Io
