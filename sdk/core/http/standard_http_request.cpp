/*
 * Keeps a request's headers in a map keyed by lower-cased name, so that setting, reading, testing
 * and deleting ignore the name's case. The constructor derives the host header from the address.
 * Reading a missing header logs an error and yields a shared empty string, so HasHeader is the
 * quiet test.
 */
#include "sdk/core/http/http_request.h"

#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"

namespace Zuro::Http::Standard {
namespace {

using Utils::StringUtils;

const std::string& EmptyHeaderValue() {
    // Never freed, so the returned reference stays valid even while other static objects are
    // destroyed.
    static const std::string* empty = new std::string();
    return *empty;
}

}  // namespace

StandardHttpRequest::StandardHttpRequest(const URI& uri, HttpMethod method) : HttpRequest(uri, method) {
    const uint16_t defaultPort = uri.GetScheme() == Scheme::HTTP ? 80 : 443;
    // The port is written only when it differs from the scheme's default: HTTPS on 443 gives the
    // bare authority, HTTP on 443 appends ":443".
    if (uri.GetPort() == defaultPort) {
        SetHeaderValue(HOST_HEADER, uri.GetAuthority());
    } else {
        SetHeaderValue(HOST_HEADER, uri.GetAuthority() + ":" + std::to_string(uri.GetPort()));
    }
}

const std::string& StandardHttpRequest::GetHeaderValue(const char* headerName) const {
    const auto found = m_headerMap.find(StringUtils::ToLower(headerName));
    if (found == m_headerMap.end()) {
        ZURO_LOGSTREAM_ERROR("StandardHttpRequest",
                             "Requested a header value for a missing header key: " << (headerName ? headerName : ""));
        return EmptyHeaderValue();
    }
    return found->second;
}

void StandardHttpRequest::SetHeaderValue(const std::string& headerName, const std::string& headerValue) {
    m_headerMap[StringUtils::ToLower(headerName)] = StringUtils::Trim(headerValue);
}

void StandardHttpRequest::SetHeaderValue(const char* headerName, const std::string& headerValue) {
    m_headerMap[StringUtils::ToLower(headerName)] = StringUtils::Trim(headerValue);
}

void StandardHttpRequest::DeleteHeader(const char* headerName) {
    m_headerMap.erase(StringUtils::ToLower(headerName));
}

bool StandardHttpRequest::HasHeader(const char* name) const {
    return m_headerMap.find(StringUtils::ToLower(name)) != m_headerMap.end();
}

// Counts header names and values only, without separators or body: "host" with "a.com" gives 9.
int64_t StandardHttpRequest::GetSize() const {
    int64_t size = 0;
    for (const auto& [name, value] : m_headerMap) size += static_cast<int64_t>(name.size() + value.size());
    return size;
}

}  // namespace Zuro::Http::Standard
