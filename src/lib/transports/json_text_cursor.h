#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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
        // The first byte decides most calls.
        if (text_.size() - at_ < expected.size() || text_[at_] != expected.front() ||
            !EqualBytes(text_.data() + at_, expected.data(), expected.size())) {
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
    // The literals taken are a few bytes to a few dozen (a cell's usual start is one per cell): compared a word
    // at a time in place, they cost less than a call of the library's comparison.
    static bool EqualBytes(const char* left, const char* right, std::size_t size) noexcept {
        constexpr std::size_t kWord = sizeof(uint64_t);
        for (; size >= kWord; left += kWord, right += kWord, size -= kWord) {
            uint64_t left_word;
            uint64_t right_word;
            std::memcpy(&left_word, left, kWord);
            std::memcpy(&right_word, right, kWord);
            if (left_word != right_word) return false;
        }
        for (; size > 0; ++left, ++right, --size) {
            if (*left != *right) return false;
        }
        return true;
    }
    std::size_t PlainRunEnd(std::size_t at) const noexcept;
    bool ReadEscape(std::string& out);
    bool ReadHex4(unsigned& value) noexcept;
    bool ReadUnicodeEscape(std::string& out);
    bool SkipNumber() noexcept;
    std::size_t SkipDigits() noexcept;

    std::string_view text_;
    std::size_t at_ = 0;
};
