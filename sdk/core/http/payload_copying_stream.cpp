#include "sdk/core/http/payload_copying_stream.h"

#include "sdk/core/http/http_request.h"

#include <sstream>
#include <utility>

namespace Zuro::Http {

PayloadCopyingStream::Buffer::Buffer(std::shared_ptr<std::iostream> source, std::shared_ptr<PayloadCopy> copy)
    : m_source(std::move(source)), m_copy(std::move(copy)) {}

PayloadCopyingStream::Buffer::int_type PayloadCopyingStream::Buffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!m_source->good()) return traits_type::eof();
    m_source->read(m_block, sizeof m_block);
    const std::streamsize count = m_source->gcount();
    if (count > 0) m_copy->bytes.append(m_block, static_cast<std::size_t>(count));
    // A source that failed before its end leaves the copy short: no retry may send it as the body.
    if (m_source->eof() && !m_source->bad()) m_copy->complete = true;
    if (count <= 0) return traits_type::eof();
    setg(m_block, m_block, m_block + count);
    return traits_type::to_int_type(*gptr());
}

PayloadCopyingStream::PayloadCopyingStream(std::shared_ptr<std::iostream> source, std::shared_ptr<PayloadCopy> copy)
    : std::iostream(nullptr), m_buffer(std::move(source), std::move(copy)) {
    rdbuf(&m_buffer);
}

bool CanRewind(std::iostream& body) {
    return body.tellg() != std::streampos(-1);
}

std::shared_ptr<std::iostream> WithPayloadCopy(HttpRequest& request, std::shared_ptr<std::iostream> body) {
    if (!body || CanRewind(*body)) return body;
    auto copy = std::make_shared<PayloadCopy>();
    request.SetPayloadCopy(copy);
    return std::make_shared<PayloadCopyingStream>(std::move(body), std::move(copy));
}

bool MakeBodyRereadable(HttpRequest& request) {
    const std::shared_ptr<const PayloadCopy>& copy = request.GetPayloadCopy();
    const std::shared_ptr<std::iostream>& body = request.GetContentBody();
    if (!copy || dynamic_cast<PayloadCopyingStream*>(body.get()) == nullptr) return true;
    char block[8192];
    while (body->good()) body->read(block, sizeof block);
    if (!copy->complete) return false;
    request.AddContentBody(std::make_shared<std::stringstream>(copy->bytes));
    return true;
}

}  // namespace Zuro::Http
