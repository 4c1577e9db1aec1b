/*
 * Trims and patches number text, copies it NUL-terminated for C parsers, and converts between
 * bytes and hexadecimal text. LeadingDecimalPointPosition only finds where a zero belongs;
 * NormalizeLeadingDecimalPoint inserts it into a new string, while NulTerminatedText takes such a
 * position and adds the zero during its own copy. The trimming functions return views into the
 * caller's characters, which must outlive the result.
 */
#include "src/lib/conversion/text_operations.h"

#include <cstring>

#include "src/lib/conversion/conversion_error.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Accepts both letter cases; any other character gives -1, which DecodeSpacedHexPairs tests for
// before it combines two digits.
int HexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

[[noreturn]] void ThrowNotHexDigit() {
    lumara::conversion::ThrowConversionError("DecodeSpacedHexPairs",
                                             "Binary column value contains a character that is not a hex digit.",
                                             lumara::conversion::kStateInvalidCharacter);
}

// Character n of the hex text comes from byte n / 2: the high half for an even n, the low half for
// an odd one. For the bytes 4A F0, first 1 and count 2 give "AF". The caller must keep first +
// count within twice the byte count, as nothing is checked here.
template <typename Char>
void WriteHex(std::string_view bytes, std::size_t first, std::size_t count, Char* out) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t character = first + i;
        const auto byte = static_cast<unsigned char>(bytes[character / 2]);
        const auto digit = static_cast<Char>(kHexDigits[(character % 2 == 0) ? (byte >> 4) : (byte & 0x0F)]);
        // A wide buffer is the application's and may lie on any address.
        std::memcpy(out + i, &digit, sizeof digit);
    }
}

}  // namespace

std::string_view TrimWhiteSpace(std::string_view text) noexcept {
    while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view TrimNumberText(std::string_view text) noexcept {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

std::size_t LeadingDecimalPointPosition(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && IsWhiteSpace(text[i])) ++i;
    if (i == text.size()) return std::string_view::npos;
    if (text[i] == '-' || text[i] == '+') ++i;
    // The sign may have been the last character, so the size test comes before both look-ups. "
    // -.5" gives 2, while "." and "-.e3" give npos.
    if (text.size() - i >= 2 && text[i] == '.' && text[i + 1] >= '0' && text[i + 1] <= '9') return i;
    return std::string_view::npos;
}

std::string NormalizeLeadingDecimalPoint(std::string_view text) {
    std::string result(text);
    const std::size_t position = LeadingDecimalPointPosition(text);
    if (position != std::string_view::npos) result.insert(position, 1, '0');
    return result;
}

NulTerminatedText::NulTerminatedText(std::string_view text, std::size_t insert_zero_at) {
    const bool insert = insert_zero_at != std::string_view::npos;
    size_ = text.size() + (insert ? 1 : 0);
    char* out;
    // The strict comparison leaves a byte for the NUL: 63 characters still fit inline, 64 go to
    // the heap.
    if (size_ < sizeof(inline_)) {
        out = inline_;
    } else {
        heap_.resize(size_);
        out = heap_.data();
    }
    // For "-.5" and position 1 the pieces are "-", "0" and ".5". The position must not exceed the
    // text's length, or the length of the last piece would wrap.
    if (insert) {
        std::memcpy(out, text.data(), insert_zero_at);
        out[insert_zero_at] = '0';
        std::memcpy(out + insert_zero_at + 1, text.data() + insert_zero_at, text.size() - insert_zero_at);
    } else {
        std::memcpy(out, text.data(), text.size());
    }
    // On the heap this lands on the string's own terminator, which may be overwritten with NUL.
    out[size_] = '\0';
    // Points into this object or its own string, so a member-wise copy would refer to the source's
    // characters.
    data_ = out;
}

std::string DecodeSpacedHexPairs(std::string_view text, bool strict) {
    std::string bytes;
    // Sized for pairs separated by one space, three characters a byte; unseparated pairs just make
    // the string grow.
    bytes.reserve(text.size() / 3 + 1);
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (i < size) {
        if (!strict && text[i] == ' ') {
            ++i;
            continue;
        }
        const int high = HexDigitValue(text[i]);
        // The partner of this digit is the next character, or the next one after skipped spaces.
        std::size_t j = i + 1;
        while (!strict && j < size && text[j] == ' ') ++j;
        if (j >= size) {
            // Strict "4A6" ends here with the single byte 4A, but a last character that is no hex
            // digit still throws. Non-strict "4A 6" is reported as an odd count.
            if (strict && high >= 0) break;
            if (high < 0) ThrowNotHexDigit();
            lumara::conversion::ThrowConversionError("DecodeSpacedHexPairs",
                                                     "Binary column value has an odd number of hex digits.",
                                                     lumara::conversion::kStateInvalidCharacter);
        }
        const int low = HexDigitValue(text[j]);
        if (high < 0 || low < 0) ThrowNotHexDigit();
        bytes.push_back(static_cast<char>(high * 16 + low));
        i = j + 1;
    }
    return bytes;
}

void WriteHexCharacters(std::string_view bytes, std::size_t first, std::size_t count, char* out) noexcept {
    WriteHex(bytes, first, count, out);
}

void WriteHexCharacters(std::string_view bytes, std::size_t first, std::size_t count, char16_t* out) noexcept {
    WriteHex(bytes, first, count, out);
}

// An exponent moves the point, so "1.5e3" gives its full length 5; "12.5" gives 2 and ".5" gives
// 0.
std::size_t IntegralLengthOfNumberText(std::string_view text) noexcept {
    if (text.find_first_of("eE") != std::string_view::npos) return text.size();
    const std::size_t point = text.find('.');
    return point == std::string_view::npos ? text.size() : point;
}
