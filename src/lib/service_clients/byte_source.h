#pragma once

#include <cstdint>
#include <string>

namespace lumara {

enum class ByteSourceStatus : int32_t {
    Ok = 0,
    Error = 1,
    Closed = 2,
};

struct ByteSourceReadResult {
    ByteSourceStatus status = ByteSourceStatus::Ok;
    // Bytes written into the buffer; 0 unless the status is Ok, and 0 with Ok at the end of the body.
    int64_t bytes_read = 0;
    // Empty unless the status is Error or Closed.
    std::string message;
};

// The bytes of one result-stream response, pulled by one reader. A source never seeks: resuming after a
// broken stream asks for a new response from a start offset.
class IByteSource {
public:
    virtual ~IByteSource() = default;
    // Up to `count` bytes into `buffer`.
    virtual ByteSourceReadResult Read(int64_t count, void* buffer) = 0;
    // Marks the source closed for good; the body is released with the source.
    virtual void Close() = 0;
    virtual bool IsClosed() const = 0;
    // Called from another thread (a cancel): a read waiting for bytes ends now with an error, and so does
    // every later read. A source that never waits ignores it.
    virtual void Interrupt() {}
};

}  // namespace lumara
