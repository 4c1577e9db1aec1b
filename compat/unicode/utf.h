#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Strict UTF-8 / UTF-16 conversion, the stand-in for the platform's code-page functions. Every layer
// converts through it and words its own errors from UtfErrorText.
namespace compat::unicode {

enum class UtfError {
    kNone,
    kInvalidLeadByte,
    kTruncatedSequence,
    kInvalidContinuationByte,
    kInvalidCodePoint,
    kLoneLowSurrogate,
    kLoneHighSurrogate,
};

// "Invalid UTF-8 lead byte", "Lone high surrogate in UTF-16 input" and their siblings.
const char* UtfErrorText(UtfError error) noexcept;

// Decodes UTF-8 and writes UTF-16 (surrogate pairs above U+FFFF). Rejects overlong forms, encoded
// surrogates and values above U+10FFFF. On failure the output is left empty.
UtfError Utf8ToUtf16(std::string_view input, std::u16string& output);

// Whether a text is whole by the rules its conversion goes by, without converting it; on failure, the offset of
// the first byte (UTF-8) or unit (UTF-16) of the sequence that is not.
struct UtfCheck {
    UtfError error = UtfError::kNone;
    std::size_t offset = 0;
};
// Bytes by the rules Utf8ToUtf16 decodes by.
UtfCheck CheckUtf8(std::string_view input) noexcept;

// The one character whose UTF-8 sequence begins at byte `at` of the input (at < its size), by the rules
// CheckUtf8 goes by: its code point and its length in bytes, or why the bytes there begin none.
struct Utf8Sequence {
    UtfError error = UtfError::kNone;
    char32_t code_point = 0;
    std::size_t length = 1;
};
Utf8Sequence DecodeUtf8Sequence(std::string_view input, std::size_t at) noexcept;
// Units by the rules Utf16ToUtf8 encodes by: every surrogate paired, high then low.
UtfCheck CheckUtf16(const char16_t* units, std::size_t count) noexcept;

// Encodes UTF-16 units as UTF-8; an unpaired surrogate fails. On failure the output is left empty.
UtfError Utf16ToUtf8(const char16_t* units, std::size_t count, std::string& output);

// Appends the UTF-8 form of one code point (at most U+10FFFF, not a surrogate; the caller checks).
void AppendUtf8(char32_t code_point, std::string& output);

inline bool IsHighSurrogate(char16_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace compat::unicode
