/*
 * Wraps the runtime's HTTP message so that callers can fill in a request and read it back as owned
 * strings. HttpRequest creates the message and HttpMessage keeps it, together with the adapter
 * that lets the runtime read a standard stream as the body. Setters report failure as false and
 * getters as an empty optional, and a null message takes the same paths.
 */
#include "runtime/wrapper/http_request.h"

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/http/request_response.h"
#include "runtime/wrapper/input_stream.h"

#include <istream>

namespace Zuro::Crt::Http {

namespace {

zuro_byte_cursor Cursor(std::string_view text) {
    return zuro_byte_cursor_from_array(text.data(), text.size());
}

std::string Text(const zuro_byte_cursor& cursor) {
    // The empty case is split off because a cursor of length zero may carry a null pointer.
    return cursor.len == 0 ? std::string() : std::string(reinterpret_cast<const char*>(cursor.ptr), cursor.len);
}

// A request line item of the message; empty when it was never set.
std::optional<std::string> RequestItem(const zuro_http_message* message,
                                       int (*get)(const zuro_http_message*, zuro_byte_cursor*)) {
    // The getter is passed in as a function pointer, so method and path share the null check and
    // the copy out of the message.
    zuro_byte_cursor item{};
    if (message == nullptr || get(message, &item) != ZURO_OP_SUCCESS) return std::nullopt;
    return Text(item);
}

zuro_allocator* OrDefault(zuro_allocator* allocator) {
    return allocator != nullptr ? allocator : zuro_default_allocator();
}

}  // namespace

HttpMessage::HttpMessage(zuro_allocator* allocator, zuro_http_message* message)
    : m_allocator(OrDefault(allocator)), m_message(message) {}

// The body runs before the members are destroyed, so this reference to the message goes before
// m_body does.
HttpMessage::~HttpMessage() {
    zuro_http_message_release(m_message);
}

bool HttpMessage::AddHeader(std::string_view name, std::string_view value) {
    if (m_message == nullptr) return false;
    zuro_http_header header{};
    header.name = Cursor(name);
    header.value = Cursor(value);
    return zuro_http_message_add_header(m_message, header) == ZURO_OP_SUCCESS;
}

std::size_t HttpMessage::GetHeaderCount() const {
    return m_message != nullptr ? zuro_http_message_get_header_count(m_message) : 0;
}

std::optional<HttpHeader> HttpMessage::GetHeader(std::size_t index) const {
    zuro_http_header header{};
    if (m_message == nullptr || zuro_http_message_get_header(m_message, &header, index) != ZURO_OP_SUCCESS) {
        return std::nullopt;
    }
    return HttpHeader{Text(header.name), Text(header.value)};
}

bool HttpMessage::SetBody(const std::shared_ptr<std::iostream>& body) {
    if (m_message == nullptr) return false;
    // The message is detached from the old stream before the wrapper drops its own hold on it, so
    // the message is not left pointing at a stream that has gone.
    zuro_http_message_set_body_stream(m_message, nullptr);
    m_body.reset();
    if (!body) return true;
    m_body = std::make_shared<Io::StdIOStreamInputStream>(body, m_allocator);
    zuro_http_message_set_body_stream(m_message, m_body->GetUnderlyingStream());
    return true;
}

// The default allocator is chosen here as well as in the base, because the message is made before
// the base has set m_allocator.
HttpRequest::HttpRequest(zuro_allocator* allocator)
    : HttpMessage(allocator, zuro_http_message_new_request(OrDefault(allocator))) {}

bool HttpRequest::SetMethod(std::string_view method) {
    return m_message != nullptr && zuro_http_message_set_request_method(m_message, Cursor(method)) == ZURO_OP_SUCCESS;
}

std::optional<std::string> HttpRequest::GetMethod() const {
    return RequestItem(m_message, zuro_http_message_get_request_method);
}

bool HttpRequest::SetPath(std::string_view path) {
    return m_message != nullptr && zuro_http_message_set_request_path(m_message, Cursor(path)) == ZURO_OP_SUCCESS;
}

std::optional<std::string> HttpRequest::GetPath() const {
    return RequestItem(m_message, zuro_http_message_get_request_path);
}

}  // namespace Zuro::Crt::Http
