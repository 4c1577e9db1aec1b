#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zuro_allocator;

namespace Zuro::Crt::Io {
class InputStream;
}  // namespace Zuro::Crt::Io

// The runtime's HTTP/1.1 request message as the signing code fills and reads it: method, path with query,
// headers in the order added, and a body read through a runtime input stream. The runtime's HTTP library
// is not part of this build, so the wrapper keeps the message itself; its surface is the runtime's.
namespace Zuro::Crt::Http {

struct HttpHeader {
    std::string name;
    std::string value;
};

class HttpMessage {
public:
    virtual ~HttpMessage() = default;
    HttpMessage(const HttpMessage&) = delete;
    HttpMessage& operator=(const HttpMessage&) = delete;

    bool AddHeader(std::string_view name, std::string_view value);
    std::size_t GetHeaderCount() const { return m_headers.size(); }
    // Empty when the index is out of range.
    std::optional<HttpHeader> GetHeader(std::size_t index) const;

    // Drops any previous body; none leaves the message without one. False when the stream cannot be wrapped.
    bool SetBody(const std::shared_ptr<std::iostream>& body);
    const std::shared_ptr<Io::InputStream>& GetBody() const { return m_body; }

protected:
    explicit HttpMessage(zuro_allocator* allocator) : m_allocator(allocator) {}
    zuro_allocator* m_allocator;

private:
    std::vector<HttpHeader> m_headers;
    std::shared_ptr<Io::InputStream> m_body;
};

class HttpRequest : public HttpMessage {
public:
    explicit HttpRequest(zuro_allocator* allocator = nullptr) : HttpMessage(allocator) {}

    bool SetMethod(std::string_view method);
    std::optional<std::string> GetMethod() const { return m_method; }
    bool SetPath(std::string_view path);
    // Empty when no path was set.
    std::optional<std::string> GetPath() const { return m_path; }

private:
    std::optional<std::string> m_method;
    std::optional<std::string> m_path;
};

}  // namespace Zuro::Crt::Http
