/*
 * Rewrites one header line for libcurl's list in a single pass that notes the first colon and
 * stops at the first CR, LF or NUL; `line` is written only for kLine.
 */
#include "compat/http/header_lines.h"

namespace compat::http {

HeaderLine CurlHeaderLine(std::string_view text, std::string& line) {
    std::size_t colon = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A colon on either side of the byte makes the line unsafe: "na\nme: b" is refused, while
        // "no colon\n" is skipped.
        if (c == '\r' || c == '\n' || c == '\0') {
            // A line without a colon is dropped whole, whatever it holds.
            const bool sent = colon != std::string_view::npos || text.find(':', i) != std::string_view::npos;
            return sent ? HeaderLine::kUnsafe : HeaderLine::kNone;
        }
        if (c == ':' && colon == std::string_view::npos) colon = i;
    }
    if (colon == std::string_view::npos) return HeaderLine::kNone;
    std::size_t valueStart = colon + 1;
    while (valueStart < text.size() && (text[valueStart] == ' ' || text[valueStart] == '\t')) ++valueStart;
    line.assign(text.substr(0, colon));
    if (valueStart == text.size()) {
        line += ';';
    } else {
        line += ": ";
        line.append(text.substr(valueStart));
    }
    return HeaderLine::kLine;
}

}  // namespace compat::http
