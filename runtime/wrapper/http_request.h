#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct zuro_allocator;
struct zuro_http_message;

namespace Zuro::Crt::Io {
class InputStream;
}  // namespace Zuro::Crt::Io

// The runtime's HTTP/1.1 request message as the signing code fills and reads it: method, path with query,
// headers in the order added, and a body the runtime reads through its input-stream interface. The wrapper
// holds one reference to the runtime message; a wrapper whose message could not be made is invalid and
// refuses every change.
namespace Zuro::Crt::Http {

struct HttpHeader {
    std::string name;
    std::string value;
};

class HttpMessage {
public:
    virtual ~HttpMessage();
    HttpMessage(const HttpMessage&) = delete;
    HttpMessage& operator=(const HttpMessage&) = delete;

    explicit operator bool() const { return m_message != nullptr; }
    bool AddHeader(std::string_view name, std::string_view value);
    std::size_t GetHeaderCount() const;
    // Empty when the index is out of range.
    std::optional<HttpHeader> GetHeader(std::size_t index) const;
    // Drops any previous body; none leaves the message without one. False when the stream cannot be wrapped.
    bool SetBody(const std::shared_ptr<std::iostream>& body);
    const std::shared_ptr<Io::InputStream>& GetBody() const { return m_body; }
    zuro_http_message* GetUnderlyingMessage() const { return m_message; }

protected:
    // Takes over one reference to the message (none: an invalid wrapper).
    HttpMessage(zuro_allocator* allocator, zuro_http_message* message);
    zuro_allocator* m_allocator;
    zuro_http_message* m_message;

private:
    std::shared_ptr<Io::InputStream> m_body;
};

class HttpRequest : public HttpMessage {
public:
    // None: the runtime's default allocator.
    explicit HttpRequest(zuro_allocator* allocator = nullptr);

    bool SetMethod(std::string_view method);
    // Empty when no method was set.
    std::optional<std::string> GetMethod() const;
    bool SetPath(std::string_view path);
    // Empty when no path was set.
    std::optional<std::string> GetPath() const;
};

}  // namespace Zuro::Crt::Http
