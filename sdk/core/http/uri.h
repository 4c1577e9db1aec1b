#pragma once

#include "sdk/core/http/scheme.h"

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace Zuro::Http {

using QueryStringParameterCollection = std::multimap<std::string, std::string>;

// Process-wide path settings, written once at SDK start-up before any URI exists.
void SetStrictPathEncoding(bool strict);
void SetKeepEmptyPathSegments(bool keep);

// The address of a request. The path is kept as plain-text segments and is encoded only when read; the
// query string is kept encoded. The encoding rules decide whether a signature matches the service's.
class URI {
public:
    URI() = default;
    URI(const std::string& uri);  // NOLINT: addresses convert implicitly
    URI(const char* uri);         // NOLINT

    // Applies the parse steps without resetting the parts a text may leave out.
    void ParseURIParts(const std::string& uri);

    Scheme GetScheme() const { return m_scheme; }
    void SetScheme(Scheme value);
    const std::string& GetAuthority() const { return m_authority; }
    void SetAuthority(const std::string& value) { m_authority = value; }
    std::string GetHostWithoutBrackets() const;
    uint16_t GetPort() const { return m_port; }
    void SetPort(uint16_t value) { m_port = value; }

    std::string GetPath() const;
    std::string GetURLEncodedPath() const;
    std::string GetURLEncodedPathRFC3986() const;
    void SetPath(const std::string& path);
    const std::vector<std::string>& GetPathSegments() const { return m_pathSegments; }
    bool HasTrailingSlash() const { return m_pathHasTrailingSlash; }

    template <typename T>
    void AddPathSegments(const T& pathSegments) {
        std::ostringstream text;
        text << pathSegments;
        AddPathSegmentsText(text.str());
    }
    // One segment: leading and trailing '/' removed, inner ones kept (and encoded when read).
    template <typename T>
    void AddPathSegment(const T& pathSegment) {
        std::ostringstream text;
        text << pathSegment;
        AddPathSegmentText(text.str());
    }
    void SetFullEncoding(bool fullEncoding) { m_useFullEncoding = fullEncoding; }
    // Keeps empty segments whenever this address's path is split again (as when it is re-encoded for
    // sending or signing), whatever the process-wide setting: a client whose path segments are names
    // ("a//b" is not "a/b") sets it on the addresses it builds, other clients' paths are left alone.
    void SetKeepEmptySegments(bool keep) { m_keepEmptySegments = keep; }
    bool KeepsEmptySegments() const { return m_keepEmptySegments; }

    static std::string URLEncodePathRFC3986(const std::string& path);

    const std::string& GetQueryString() const { return m_queryString; }
    void SetQueryString(const std::string& str);
    void AddQueryStringParameter(const char* key, const std::string& value);
    void AddQueryStringParameters(const std::map<std::string, std::string>& queryStringPairs);
    QueryStringParameterCollection GetQueryStringParameters(bool decode = true) const;
    // Sorts the parameters by name, then value; a query without any '=' is left as it is.
    void CanonicalizeQueryString();

    std::string GetURIString(bool includeQueryString = true) const;

    bool operator==(const URI& other) const;
    bool operator!=(const URI& other) const { return !(*this == other); }

private:
    void AddPathSegmentsText(const std::string& path);
    void AddPathSegmentText(const std::string& segment);
    std::string EncodeSegment(const std::string& segment) const;

    Scheme m_scheme = Scheme::HTTP;
    std::string m_authority;
    uint16_t m_port = 80;
    std::vector<std::string> m_pathSegments;
    bool m_pathHasTrailingSlash = false;
    bool m_useFullEncoding = false;
    bool m_keepEmptySegments = false;
    std::string m_queryString;
};

}  // namespace Zuro::Http
