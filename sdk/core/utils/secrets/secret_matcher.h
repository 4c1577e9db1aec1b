#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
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

// What the masking looks for, built once for a set of secrets: every secret as read (text_reading.h) and in
// the forms encoders and tools write of its bytes (base64 and base64url, alone and inside a longer encoded
// text at each of the three byte offsets; base64 of its UTF-16LE and of its form-encoded spelling; hex of its
// bytes and of its UTF-16BE; quoted-printable of every byte). Letters compare without regard to case, but a
// form of words only in its own case or in capitals. A stretch short of a whole form counts only where it
// stands as a value: no letter or digit of the text continues it on either side (a folder named like the end
// of a password, inside a path, is no cut password). A form is found by its pieces: kPieceLength characters at
// every few places of it, close enough together that any stretch long enough to stand for the secret holds one
// whole, kept in a table by a hash of their characters. A hash is rolled over each reading of a text; where a
// piece of a form meets the text, the two are compared outward from there. So a text costs time linear in its
// length, and the matcher memory of the order of the forms' own characters.
class SecretMatcher {
public:
    // How letters of a form compare: in any case, or as written.
    enum class Case { kAny, kAsWritten };

    // Each spelling made on the way and kept, when `made` is given, goes to it before it is wiped (see
    // VisitMatcherSpellings).
    explicit SecretMatcher(const std::vector<SoughtSecret>& secrets,
                           const std::function<void(std::string_view)>* made = nullptr);
    ~SecretMatcher();
    SecretMatcher(const SecretMatcher&) = delete;
    SecretMatcher& operator=(const SecretMatcher&) = delete;

    // The text with every stretch that stands for a secret masked (stretches that overlap or touch as one
    // mask), and where the secrets too short to mask were met. With `kept_from`, it is set to where the part
    // of the text ends that gives the first `kept` bytes of the result (the text's length when the result is
    // shorter).
    MaskedText Mask(std::string_view text, std::size_t kept = 0, std::size_t* kept_from = nullptr) const;
    // The same with the secrets of several matchers, the text read once for them all.
    static MaskedText MaskWithAll(std::string_view text, std::initializer_list<const SecretMatcher*> matchers,
                                  std::size_t kept = 0, std::size_t* kept_from = nullptr);

    // How far past a place in a text a secret that begins before it may reach, written in any form: a text
    // read that far past the end of what is kept of it has every secret that begins in the kept part masked,
    // whole or by a stretch long enough to stand for it.
    std::size_t Reach() const noexcept { return reach_; }

private:
    struct Span {
        uint32_t begin;
        uint32_t end;
    };
    struct ShortSecretMet {
        Span where;
        bool alone;
    };
    // A form's characters as the comparison sees them (small letters, for one compared in any case): one byte
    // each when all of them are below U+0100 (every form of an ASCII or Latin-1 secret), four otherwise.
    // Never copied: its storage is wiped when the matcher goes.
    struct Form {
        std::vector<unsigned char> narrow;
        std::vector<char32_t> wide;
        // A stretch this long stands for the secret; the whole form when it holds nothing telling.
        uint32_t shortest = 0;
        Case letter_case = Case::kAny;
        std::size_t Size() const { return narrow.empty() ? wide.size() : narrow.size(); }
        char32_t At(std::size_t at) const { return narrow.empty() ? wide[at] : narrow[at]; }
    };
    // Where a piece of a form begins, by the hash of its characters.
    struct Piece {
        uint64_t hash;
        uint32_t form;
        uint32_t at;
    };
    // A secret that counts only whole and is shorter than a piece, or counts only as a word, or is too short
    // to mask.
    struct Whole {
        std::vector<char32_t> code_points;  // as the comparison sees them
        bool as_a_word = false;
        bool too_short = false;
        Case letter_case = Case::kAny;
    };

    void AddForms(std::string_view value);
    void AddForm(std::vector<char32_t> code_points, std::size_t shortest);
    void AddAsciiForm(const std::string& text, std::size_t shortest);
    void Keep(std::vector<char32_t> code_points, std::size_t shortest, Case letter_case);
    void AddWhole(std::vector<char32_t> code_points, bool as_a_word, bool too_short, Case letter_case);
    void AddWholeAsWritten(std::vector<char32_t> code_points, bool as_a_word, bool too_short);
    void Made(std::string_view spelling) const;
    void Made(const std::vector<char32_t>& code_points) const;
    void IndexPieces();
    void FindIn(const std::vector<ReadCharacter>& read, std::vector<Span>& spans,
                std::vector<ShortSecretMet>& shorts) const;
    void FindForms(const std::vector<ReadCharacter>& read, std::vector<Span>& spans) const;
    void FindWholes(const std::vector<ReadCharacter>& read, std::vector<Span>& spans,
                    std::vector<ShortSecretMet>& shorts) const;

    std::vector<Form> forms_;
    std::vector<Piece> pieces_;  // by hash
    // Open addressing over pieces_: each slot 0 or one more than the first piece of a hash.
    std::vector<uint32_t> slots_;
    // One bit per hash of the pieces (and of others that share its bit): most places of a text are passed over
    // on it alone.
    std::vector<uint64_t> filter_;
    std::vector<Whole> wholes_;
    std::size_t reach_ = 0;
    const std::function<void(std::string_view)>* made_ = nullptr;
};

// Calls `visit` with each spelling of the secret that a matcher makes, sought anywhere or only as a word of its
// own, as it lies in memory: the texts it encodes the secret's bytes into (its UTF-16 either way, base64, hex,
// quoted-printable, form-encoding), each reading of them as UTF-32 in the machine's order, and each form it
// keeps (one byte a character when all are below U+0100, else UTF-32). For tools that look for copies of a
// secret in memory given back to the allocator, as every one of these is wiped before its memory goes back;
// each spelling is wiped after the call.
void VisitMatcherSpellings(std::string_view secret, const std::function<void(std::string_view)>& visit);

}  // namespace Zuro::Utils::Secrets
