#include "src/lib/sdk_response_byte_source.h"

#include <utility>

SdkResponseByteSource::SdkResponseByteSource(std::shared_ptr<void> owner, std::istream& body)
    : owner_(std::move(owner)), body_(body) {}

lumara::ByteSourceReadResult SdkResponseByteSource::Read(int64_t count, void* buffer) {
    using lumara::ByteSourceStatus;
    if (closed_) return {ByteSourceStatus::Closed, 0, "stream is closed"};
    if (count <= 0) return {ByteSourceStatus::Ok, 0, {}};
    // Bytes already received go out first: a read that waits for more and fails on the way would drop
    // them from its count.
    char* const out = static_cast<char*>(buffer);
    int64_t delivered = static_cast<int64_t>(body_.readsome(out, static_cast<std::streamsize>(count)));
    if (delivered == 0 && !body_.eof()) {
        body_.read(out, static_cast<std::streamsize>(count));
        delivered = static_cast<int64_t>(body_.gcount());
    }
    if (delivered == 0 && (body_.bad() || (body_.fail() && !body_.eof()))) {
        return {ByteSourceStatus::Error, 0, "SDK response stream read failed"};
    }
    return {ByteSourceStatus::Ok, delivered, {}};
}
