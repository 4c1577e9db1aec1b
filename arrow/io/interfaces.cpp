/*
 * Serves sequential reads from a buffer in memory, as a copy or as a slice, both moving one shared
 * position forward until the reader is closed.
 */
#include "arrow/io/interfaces.h"

#include <algorithm>
#include <cstring>

namespace arrow::io {

Result<std::string_view> InputStream::Peek(int64_t) { return Status::NotImplemented("Peek not implemented"); }

Result<int64_t> BufferReader::Read(int64_t nbytes, void* out) {
    if (closed_) return Status::Invalid("Operation forbidden on closed BufferReader");
    // A negative request counts as zero and a long one is cut to what is left: 10 bytes at
    // position 8 answer a request for 5 with 2.
    const int64_t count = std::clamp<int64_t>(buffer_->size() - position_, 0, std::max<int64_t>(nbytes, 0));
    if (count > 0) std::memcpy(out, buffer_->data() + position_, static_cast<size_t>(count));
    position_ += count;
    return count;
}

Result<std::shared_ptr<Buffer>> BufferReader::Read(int64_t nbytes) {
    if (closed_) return Status::Invalid("Operation forbidden on closed BufferReader");
    const int64_t count = std::clamp<int64_t>(buffer_->size() - position_, 0, std::max<int64_t>(nbytes, 0));
    auto slice = std::make_shared<Buffer>(buffer_, position_, count);
    position_ += count;
    return std::shared_ptr<Buffer>(std::move(slice));
}

Status BufferReader::Close() {
    closed_ = true;
    return Status::OK();
}

}  // namespace arrow::io
