#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

// Reads one browser request to the sign-in callback, line by line: a GET with the result in its query, or a
// form POST with it in the body. Each connection gets its own parser, so a connection that stops half-way
// cannot leave its state to the next one.
class CallbackRequestParser {
public:
    enum class State { kRequestLine = 0, kHeaders = 1, kBody = 2, kFinished = 3 };

    // Takes one line (the text before "\n"; a "\r" before it stays). Throws SqlException (HY000) for a request
    // line, header or body that is not a sign-in callback.
    void ParseLine(const std::string& line);

    bool IsFinished() const { return state_ == State::kFinished; }
    // The body's length that the headers declare (Content-Length, in digits), or SIZE_MAX when they declare
    // none: a form body ends with no line end, so the reader hands it over once this many bytes are there.
    std::size_t DeclaredBodyLength() const;
    State GetState() const { return state_; }

    // The value of `result_name` ("code" or "SAMLResponse") when the request carried it with `state_name`
    // ("state" or "RelayState") equal to the expected state; otherwise "" after an ERROR line naming what
    // was wrong.
    std::string RetrieveResult(const char* result_name, const char* state_name, const std::string& expected_state,
                               const char* function) const;

private:
    void ParseRequestLine(const std::string& line);
    void ParseHeaderLine(const std::string& line);
    void ParseBodyLine(const std::string& line);
    void AddFormParameters(const std::string& text);

    State state_ = State::kRequestLine;
    std::size_t header_bytes_ = 0;
    std::unordered_map<std::string, std::string> headers_;
    std::unordered_map<std::string, std::string> parameters_;
};
