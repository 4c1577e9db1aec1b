/*
 * Holds a response's headers under lower-cased names and gives its body a stream from the
 * originating request's factory, or from a default one. Lookups lower-case the name in the same
 * way, and reading a missing header logs an error and returns a shared empty string.
 */
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"

#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"

namespace Zuro::Http::Standard {
namespace {

using Utils::StringUtils;

Utils::Stream::ResponseStreamFactory BodyFactoryOf(const std::shared_ptr<const HttpRequest>& request) {
    if (request && request->GetResponseStreamFactory()) return request->GetResponseStreamFactory();
    return Utils::Stream::DefaultResponseStreamFactory("StandardHttpResponse");
}

const std::string& EmptyHeaderValue() {
    static const std::string* empty = new std::string();
    return *empty;
}

}  // namespace

// The factory is picked during construction, so one set on the request afterwards does not reach
// this response.
StandardHttpResponse::StandardHttpResponse(const std::shared_ptr<const HttpRequest>& originatingRequest)
    : HttpResponse(originatingRequest), m_bodyStream(BodyFactoryOf(originatingRequest)) {}

bool StandardHttpResponse::HasHeader(const char* headerName) const {
    return m_headerMap.find(StringUtils::ToLower(headerName)) != m_headerMap.end();
}

const std::string& StandardHttpResponse::GetHeader(const std::string& headerName) const {
    const auto found = m_headerMap.find(StringUtils::ToLower(headerName));
    if (found == m_headerMap.end()) {
        ZURO_LOGSTREAM_ERROR("StandardHttpResponse",
                             "Requested a header value for a missing header key: " << headerName);
        return EmptyHeaderValue();
    }
    return found->second;
}

void StandardHttpResponse::AddHeader(const std::string& headerName, std::string&& headerValue) {
    // emplace leaves an existing entry as it is: for a repeated name the first value stays.
    m_headerMap.emplace(StringUtils::ToLower(headerName), std::move(headerValue));
}

void StandardHttpResponse::AddHeader(const std::string& headerName, const std::string& headerValue) {
    // Assignment replaces a value stored earlier under the same name.
    m_headerMap[StringUtils::ToLower(headerName)] = headerValue;
}

}  // namespace Zuro::Http::Standard
