#pragma once

#include "sdk/core/utils/array.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>

namespace Zuro::Http {
class HttpRequest;
}  // namespace Zuro::Http

namespace Zuro::Utils::Crypto {
class Hash;
}  // namespace Zuro::Utils::Crypto

namespace forgel::client::features {

// Reads a request body and hands it out in the "zuro-chunked" content encoding: one chunk per block read
// ("<HEX size>\r\n<bytes>\r\n"), then "0\r\n", the trailer "x-vlr-checksum-<name>:<Base64>\r\n" when the
// request carries a checksum object, and "\r\n". The checksum is fed with exactly the bytes framed, so the
// trailer always matches what was sent.
//
// This is a content encoding: the HTTP transport still frames the transfer itself, so nothing here writes
// HTTP chunk framing a second time.
//
// A body that fails while it is read, a checksum that cannot be taken, or a missing body make reading
// fail (the reading stream's bad flag is set) instead of ending the framed body early: a cut body with a
// well-formed end would be taken for the whole one.
class ZuroChunkedStreamBuf : public std::streambuf {
public:
    // Bytes of one block at the default buffer size; the framed buffer holds one block of at least this
    // size plus room for its size line and the end of the body.
    static constexpr std::size_t kDataBufferSize = 65536;

    // The request supplies the checksum object (name and hash), taken here: the stream may outlive the
    // request when another layer shares the body.
    ZuroChunkedStreamBuf(Zuro::Http::HttpRequest* request, const std::shared_ptr<std::iostream>& body,
                         std::size_t bufferSize = kDataBufferSize);
    ZuroChunkedStreamBuf(const ZuroChunkedStreamBuf&) = delete;
    ZuroChunkedStreamBuf& operator=(const ZuroChunkedStreamBuf&) = delete;

protected:
    int_type underflow() override;
    // The position is the count of framed bytes handed out. The only position that can be sought is the
    // start, and only over a body that can itself be rewound: the body is framed again from its start (a
    // retried request sends it again).
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    pos_type Rewind();
    void ReadAndFrameBlock();
    void FrameBlock(std::size_t length);
    // False when the end has to wait for the framed buffer to drain.
    bool TryWriteEnd();
    std::string BuildEnd();
    void Append(const void* bytes, std::size_t length);
    [[noreturn]] void Fail(const std::string& reason);

    Zuro::Utils::ByteBuffer m_framedBuffer;
    uint64_t m_writePosition = 0;
    uint64_t m_readPosition = 0;
    std::string m_checksumName;
    std::shared_ptr<Zuro::Utils::Crypto::Hash> m_checksum;
    std::shared_ptr<std::iostream> m_body;
    Zuro::Utils::ByteBuffer m_dataBuffer;
    std::streampos m_bodyStart = -1;
    uint64_t m_handedOut = 0;
    uint64_t m_bodyBytesFramed = 0;
    uint64_t m_bodyBytesChecksummed = 0;
    std::string m_end;
    bool m_bodyFinished = false;
    bool m_endWritten = false;
    bool m_failed = false;
};

// The framed body as a stream; it becomes the request's body and keeps the unframed body alive.
class ZuroChunkedIOStream : public std::iostream {
public:
    ZuroChunkedIOStream(Zuro::Http::HttpRequest* request, const std::shared_ptr<std::iostream>& body,
                        std::size_t bufferSize = ZuroChunkedStreamBuf::kDataBufferSize);

private:
    ZuroChunkedStreamBuf m_buffer;
};

}  // namespace forgel::client::features
