/*
 * Totals the lines and bytes of one answer and words the limit passed; the totals only grow, so a
 * refusal lasts until Restart.
 */
#include "compat/http/answer_head_limit.h"

namespace compat::http {

bool AnswerHeadLimit::Admit(std::string_view line) {
    ++m_lines;
    m_bytes += line.size();
    return m_lines <= kMostLines && m_bytes <= kMostBytes;
}

void AnswerHeadLimit::Restart() {
    m_lines = 0;
    m_bytes = 0;
}

std::string AnswerHeadLimit::PassedLimit() const {
    // Meaningful after Admit returned false; when both limits are passed, the line count is named.
    if (m_lines > kMostLines) return "more than " + std::to_string(kMostLines) + " header and trailer lines";
    return "more than " + std::to_string(kMostBytes / 1024) + " KiB of header and trailer lines";
}

bool AnswerHeadLimit::IsTrailerLineRefusal(std::string_view curlError) {
    return curlError == "Out of memory in chunked-encoding";
}

std::string AnswerHeadLimit::PassedTrailerLineLimit() {
    return "a trailer line of more than " + std::to_string(kMostTrailerLineBytes / 1024) + " KiB";
}

}  // namespace compat::http
