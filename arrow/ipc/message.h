#pragma once

#include "arrow/buffer.h"
#include "arrow/io/interfaces.h"

#include <cstdint>
#include <memory>

namespace arrow::ipc {

// The most bytes one message's body may take, and the buffers of one batch once decompressed: as much as a
// reply the driver holds in memory may take (a result page, a line of a results stream). A longer body is
// refused from its metadata, before any of it is read.
constexpr int64_t kMaxBodyBytes = int64_t{512} << 20;

enum class MessageType { SCHEMA, DICTIONARY_BATCH, RECORD_BATCH, TENSOR, SPARSE_TENSOR, NONE };

// One IPC message: its verified flatbuffer metadata and its body.
class Message {
public:
    // Verifies the metadata (a flatbuffer Message of a supported version); Invalid when it is not one.
    static Result<std::unique_ptr<Message>> Open(std::shared_ptr<Buffer> metadata, std::shared_ptr<Buffer> body);

    MessageType type() const noexcept { return type_; }
    const std::shared_ptr<Buffer>& metadata() const noexcept { return metadata_; }
    const std::shared_ptr<Buffer>& body() const noexcept { return body_; }
    int16_t metadata_version() const noexcept { return version_; }
    // The verified flatbuffer root (an org::apache::arrow::flatbuf::Message).
    const void* header() const noexcept { return root_; }

private:
    Message() = default;

    std::shared_ptr<Buffer> metadata_;
    std::shared_ptr<Buffer> body_;
    MessageType type_ = MessageType::NONE;
    int16_t version_ = 0;
    const void* root_ = nullptr;
};

// Reads the messages of an IPC stream one after the other.
class MessageReader {
public:
    virtual ~MessageReader() = default;
    // The next message, or null at the end of the stream (the end-of-stream marker, or no more bytes at a
    // message boundary).
    virtual Result<std::unique_ptr<Message>> ReadNextMessage() = 0;

    // A reader of the stream's framing: an optional 0xFFFFFFFF continuation token, a 32-bit little-endian
    // metadata length, the metadata, then the body the metadata announces, refused when it announces more than
    // `max_body_bytes`. Bodies are read into blocks of `pool`.
    static std::unique_ptr<MessageReader> Open(std::shared_ptr<io::InputStream> stream,
                                               int64_t max_body_bytes = kMaxBodyBytes,
                                               MemoryPool* pool = default_memory_pool());
};

// Reads exactly `nbytes` from the stream into a new buffer; IOError when the stream ends first. The block is
// reserved once, for the whole length: the pages of a length claimed by a corrupt header are never touched
// unless data backs them, and callers bound the lengths they read.
Result<std::shared_ptr<Buffer>> ReadExactly(io::InputStream& stream, int64_t nbytes);
// The same into `buffer`, whose size becomes the bytes read and whose capacity is kept for the next read: a
// block large enough is read into again, a smaller one is given back, never copied into a larger one.
Status ReadExactlyInto(io::InputStream& stream, int64_t nbytes, ResizableBuffer& buffer);

}  // namespace arrow::ipc
