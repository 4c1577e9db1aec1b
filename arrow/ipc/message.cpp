/*
 * Splits a byte stream into IPC messages and hands each one out with its metadata verified and its
 * body in memory. The reader takes the length prefix, then the metadata, and learns from the
 * metadata how many body bytes follow, so the steps depend on this order. Metadata gets a new
 * buffer per message, while bodies go into blocks that are used again once no message holds them.
 * Message::Open comes last: it checks version and kind and ties the parsed root to the buffer it
 * points into.
 */
#include "arrow/ipc/message.h"

#include "arrow/format/Message_generated.h"
#include "arrow/ipc/alternating_blocks.h"

#include <cstring>
#include <string>

namespace arrow::ipc {
namespace flatbuf = org::apache::arrow::flatbuf;

namespace {

// Metadata of a real stream is a few kilobytes; anything this large is corrupt.
constexpr int64_t kMaxMetadataLength = int64_t{1} << 28;

}  // namespace

Status ReadExactlyInto(io::InputStream& stream, int64_t nbytes, ResizableBuffer& buffer) {
    if (nbytes < 0) return Status::Invalid("negative read length " + std::to_string(nbytes));
    if (buffer.capacity() < nbytes) {
        // The earlier contents are not wanted: dropped, not copied into the larger block. An eighth more
        // than asked lets the next bodies, most of them about as long, reuse the block.
        ARROW_RETURN_NOT_OK(buffer.Resize(0, true));
        ARROW_RETURN_NOT_OK(buffer.Reserve(nbytes + nbytes / 8));
    }
    // This fits the capacity ensured above. Passing false keeps spare capacity: a 10 MB block that
    // now takes a 6 MB body can still take 10 MB next time.
    ARROW_RETURN_NOT_OK(buffer.Resize(nbytes, false));
    // One call is enough, because Readable promises fewer bytes only at the end of the data.
    ARROW_ASSIGN_OR_RAISE(const int64_t got, stream.Read(nbytes, buffer.mutable_data()));
    if (got < 0 || got > nbytes) return Status::IOError("input stream returned an impossible byte count");
    // On a short read the size is cut to the bytes that arrived before the error is returned, so
    // the buffer does not present unread bytes as data.
    ARROW_RETURN_NOT_OK(buffer.Resize(got, false));
    if (got < nbytes) {
        return Status::IOError("Expected to be able to read " + std::to_string(nbytes) +
                               " bytes for message body, got " + std::to_string(got));
    }
    return Status::OK();
}

Result<std::shared_ptr<Buffer>> ReadExactly(io::InputStream& stream, int64_t nbytes) {
    ARROW_ASSIGN_OR_RAISE(auto buffer, AllocateResizableBuffer(0));
    ARROW_RETURN_NOT_OK(ReadExactlyInto(stream, nbytes, *buffer));
    return std::shared_ptr<Buffer>(std::move(buffer));
}

// Takes over both buffers. The metadata must not be null, as it is read at once; the body is
// stored unexamined.
Result<std::unique_ptr<Message>> Message::Open(std::shared_ptr<Buffer> metadata, std::shared_ptr<Buffer> body) {
    // The last two arguments limit the nesting depth and the number of tables the verifier will
    // follow.
    flatbuffers::Verifier verifier(metadata->data(), static_cast<size_t>(metadata->size()), 128, 1 << 20);
    if (!flatbuf::VerifyMessageBuffer(verifier)) {
        return Status::IOError("Verification of flatbuffer-encoded Message failed.");
    }
    const flatbuf::Message* root = flatbuf::GetMessage(metadata->data());
    auto message = std::unique_ptr<Message>(new Message());
    message->version_ = static_cast<int16_t>(root->version());
    if (root->version() < flatbuf::MetadataVersion::V4) {
        return Status::Invalid("Old metadata version not supported");
    }
    if (root->version() > flatbuf::MetadataVersion::V5) {
        return Status::Invalid("Unsupported future MetadataVersion: " + std::to_string(message->version_));
    }
    switch (root->header_type()) {
        case flatbuf::MessageHeader::Schema: message->type_ = MessageType::SCHEMA; break;
        case flatbuf::MessageHeader::DictionaryBatch: message->type_ = MessageType::DICTIONARY_BATCH; break;
        case flatbuf::MessageHeader::RecordBatch: message->type_ = MessageType::RECORD_BATCH; break;
        case flatbuf::MessageHeader::Tensor: message->type_ = MessageType::TENSOR; break;
        case flatbuf::MessageHeader::SparseTensor: message->type_ = MessageType::SPARSE_TENSOR; break;
        default: return Status::Invalid("Message has no header");
    }
    // The header type and the header itself are separate fields, so a type can be present without
    // its table. Users of the root dereference the table by type and rely on this test.
    if (root->header() == nullptr) return Status::Invalid("Message has no header");
    message->root_ = root;
    // The root points into the bytes of the metadata, so the message has to own that buffer for as
    // long as it exists.
    message->metadata_ = std::move(metadata);
    message->body_ = std::move(body);
    return message;
}

namespace {

class InputStreamMessageReader final : public MessageReader {
public:
    InputStreamMessageReader(std::shared_ptr<io::InputStream> stream, int64_t max_body_bytes, MemoryPool* pool)
        : stream_(std::move(stream)), max_body_bytes_(max_body_bytes), blocks_(pool) {}

    Result<std::unique_ptr<Message>> ReadNextMessage() override {
        uint8_t prefix[4];
        ARROW_ASSIGN_OR_RAISE(int64_t got, ReadPrefix(prefix));
        if (got == 0) return std::unique_ptr<Message>();
        uint32_t word = 0;
        std::memcpy(&word, prefix, 4);
        // With the token the length is in the next word, without it this word is the length. The
        // bytes FF FF FF FF 10 01 00 00 thus announce 272 bytes of metadata.
        if (word == 0xFFFFFFFFu) {
            ARROW_ASSIGN_OR_RAISE(got, ReadPrefix(prefix));
            if (got == 0) return Status::IOError("Expected a metadata length after the continuation token, got none");
            std::memcpy(&word, prefix, 4);
        }
        const auto length = static_cast<int32_t>(word);
        if (length == 0) return std::unique_ptr<Message>();
        // Words from 0x80000000 up turn negative in the cast and are refused here.
        if (length < 0 || length > kMaxMetadataLength) {
            return Status::IOError("Invalid IPC message metadata length " + std::to_string(length));
        }
        ARROW_ASSIGN_OR_RAISE(auto metadata, ReadExactly(*stream_, length));
        // The body length is found by following offsets inside the metadata, so these must be
        // verified before it is read.
        flatbuffers::Verifier verifier(metadata->data(), static_cast<size_t>(metadata->size()), 128, 1 << 20);
        if (!flatbuf::VerifyMessageBuffer(verifier)) {
            return Status::IOError("Verification of flatbuffer-encoded Message failed.");
        }
        const int64_t body_length = flatbuf::GetMessage(metadata->data())->body_length();
        if (body_length < 0) return Status::IOError("Invalid IPC message body length " + std::to_string(body_length));
        if (body_length > max_body_bytes_) {
            return Status::CapacityError("IPC message body of " + std::to_string(body_length) +
                                         " bytes is larger than the " + std::to_string(max_body_bytes_) +
                                         " bytes a reply held in memory may take; it is refused.");
        }
        ARROW_ASSIGN_OR_RAISE(auto body, ReadBody(body_length));
        return Message::Open(std::move(metadata), std::move(body));
    }

private:
    // 0 bytes at the end of the stream, 4 otherwise; a partial prefix is an error.
    Result<int64_t> ReadPrefix(uint8_t* out) {
        int64_t have = 0;
        while (have < 4) {
            // Continues after a short read, so a prefix that arrives in pieces is still put
            // together.
            ARROW_ASSIGN_OR_RAISE(int64_t got, stream_->Read(4 - have, out + have));
            if (got <= 0) break;
            have += got;
        }
        if (have != 0 && have != 4) {
            return Status::IOError("Expected to read 4 bytes for the message length, got " + std::to_string(have));
        }
        return have;
    }

    Result<std::shared_ptr<Buffer>> ReadBody(int64_t length) {
        // The message returned later shares this block. While it or a slice of its body lives, the
        // block counts as held and the next bodies go elsewhere.
        ARROW_ASSIGN_OR_RAISE(auto block, blocks_.Take(length));
        ARROW_RETURN_NOT_OK(ReadExactlyInto(*stream_, length, *block));
        return std::shared_ptr<Buffer>(std::move(block));
    }

    std::shared_ptr<io::InputStream> stream_;
    int64_t max_body_bytes_;
    AlternatingBlocks blocks_;
};

}  // namespace

std::unique_ptr<MessageReader> MessageReader::Open(std::shared_ptr<io::InputStream> stream, int64_t max_body_bytes,
                                                   MemoryPool* pool) {
    return std::make_unique<InputStreamMessageReader>(std::move(stream), max_body_bytes, pool);
}

}  // namespace arrow::ipc
