/*
 * Parses an address into scheme, host, port, plain-text path segments and an already encoded
 * query, then builds the text forms used for sending and signing. Parsing sets the scheme first,
 * because the default port depends on it, and sends the path through the same splitter that later
 * additions use. The readers join the segments again, each with its own escaping, so path text is
 * escaped on the way out and not when it is stored. Two process-wide switches take part: one when
 * a path is split, the other whenever a segment is encoded.
 */
#include "sdk/core/http/uri.h"

#include "sdk/core/http/endpoint_authority.h"

#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"

#include <algorithm>
#include <atomic>

namespace Zuro::Http {
namespace {

using Utils::StringUtils;

// Read at each encoding, so a change also alters how existing addresses are written. The switch
// below is read only when a path is split and leaves segments already stored as they are.
std::atomic<bool> g_strictPathEncoding{false};
std::atomic<bool> g_keepEmptyPathSegments{false};

constexpr const char* kSchemeSeparator = "://";

uint16_t DefaultPort(Scheme scheme) {
    return scheme == Scheme::HTTP ? 80 : 443;
}

// Bytes kept unescaped in a path segment besides letters and digits; the services sign paths this way.
bool IsPathSegmentByteKept(unsigned char c) {
    // Explicit ASCII ranges do not depend on the C locale, as isalnum would; bytes from 0x80 up
    // fall through and are escaped.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '-':
        case '_':
        case '.':
        case '~':
        case '$':
        case '&':
        case ',':
        case ':':
        case '=':
        case '@': return true;
        default: return false;
    }
}

}  // namespace

void SetStrictPathEncoding(bool strict) {
    g_strictPathEncoding = strict;
}
void SetKeepEmptyPathSegments(bool keep) {
    g_keepEmptyPathSegments = keep;
}

URI::URI(const std::string& uri) {
    ParseURIParts(uri);
}

URI::URI(const char* uri) {
    ParseURIParts(uri != nullptr ? uri : "");
}

void URI::SetScheme(Scheme value) {
    m_scheme = value;
    // The port moves along only when it is 0 or the other scheme's default: 443 becomes 80 on a
    // change to HTTP, while 8443 stays.
    if (value == Scheme::HTTP && (m_port == 443 || m_port == 0)) m_port = 80;
    if (value == Scheme::HTTPS && (m_port == 80 || m_port == 0)) m_port = 443;
}

void URI::ParseURIParts(const std::string& uri) {
    // 1. Scheme.
    const std::size_t separator = uri.find(kSchemeSeparator);
    std::size_t start = 0;
    if (separator == std::string::npos) {
        SetScheme(Scheme::HTTP);
    } else {
        SetScheme(SchemeMapper::FromString(uri.substr(0, separator).c_str()));
        start = separator + 3;
    }

    // 2 and 3. Authority and port, as every reader of an endpoint reads them (endpoint_authority.h). An
    // authority read otherwise names no place: it is left empty, so that nothing goes to a host it only seems
    // to name.
    const std::string_view authorityText = AuthorityOfUrl(uri);
    if (const std::optional<EndpointAuthority> authority = ReadEndpointAuthority(authorityText)) {
        m_authority = authority->host;
        if (authority->port) m_port = *authority->port;
    } else {
        if (!authorityText.empty()) ZURO_LOGSTREAM_ERROR("Uri", "Malformed uri: " << uri);
        m_authority.clear();
    }

    // 4. Path.
    const std::size_t queryStart = uri.find('?');
    const std::string beforeQuery = uri.substr(0, queryStart);
    const std::size_t pathStart = beforeQuery.find('/', start);
    if (pathStart != std::string::npos && start <= beforeQuery.size()) {
        SetPath(beforeQuery.substr(pathStart));
    } else {
        SetPath("/");
    }

    // 5. Query.
    if (queryStart != std::string::npos) m_queryString = uri.substr(queryStart);
}

// Strips the brackets of an IPv6 host: "[::1]" has them at 0 and 4 and gives "::1". A host without
// such a pair comes back unchanged.
std::string URI::GetHostWithoutBrackets() const {
    const std::size_t open = m_authority.find('[');
    const std::size_t close = m_authority.rfind(']');
    if (open != std::string::npos && close != std::string::npos && close > open) {
        return m_authority.substr(open + 1, close - open - 1);
    }
    return m_authority;
}

// Both fields are reset before the split, since AddPathSegmentsText appends to what it finds and
// consults them to decide whether a leading empty piece counts.
void URI::SetPath(const std::string& path) {
    m_pathSegments.clear();
    m_pathHasTrailingSlash = false;
    AddPathSegmentsText(path);
}

void URI::AddPathSegmentsText(const std::string& path) {
    const bool keepEmpty = m_keepEmptySegments || g_keepEmptyPathSegments.load();
    std::vector<std::string> pieces = StringUtils::Split(
        path, '/', keepEmpty ? StringUtils::SplitOptions::KeepEmptySegments : StringUtils::SplitOptions::SkipEmpty);
    // The text before the first '/' of an absolute path is an empty piece. Kept as a segment, it
    // would make "/a//b/" read back as "//a//b/"; dropping it leaves a, empty, b.
    if (keepEmpty && m_pathSegments.empty() && !pieces.empty() && pieces.front().empty() && !m_pathHasTrailingSlash) {
        pieces.erase(pieces.begin());
    }
    for (auto& piece : pieces) m_pathSegments.push_back(std::move(piece));
    // The last text added decides: adding "b" after "a/" clears the mark, and so does adding an
    // empty text.
    m_pathHasTrailingSlash = !path.empty() && path.back() == '/';
}

// Empty text, or nothing but slashes, is stored as an empty segment, so "a", "" and "b" read back
// as "/a//b".
void URI::AddPathSegmentText(const std::string& segment) {
    const std::size_t first = segment.find_first_not_of('/');
    if (first == std::string::npos) {
        m_pathSegments.emplace_back();
    } else {
        const std::size_t last = segment.find_last_not_of('/');
        m_pathSegments.push_back(segment.substr(first, last - first + 1));
    }
    m_pathHasTrailingSlash = false;
}

std::string URI::GetPath() const {
    std::string path;
    for (const auto& segment : m_pathSegments) {
        path += '/';
        path += segment;
    }
    if (m_pathSegments.empty() || m_pathHasTrailingSlash) path += '/';
    return path;
}

// Escapes with URLEncode whatever the encoding switches say. A '%' in the stored text is escaped
// again, so "a%20b" is written "a%2520b".
std::string URI::GetURLEncodedPath() const {
    std::string path;
    for (const auto& segment : m_pathSegments) {
        path += '/';
        path += StringUtils::URLEncode(segment);
    }
    if (m_pathSegments.empty() || m_pathHasTrailingSlash) path += '/';
    return path;
}

std::string URI::EncodeSegment(const std::string& segment) const {
    if (m_useFullEncoding || g_strictPathEncoding.load()) return StringUtils::URLEncode(segment);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(segment.size());
    for (const char byte : segment) {
        // As a signed char, a byte such as 0xC3 would be negative and its shift would index
        // outside kDigits; unsigned, it gives "%C3".
        const auto c = static_cast<unsigned char>(byte);
        if (IsPathSegmentByteKept(c)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kDigits[c >> 4];
            encoded += kDigits[c & 0x0F];
        }
    }
    return encoded;
}

std::string URI::GetURLEncodedPathRFC3986() const {
    std::string path;
    for (const auto& segment : m_pathSegments) {
        path += '/';
        path += EncodeSegment(segment);
    }
    if (m_pathSegments.empty() || m_pathHasTrailingSlash) path += '/';
    return path;
}

std::string URI::URLEncodePathRFC3986(const std::string& path) {
    if (path.empty()) return {};
    std::string encoded;
    for (const auto& piece : StringUtils::Split(path, '/')) {
        encoded += '/';
        encoded += StringUtils::URLEncode(piece);
    }
    if (path.back() == '/') encoded += '/';
    // Each piece was given a leading '/', which goes again when the input had none: "a b/c/" is
    // first "/a%20b/c/" and then "a%20b/c/".
    if (path.front() != '/' && !encoded.empty()) encoded.erase(0, 1);
    return encoded;
}

void URI::SetQueryString(const std::string& str) {
    if (str.empty()) {
        m_queryString.clear();
    } else if (str.front() == '?') {
        m_queryString = str;
    } else {
        m_queryString = "?" + str;
    }
}

void URI::AddQueryStringParameter(const char* key, const std::string& value) {
    m_queryString += m_queryString.empty() ? "?" : "&";
    m_queryString += StringUtils::URLEncode(key);
    m_queryString += '=';
    m_queryString += StringUtils::URLEncode(value);
}

void URI::AddQueryStringParameters(const std::map<std::string, std::string>& queryStringPairs) {
    for (const auto& [key, value] : queryStringPairs) AddQueryStringParameter(key.c_str(), value);
}

// Empty pieces count, so "?&&x" gives two entries with empty names and one named x, but a final
// '&' adds nothing. A piece without '=' gets an empty value.
QueryStringParameterCollection URI::GetQueryStringParameters(bool decode) const {
    QueryStringParameterCollection parameters;
    if (m_queryString.size() <= 1) return parameters;
    const std::string query = m_queryString.substr(1);
    std::size_t start = 0;
    while (start < query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string piece = query.substr(start, end - start);
        const std::size_t equals = piece.find('=');
        std::string name = piece.substr(0, equals);
        std::string value = equals == std::string::npos ? std::string() : piece.substr(equals + 1);
        if (decode) {
            name = StringUtils::URLDecode(name);
            value = StringUtils::URLDecode(value);
        }
        // Within one name, values stay in ascending order.
        auto [first, last] = parameters.equal_range(name);
        // The hint is the first entry with a greater value, or the end of the name's range: a=1
        // arriving after a=3 is put ahead of it, while the multimap alone would keep arrival
        // order.
        auto position = std::find_if(first, last, [&value](const auto& entry) { return entry.second > value; });
        parameters.emplace_hint(position, std::move(name), std::move(value));
        start = end + 1;
    }
    return parameters;
}

void URI::CanonicalizeQueryString() {
    if (m_queryString.empty() || m_queryString.find('=') == std::string::npos) return;
    std::string canonical = "?";
    bool first = true;
    // Parameters are taken undecoded, so nothing is escaped twice and the order is that of the
    // escaped text. A bare name gains an '=': "?b=2&c" becomes "?b=2&c=".
    for (const auto& [name, value] : GetQueryStringParameters(false)) {
        if (!first) canonical += '&';
        first = false;
        canonical += name;
        canonical += '=';
        canonical += value;
    }
    m_queryString = canonical;
}

std::string URI::GetURIString(bool includeQueryString) const {
    std::string text = SchemeMapper::ToString(m_scheme);
    text += kSchemeSeparator;
    text += m_authority;
    if (m_port != DefaultPort(m_scheme)) {
        text += ':';
        text += std::to_string(m_port);
    }
    if (!m_pathSegments.empty()) text += GetURLEncodedPathRFC3986();
    if (includeQueryString) text += m_queryString;
    return text;
}

// The two per-address switches are not compared, so equal addresses may still encode or re-split
// their paths differently.
bool URI::operator==(const URI& other) const {
    return m_scheme == other.m_scheme && m_authority == other.m_authority && m_port == other.m_port &&
           m_pathSegments == other.m_pathSegments && m_pathHasTrailingSlash == other.m_pathHasTrailingSlash &&
           m_queryString == other.m_queryString;
}

}  // namespace Zuro::Http
