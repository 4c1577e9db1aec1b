#pragma once

#include <string>
#include <string_view>

namespace compat::http {

enum class HeaderLine {
    kLine,    // a line to send
    kNone,    // nothing to send: the line has no colon
    kUnsafe,  // refused: a bare CR or LF (or a NUL) would reach the wire raw or cut the header short
};

// One line of a caller's header block (without its CRLF) as libcurl takes it, written to `line` for kLine:
// "name: value" with the blanks after the colon dropped, or "name;" for "name:  " (no value), which libcurl
// then sends with an empty value. One pass over the line's bytes: a request's block is checked whole for
// every request.
HeaderLine CurlHeaderLine(std::string_view text, std::string& line);

}  // namespace compat::http
