#include "sdk/core/utils/secrets/secret_matcher.h"

#include "compat/unicode/canonical_decomposition.h"
#include "compat/unicode/utf.h"
#include "runtime/common/secure_zero.h"
#include "sdk/core/utils/secrets/live_secrets.h"
#include "sdk/core/utils/secrets/text_reading.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

namespace Zuro::Utils::Secrets {
namespace {

// Characters of a form that make up a piece: as long as the shortest stretch that stands for a secret, so
// that a short secret's every stretch holds one.
constexpr std::size_t kPieceLength = kShortestStretch;
// Pieces of the same characters met at one place of a text that are compared with it: a form that repeats
// itself (a run of one character) has many, and one of them is enough for a stretch of the text.
constexpr std::size_t kMostPiecesComparedAtOnePlace = 4;
constexpr uint64_t kHashBase = 0x100000001B3ULL;
// How many bytes one character of a secret read may take as written, escapes over escapes included
// ("%2541", "\\u0041"), and one of a form of its bytes (base64 with a few signs percent-encoded, hex), for the
// reach of a secret.
constexpr std::size_t kMostBytesPerCharacter = 8;
constexpr std::size_t kMostBytesPerFormCharacter = 2;

template <typename T>
void WipeVector(std::vector<T>& values) noexcept {
    zuro_secure_zero(values.data(), values.capacity() * sizeof(T));
    values.clear();
}

void WipeString(std::string& text) noexcept {
    zuro_secure_zero(text.data(), text.capacity());
    text.clear();
}

// Letters compare without regard to case (a secret shouted in an error, a hex dump in either case): ASCII's
// and Latin-1's capitals as their small letters.
char32_t Folded(char32_t c) noexcept {
    if (c >= 'A' && c <= 'Z') return c + ('a' - 'A');
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    return c;
}

// A form's characters as the comparison sees them.
char32_t Compared(char32_t c, SecretMatcher::Case letter_case) noexcept {
    return letter_case == SecretMatcher::Case::kAny ? Folded(c) : c;
}

// ASCII's and Latin-1's small letters as capitals, the rest as it is; the copy made to its size.
std::vector<char32_t> Capitalized(const std::vector<char32_t>& code_points) {
    std::vector<char32_t> capitals;
    capitals.reserve(code_points.size());
    for (const char32_t c : code_points) {
        const bool small = (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
        capitals.push_back(small ? c - 0x20 : c);
    }
    return capitals;
}

std::size_t BaseCharacterCount(const std::vector<char32_t>& code_points) {
    return static_cast<std::size_t>(
        std::count_if(code_points.begin(), code_points.end(), [](char32_t c) { return !IsCombiningMark(c); }));
}

// The base64 form of the bytes as they would stand `offset` bytes into a longer encoded text (0 to 2), in the
// standard alphabet or the URL-safe one: only the characters the bytes alone decide, and the padding when
// `padded` (a value alone, at offset 0).
std::string Base64Form(std::string_view bytes, std::size_t offset, bool url, bool padded) {
    const char* alphabet = url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                               : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t total = offset + bytes.size();
    const auto byte_at = [&](std::size_t at) -> uint32_t {
        return at < offset || at >= total ? 0U : static_cast<unsigned char>(bytes[at - offset]);
    };
    std::string encoded;
    encoded.reserve((total + 2) / 3 * 4);
    for (std::size_t at = 0; at < total; at += 3) {
        const uint32_t group = byte_at(at) << 16 | byte_at(at + 1) << 8 | byte_at(at + 2);
        // A group of n bytes decides n + 1 characters.
        const std::size_t count = std::min<std::size_t>(3, total - at);
        for (std::size_t i = 0; i <= count; ++i) encoded += alphabet[group >> (18 - 6 * i) & 0x3F];
    }
    // The characters that hold bits of the bytes before the value (2 for one byte, 3 for two), and the last
    // one when the value ends inside a group: the bytes after it decide it too.
    if (offset > 0) {
        if (total % 3 != 0 && !encoded.empty()) encoded.pop_back();
        encoded.erase(0, std::min(encoded.size(), offset + 1));
    } else if (padded) {
        encoded.append((3 - total % 3) % 3, '=');
    }
    return encoded;
}

std::string HexOf(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (const char byte : bytes) {
        hex += kDigits[static_cast<unsigned char>(byte) >> 4];
        hex += kDigits[static_cast<unsigned char>(byte) & 0x0F];
    }
    return hex;
}

// The UTF-16 of a UTF-8 text, in either byte order; a byte that begins no character stands for its Latin-1
// character, as in a text read.
std::string Utf16Of(std::string_view utf8, bool big_endian) {
    const auto each = [utf8](const auto& take) {
        for (std::size_t at = 0; at < utf8.size();) {
            const compat::unicode::Utf8Sequence sequence = compat::unicode::DecodeUtf8Sequence(utf8, at);
            const bool valid = sequence.error == compat::unicode::UtfError::kNone;
            take(valid ? sequence.code_point : static_cast<unsigned char>(utf8[at]));
            at += valid ? sequence.length : 1;
        }
    };
    std::size_t units = 0;
    each([&units](char32_t c) { units += c >= 0x10000 ? 2 : 1; });
    std::string bytes;
    bytes.reserve(2 * units);
    const auto put = [&](uint32_t unit) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += big_endian ? high : low;
        bytes += big_endian ? low : high;
    };
    each([&put](char32_t c) {
        if (c < 0x10000) {
            put(c);
        } else {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    });
    return bytes;
}

// application/x-www-form-urlencoded, as HTTP clients write a client's id and secret before joining them for
// Basic authentication: letters, digits and "*-._" kept, a blank as '+', every other byte as %XX.
std::string FormEncodedOf(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const auto kept = [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '*' || c == '-' ||
               c == '.' || c == '_';
    };
    std::size_t length = 0;
    for (const char byte : bytes) length += kept(static_cast<unsigned char>(byte)) || byte == ' ' ? 1 : 3;
    std::string text;
    text.reserve(length);
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (kept(c)) {
            text += byte;
        } else if (c == ' ') {
            text += '+';
        } else {
            text += '%';
            text += kDigits[c >> 4];
            text += kDigits[c & 0x0F];
        }
    }
    return text;
}

// The same for ASCII, one byte a character.
std::string ReadQuotedPrintableOfAscii(std::string_view ascii) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string read;
    read.reserve(3 * ascii.size());
    for (const char c : ascii) {
        if (c == '=') {
            read += '=';
        } else if (c != ' ' && c != '\t') {
            read += '=';
            read += kDigits[static_cast<unsigned char>(c) >> 4];
            read += kDigits[static_cast<unsigned char>(c) & 0x0F];
        }
    }
    return read;
}

// Quoted-printable of every byte as a text holding it reads: "=3D" is '=', "=20" and "=09" are blanks (dropped),
// the bytes of a character beyond ASCII are that character taken apart, every other byte stays "=XX".
std::vector<char32_t> ReadQuotedPrintableOf(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::vector<char32_t> read;
    read.reserve(3 * bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        const compat::unicode::Utf8Sequence sequence = compat::unicode::DecodeUtf8Sequence(bytes, at);
        if (byte >= 0x80 && sequence.error == compat::unicode::UtfError::kNone) {
            char32_t parts[compat::unicode::kMaxDecomposition];
            const std::size_t count = compat::unicode::CanonicalDecomposition(sequence.code_point, parts);
            read.insert(read.end(), parts, parts + count);
            zuro_secure_zero(parts, sizeof parts);
            at += sequence.length;
            continue;
        }
        ++at;
        if (byte == '=') {
            read.push_back('=');
        } else if (byte != ' ' && byte != '\t') {
            read.insert(read.end(),
                        {U'=', static_cast<char32_t>(kDigits[byte >> 4]), static_cast<char32_t>(kDigits[byte & 0x0F])});
        }
    }
    return read;
}

// The shortest stretch of a form `form_length` characters long, spelling a secret of `secret_length`, that
// stands for the secret: as many of its characters as spell the shortest stretch of the secret.
std::size_t ScaledShortestStretch(std::size_t form_length, std::size_t secret_length) {
    const std::size_t shortest = ShortestStretchOf(secret_length);
    return std::max(std::min(form_length, kShortestStretch),
                    (form_length * shortest + secret_length - 1) / std::max<std::size_t>(secret_length, 1));
}

// Whether the character before [begin, end) of the reading, and the one after, end a value there: none, a
// blank, or a character that is no letter or digit.
bool BoundedBefore(const std::vector<ReadCharacter>& read, std::size_t begin) {
    return begin == 0 || read[begin].after_blank || !IsWordCharacter(read[begin - 1].code_point);
}
bool BoundedAfter(const std::vector<ReadCharacter>& read, std::size_t end) {
    return end == read.size() || read[end].after_blank || !IsWordCharacter(read[end].code_point);
}

// Whether the characters [begin, end) of the reading hold one that tells a secret from ordinary text.
bool HoldsTelling(const std::vector<ReadCharacter>& read, std::size_t begin, std::size_t end) {
    for (std::size_t at = begin; at < end; ++at) {
        const char32_t before = at == 0 || read[at].after_blank ? 0 : read[at - 1].code_point;
        if (IsTelling(before, read[at].code_point)) return true;
    }
    return false;
}

// Where the reading holds the code points whole, from `at`.
bool HoldsAt(const std::vector<ReadCharacter>& read, std::size_t at, const std::vector<char32_t>& code_points,
             SecretMatcher::Case letter_case) {
    if (read.size() - at < code_points.size()) return false;
    for (std::size_t i = 0; i < code_points.size(); ++i) {
        if (Compared(read[at + i].code_point, letter_case) != code_points[i]) return false;
    }
    return true;
}

std::size_t SlotOf(uint64_t hash, std::size_t slot_count) {
    return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ULL) >> 32) & (slot_count - 1);
}

// A bit of the filter that tells most hashes of a text from the pieces' before the table is read.
std::size_t FilterBitOf(uint64_t hash, std::size_t bit_count) {
    return static_cast<std::size_t>((hash * 0xC2B2AE3D27D4EB4FULL) >> 40) & (bit_count - 1);
}

}  // namespace

bool IsTelling(char32_t before, char32_t c) noexcept {
    // Digits and the signs that are not a sentence's.
    static constexpr auto kTelling = [] {
        std::array<bool, 128> telling{};
        for (char sign = '!'; sign <= '~'; ++sign) {
            const bool letter = (sign >= 'a' && sign <= 'z') || (sign >= 'A' && sign <= 'Z');
            telling[sign] = !letter && std::string_view(".,;:!?'\"()-").find(sign) == std::string_view::npos;
        }
        return telling;
    }();
    if (c < 0x80 && kTelling[c]) return true;
    return c >= 'A' && c <= 'Z' && before >= 'a' && before <= 'z';
}

std::size_t ShortestStretchOf(std::size_t length) noexcept {
    if (length < kShortestStretch) return length;
    return std::max(kShortestStretch, (length + 7) / 8);
}

SecretMatcher::SecretMatcher(const std::vector<SoughtSecret>& secrets,
                             const std::function<void(std::string_view)>* made)
    : made_(made) {
    for (const SoughtSecret& secret : secrets) {
        if (secret.value.empty()) continue;
        if (!secret.as_a_word) {
            AddForms(secret.value);
            continue;
        }
        std::vector<char32_t> read = ReadCodePoints(secret.value);
        std::vector<char32_t> typed = ReadCodePoints(secret.value, Reading::kAsTyped);
        Made(read);
        Made(typed);
        const bool too_short = BaseCharacterCount(read) < kShortestMaskableSecret;
        if (typed != read && !typed.empty()) AddWholeAsWritten(std::move(typed), true, too_short);
        WipeVector(typed);
        if (!read.empty()) AddWholeAsWritten(std::move(read), true, too_short);
        WipeVector(read);
    }
    IndexPieces();
}

SecretMatcher::~SecretMatcher() {
    for (Form& form : forms_) {
        WipeVector(form.narrow);
        WipeVector(form.wide);
    }
    WipeVector(pieces_);
    WipeVector(slots_);
    WipeVector(filter_);
    for (Whole& whole : wholes_) WipeVector(whole.code_points);
}

// The secret as read and as typed, and the forms of its bytes.
void SecretMatcher::AddForms(std::string_view value) {
    std::vector<char32_t> read = ReadCodePoints(value);
    // A secret that holds an escape itself ("a%41b") is sought as typed too, for the text read as typed.
    std::vector<char32_t> typed = ReadCodePoints(value, Reading::kAsTyped);
    Made(read);
    Made(typed);
    if (typed == read) WipeVector(typed);
    if (read.empty()) return;  // blanks only: nothing a text could show of it
    if (BaseCharacterCount(read) < kShortestMaskableSecret) {
        if (!typed.empty()) AddWholeAsWritten(std::move(typed), false, true);
        AddWholeAsWritten(std::move(read), false, true);
        WipeVector(typed);
        WipeVector(read);
        return;
    }
    const std::size_t characters = read.size();
    const std::size_t shortest = ShortestStretchOf(characters);
    if (typed.size() >= kShortestMaskableSecret) AddForm(std::move(typed), shortest);
    WipeVector(typed);
    AddForm(std::move(read), shortest);
    WipeVector(read);

    // A secret quoted as it is reaches its own length; in an escape, its shortest stretch so escaped does.
    reach_ = std::max({reach_, value.size(), kMostBytesPerCharacter * shortest});
    const auto add_form = [this](std::vector<char32_t>&& form, std::size_t form_shortest) {
        Made(form);
        reach_ = std::max(reach_, kMostBytesPerFormCharacter * std::min(form_shortest, form.size()));
        if (form.size() >= kShortestMaskableSecret) AddForm(std::move(form), form_shortest);
        WipeVector(form);
    };
    // A form of ASCII letters, digits and signs that no reading undoes (base64, hex), read as a text holding
    // it reads (text_reading.h): without its '+', a form's blank.
    const auto add_read = [&](std::string&& text, std::size_t form_shortest) {
        Made(text);
        text.erase(std::remove(text.begin(), text.end(), '+'), text.end());
        reach_ = std::max(reach_, kMostBytesPerFormCharacter * std::min(form_shortest, text.size()));
        if (text.size() >= kShortestMaskableSecret) AddAsciiForm(text, form_shortest);
        WipeString(text);
    };
    const auto add_base64 = [&](std::string&& text) { add_read(std::move(text), ShortestStretchOf(text.size())); };
    for (std::size_t offset = 0; offset < 3; ++offset) {
        std::string standard = Base64Form(value, offset, false, offset == 0);
        std::string url = Base64Form(value, offset, true, false);
        // With no '+', '/' or padding in the standard form, the URL-safe one is the same: it is sought once.
        const bool same = url == std::string_view(standard).substr(0, url.size()) &&
                          standard.find_first_not_of('=', url.size()) == std::string::npos;
        add_base64(std::move(standard));
        if (same) {
            Made(url);
            WipeString(url);
        } else {
            add_base64(std::move(url));
        }
    }
    // Windows tools write text as base64 of its UTF-16LE; hex dumps of wide strings show UTF-16BE.
    std::string utf16 = Utf16Of(value, false);
    Made(utf16);
    add_base64(Base64Form(utf16, 0, false, true));
    WipeString(utf16);
    utf16 = Utf16Of(value, true);
    Made(utf16);
    std::string hex16 = HexOf(utf16);
    WipeString(utf16);
    add_read(std::move(hex16), ScaledShortestStretch(4 * characters, characters));
    std::string hex = HexOf(value);
    add_read(std::move(hex), ScaledShortestStretch(2 * value.size(), characters));
    const std::size_t quoted_printable_shortest = ScaledShortestStretch(3 * value.size(), characters);
    if (std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        add_read(ReadQuotedPrintableOfAscii(value), quoted_printable_shortest);
    } else {
        add_form(ReadQuotedPrintableOf(value), quoted_printable_shortest);
    }
    // HTTP Basic authentication of a client: base64 of "id:secret", each form-encoded first.
    std::string form_encoded = FormEncodedOf(value);
    Made(form_encoded);
    if (form_encoded != value) {
        for (std::size_t offset = 0; offset < 3; ++offset) {
            add_base64(Base64Form(form_encoded, offset, false, offset == 0));
        }
    }
    WipeString(form_encoded);
}

void SecretMatcher::AddForm(std::vector<char32_t> code_points, std::size_t shortest) {
    bool telling = false;
    for (std::size_t i = 0; i < code_points.size() && !telling; ++i) {
        telling = IsTelling(i == 0 ? 0 : code_points[i - 1], code_points[i]);
    }
    if (telling) {
        Keep(std::move(code_points), shortest, Case::kAny);
        return;
    }
    // Words only: no stretch of it tells it from ordinary text; it counts whole, and in its own case or in
    // capitals only: a password "Secret" in another case is the word of every sentence about secrets.
    const std::size_t length = code_points.size();
    std::vector<char32_t> capitals = Capitalized(code_points);
    if (capitals != code_points) {
        Keep(std::move(capitals), length, Case::kAsWritten);
    } else {
        WipeVector(capitals);
    }
    Keep(std::move(code_points), length, Case::kAsWritten);
}

// The same for a form of ASCII characters, kept one byte each as it is made: a long secret's forms are
// megabytes, and four bytes a character on their way would be four times that.
void SecretMatcher::AddAsciiForm(const std::string& text, std::size_t shortest) {
    bool telling = false;
    for (std::size_t i = 0; i < text.size() && !telling; ++i) {
        telling = IsTelling(i == 0 ? 0 : static_cast<unsigned char>(text[i - 1]), static_cast<unsigned char>(text[i]));
    }
    if (!telling || text.size() < kPieceLength) {
        std::vector<char32_t> code_points(text.begin(), text.end());
        AddForm(std::move(code_points), shortest);
        WipeVector(code_points);
        return;
    }
    Form form;
    form.shortest = static_cast<uint32_t>(std::min(shortest, text.size()));
    form.narrow.reserve(text.size());
    for (const char c : text) form.narrow.push_back(static_cast<unsigned char>(Folded(static_cast<unsigned char>(c))));
    Made(std::string_view(reinterpret_cast<const char*>(form.narrow.data()), form.narrow.size()));
    forms_.push_back(std::move(form));
}

void SecretMatcher::Keep(std::vector<char32_t> code_points, std::size_t shortest, Case letter_case) {
    if (code_points.size() < kPieceLength) {
        AddWhole(std::move(code_points), false, false, letter_case);
        return;
    }
    Form form;
    form.shortest = static_cast<uint32_t>(std::min(shortest, code_points.size()));
    form.letter_case = letter_case;
    for (char32_t& c : code_points) c = Compared(c, letter_case);
    if (std::all_of(code_points.begin(), code_points.end(), [](char32_t c) { return c < 0x100; })) {
        form.narrow.reserve(code_points.size());
        for (const char32_t c : code_points) form.narrow.push_back(static_cast<unsigned char>(c));
        Made(std::string_view(reinterpret_cast<const char*>(form.narrow.data()), form.narrow.size()));
    } else {
        form.wide = std::move(code_points);
    }
    WipeVector(code_points);
    Made(form.wide);
    // Growing the list moves the forms' buffers, never their characters.
    forms_.push_back(std::move(form));
}

void SecretMatcher::AddWhole(std::vector<char32_t> code_points, bool as_a_word, bool too_short, Case letter_case) {
    for (char32_t& c : code_points) c = Compared(c, letter_case);
    Made(code_points);
    reach_ = std::max(reach_, kMostBytesPerCharacter * code_points.size());
    wholes_.push_back({std::move(code_points), as_a_word, too_short, letter_case});
}

// A whole secret of words (a passcode's digits, a secret too short to mask), in its case and in capitals.
void SecretMatcher::AddWholeAsWritten(std::vector<char32_t> code_points, bool as_a_word, bool too_short) {
    std::vector<char32_t> capitals = Capitalized(code_points);
    if (capitals != code_points) {
        AddWhole(std::move(capitals), as_a_word, too_short, Case::kAsWritten);
    } else {
        WipeVector(capitals);
    }
    AddWhole(std::move(code_points), as_a_word, too_short, Case::kAsWritten);
}

// Each form's pieces begin every (shortest - kPieceLength + 1) characters: any stretch of the form as long as
// its shortest then holds one whole.
void SecretMatcher::IndexPieces() {
    std::size_t count = 0;
    for (const Form& form : forms_) {
        const std::size_t step = form.shortest - kPieceLength + 1;
        count += (form.Size() - kPieceLength) / step + 1;
    }
    pieces_.reserve(count);
    for (std::size_t f = 0; f < forms_.size(); ++f) {
        const Form& form = forms_[f];
        const std::size_t step = form.shortest - kPieceLength + 1;
        for (std::size_t at = 0; at + kPieceLength <= form.Size(); at += step) {
            uint64_t hash = 0;
            for (std::size_t i = 0; i < kPieceLength; ++i) hash = hash * kHashBase + Folded(form.At(at + i));
            pieces_.push_back({hash, static_cast<uint32_t>(f), static_cast<uint32_t>(at)});
        }
    }
    std::sort(pieces_.begin(), pieces_.end(), [](const Piece& a, const Piece& b) {
        return a.hash != b.hash ? a.hash < b.hash : (a.form != b.form ? a.form < b.form : a.at < b.at);
    });
    std::size_t slot_count = 1;
    while (slot_count < 2 * pieces_.size()) slot_count *= 2;
    slots_.assign(pieces_.empty() ? 0 : slot_count, 0);
    // Sixteen bits a piece, so that the filter stays small enough to be read from the cache and lets through
    // about one hash in sixteen of a text that holds no secret.
    std::size_t bit_count = 4096;
    while (bit_count < 16 * pieces_.size()) bit_count *= 2;
    filter_.assign(pieces_.empty() ? 0 : bit_count / 64, 0);
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        if (i > 0 && pieces_[i].hash == pieces_[i - 1].hash) continue;
        const std::size_t bit = FilterBitOf(pieces_[i].hash, bit_count);
        filter_[bit / 64] |= uint64_t{1} << (bit % 64);
        std::size_t slot = SlotOf(pieces_[i].hash, slot_count);
        while (slots_[slot] != 0) slot = (slot + 1) & (slot_count - 1);
        slots_[slot] = static_cast<uint32_t>(i + 1);
    }
}

MaskedText SecretMatcher::Mask(std::string_view text, std::size_t kept, std::size_t* kept_from) const {
    return MaskWithAll(text, {this}, kept, kept_from);
}

MaskedText SecretMatcher::MaskWithAll(std::string_view text, std::initializer_list<const SecretMatcher*> matchers,
                                      std::size_t kept, std::size_t* kept_from) {
    MaskedText masked;
    if (text.size() >= std::numeric_limits<uint32_t>::max()) {
        // Too long to read: nothing of it can be shown as checked.
        masked.text = kMask;
        return masked;
    }
    std::vector<Span> spans;
    std::vector<ShortSecretMet> shorts;
    bool undid_escapes = false;
    std::vector<ReadCharacter> read = ReadText(text, Reading::kUndoingEscapes, &undid_escapes);
    for (const SecretMatcher* matcher : matchers) matcher->FindIn(read, spans, shorts);
    Recycle(read);
    if (undid_escapes) {
        read = ReadText(text, Reading::kAsTyped);
        for (const SecretMatcher* matcher : matchers) matcher->FindIn(read, spans, shorts);
        Recycle(read);
    }
    // Spans that overlap or touch are one mask: a secret held inside a longer one, beginning later and ending
    // earlier, leaves the longer one's mask as long as it is.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::vector<Span> masks;
    for (std::size_t i = 0; i < spans.size();) {
        uint32_t end = spans[i].end;
        std::size_t j = i + 1;
        for (; j < spans.size() && spans[j].begin <= end; ++j) end = std::max(end, spans[j].end);
        masks.push_back({spans[i].begin, end});
        i = j;
    }
    // A short secret inside a mask (the "e"s of a masked passphrase) shows nothing.
    for (const ShortSecretMet& met : shorts) {
        const auto after = std::upper_bound(masks.begin(), masks.end(), met.where.begin,
                                            [](uint32_t begin, const Span& mask) { return begin < mask.begin; });
        if (after != masks.begin() && std::prev(after)->end >= met.where.end) continue;
        masked.short_secret_anywhere = true;
        masked.short_secret_stands_alone = masked.short_secret_stands_alone || met.alone;
    }
    masked.text.reserve(text.size());
    std::size_t copied = 0;
    // Where the text that makes the first `kept` bytes of the result ends: inside a part copied, or at the end of
    // a mask.
    const auto note_kept = [&](std::size_t end_of_copy) {
        if (kept_from == nullptr || *kept_from != std::string_view::npos || masked.text.size() < kept) return;
        *kept_from = end_of_copy - std::min(end_of_copy, masked.text.size() - kept);
    };
    if (kept_from != nullptr) *kept_from = std::string_view::npos;
    for (const Span& mask : masks) {
        masked.text.append(text.substr(copied, mask.begin - copied));
        note_kept(mask.begin);
        masked.text += kMask;
        if (kept_from != nullptr && *kept_from == std::string_view::npos && masked.text.size() >= kept) {
            *kept_from = mask.end;
        }
        copied = mask.end;
    }
    masked.text.append(text.substr(copied));
    note_kept(text.size());
    if (kept_from != nullptr && *kept_from == std::string_view::npos) *kept_from = text.size();
    return masked;
}

void SecretMatcher::FindIn(const std::vector<ReadCharacter>& read, std::vector<Span>& spans,
                           std::vector<ShortSecretMet>& shorts) const {
    FindForms(read, spans);
    FindWholes(read, spans, shorts);
}

// A hash of kPieceLength characters rolled over the reading; where it names pieces, each is compared with the
// text and, when it is there, the two are compared outward as far as they agree. What agrees counts when it is
// as long as the form's shortest stretch, holds a telling character (or is the whole form), and, when it is
// only a stretch of the form, stands as a value: cut where the text's value ends, not inside a longer word.
void SecretMatcher::FindForms(const std::vector<ReadCharacter>& read, std::vector<Span>& spans) const {
    if (pieces_.empty() || read.size() < kPieceLength) return;
    uint64_t high_power = 1;
    for (std::size_t i = 1; i < kPieceLength; ++i) high_power *= kHashBase;
    const auto folded = [&read](std::size_t at) { return Folded(read[at].code_point); };
    // Per form, the last place of the text compared with it: a stretch already compared is not compared again
    // for each piece inside it.
    struct Extent {
        int64_t shift = std::numeric_limits<int64_t>::min();
        std::size_t end = 0;
    };
    std::vector<Extent> extents(forms_.size());
    uint64_t hash = 0;
    for (std::size_t i = 0; i < kPieceLength - 1; ++i) hash = hash * kHashBase + folded(i);
    for (std::size_t last = kPieceLength - 1; last < read.size(); ++last) {
        const std::size_t first = last + 1 - kPieceLength;
        if (first > 0) hash -= folded(first - 1) * high_power;
        hash = hash * kHashBase + folded(last);
        const std::size_t bit = FilterBitOf(hash, 64 * filter_.size());
        if ((filter_[bit / 64] >> (bit % 64) & 1) == 0) continue;
        std::size_t slot = SlotOf(hash, slots_.size());
        while (slots_[slot] != 0 && pieces_[slots_[slot] - 1].hash != hash) slot = (slot + 1) & (slots_.size() - 1);
        if (slots_[slot] == 0) continue;
        for (std::size_t p = slots_[slot] - 1, seen = 0;
             p < pieces_.size() && pieces_[p].hash == hash && seen < kMostPiecesComparedAtOnePlace; ++p, ++seen) {
            const Piece& piece = pieces_[p];
            const Form& form = forms_[piece.form];
            const int64_t shift = static_cast<int64_t>(first) - static_cast<int64_t>(piece.at);
            Extent& done = extents[piece.form];
            if (done.shift == shift && first < done.end) continue;
            std::size_t agree = 0;
            const auto text_at = [&](std::size_t at) { return Compared(read[at].code_point, form.letter_case); };
            while (agree < kPieceLength && text_at(first + agree) == form.At(piece.at + agree)) ++agree;
            if (agree < kPieceLength) continue;  // another piece of the same hash
            std::size_t before = 0;
            while (before < first && before < piece.at &&
                   text_at(first - before - 1) == form.At(piece.at - before - 1)) {
                ++before;
            }
            std::size_t after = kPieceLength;
            while (first + after < read.size() && piece.at + after < form.Size() &&
                   text_at(first + after) == form.At(piece.at + after)) {
                ++after;
            }
            done = {shift, first + after};
            const std::size_t begin = first - before;
            const std::size_t end = first + after;
            if (end - begin < form.shortest) continue;
            const bool whole = piece.at == before && piece.at + after == form.Size();
            if (!whole) {
                if (!BoundedBefore(read, begin) || !BoundedAfter(read, end)) continue;
                // A stretch of words and sentence signs only is ordinary text, whatever secret holds it too.
                if (!HoldsTelling(read, begin, end)) continue;
            }
            spans.push_back({read[begin].begin, read[end - 1].end});
        }
    }
}

void SecretMatcher::FindWholes(const std::vector<ReadCharacter>& read, std::vector<Span>& spans,
                               std::vector<ShortSecretMet>& shorts) const {
    if (wholes_.empty()) return;
    for (std::size_t at = 0; at < read.size(); ++at) {
        const char32_t c = read[at].code_point;
        for (const Whole& whole : wholes_) {
            if (Compared(c, whole.letter_case) != whole.code_points[0] ||
                !HoldsAt(read, at, whole.code_points, whole.letter_case)) {
                continue;
            }
            const std::size_t end = at + whole.code_points.size();
            const bool alone = BoundedBefore(read, at) && BoundedAfter(read, end);
            if (whole.too_short) {
                if (alone || !whole.as_a_word) shorts.push_back({{read[at].begin, read[end - 1].end}, alone});
            } else if (alone || !whole.as_a_word) {
                spans.push_back({read[at].begin, read[end - 1].end});
            }
        }
    }
}

void SecretMatcher::Made(std::string_view spelling) const {
    if (made_ != nullptr && !spelling.empty()) (*made_)(spelling);
}

void SecretMatcher::Made(const std::vector<char32_t>& code_points) const {
    Made(std::string_view(reinterpret_cast<const char*>(code_points.data()), code_points.size() * sizeof(char32_t)));
}

void VisitMatcherSpellings(std::string_view secret, const std::function<void(std::string_view)>& visit) {
    const SecretMatcher matcher({{secret, false}, {secret, true}}, &visit);
}

}  // namespace Zuro::Utils::Secrets
