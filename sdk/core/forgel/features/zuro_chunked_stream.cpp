#include "sdk/core/forgel/features/zuro_chunked_stream.h"

#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_types.h"
#include "sdk/core/utils/crypto/hash.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"

#include <algorithm>
#include <cstring>

namespace forgel::client::features {

namespace {

constexpr char kLogTag[] = "ZuroChunkedStream";
constexpr char kCrlf[] = "\r\n";
// Room next to a full block for its size line (at most 16 hexadecimal digits and CR LF) and closing CR LF,
// or for the end of the body: "0" CR LF, the longest trailer of the SDK's checksums (sha512, 117 bytes)
// and the final CR LF.
constexpr std::size_t kSpareBytes = 128;

}  // namespace

ZuroChunkedStreamBuf::ZuroChunkedStreamBuf(Zuro::Http::HttpRequest* request, const std::shared_ptr<std::iostream>& body,
                                           std::size_t bufferSize)
    // Blocks larger than the default get a framed buffer to match, so a full block always fits.
    : m_framedBuffer(std::max(bufferSize, kDataBufferSize) + kSpareBytes), m_body(body), m_dataBuffer(bufferSize) {
    if (m_body) {
        m_bodyStart = m_body->tellg();
    } else {
        ZURO_LOGSTREAM_ERROR(kLogTag, "stream is null");
    }
    if (request == nullptr) {
        ZURO_LOGSTREAM_ERROR(kLogTag, "request is null");
    } else {
        m_checksumName = request->GetRequestHashName();
        m_checksum = request->GetRequestHash();
    }
}

ZuroChunkedStreamBuf::int_type ZuroChunkedStreamBuf::underflow() {
    if (gptr() != nullptr && gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (m_failed) Fail("the framed body already failed");
    if (!m_body) Fail("there is no body to frame");

    if (m_readPosition == m_writePosition && !m_endWritten) {
        m_readPosition = 0;
        m_writePosition = 0;
        if (!m_bodyFinished) ReadAndFrameBlock();
        if (m_bodyFinished) m_endWritten = TryWriteEnd();
    }
    if (m_readPosition == m_writePosition) return traits_type::eof();

    char* begin = reinterpret_cast<char*>(m_framedBuffer.GetUnderlyingData());
    setg(begin + m_readPosition, begin + m_readPosition, begin + m_writePosition);
    m_handedOut += m_writePosition - m_readPosition;
    m_readPosition = m_writePosition;
    return traits_type::to_int_type(*gptr());
}

ZuroChunkedStreamBuf::pos_type ZuroChunkedStreamBuf::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                             std::ios_base::openmode which) {
    if ((which & std::ios_base::in) == 0 || offset != 0) return pos_type(off_type(-1));
    if (direction == std::ios_base::cur) return pos_type(off_type(m_handedOut - (egptr() - gptr())));
    if (direction == std::ios_base::beg) return Rewind();
    return pos_type(off_type(-1));
}

ZuroChunkedStreamBuf::pos_type ZuroChunkedStreamBuf::seekpos(pos_type position, std::ios_base::openmode which) {
    if ((which & std::ios_base::in) == 0 || position != pos_type(0)) return pos_type(off_type(-1));
    return Rewind();
}

ZuroChunkedStreamBuf::pos_type ZuroChunkedStreamBuf::Rewind() {
    if (!m_body || m_bodyStart == std::streampos(-1)) return pos_type(off_type(-1));
    m_body->clear();
    m_body->seekg(m_bodyStart);
    if (m_body->fail()) return pos_type(off_type(-1));
    m_readPosition = 0;
    m_writePosition = 0;
    m_handedOut = 0;
    m_bodyBytesFramed = 0;
    m_bodyFinished = false;
    m_endWritten = false;
    m_failed = false;
    setg(nullptr, nullptr, nullptr);
    return pos_type(0);
}

void ZuroChunkedStreamBuf::ReadAndFrameBlock() {
    // A stream that failed without reaching its end did not deliver its data; framing what came before
    // would send a shortened body as a complete one.
    if (m_body->bad() || (m_body->fail() && !m_body->eof())) Fail("the body stream is in a failed state");
    if (m_body->good()) {
        m_body->read(reinterpret_cast<char*>(m_dataBuffer.GetUnderlyingData()),
                     static_cast<std::streamsize>(m_dataBuffer.GetLength()));
        if (m_body->bad()) Fail("reading the body failed");
        FrameBlock(static_cast<std::size_t>(m_body->gcount()));
    }
    m_bodyFinished = !m_body->good() || m_body->peek() == std::char_traits<char>::eof();
    if (m_body->bad()) Fail("reading the body failed");
}

void ZuroChunkedStreamBuf::FrameBlock(std::size_t length) {
    unsigned char* data = m_dataBuffer.GetUnderlyingData();
    // A pass after a rewind reads the same bytes again; the checksum takes only those it has not seen, so
    // it covers every byte of the body once, however often the body is sent.
    const uint64_t blockEnd = m_bodyBytesFramed + length;
    if (m_checksum && blockEnd > m_bodyBytesChecksummed) {
        const uint64_t seen = m_bodyBytesChecksummed - m_bodyBytesFramed;
        m_checksum->Update(data + seen, static_cast<std::size_t>(length - seen));
        m_bodyBytesChecksummed = blockEnd;
    }
    m_bodyBytesFramed = blockEnd;
    if (length == 0) return;
    const std::string sizeLine = Zuro::Utils::StringUtils::ToHexString(length) + kCrlf;
    Append(sizeLine.data(), sizeLine.size());
    Append(data, length);
    Append(kCrlf, 2);
}

bool ZuroChunkedStreamBuf::TryWriteEnd() {
    // Built once: a pass after a rewind sends the same end without finishing the digest a second time.
    if (m_end.empty()) m_end = BuildEnd();
    if (m_writePosition + m_end.size() > m_framedBuffer.GetLength()) {
        // Only a trailer far longer than any checksum's can outgrow an empty buffer.
        if (m_writePosition == 0) Fail("the trailer does not fit the framed buffer");
        return false;
    }
    Append(m_end.data(), m_end.size());
    return true;
}

std::string ZuroChunkedStreamBuf::BuildEnd() {
    std::string end = std::string("0") + kCrlf;
    if (m_checksum) {
        // Taken once, after the last update: the trailer covers every byte framed.
        const auto digest = m_checksum->GetHash();
        if (!digest.IsSuccess()) Fail("the checksum of the body could not be taken");
        end += std::string(Zuro::Http::VLR_CHECKSUM_HEADER_PREFIX) + m_checksumName + ":" +
               Zuro::Utils::HashingUtils::Base64Encode(digest.GetResult()) + kCrlf;
    }
    return end + kCrlf;
}

void ZuroChunkedStreamBuf::Append(const void* bytes, std::size_t length) {
    std::memcpy(m_framedBuffer.GetUnderlyingData() + m_writePosition, bytes, length);
    m_writePosition += length;
}

void ZuroChunkedStreamBuf::Fail(const std::string& reason) {
    m_failed = true;
    ZURO_LOGSTREAM_ERROR(kLogTag, "Cannot frame the request body: " << reason);
    // The reading stream turns this into its bad flag, which fails the transfer.
    throw std::ios_base::failure("zuro-chunked body: " + reason);
}

ZuroChunkedIOStream::ZuroChunkedIOStream(Zuro::Http::HttpRequest* request, const std::shared_ptr<std::iostream>& body,
                                         std::size_t bufferSize)
    : std::iostream(nullptr), m_buffer(request, body, bufferSize) {
    rdbuf(&m_buffer);
}

}  // namespace forgel::client::features
