#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumara::query::syntax {

class SqlScanner;
class EscapeSequenceHandlers;

// A piece of a statement: plain text with its parameter markers, or an escape sequence with its parts. The
// text is a view into the statement text (or a keyword of static storage): the tree copies no text, and
// lives no longer than the statement text it was parsed from.
struct SqlFragment {
    std::string_view text;
    std::vector<SqlFragment> children;
    bool is_function_call = false;
    std::vector<uint64_t> parameter_markers;
};

// Receives the pieces of a sequence in text order: text, the number of each parameter marker right after
// the text of its "?", and each escape sequence as a whole.
class SequenceSink {
public:
    virtual void AppendText(std::string_view text) = 0;
    virtual void AppendMarker(uint64_t marker) = 0;
    virtual void AppendEscape(SqlFragment escape) = 0;

protected:
    ~SequenceSink() = default;
};

// Parses ODBC escape sequences into a fragment tree; all other text is kept byte for byte. Every syntax
// error is a SqlException whose message ends with " at position " and the byte offset.
class EscapeParser {
public:
    EscapeParser(SqlScanner& scanner, const EscapeSequenceHandlers& handlers);

    // The tokens from the current position to the first stop token (not consumed) or the end.
    SqlFragment ParseSequence(bool argument_mode, bool escape_body_mode);
    // The whole rest of the statement, handed over piece by piece: the caller can render each escape
    // sequence as soon as it is parsed instead of holding the tree of the whole statement.
    void ParseStatement(SequenceSink& sink);
    SqlFragment ParseEscape();
    SqlFragment ParseFunctionCall();

    uint64_t MarkerCount() const noexcept { return marker_counter_; }

private:
    // Returns the number of whitespace bytes at the end of what it handed over.
    size_t ParseInto(SequenceSink& sink, bool argument_mode, bool escape_body_mode);
    std::string_view ReadName(std::string_view label);
    void KeepTrailingComments(SqlFragment& fragment);
    bool IsNiladicDateTimeFunction(std::string_view name) const;
    bool AtEnd() const noexcept;
    [[noreturn]] void ThrowExpected(std::string_view label) const;

    SqlScanner& scanner_;
    const EscapeSequenceHandlers& handlers_;
    size_t position_ = 0;
    size_t depth_ = 0;
    uint64_t marker_counter_ = 0;
};

// Appends text to a fragment, merged into its last text piece when the text directly follows it.
void AppendText(SqlFragment& fragment, std::string_view text);

[[noreturn]] void ThrowAtPosition(const std::string& message, uint64_t position, const char* sql_state);

}  // namespace lumara::query::syntax
