#include "sdk/core/utils/secrets/text_reading.h"

#include "compat/thread/fork_guarded_mutex.h"
#include "compat/unicode/canonical_decomposition.h"
#include "compat/unicode/utf.h"
#include "runtime/common/secure_zero.h"
#include "sdk/core/utils/secrets/html_named_references.h"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <string_view>

namespace Zuro::Utils::Secrets {
namespace {

constexpr char32_t kNoByte = 0xFFFFFFFF;

int HexValue(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

bool IsUpperHex(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool IsBlank(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '+' || c == 0xA0;
}

// The byte a character stands for when a text's UTF-8 was read as Latin-1 or Windows-1252: the character's own
// value up to U+00FF, the byte Windows-1252 shows as the character above it, kNoByte for any other.
char32_t ByteShownAs(char32_t c) {
    if (c <= 0xFF) return c;
    static constexpr std::array<char32_t, 32> kWindows1252 = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    for (std::size_t i = 0; i < kWindows1252.size(); ++i) {
        if (kWindows1252[i] == c) return static_cast<char32_t>(0x80 + i);
    }
    return kNoByte;
}

// A character taken apart into its canonical decomposition; none below U+00C0 has one.
std::size_t PartsOf(char32_t c, char32_t (&parts)[compat::unicode::kMaxDecomposition]) {
    if (c < 0xC0) {
        parts[0] = c;
        return 1;
    }
    return compat::unicode::CanonicalDecomposition(c, parts);
}

// The ASCII character a full-width form stands for, U+3000 as a blank; any other character as it is.
char32_t NarrowedFromFullWidth(char32_t c) {
    if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFEE0;
    return c == 0x3000 ? U' ' : c;
}

// Whether an escape can end with the character: every ASCII character that ends one (';' '}' a line break, a
// hex digit, the letter or sign after a backslash) and every other character (a byte of a UTF-8 sequence, a
// surrogate). Most letters of a text end none, and are read without looking back.
bool MayEndAnEscape(char32_t c) {
    static constexpr auto kEnds = [] {
        std::array<bool, 128> ends{};
        for (const char end : std::string_view(";}\n\"'\\/bfnrtv0123456789abcdefABCDEF")) ends[end] = true;
        return ends;
    }();
    return c >= 0x80 || kEnds[c];
}

// Buffers of characters read, kept for the next text: a long line's buffer spans many pages, and fresh pages
// for every line cost more than reading it. Each comes back wiped; a few of at most kLongestKept characters
// are kept. A leaf lock: a buffer is only moved in or out under it, and one not kept is freed after.
class Buffers {
public:
    std::vector<ReadCharacter> Take() {
        const std::lock_guard<compat::thread::ForkGuardedMutex> lock(lock_);
        if (free_.empty()) return {};
        std::vector<ReadCharacter> buffer = std::move(free_.back());
        free_.pop_back();
        return buffer;
    }

    void Give(std::vector<ReadCharacter>& buffer) {
        Wipe(buffer);
        if (buffer.capacity() == 0 || buffer.capacity() > kLongestKept) return;
        const std::lock_guard<compat::thread::ForkGuardedMutex> lock(lock_);
        if (free_.size() < kKept) free_.push_back(std::move(buffer));
    }

private:
    static constexpr std::size_t kKept = 16;
    static constexpr std::size_t kLongestKept = 1 << 16;
    compat::thread::ForkGuardedMutex lock_;
    std::vector<std::vector<ReadCharacter>> free_;
};

Buffers& KeptBuffers() {
    // Never destroyed: a call still running when the process exits may log.
    static auto& buffers = *new Buffers();
    return buffers;
}

// What has been read so far; each escape is undone on it where the escape ends.
class Reader {
public:
    Reader(std::size_t size_hint, Reading reading)
        : read_(KeptBuffers().Take()), undo_(reading == Reading::kUndoingEscapes) {
        read_.reserve(size_hint);
    }
    ~Reader() {
        // What undoing shortened still lies beyond the size, up to the most this reading held.
        read_.resize(most_held_);
        KeptBuffers().Give(read_);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    void Push(char32_t code_point, uint32_t begin, uint32_t end) {
        if (reference_at_ != kNoReference && code_point != ';') EndReferenceWithoutSemicolon(code_point);
        if (undo_ && code_point == '#' && !read_.empty() && read_.back().code_point == '&') {
            reference_at_ = read_.size() - 1;
        }
        read_.push_back({code_point, begin, end, false, false});
        most_held_ = std::max(most_held_, read_.size());
        if (!undo_ || !MayEndAnEscape(code_point)) return;
        while (UndoAnEscapeEndingHere()) undid_ = true;
    }

    bool UndidEscapes() const { return undid_; }

    std::vector<ReadCharacter> Finish() {
        if (reference_at_ != kNoReference) EndReferenceWithoutSemicolon(0);
        // Room for every character taken apart, so the result never grows (and leaves no copy behind).
        std::size_t count = 0;
        bool apart = false;  // some character is taken apart into more than one
        for (const ReadCharacter& character : read_) {
            char32_t parts[compat::unicode::kMaxDecomposition];
            if (IsBlank(character.code_point)) continue;
            const std::size_t character_parts = PartsOf(character.code_point, parts);
            count += character_parts;
            apart = apart || character_parts > 1;
        }
        // Mostly nothing is taken apart: the blanks are dropped in place, and the characters read are the result.
        std::vector<ReadCharacter> result;
        if (!apart) {
            result = std::move(read_);
        } else {
            result = KeptBuffers().Take();
            result.reserve(count);
        }
        std::size_t kept = 0;
        const auto put = [&](const ReadCharacter& character) {
            if (apart) {
                result.push_back(character);
            } else {
                result[kept++] = character;
            }
        };
        bool after_blank = false;
        const std::vector<ReadCharacter>& source = apart ? read_ : result;
        for (std::size_t at = 0; at < source.size(); ++at) {
            const char32_t c = source[at].code_point;
            if (IsBlank(c)) {
                after_blank = true;
                continue;
            }
            if (c < 0xC0) {
                put({c, source[at].begin, source[at].end, after_blank, false});
            } else {
                const uint32_t begin = source[at].begin;
                const uint32_t end = source[at].end;
                char32_t parts[compat::unicode::kMaxDecomposition];
                const std::size_t character_parts = PartsOf(c, parts);
                for (std::size_t i = 0; i < character_parts; ++i) {
                    put({parts[i], begin, end, after_blank && i == 0, false});
                }
            }
            after_blank = false;
        }
        if (!apart) {
            // What was read past the result's end, up to the most this reading held, is wiped now: the result
            // is wiped only as far as its size.
            result.resize(most_held_);
            std::fill(result.begin() + static_cast<std::ptrdiff_t>(kept), result.end(), ReadCharacter{});
            result.resize(kept);
            most_held_ = 0;
        }
        return result;
    }

private:
    std::size_t Size() const { return read_.size(); }
    // The character `back` places from the end (0 is the last one read).
    char32_t At(std::size_t back) const { return read_[read_.size() - 1 - back].code_point; }

    // The last `count` characters read become the one given (or two, for a reference that names two), written
    // as a character code or as a short escape.
    void Replace(std::size_t count, char32_t first, char32_t second = 0, bool as_code = true) {
        const uint32_t begin = read_[read_.size() - count].begin;
        const uint32_t end = read_.back().end;
        read_.resize(read_.size() - count);
        read_.push_back({first, begin, end, false, as_code});
        if (second != 0) read_.push_back({second, begin, end, false, as_code});
    }

    // A decimal or hexadecimal reference without its ';' (&#42&#126), ended by the character `next` that no
    // digit of it can be (0 at the end of the text).
    void EndReferenceWithoutSemicolon(char32_t next) {
        // Beyond the longest reference ("&#x" and eight digits), or undone already: nothing more to end.
        if (reference_at_ >= read_.size() || read_.size() - reference_at_ > 11 ||
            read_[reference_at_].code_point != '&') {
            reference_at_ = kNoReference;
            return;
        }
        if (HexValue(read_.back().code_point) < 0) return;
        const bool next_is_decimal = next >= '0' && next <= '9';
        for (const bool hex : {false, true}) {
            if (hex ? HexValue(next) >= 0 : next_is_decimal) continue;
            std::size_t digits = 0;
            while (digits < 8 && digits < Size() &&
                   (hex ? HexValue(At(digits)) >= 0 : At(digits) >= '0' && At(digits) <= '9')) {
                ++digits;
            }
            std::size_t at = digits;
            if (hex && at < Size() && (At(at) == 'x' || At(at) == 'X')) {
                ++at;
            } else if (hex) {
                continue;
            }
            if (digits == 0 || at + 2 > Size() || At(at) != '#' || At(at + 1) != '&') continue;
            const long value = hex ? HexAt(0, digits) : DecimalAt(digits);
            if (value <= 0 || value > 0x10FFFF) continue;
            Replace(at + 2, static_cast<char32_t>(value));
            reference_at_ = kNoReference;
            undid_ = true;
            while (UndoAnEscapeEndingHere()) {
            }
            return;
        }
    }

    long DecimalAt(std::size_t digits) const {
        long value = 0;
        for (std::size_t i = digits; i > 0; --i) value = value * 10 + static_cast<long>(At(i - 1) - '0');
        return value;
    }

    // The value of `digits` hexadecimal digits ending `back` places from the end, or -1.
    long HexAt(std::size_t back, std::size_t digits) const {
        long value = 0;
        for (std::size_t i = back + digits; i > back; --i) {
            const int digit = HexValue(At(i - 1));
            if (digit < 0) return -1;
            value = value * 16 + digit;
        }
        return value;
    }

    bool UndoAnEscapeEndingHere() {
        const char32_t last = At(0);
        if (last == ';') return UndoReference();
        if (last == '}') return UndoBracedUnicodeEscape();
        if (last == '\n') return UndoSoftLineBreak();
        if (Size() >= 2 && At(1) == '\\' && UndoShortEscape(last)) return true;
        if (HexValue(last) >= 0 && UndoHexEscape()) return true;
        if (last >= 0xDC00 && last <= 0xDFFF && Size() >= 2 && At(1) >= 0xD800 && At(1) <= 0xDBFF) {
            Replace(2, 0x10000 + ((At(1) - 0xD800) << 10) + (last - 0xDC00));
            return true;
        }
        return UndoUtf8Bytes();
    }

    // \" \' \\ \/ and the letters of the control characters. A backslash written as a character code
    // (\x5C) is the character itself: the next escape's backslash is not the letter it escapes.
    bool UndoShortEscape(char32_t letter) {
        if (letter == '\\' && read_[read_.size() - 2].written_as_code && !read_.back().written_as_code) return false;
        static constexpr std::pair<char32_t, char32_t> kEscapes[] = {
            {'"', '"'}, {'\'', '\''}, {'\\', '\\'}, {'/', '/'}, {'b', '\b'}, {'f', '\f'},
            {'n', '\n'}, {'r', '\r'},  {'t', '\t'},  {'v', '\v'}};
        for (const auto& [written, meant] : kEscapes) {
            if (letter == written) {
                Replace(2, meant, 0, false);
                // A line break read from "\n" may end a soft line break, as a real one does.
                if (meant == '\n') UndoSoftLineBreak();
                return true;
            }
        }
        return false;
    }

    // %XX =XX \xHH (a byte), %uXXXX \uXXXX (a UTF-16 unit) and \UXXXXXXXX, ending with the last hex digit read.
    bool UndoHexEscape() {
        if (Size() >= 3 && HexAt(0, 2) >= 0) {
            const auto byte = static_cast<char32_t>(HexAt(0, 2));
            if (At(2) == '%') {
                Replace(3, byte);
                return true;
            }
            if (At(2) == '=') return UndoQuotedPrintableCharacter();
            if (Size() >= 4 && At(2) == 'x' && At(3) == '\\') {
                Replace(4, byte);
                return true;
            }
        }
        if (Size() >= 6 && At(4) == 'u' && (At(5) == '%' || At(5) == '\\') && HexAt(0, 4) >= 0) {
            Replace(6, static_cast<char32_t>(HexAt(0, 4)));
            return true;
        }
        if (Size() >= 10 && At(8) == 'U' && At(9) == '\\' && HexAt(0, 8) >= 0 && HexAt(0, 8) <= 0x10FFFF) {
            Replace(10, static_cast<char32_t>(HexAt(0, 8)));
            return true;
        }
        return false;
    }

    // Quoted-printable's =3D =20 =09, and its bytes (=C3=A9) only as a whole character beyond ASCII, ending
    // with the continuation byte just read: "=" followed by two capitals or digits is everyday text
    // ("key=DEADBEEF"), and undoing it would eat the beginning of a value quoted after an "=".
    bool UndoQuotedPrintableCharacter() {
        std::array<char, 4> bytes{};
        for (std::size_t length = 1; length <= 4 && 3 * length <= Size(); ++length) {
            const std::size_t back = 3 * (length - 1);
            if (At(back + 2) != '=' || !IsUpperHex(At(back + 1)) || !IsUpperHex(At(back))) return false;
            const auto byte = static_cast<unsigned char>(HexAt(back, 2));
            if (length == 1 && (byte == '=' || byte == ' ' || byte == '\t')) {
                Replace(3, byte);
                return true;
            }
            if (length == 1 && (byte < 0x80 || byte > 0xBF)) return false;
            if (byte >= 0x80 && byte <= 0xBF) {
                bytes[4 - length] = static_cast<char>(byte);
                continue;
            }
            bytes[4 - length] = static_cast<char>(byte);
            const std::string_view sequence(bytes.data() + 4 - length, length);
            const compat::unicode::Utf8Sequence decoded = compat::unicode::DecodeUtf8Sequence(sequence, 0);
            if (decoded.error != compat::unicode::UtfError::kNone || decoded.length != length) return false;
            Replace(3 * length, decoded.code_point);
            return true;
        }
        return false;
    }

    // Quoted-printable's "=" at the end of a line joins the line to the next: both go.
    bool UndoSoftLineBreak() {
        std::size_t length = 0;
        if (Size() >= 2 && At(1) == '=') length = 2;
        if (Size() >= 3 && At(1) == '\r' && At(2) == '=') length = 3;
        if (length == 0) return false;
        read_.resize(read_.size() - length);
        return true;
    }

    // \u{X...}: one to six hex digits.
    bool UndoBracedUnicodeEscape() {
        for (std::size_t digits = 1; digits <= 6 && Size() >= digits + 4; ++digits) {
            if (At(digits + 1) == '{' && At(digits + 2) == 'u' && At(digits + 3) == '\\') {
                const long value = HexAt(1, digits);
                if (value < 0 || value > 0x10FFFF) return false;
                Replace(digits + 4, static_cast<char32_t>(value));
                return true;
            }
        }
        return false;
    }

    // &name; &#digits; &#xhex; ending with the ';' just read.
    bool UndoReference() {
        std::array<char, kLongestReferenceName> body{};
        std::size_t length = 0;
        for (std::size_t back = 1; back <= kLongestReferenceName + 1 && back < Size(); ++back) {
            const char32_t c = At(back);
            if (c == '&') return length > 0 && UndoReferenceBody(std::string_view(body.data() + (kLongestReferenceName - length), length), back + 1);
            const bool allowed = c < 0x80 && (HexValue(c) >= 0 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '#');
            if (!allowed || length == kLongestReferenceName) return false;
            body[kLongestReferenceName - 1 - length] = static_cast<char>(c);
            ++length;
        }
        return false;
    }

    bool UndoReferenceBody(std::string_view body, std::size_t count) {
        if (body[0] != '#') {
            const NamedReference named = FindNamedReference(body);
            if (named.first == 0) return false;
            Replace(count, named.first, named.second);
            return true;
        }
        const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
        const std::string_view digits = body.substr(hex ? 2 : 1);
        // Ten digits hold every code point with leading zeros to spare.
        if (digits.empty() || digits.size() > 10) return false;
        uint64_t value = 0;
        for (const char digit : digits) {
            const int d = hex ? HexValue(static_cast<unsigned char>(digit)) : (digit >= '0' && digit <= '9' ? digit - '0' : -1);
            if (d < 0) return false;
            value = value * (hex ? 16 : 10) + static_cast<uint64_t>(d);
        }
        if (value == 0 || value > 0x10FFFF) return false;
        Replace(count, static_cast<char32_t>(value));
        return true;
    }

    // Two to four characters that are the bytes of one UTF-8 sequence (decoded from escapes, or UTF-8 shown as
    // Latin-1 or Windows-1252), ending with the continuation byte just read, become the character they encode.
    bool UndoUtf8Bytes() {
        const char32_t last = ByteShownAs(At(0));
        if (last == kNoByte || last < 0x80 || last > 0xBF) return false;
        for (std::size_t length = 2; length <= 4 && length <= Size(); ++length) {
            const char32_t lead = ByteShownAs(At(length - 1));
            if (lead == kNoByte) return false;
            if (lead >= 0x80 && lead <= 0xBF) continue;  // another continuation byte
            std::array<char, 4> bytes{};
            for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(ByteShownAs(At(length - 1 - i)));
            const std::string_view sequence(bytes.data(), length);
            const compat::unicode::Utf8Sequence decoded = compat::unicode::DecodeUtf8Sequence(sequence, 0);
            if (decoded.error != compat::unicode::UtfError::kNone || decoded.length != length) return false;
            Replace(length, decoded.code_point);
            return true;
        }
        return false;
    }

    static constexpr std::size_t kNoReference = static_cast<std::size_t>(-1);
    std::vector<ReadCharacter> read_;
    std::size_t most_held_ = 0;
    // Where the "&" of the last "&#" read stands, while a reference without its ';' may still end there.
    std::size_t reference_at_ = kNoReference;
    bool undo_;
    bool undid_ = false;
};

}  // namespace

std::vector<ReadCharacter> ReadText(std::string_view text, Reading reading, bool* undid_escapes) {
    if (undid_escapes != nullptr) *undid_escapes = false;
    if (text.size() >= std::numeric_limits<uint32_t>::max()) return {};
    Reader reader(text.size(), reading);
    for (std::size_t at = 0; at < text.size();) {
        const auto begin = static_cast<uint32_t>(at);
        if (text[at] == '\0') {
            ++at;
            continue;
        }
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            reader.Push(static_cast<unsigned char>(text[at]), begin, begin + 1);
            ++at;
            continue;
        }
        const compat::unicode::Utf8Sequence sequence = compat::unicode::DecodeUtf8Sequence(text, at);
        if (sequence.error != compat::unicode::UtfError::kNone) {
            // A byte that begins no character stands for its Latin-1 character, as a lone %E9 does.
            reader.Push(static_cast<unsigned char>(text[at]), begin, begin + 1);
            ++at;
            continue;
        }
        at += sequence.length;
        reader.Push(NarrowedFromFullWidth(sequence.code_point), begin, static_cast<uint32_t>(at));
    }
    if (undid_escapes != nullptr) *undid_escapes = reader.UndidEscapes();
    return reader.Finish();
}

std::vector<char32_t> ReadCodePoints(std::string_view text, Reading reading) {
    std::vector<ReadCharacter> read = ReadText(text, reading);
    std::vector<char32_t> code_points;
    code_points.reserve(read.size());
    for (const ReadCharacter& character : read) code_points.push_back(character.code_point);
    Recycle(read);
    return code_points;
}

bool IsWordCharacter(char32_t c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

bool IsCombiningMark(char32_t c) noexcept {
    return (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0x3099 && c <= 0x309A);
}

void Wipe(std::vector<ReadCharacter>& characters) noexcept {
    zuro_secure_zero(characters.data(), characters.size() * sizeof(ReadCharacter));
    characters.clear();
}

void Recycle(std::vector<ReadCharacter>& characters) {
    KeptBuffers().Give(characters);
}

void Wipe(std::vector<char32_t>& code_points) noexcept {
    zuro_secure_zero(code_points.data(), code_points.size() * sizeof(char32_t));
    code_points.clear();
}

}  // namespace Zuro::Utils::Secrets
