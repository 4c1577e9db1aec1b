#include "src/lib/service_clients/sdk_response_byte_source.h"

#include <utility>

SdkResponseByteSource::SdkResponseByteSource(std::shared_ptr<void> owner, std::istream& body)
    : owner_(std::move(owner)), body_(body) {}

lumara::ByteSourceReadResult SdkResponseByteSource::Read(int64_t count, void* buffer) {
    using lumara::ByteSourceStatus;
    if (closed_) return {ByteSourceStatus::Closed, 0, "stream is closed"};
    if (count <= 0) return {ByteSourceStatus::Ok, 0, {}};
    // Only bytes already received are taken, and a read with none waits for the first to come, not for the
    // whole count: a read that waited for more and failed on the way (the body broke off) would drop the
    // bytes it had from its count, and the reader would ask for them again.
    char* const out = static_cast<char*>(buffer);
    const auto wanted = static_cast<std::streamsize>(count);
    int64_t delivered = static_cast<int64_t>(body_.readsome(out, wanted));
    if (delivered == 0 && !body_.eof() &&
        !std::istream::traits_type::eq_int_type(body_.peek(), std::istream::traits_type::eof())) {
        delivered = static_cast<int64_t>(body_.readsome(out, wanted));
    }
    if (delivered == 0 && (body_.bad() || (body_.fail() && !body_.eof()))) {
        std::string reason = break_reason_ ? break_reason_() : std::string();
        return {ByteSourceStatus::Error, 0, reason.empty() ? "SDK response stream read failed" : std::move(reason)};
    }
    return {ByteSourceStatus::Ok, delivered, {}};
}
