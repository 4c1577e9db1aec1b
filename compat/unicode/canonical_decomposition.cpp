/*
 * Breaks one character into its canonical parts, by arithmetic for Hangul syllables and by a
 * binary search of an included table for the rest. The character itself goes into the output
 * first, so a path that finds no decomposition only has to return 1.
 */
#include "compat/unicode/canonical_decomposition.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace compat::unicode {
namespace {

struct Decomposition {
    uint32_t code_point;
    uint32_t parts[kMaxDecomposition];
};

constexpr Decomposition kDecompositions[] = {
#include "compat/unicode/canonical_decomposition_table.inc"
};

// Hangul syllables decompose by rule into their leading consonant, vowel and, for some, trailing consonant.
constexpr char32_t kHangulFirst = 0xAC00;
constexpr char32_t kHangulCount = 11172;
constexpr char32_t kLeadingFirst = 0x1100;
constexpr char32_t kVowelFirst = 0x1161;
// One below the first trailing consonant, U+11A8, because remainder 0 means the syllable has none.
constexpr char32_t kTrailingFirst = 0x11A7;
constexpr char32_t kVowels = 21;
constexpr char32_t kTrailings = 28;

}  // namespace

std::size_t CanonicalDecomposition(char32_t code_point, char32_t (&out)[kMaxDecomposition]) noexcept {
    out[0] = code_point;
    if (code_point < 0xC0) return 1;  // nothing below À decomposes
    if (code_point >= kHangulFirst && code_point < kHangulFirst + kHangulCount) {
        // U+D55C has index 10588: 10588 / 588 = 18 gives U+1112, remainder 4 / 28 = 0 gives
        // U+1161, and 10588 % 28 = 4 gives U+11AB.
        const char32_t index = code_point - kHangulFirst;
        out[0] = kLeadingFirst + index / (kVowels * kTrailings);
        out[1] = kVowelFirst + index % (kVowels * kTrailings) / kTrailings;
        if (index % kTrailings == 0) return 2;
        out[2] = kTrailingFirst + index % kTrailings;
        return 3;
    }
    // The search needs the table sorted by ascending code_point.
    const auto found = std::lower_bound(std::begin(kDecompositions), std::end(kDecompositions), code_point,
                                        [](const Decomposition& entry, char32_t c) { return entry.code_point < c; });
    if (found == std::end(kDecompositions) || found->code_point != code_point) return 1;
    std::size_t length = 0;
    // A zero part ends a shorter decomposition; a full one has no terminator, hence the bound.
    while (length < kMaxDecomposition && found->parts[length] != 0) {
        out[length] = found->parts[length];
        ++length;
    }
    return length;
}

}  // namespace compat::unicode
