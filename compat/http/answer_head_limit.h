#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What the header and trailer lines of one answer may bring. libcurl keeps every line it hands over (the
// transfer's header store, trailers included) and a peer may send them without end, chunked trailers even
// after the body looked whole: past either limit the transfer is ended, whatever its time-outs.
namespace compat::http {

class AnswerHeadLimit {
public:
    // Far beyond what a service or an identity provider sends, far below what would weigh on the process.
    static constexpr std::size_t kMostLines = 1000;
    static constexpr std::size_t kMostBytes = 256 * 1024;
    // libcurl's own bound on one trailer line, line end included: it refuses a longer one before handing it
    // over, in words of its own ("Out of memory in chunked-encoding") that name no bound.
    static constexpr std::size_t kMostTrailerLineBytes = 4096;

    // Counts one line with its line end (a status line, a header or trailer line, the blank line that ends a
    // head); false once the answer's lines have gone past a limit.
    bool Admit(std::string_view line);
    // A new answer (to the request that follows a redirect) counts anew.
    void Restart();
    // The limit passed, as an error names it: "more than 1000 header and trailer lines".
    std::string PassedLimit() const;
    // Whether libcurl's account of a failed transfer says it refused a trailer line past its bound.
    static bool IsTrailerLineRefusal(std::string_view curlError);
    // That bound, as an error names it: "a trailer line of more than 4 KiB".
    static std::string PassedTrailerLineLimit();

private:
    std::size_t m_lines = 0;
    std::size_t m_bytes = 0;
};

}  // namespace compat::http
