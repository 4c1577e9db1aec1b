#include "runtime/wrapper/http_request.h"

#include "runtime/wrapper/input_stream.h"

#include <istream>

namespace Zuro::Crt::Http {

bool HttpMessage::AddHeader(std::string_view name, std::string_view value) {
    m_headers.push_back(HttpHeader{std::string(name), std::string(value)});
    return true;
}

std::optional<HttpHeader> HttpMessage::GetHeader(std::size_t index) const {
    if (index >= m_headers.size()) return std::nullopt;
    return m_headers[index];
}

bool HttpMessage::SetBody(const std::shared_ptr<std::iostream>& body) {
    m_body.reset();
    if (!body) return true;
    m_body = std::make_shared<Io::StdIOStreamInputStream>(body, m_allocator);
    return true;
}

bool HttpRequest::SetMethod(std::string_view method) {
    m_method = std::string(method);
    return true;
}

bool HttpRequest::SetPath(std::string_view path) {
    m_path = std::string(path);
    return true;
}

}  // namespace Zuro::Crt::Http
