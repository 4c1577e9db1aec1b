#include "compat/http/proxy_bypass.h"

#include <cctype>
#include <string_view>

namespace compat::http {
namespace {

bool SameLetter(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// '*' matches any run of characters (none too); every other character itself. The last '*' seen is the one
// a mismatch goes back to, so the match takes time in proportion to the lengths' product at worst.
bool MatchesWildcard(std::string_view text, std::string_view pattern) {
    std::size_t t = 0;
    std::size_t p = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && SameLetter(pattern[p], text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool IsLocalName(std::string_view host) {
    // An IPv6 address has no dot either, yet is no local name.
    return !host.empty() && host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos;
}

}  // namespace

bool MatchesBypassPattern(const std::string& host, const std::vector<std::string>& patterns) {
    for (const std::string& pattern : patterns) {
        if (pattern == "<local>" ? IsLocalName(host) : MatchesWildcard(host, pattern)) return true;
    }
    return false;
}

}  // namespace compat::http
