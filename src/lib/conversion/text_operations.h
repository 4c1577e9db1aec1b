#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Small text operations shared by the cell intake and the conversions.

// True for space, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool IsWhiteSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Removes leading and trailing white space (the six characters of IsWhiteSpace).
std::string_view TrimWhiteSpace(std::string_view text) noexcept;

// Removes leading and trailing space characters (0x20 only; tabs and line breaks stay): the trimming of
// number text taken from applications.
std::string_view TrimNumberText(std::string_view text) noexcept;

// Puts a "0" before a leading decimal point that is followed by a digit, after blanks and an optional sign:
// ".5" -> "0.5", " -.5e3" -> " -0.5e3"; anything else is returned unchanged.
std::string NormalizeLeadingDecimalPoint(std::string_view text);

// Where NormalizeLeadingDecimalPoint inserts its "0", or npos when the text needs none.
std::size_t LeadingDecimalPointPosition(std::string_view text) noexcept;

// A NUL-terminated copy of a short text for the C library's number parsers, kept on the stack; only texts
// longer than the inline buffer reach the heap. `insert_zero_at` (npos for none) puts a "0" there.
class NulTerminatedText {
public:
    explicit NulTerminatedText(std::string_view text, std::size_t insert_zero_at = std::string_view::npos);
    NulTerminatedText(const NulTerminatedText&) = delete;
    NulTerminatedText& operator=(const NulTerminatedText&) = delete;

    const char* c_str() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

private:
    char inline_[64];
    std::string heap_;
    const char* data_;
    std::size_t size_;
};

// Decodes hexadecimal pairs. Non-strict: spaces are skipped anywhere and an odd digit count fails;
// strict: nothing is skipped and a last single hexadecimal digit is ignored. Throws "22018".
std::string DecodeSpacedHexPairs(std::string_view text, bool strict);

// Writes the hexadecimal digits of `count` characters of the hex text of `bytes`, starting at character
// `first`, without building the whole text.
void WriteHexCharacters(std::string_view bytes, std::size_t first, std::size_t count, char* out) noexcept;
void WriteHexCharacters(std::string_view bytes, std::size_t first, std::size_t count, char16_t* out) noexcept;

// The length of the integral part of a number text: the whole length when it contains "e" or "E" or no
// ".", else the position of the first ".".
std::size_t IntegralLengthOfNumberText(std::string_view text) noexcept;
