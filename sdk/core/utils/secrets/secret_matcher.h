#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Zuro::Utils::Secrets {

struct MaskedText;
struct ReadCharacter;

// A secret to look for, and whether it counts only where it is a word of its own.
struct SoughtSecret {
    std::string_view value;
    bool as_a_word = false;
};

// A stretch of a secret this long stands for the secret (a value cut short, each half of one split over
// lines, a stretch quoted out of a longer text): kShortestStretch characters, and an eighth of the secret's
// length for a longer one. Eight characters of a secret meet ordinary text by chance almost never: even an
// eight-letter word is one of some hundred thousand, against the 2^40 and more that eight characters of a
// password or a token may be. A long structured value (a SAML assertion is kilobytes of XML whose names,
// addresses and roles other lines quote) shares far longer runs with ordinary text than a password does, so
// for it an eighth is asked: a cut or a split keeps far more than that, and what is shown of one below it
// (fewer than an eighth of a token) does not stand for it. A secret shorter than kShortestStretch counts only
// whole.
inline constexpr std::size_t kShortestStretch = 8;
std::size_t ShortestStretchOf(std::size_t length) noexcept;

// Whether a character read (after `before`, 0 at the start of a word) tells a secret from ordinary text: a
// digit, a sign other than a sentence's (. , ; : ! ? ' " ( ) -), or a capital right after a small letter. A
// stretch counts only when it holds one: words are ordinary text, and a password made of them ("Password",
// "client secret") would otherwise have the same words masked in every sentence that uses them, masks that
// tell what the password holds. A secret that holds none counts only whole.
bool IsTelling(char32_t before, char32_t c) noexcept;

// What the masking looks for, built once for a set of secrets: every secret as read (text_reading.h), its
// base64 and base64url forms (alone, and inside a longer encoded text at each of the three byte offsets),
// each a set of stretches. A text is read once and walked once through an automaton of all the stretches,
// so the cost of a text is linear in its length whatever it holds, and a text in which no secret meets
// ordinary characters pays the same as one full of near-misses.
class SecretMatcher {
public:
    explicit SecretMatcher(const std::vector<SoughtSecret>& secrets);
    ~SecretMatcher();
    SecretMatcher(const SecretMatcher&) = delete;
    SecretMatcher& operator=(const SecretMatcher&) = delete;

    // The text with every stretch that stands for a secret masked (stretches that overlap or touch as one
    // mask), and where the secrets too short to mask were met.
    MaskedText Mask(std::string_view text) const;

private:
    struct Whole {
        std::vector<char32_t> code_points;
        bool as_a_word = false;
        bool too_short = false;
    };

    // Where a text holds a stretch: the bytes [begin, end) of the text as written.
    struct Span {
        uint32_t begin;
        uint32_t end;
    };

    // A secret or form as read: sought by its stretches, or whole when it has nothing telling in it.
    void AddSought(std::vector<char32_t> code_points);
    void AddStretches(const std::vector<char32_t>& code_points, std::size_t shortest);
    // A secret too short to mask met in a text, and whether it stands alone there.
    struct ShortSecretMet {
        Span where;
        bool alone;
    };

    // The spans of one reading of a text that stand for a secret, and the short secrets met in it.
    void FindIn(const std::vector<ReadCharacter>& read, std::vector<Span>& spans,
                std::vector<ShortSecretMet>& shorts) const;
    void Build();
    int32_t Next(int32_t state, char32_t code_point) const;

    // The automaton of every stretch of every secret and form (a suffix automaton of them all, kept apart by
    // symbols no text holds): per state its suffix link, its longest string, the shortest stretch that stands
    // for a secret among those its strings belong to, and the longest stretch that does among its suffixes.
    std::vector<char32_t> patterns_;  // all of them, each followed by its own separator
    std::vector<std::size_t> pattern_shortest_;  // per character of patterns_
    std::vector<int32_t> link_;
    std::vector<uint32_t> length_;
    std::vector<uint32_t> shortest_;
    std::vector<uint32_t> longest_suffix_hit_;
    // Each state's transitions, by symbol: [edge_begin_[s], edge_begin_[s + 1]) of the two arrays.
    std::vector<uint32_t> edge_begin_;
    std::vector<char32_t> edge_symbol_;
    std::vector<int32_t> edge_target_;
    std::vector<int32_t> root_ascii_;
    // Secrets that count only whole: words only, a word of its own, or too short to mask.
    std::vector<Whole> wholes_;
};

}  // namespace Zuro::Utils::Secrets
