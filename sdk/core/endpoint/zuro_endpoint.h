#pragma once

#include "sdk/core/endpoint/resolved_endpoint_attributes.h"
#include "sdk/core/http/uri.h"

#include <optional>
#include <string>
#include <unordered_map>

namespace Zuro::Endpoint {

// The endpoint of one operation call: where to send it, how to sign it, and headers the rules add. A
// value: each client changes only its own copy (operation paths, query, host prefix).
class ZUROEndpoint {
public:
    ZUROEndpoint() = default;
    ZUROEndpoint(const ZUROEndpoint&) = default;
    ZUROEndpoint(ZUROEndpoint&&) = default;
    ZUROEndpoint& operator=(const ZUROEndpoint&) = default;
    ZUROEndpoint& operator=(ZUROEndpoint&&) = default;
    virtual ~ZUROEndpoint() = default;

    Http::URI& AccessURI() { return m_uri; }
    const Http::URI& AccessURI() const { return m_uri; }
    void SetURI(Http::URI uri) { m_uri = std::move(uri); }
    // The full URI text, query string included.
    std::string GetURL() const;
    void SetURL(const std::string& url);

    template <typename T>
    void AddPathSegment(const T& pathSegment) {
        m_uri.AddPathSegment(pathSegment);
    }
    template <typename T>
    void AddPathSegments(const T& pathSegments) {
        m_uri.AddPathSegments(pathSegments);
    }
    void SetQueryString(const std::string& queryString) { m_uri.SetQueryString(queryString); }
    // The query is cleared first; an empty text leaves none.
    void ReplaceQueryString(const std::string& queryString);

    const std::optional<ResolvedEndpointAttributes>& GetAttributes() const { return m_attributes; }
    std::optional<ResolvedEndpointAttributes>& AccessAttributes() { return m_attributes; }
    void AssignAttributes(const ResolvedEndpointAttributes& attributes);

    std::unordered_map<std::string, std::string>& AccessHeaders() { return m_headers; }
    const std::unordered_map<std::string, std::string>& GetHeaders() const { return m_headers; }

private:
    Http::URI m_uri;
    std::optional<ResolvedEndpointAttributes> m_attributes;
    std::unordered_map<std::string, std::string> m_headers;
};

}  // namespace Zuro::Endpoint
