#include "sdk/core/utils/secrets/secret_spelling.h"

#include "compat/unicode/utf.h"

#include <array>
#include <cstdint>

namespace Zuro::Utils::Secrets {
namespace {

constexpr uint32_t kNoCharacter = 0xFFFFFFFF;

// One character of the secret: its bytes as the secret holds them, and its code point when they are a
// valid UTF-8 sequence (a byte that is not one is matched as typed or percent-encoded only).
struct Character {
    std::string_view bytes;
    uint32_t code_point = kNoCharacter;
};

Character CharacterAt(std::string_view text, std::size_t at) {
    const compat::unicode::Utf8Sequence sequence = compat::unicode::DecodeUtf8Sequence(text, at);
    if (sequence.error != compat::unicode::UtfError::kNone) return {text.substr(at, 1), kNoCharacter};
    return {text.substr(at, sequence.length), sequence.code_point};
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// The byte a "%XX" at `at` stands for, or -1.
int PercentByteAt(std::string_view text, std::size_t at) {
    if (at + 3 > text.size() || text[at] != '%') return -1;
    const int high = HexDigit(text[at + 1]);
    const int low = HexDigit(text[at + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// The UTF-8 bytes of the character, each as %XX.
std::size_t PercentEncodedEnd(std::string_view text, std::size_t at, const Character& character) {
    for (std::size_t i = 0; i < character.bytes.size(); ++i) {
        if (PercentByteAt(text, at + 3 * i) != static_cast<unsigned char>(character.bytes[i])) return 0;
    }
    return at + 3 * character.bytes.size();
}

// The rest of a reference after its "&" ("name;", "#digits;" or "#xhex;") at `at`, standing for the code
// point: the end of the reference, or 0.
std::size_t ReferenceBodyEnd(std::string_view text, std::size_t at, uint32_t code_point) {
    static constexpr struct {
        std::string_view name;
        uint32_t code_point;
    } kNamed[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    for (const auto& named : kNamed) {
        if (named.code_point == code_point && text.substr(at, named.name.size()) == named.name) {
            return at + named.name.size();
        }
    }
    if (at >= text.size() || text[at] != '#') return 0;
    std::size_t digit = at + 1;
    const bool hex = digit < text.size() && (text[digit] == 'x' || text[digit] == 'X');
    if (hex) ++digit;
    // Ten digits hold every code point with leading zeros to spare; more is no reference a library writes.
    uint64_t value = 0;
    const std::size_t first = digit;
    for (; digit < text.size() && digit - first < 10; ++digit) {
        const int d = hex ? HexDigit(text[digit]) : (IsAsciiDigit(text[digit]) ? text[digit] - '0' : -1);
        if (d < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    }
    if (digit == first || digit >= text.size() || text[digit] != ';' || value != code_point) return 0;
    return digit + 1;
}

// "\uXXXX" for the UTF-16 unit, or 0.
std::size_t JsonUnitEnd(std::string_view text, std::size_t at, uint32_t unit) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return 0;
    uint32_t value = 0;
    for (std::size_t i = 2; i < 6; ++i) {
        const int d = HexDigit(text[at + i]);
        if (d < 0) return 0;
        value = value * 16 + static_cast<uint32_t>(d);
    }
    return value == unit ? at + 6 : 0;
}

std::size_t JsonEscapeEnd(std::string_view text, std::size_t at, uint32_t code_point) {
    if (text[at] != '\\' || at + 1 >= text.size()) return 0;
    static constexpr struct {
        char letter;
        uint32_t code_point;
    } kShort[] = {{'"', '"'}, {'\\', '\\'}, {'/', '/'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'}};
    for (const auto& escape : kShort) {
        if (escape.code_point == code_point && text[at + 1] == escape.letter) return at + 2;
    }
    if (code_point < 0x10000) return JsonUnitEnd(text, at, code_point);
    const uint32_t offset = code_point - 0x10000;
    const std::size_t high = JsonUnitEnd(text, at, 0xD800 + (offset >> 10));
    return high == 0 ? 0 : JsonUnitEnd(text, high, 0xDC00 + (offset & 0x3FF));
}

// The ways through the text that spell the secret so far: the text position each has reached.
class Spellings {
public:
    Spellings() = default;
    explicit Spellings(std::size_t start) : count_(1) { ends_[0] = start; }

    // A way that ends at `end`; 0 stands for none (no way ends where the text begins).
    void Add(std::size_t end) {
        if (end == 0) return;
        for (std::size_t i = 0; i < count_; ++i) {
            if (ends_[i] == end) return;
        }
        if (count_ < ends_.size()) ends_[count_++] = end;
    }
    std::size_t Count() const { return count_; }
    std::size_t operator[](std::size_t i) const { return ends_[i]; }

private:
    std::array<std::size_t, kMaxSpellings> ends_;  // the first count_ are set
    std::size_t count_ = 0;
};

// Every end of a way to write the character at `at`.
void AddWaysToWrite(std::string_view text, std::size_t at, const Character& character, Spellings& next) {
    if (at >= text.size()) return;
    if (text.substr(at, character.bytes.size()) == character.bytes) next.Add(at + character.bytes.size());
    next.Add(PercentEncodedEnd(text, at, character));
    if (character.code_point == kNoCharacter) return;
    if (character.code_point == ' ' && text[at] == '+') next.Add(at + 1);
    if (character.code_point >= 0x80 && character.code_point <= 0xFF &&
        PercentByteAt(text, at) == static_cast<int>(character.code_point)) {
        next.Add(at + 3);
    }
    if (text[at] == '&') {
        next.Add(ReferenceBodyEnd(text, at + 1, character.code_point));
        // A reference escaped once more ("&amp;#39;", "&amp;amp;"), as a raw XML document carries a text that
        // was HTML before. Both ways are followed: "&amp;#38;" may be '&' then "#38;", or '&' alone.
        if (text.substr(at, 5) == "&amp;") next.Add(ReferenceBodyEnd(text, at + 5, character.code_point));
    }
    next.Add(JsonEscapeEnd(text, at, character.code_point));
}

bool IsWordByte(int byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte >= 0x80;
}

}  // namespace

bool BeginsAnEscape(char byte) {
    return byte == '%' || byte == '&' || byte == '\\' || byte == '+';
}

std::size_t SpelledLengthAt(std::string_view text, std::size_t at, std::string_view secret) {
    if (secret.empty() || at >= text.size()) return 0;
    // Every way to write a character but as typed begins with one of these bytes. So while the text is the
    // secret as typed and holds none of them, no other spelling branches off: the text where it first
    // differs decides, and most places of a text are settled here without decoding a character.
    std::size_t same = 0;
    bool escape_met = false;
    while (same < secret.size() && at + same < text.size() && text[at + same] == secret[same]) {
        escape_met = escape_met || BeginsAnEscape(text[at + same]);
        ++same;
    }
    if (!escape_met) {
        if (same == secret.size()) return same;
        if (at + same >= text.size() || !BeginsAnEscape(text[at + same])) return 0;
    }
    Spellings current(at);
    for (std::size_t next_character = 0; next_character < secret.size();) {
        const Character character = CharacterAt(secret, next_character);
        next_character += character.bytes.size();
        Spellings next;
        for (std::size_t i = 0; i < current.Count(); ++i) AddWaysToWrite(text, current[i], character, next);
        if (next.Count() == 0) return 0;
        current = next;
    }
    std::size_t longest = at;
    for (std::size_t i = 0; i < current.Count(); ++i) {
        if (current[i] > longest) longest = current[i];
    }
    return longest - at;
}

bool StandsAlone(std::string_view text, std::size_t begin, std::size_t end) {
    int before = -1;
    if (begin >= 3 && PercentByteAt(text, begin - 3) >= 0) {
        before = PercentByteAt(text, begin - 3);
    } else if (begin > 0) {
        before = static_cast<unsigned char>(text[begin - 1]);
    }
    int after = -1;
    if (PercentByteAt(text, end) >= 0) {
        after = PercentByteAt(text, end);
    } else if (end < text.size()) {
        after = static_cast<unsigned char>(text[end]);
    }
    return !IsWordByte(before) && !IsWordByte(after);
}

std::size_t CharacterCount(std::string_view text, std::size_t enough) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size() && count < enough; at += CharacterAt(text, at).bytes.size()) ++count;
    return count;
}

}  // namespace Zuro::Utils::Secrets
