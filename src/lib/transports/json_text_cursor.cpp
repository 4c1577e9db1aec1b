#include "src/lib/transports/json_text_cursor.h"

#include "compat/unicode/utf.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// Objects and arrays nested below a result row's cells; deeper values go to the JSON parser.
constexpr int kMaxSkippedDepth = 64;

constexpr uint64_t kEveryByte(uint8_t value) {
    return 0x0101010101010101ULL * value;
}

// The high bit of each byte of the eight (in memory order) that may be a quote, a backslash or a control byte
// (below 0x20); zero when none is. (x - 0x01..) & ~x & 0x80.. is non-zero exactly when some byte of x is zero,
// and with 0x20.. subtracted, exactly when some byte is below 0x20. A borrow only runs towards later bytes, so
// the first byte marked is always a true one; marks after it may be false.
constexpr uint64_t StringSpecialBytes(uint64_t word) {
    const uint64_t quotes = word ^ kEveryByte('"');
    const uint64_t backslashes = word ^ kEveryByte('\\');
    const uint64_t found = ((quotes - kEveryByte(0x01)) & ~quotes) | ((backslashes - kEveryByte(0x01)) & ~backslashes) |
                           ((word - kEveryByte(0x20)) & ~word);
    return found & kEveryByte(0x80);
}

}  // namespace

// The end of a run of plain string characters: the position of the first quote, backslash or control byte
// from `at` on, or the text's size. This is the inner loop of reading result rows: it passes over eight
// plain bytes at a time and finds the stopping byte among the last eight one by one.
std::size_t JsonTextCursor::PlainRunEnd(std::size_t at) const noexcept {
    const char* const data = text_.data();
    while (text_.size() - at >= sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, data + at, sizeof word);
        const uint64_t special = StringSpecialBytes(word);
        if (special == 0) {
            at += sizeof word;
            continue;
        }
        // In little-endian order the first byte in memory is the lowest; elsewhere the bytes are looked at below.
        if constexpr (std::endian::native == std::endian::little) return at + std::countr_zero(special) / 8;
        break;
    }
    while (at < text_.size()) {
        const auto byte = static_cast<unsigned char>(text_[at]);
        if (byte == '"' || byte == '\\' || byte < 0x20) return at;
        ++at;
    }
    return at;
}

bool JsonTextCursor::ReadStringBody(std::string& out) {
    for (;;) {
        const std::size_t plain_end = PlainRunEnd(at_);
        if (plain_end == text_.size() || static_cast<unsigned char>(text_[plain_end]) < 0x20) return false;
        out.append(text_, at_, plain_end - at_);
        at_ = plain_end + 1;
        if (text_[plain_end] == '"') return true;
        if (!ReadEscape(out)) return false;
    }
}

bool JsonTextCursor::ReadPlainString(std::string_view& out) noexcept {
    const std::size_t end = PlainRunEnd(at_);
    if (end == text_.size() || text_[end] != '"') return false;
    out = text_.substr(at_, end - at_);
    at_ = end + 1;
    return true;
}

bool JsonTextCursor::ReadMemberName(std::string_view& name) {
    return Take("\"") && ReadPlainString(name) && Take(":");
}

bool JsonTextCursor::SkipValue(int depth) {
    if (depth > kMaxSkippedDepth) return false;
    SkipSpace();
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
        case '"': {
            ++at_;
            std::string ignored;
            return ReadStringBody(ignored);
        }
        case '{':
            ++at_;
            if (Take("}")) return true;
            do {
                if (!Take("\"")) return false;
                std::string ignored;
                if (!ReadStringBody(ignored) || !Take(":") || !SkipValue(depth + 1)) return false;
            } while (Take(","));
            return Take("}");
        case '[':
            ++at_;
            if (Take("]")) return true;
            do {
                if (!SkipValue(depth + 1)) return false;
            } while (Take(","));
            return Take("]");
        case 't': return Take("true");
        case 'f': return Take("false");
        case 'n': return Take("null");
        default: return SkipNumber();
    }
}

std::size_t JsonTextCursor::SkipDigits() noexcept {
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ - start;
}

bool JsonTextCursor::SkipNumber() noexcept {
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    const bool leading_zero = at_ < text_.size() && text_[at_] == '0';
    const std::size_t integral_digits = SkipDigits();
    if (integral_digits == 0 || (leading_zero && integral_digits > 1)) return false;
    if (at_ < text_.size() && text_[at_] == '.') {
        ++at_;
        if (SkipDigits() == 0) return false;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
        ++at_;
        if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
        if (SkipDigits() == 0) return false;
    }
    return true;
}

bool JsonTextCursor::ReadEscape(std::string& out) {
    if (at_ >= text_.size()) return false;
    const char kind = text_[at_++];
    switch (kind) {
        case '"': out.push_back('"'); return true;
        case '\\': out.push_back('\\'); return true;
        case '/': out.push_back('/'); return true;
        case 'b': out.push_back('\b'); return true;
        case 'f': out.push_back('\f'); return true;
        case 'n': out.push_back('\n'); return true;
        case 'r': out.push_back('\r'); return true;
        case 't': out.push_back('\t'); return true;
        case 'u': return ReadUnicodeEscape(out);
        default: return false;
    }
}

bool JsonTextCursor::ReadHex4(unsigned& value) noexcept {
    if (text_.size() - at_ < 4) return false;
    value = 0;
    for (int digit = 0; digit < 4; ++digit) {
        const char c = text_[at_++];
        value <<= 4;
        if (c >= '0' && c <= '9') {
            value |= static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            value |= static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            value |= static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
    }
    return true;
}

// A lone surrogate is left to the JSON parser, whose rule for it this reader does not repeat.
bool JsonTextCursor::ReadUnicodeEscape(std::string& out) {
    unsigned code = 0;
    if (!ReadHex4(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
        unsigned low = 0;
        if (text_.substr(at_, 2) != "\\u") return false;
        at_ += 2;
        if (!ReadHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    compat::unicode::AppendUtf8(code, out);
    return true;
}
