#pragma once

#include <cstddef>

// The canonical decomposition of a character (Unicode's normalization form D, one character at a time): what
// lets two spellings of the same text compare equal whichever of them composes its accents ("\u00e9", or "e"
// followed by U+0301). Canonical reordering of several marks after one letter is not done.
namespace compat::unicode {

// The most characters one character decomposes into.
inline constexpr std::size_t kMaxDecomposition = 4;

// Writes the full canonical decomposition of `code_point` to `out` and returns its length: 1 (the character
// itself) for a character that has none.
std::size_t CanonicalDecomposition(char32_t code_point, char32_t (&out)[kMaxDecomposition]) noexcept;

}  // namespace compat::unicode
