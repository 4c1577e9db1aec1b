/*
 * Takes a browser's request apart line by line and releases a sign-in result only if the expected
 * state came with it. ParseLine hands each line to the handler for the current state, which moves
 * from request line to headers to body to finished; a GET with a query finishes on its first line.
 * Query and form body both end up in parameters_, which RetrieveResult reads afterwards. A body
 * has no line end, so the caller needs DeclaredBodyLength to know when to pass it in. A handler
 * that refuses its line throws and leaves the state where it was.
 */
#include "src/lib/auth/idp_http/callback_request_parser.h"

#include "sdk/core/http/uri.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <sstream>
#include <vector>

namespace {

// Limits the sum of all header lines, each counted with its "\r" but without its "\n"; the empty
// line that ends the headers is not counted.
constexpr std::size_t kMaxHeaderBytes = 8192;

bool StartsWith(const std::string& text, const char* prefix) {
    // Searching backwards from position 0 can match only at the start, so the rest of the text is
    // not scanned.
    return text.rfind(prefix, 0) == 0;
}

const char* StateName(CallbackRequestParser::State state) {
    switch (state) {
        case CallbackRequestParser::State::kRequestLine: return "STATE::PARSE_REQUEST";
        case CallbackRequestParser::State::kHeaders: return "STATE::PARSE_HEADER";
        case CallbackRequestParser::State::kBody: return "STATE::PARSE_BODY";
        case CallbackRequestParser::State::kFinished: return "FINISHED";
    }
    return "";
}

// The request target without its query: the query (and a form body) carries the authorization code or the
// SAML response, which the log never holds.
std::string PathOf(const std::string& target) {
    constexpr std::size_t kLongestLoggedPath = 80;
    // Without a "?" find returns npos, the largest value, so the minimum falls back to 80
    // characters.
    return target.substr(0, std::min(target.find('?'), kLongestLoggedPath));
}

// What the log says of one line: the request line's method, path and the size of its query, a header's
// name, a body's length. Header values (cookies) and parameter values stay out.
std::string LoggedShape(CallbackRequestParser::State state, const std::string& line) {
    switch (state) {
        case CallbackRequestParser::State::kRequestLine: {
            std::istringstream words(line);
            std::string method;
            std::string target;
            words >> method >> target;
            const std::size_t query = target.find('?');
            // This runs before the line has been checked, so the method is cut to 8 characters.
            // For example, "GET /lumara?code=abc&state=s HTTP/1.1" is logged as "GET /lumara
            // (query of 16 bytes)".
            return method.substr(0, 8) + " " + PathOf(target) +
                   (query == std::string::npos ? std::string()
                                               : " (query of " + std::to_string(target.size() - query - 1) + " bytes)");
        }
        case CallbackRequestParser::State::kHeaders:
            return line == "\r" ? std::string("end of headers")
                                : "header " + line.substr(0, std::min(line.find(':'), std::size_t{64}));
        case CallbackRequestParser::State::kBody: return "body of " + std::to_string(line.size()) + " bytes";
        case CallbackRequestParser::State::kFinished: break;
    }
    return {};
}

}  // namespace

void CallbackRequestParser::ParseLine(const std::string& line) {
    // Lines after a finished request are ignored, so they can neither throw nor add parameters.
    if (state_ == State::kFinished) return;
    LOG_TRACE("ParsePostRequest", "Parse request line", LoggedShape(state_, line), StateName(state_));
    switch (state_) {
        case State::kRequestLine: return ParseRequestLine(line);
        case State::kHeaders: return ParseHeaderLine(line);
        case State::kBody: return ParseBodyLine(line);
        case State::kFinished: return;
    }
}

void CallbackRequestParser::ParseRequestLine(const std::string& line) {
    std::istringstream words(line);
    std::vector<std::string> parts;
    // Splitting at white space also drops the trailing "\r", which would otherwise make the
    // comparison with "HTTP/1.1" fail.
    for (std::string word; words >> word;) parts.push_back(word);
    // The paths are compared as prefixes because the target still carries its query, as in
    // "/lumara?code=abc".
    const bool accepted = parts.size() == 3 && (parts[0] == "GET" || parts[0] == "POST") &&
                          (StartsWith(parts[1], "/lumara") || StartsWith(parts[1], "/oauth/callback")) &&
                          (parts[2] == "HTTP/1.0" || parts[2] == "HTTP/1.1");
    if (!accepted) {
        LOG_TRACE("ParseRequestLine", "Wrong request line:", LoggedShape(State::kRequestLine, line));
        ThrowSqlException("Request line contains wrong information.", "HY000");
    }
    const std::size_t query = parts[1].find('?');
    // A GET's query holds the whole answer, so its headers are never waited for. A POST's query is
    // not read; its parameters come from the body.
    if (parts[0] == "GET" && query != std::string::npos) {
        AddFormParameters(parts[1].substr(query + 1));
        state_ = State::kFinished;
        return;
    }
    state_ = State::kHeaders;
}

void CallbackRequestParser::ParseHeaderLine(const std::string& line) {
    // Only the "\r" left of an empty line ends the headers. A line with nothing at all in it has
    // no colon and is refused below.
    if (line == "\r") {
        state_ = State::kBody;
        return;
    }
    // Added before the check, so the line that takes the sum past the limit is itself refused; a
    // sum of exactly 8192 still passes.
    header_bytes_ += line.size();
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || header_bytes_ > kMaxHeaderBytes) {
        ThrowSqlException("Received invalid header line.", "HY000");
    }
    // Drops the space after the colon and the final "\r", and any white space inside the value
    // too, so that " 27\r" is stored as "27" and can be compared as plain text.
    std::string value;
    for (std::size_t i = colon + 1; i < line.size(); ++i) {
        if (!std::isspace(static_cast<unsigned char>(line[i]))) value += line[i];
    }
    headers_.emplace(line.substr(0, colon), value);
}

std::size_t CallbackRequestParser::DeclaredBodyLength() const {
    const auto length = headers_.find("Content-Length");
    // The caller compares the bytes it holds with this value, so the largest size_t means the body
    // never counts as complete by length, and reading goes on until the connection ends or falls
    // quiet.
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    // At most nine digits keeps the number below 1,000,000,000, so stoul cannot overflow. The
    // digits-only test keeps out a sign, which stoul would accept.
    if (length == headers_.end() || length->second.empty() || length->second.size() > 9 ||
        length->second.find_first_not_of("0123456789") != std::string::npos) {
        return kNone;
    }
    return std::stoul(length->second);
}

void CallbackRequestParser::ParseBodyLine(const std::string& line) {
    const auto type = headers_.find("Content-Type");
    const auto length = headers_.find("Content-Length");
    // The length is compared as text with the bytes handed over, so a body cut short or longer
    // than declared is refused. A 27-byte body needs exactly "27"; "027" fails here although
    // DeclaredBodyLength reads it as 27.
    if (type == headers_.end() || length == headers_.end() || type->second != "application/x-www-form-urlencoded" ||
        length->second != std::to_string(line.size())) {
        ThrowSqlException("Can't start parsing body as header contains invalid information.", "HY000");
    }
    AddFormParameters(line);
    state_ = State::kFinished;
}

void CallbackRequestParser::AddFormParameters(const std::string& text) {
    // A form body has the same name=value&name=value shape as a query, so the URI class splits
    // both.
    Zuro::Http::URI uri;
    uri.SetQueryString(text);
    // emplace does not overwrite, so the first value stored under a name stays.
    for (const auto& [name, value] : uri.GetQueryStringParameters(true)) parameters_.emplace(name, value);
}

// WEBServer::TakeResult calls this once for the code and once for the SAML response, and takes the
// request as an answer if either is not empty. A parameter that is present but empty therefore
// counts the same as a missing one.
std::string CallbackRequestParser::RetrieveResult(const char* result_name, const char* state_name,
                                                  const std::string& expected_state, const char* function) const {
    const auto result = parameters_.find(result_name);
    if (result == parameters_.end()) {
        LOG_ERROR(function, lumara::log_part::Concat(
                                "Missing ", (std::string(result_name) == "code" ? "auth code" : "SAML response"),
                                " in response"));
        return {};
    }
    const auto state = parameters_.find(state_name);
    if (state == parameters_.end()) {
        LOG_ERROR(function, "Missing state in response");
        return {};
    }
    // The state ties the answer to the sign-in that sent it out; without this comparison, a
    // callback belonging to another sign-in would be accepted as this one's. The log line leaves
    // out both values.
    if (state->second != expected_state) {
        LOG_ERROR(function, "State mismatch");
        return {};
    }
    return result->second;
}
