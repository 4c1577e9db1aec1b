/*
 * Converts between UTF-8 and UTF-16 and checks either without converting. Two loops, DecodeUtf8
 * and DecodeUtf16, own the walk over the input and stop at the first bad sequence; they hand each
 * code point to a visitor. A converter's visitor appends to the output and a checker's does
 * nothing, so both accept and refuse the same input.
 */
#include "compat/unicode/utf.h"

namespace compat::unicode {

const char* UtfErrorText(UtfError error) noexcept {
    switch (error) {
        case UtfError::kNone: return "";
        case UtfError::kInvalidLeadByte: return "Invalid UTF-8 lead byte";
        case UtfError::kTruncatedSequence: return "Truncated UTF-8 sequence";
        case UtfError::kInvalidContinuationByte: return "Invalid UTF-8 continuation byte";
        case UtfError::kInvalidCodePoint: return "Invalid UTF-8 code point";
        case UtfError::kLoneLowSurrogate: return "Lone low surrogate in UTF-16 input";
        case UtfError::kLoneHighSurrogate: return "Lone high surrogate in UTF-16 input";
    }
    return "";
}

namespace {

// Decodes the sequence that starts at `i` (a lead byte of 0x80 or more) into `code_point` and its byte
// count into `length`.
UtfError DecodeMultiByteSequence(const unsigned char* bytes, std::size_t size, std::size_t i, char32_t& code_point,
                                 std::size_t& length) noexcept {
    const unsigned char lead = bytes[i];
    char32_t minimum;
    // `minimum` is the smallest code point that needs this many bytes. C0 80 decodes to 0, below
    // 0x80, and is refused further down as overlong.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code_point = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code_point = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code_point = lead & 0x07, minimum = 0x10000;
    } else {
        // Continuation bytes (0x80 to 0xBF) standing first and bytes from 0xF8 up end here.
        return UtfError::kInvalidLeadByte;
    }
    // Must come before the loop, which reads up to `length` bytes. As i < size, the subtraction
    // cannot wrap.
    if (length > size - i) return UtfError::kTruncatedSequence;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = bytes[i + k];
        if ((next & 0xC0) != 0x80) return UtfError::kInvalidContinuationByte;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code_point = (code_point << 6) | (next & 0x3F);
    }
    if (code_point < minimum || (code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) {
        return UtfError::kInvalidCodePoint;
    }
    return UtfError::kNone;
}

}  // namespace

Utf8Sequence DecodeUtf8Sequence(std::string_view input, std::size_t at) noexcept {
    // Read as unsigned, since a signed char of 0x80 or more would turn into a huge char32_t.
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    Utf8Sequence sequence;
    sequence.code_point = bytes[at];
    // An ASCII byte is its own code point and keeps the default length of 1. After an error,
    // code_point and length may be half-made and mean nothing.
    if (sequence.code_point >= 0x80) {
        sequence.error = DecodeMultiByteSequence(bytes, input.size(), at, sequence.code_point, sequence.length);
    }
    return sequence;
}

namespace {

// Hands each code point of `input` to `visit`, up to the first sequence that is not UTF-8.
template <typename Visit>
UtfCheck DecodeUtf8(std::string_view input, Visit&& visit) {
    for (std::size_t i = 0; i < input.size();) {
        const Utf8Sequence sequence = DecodeUtf8Sequence(input, i);
        // `i` has not moved yet, so the offset is that of the sequence's first byte.
        if (sequence.error != UtfError::kNone) return {sequence.error, i};
        visit(sequence.code_point);
        i += sequence.length;
    }
    return {};
}

// Hands each code point of `units` to `visit`, up to the first surrogate without its other half.
template <typename Visit>
UtfCheck DecodeUtf16(const char16_t* units, std::size_t count, Visit&& visit) {
    for (std::size_t i = 0; i < count; ++i) {
        char32_t code_point = units[i];
        // A low half that follows its high one is skipped below, so one met here stands alone.
        if (IsLowSurrogate(units[i])) return {UtfError::kLoneLowSurrogate, i};
        if (IsHighSurrogate(units[i])) {
            // The end is tested first, which keeps units[i + 1] inside the input.
            if (i + 1 == count || !IsLowSurrogate(units[i + 1])) return {UtfError::kLoneHighSurrogate, i};
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        visit(code_point);
    }
    return {};
}

}  // namespace

UtfError Utf8ToUtf16(std::string_view input, std::u16string& output) {
    output.clear();
    // Enough for any input: sequences of one to three bytes make one unit, and four bytes make
    // two.
    output.reserve(input.size());
    const UtfCheck check = DecodeUtf8(input, [&output](char32_t code_point) {
        if (code_point < 0x10000) {
            output.push_back(static_cast<char16_t>(code_point));
        } else {
            // U+1F600 leaves 0xF600, whose upper ten bits 0x3D give D83D and lower ten bits 0x200
            // give DE00.
            code_point -= 0x10000;
            output.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
            output.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
        }
    });
    // Drops the units written before the bad sequence was met.
    if (check.error != UtfError::kNone) output.clear();
    return check.error;
}

UtfCheck CheckUtf8(std::string_view input) noexcept {
    return DecodeUtf8(input, [](char32_t) {});
}

void AppendUtf8(char32_t code_point, std::string& output) {
    if (code_point < 0x80) {
        output.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        output.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        output.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        // U+20AC is split into 0x2, 0x02 and 0x2C, which become E2 82 AC.
        output.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        output.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        output.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        output.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        output.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        output.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        output.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

UtfCheck CheckUtf16(const char16_t* units, std::size_t count) noexcept {
    return DecodeUtf16(units, count, [](char32_t) {});
}

UtfError Utf16ToUtf8(const char16_t* units, std::size_t count, std::string& output) {
    output.clear();
    // Three bytes a unit is the upper bound: a surrogate pair takes four bytes for its two units.
    output.reserve(count * 3);
    const UtfCheck check =
        DecodeUtf16(units, count, [&output](char32_t code_point) { AppendUtf8(code_point, output); });
    if (check.error != UtfError::kNone) output.clear();
    return check.error;
}

}  // namespace compat::unicode
