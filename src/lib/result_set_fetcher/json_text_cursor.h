#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Walks a JSON text written in the query service's usual compact forms, for the readers that decode result
// rows straight from a reply instead of building a JSON tree. It accepts strict JSON only: a reader that
// meets anything it does not accept answers false, and its caller reads the text with the SDK's JSON parser
// instead, whose wider grammar then decides.
class JsonTextCursor {
public:
    explicit JsonTextCursor(std::string_view text) : text_(text) {}

    void SkipSpace() noexcept {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }
    // Consumes the text (after white space) when it comes next.
    bool Take(std::string_view expected) noexcept {
        SkipSpace();
        // The first byte decides most calls; a literal's length is known here, so the rest compares inline.
        if (text_.size() - at_ < expected.size() || text_[at_] != expected.front() ||
            text_.compare(at_, expected.size(), expected) != 0) {
            return false;
        }
        at_ += expected.size();
        return true;
    }
    // The reading position, to come back to with Rewind when a shortcut does not fit the text.
    std::size_t Position() const noexcept { return at_; }
    void Rewind(std::size_t position) noexcept { at_ = position; }
    bool AtEnd() noexcept {
        SkipSpace();
        return at_ == text_.size();
    }
    // A JSON string after its opening quote, decoded and appended to `out`.
    bool ReadStringBody(std::string& out);
    // A JSON string after its opening quote that holds no escape: `out` views it in the text, which saves
    // the copy for the common cell. False, with nothing consumed, for a string that needs decoding (or is
    // cut off); ReadStringBody then reads it.
    bool ReadPlainString(std::string_view& out) noexcept;
    // An object member's name and the colon after it, for names without escapes (the only ones the
    // service writes); the name is a view into the text.
    bool ReadMemberName(std::string_view& name);
    // Any JSON value, unread; false for a value that is not strict JSON or nests deeper than the readers need.
    bool SkipValue(int depth = 0);

private:
    std::size_t PlainRunEnd(std::size_t at) const noexcept;
    bool ReadEscape(std::string& out);
    bool ReadHex4(unsigned& value) noexcept;
    bool ReadUnicodeEscape(std::string& out);
    bool SkipNumber() noexcept;
    std::size_t SkipDigits() noexcept;

    std::string_view text_;
    std::size_t at_ = 0;
};
