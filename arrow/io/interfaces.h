#pragma once

#include "arrow/buffer.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace arrow::io {

// What every file-like object offers.
class FileInterface {
public:
    virtual ~FileInterface() = default;
    virtual Status Close() = 0;
    virtual bool closed() const = 0;
    // Bytes consumed from the start.
    virtual Result<int64_t> Tell() const = 0;
};

class Readable {
public:
    virtual ~Readable() = default;
    // Reads up to `nbytes` into `out`; fewer only at the end of the data.
    virtual Result<int64_t> Read(int64_t nbytes, void* out) = 0;
    virtual Result<std::shared_ptr<Buffer>> Read(int64_t nbytes) = 0;
};

// A forward-only source of bytes.
class InputStream : virtual public FileInterface, virtual public Readable {
public:
    using Readable::Read;
    virtual Result<std::string_view> Peek(int64_t nbytes);
    virtual bool supports_zero_copy() const { return false; }
};

// An input stream over bytes held in memory.
class BufferReader : public InputStream {
public:
    explicit BufferReader(std::shared_ptr<Buffer> buffer) noexcept : buffer_(std::move(buffer)) {}

    Result<int64_t> Read(int64_t nbytes, void* out) override;
    Result<std::shared_ptr<Buffer>> Read(int64_t nbytes) override;
    Status Close() override;
    bool closed() const override { return closed_; }
    Result<int64_t> Tell() const override { return position_; }

private:
    std::shared_ptr<Buffer> buffer_;
    int64_t position_ = 0;
    bool closed_ = false;
};

}  // namespace arrow::io
