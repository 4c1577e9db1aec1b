/*
 * Replaces the references in XML text by the UTF-8 characters they stand for, in one pass from
 * left to right. DecodeXmlReferences cuts out what stands between an "&" and the next ";", and
 * AppendReference tries it as an entity name, then as a number through CodePointOf and AppendUtf8.
 * A body that stands for nothing comes back as false with nothing appended, which lets the caller
 * keep the "&" as written.
 */
#include "src/lib/auth/base/xml_text.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace {

constexpr std::array<std::pair<std::string_view, char>, 5> kPredefinedEntities = {{
    {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
}};
// Longer digit runs than this are beyond U+10FFFF whatever they hold.
constexpr std::size_t kMaxDigits = 8;

std::optional<uint32_t> DigitValue(char c, uint32_t base) {
    uint32_t value = 0;
    if (c >= '0' && c <= '9') {
        value = static_cast<uint32_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
        value = static_cast<uint32_t>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
        value = static_cast<uint32_t>(c - 'A' + 10);
    } else {
        // One character that is no digit in this base rejects the whole reference: 'a' is 10 in
        // base 16 and nothing in base 10.
        return std::nullopt;
    }
    return value;
}

// The code point of a character reference's body ("#233", "#xE9"), when it names a character XML allows.
std::optional<uint32_t> CodePointOf(std::string_view body) {
    if (body.size() < 2 || body[0] != '#') return std::nullopt;
    // XML allows the lowercase "x" alone, so "#XE9" is read as decimal and fails on its 'X'.
    const bool hexadecimal = body[1] == 'x';
    const std::string_view digits = body.substr(hexadecimal ? 2 : 1);
    // The cap also keeps the sum below within 32 bits: eight digits reach at most 0xFFFFFFFF, or
    // 99999999 in decimal.
    if (digits.empty() || digits.size() > kMaxDigits) return std::nullopt;
    const uint32_t base = hexadecimal ? 16 : 10;
    uint32_t code_point = 0;
    for (char c : digits) {
        const std::optional<uint32_t> digit = DigitValue(c, base);
        if (!digit) return std::nullopt;
        // "#233" runs 2, 23, 233, and "#xE9" runs 14, then 14 * 16 + 9 = 233.
        code_point = code_point * base + *digit;
    }
    // The gaps between the ranges are the other control characters below 0x20, the surrogates
    // 0xD800 to 0xDFFF, and 0xFFFE and 0xFFFF.
    const bool allowed = code_point == 0x9 || code_point == 0xA || code_point == 0xD ||
                         (code_point >= 0x20 && code_point <= 0xD7FF) ||
                         (code_point >= 0xE000 && code_point <= 0xFFFD) ||
                         (code_point >= 0x10000 && code_point <= 0x10FFFF);
    if (!allowed) return std::nullopt;
    return code_point;
}

// Expects a code point that CodePointOf let through and checks nothing itself. U+00E9 takes the
// two-byte branch: 0xC0 | 3 is 0xC3 and 0x80 | 0x29 is 0xA9.
void AppendUtf8(std::string& text, uint32_t code_point) {
    if (code_point < 0x80) {
        text += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        text += static_cast<char>(0xC0 | (code_point >> 6));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        text += static_cast<char>(0xE0 | (code_point >> 12));
        text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code_point >> 18));
        text += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// Appends what the reference body (between "&" and ";") stands for; false when it stands for nothing.
bool AppendReference(std::string& text, std::string_view body) {
    for (const auto& [name, character] : kPredefinedEntities) {
        if (body == name) {
            text += character;
            return true;
        }
    }
    const std::optional<uint32_t> code_point = CodePointOf(body);
    if (!code_point) return false;
    AppendUtf8(text, *code_point);
    return true;
}

}  // namespace

std::string DecodeXmlReferences(const std::string& written) {
    std::string text;
    text.reserve(written.size());
    std::size_t at = 0;
    while (at < written.size()) {
        const std::size_t amp = written.find('&', at);
        if (amp == std::string::npos) break;
        text.append(written, at, amp - at);
        const std::size_t semicolon = written.find(';', amp + 1);
        if (semicolon != std::string::npos &&
            AppendReference(text, std::string_view(written).substr(amp + 1, semicolon - amp - 1))) {
            at = semicolon + 1;
        } else {
            // Just the "&" is passed over, so a reference inside the rejected stretch is still
            // found: in "&x&lt;" the body "x&lt" fails, the scan goes on at "x", and the result is
            // "&x<".
            text += '&';
            at = amp + 1;
        }
    }
    // Adds the tail after the last "&" handled, which is the whole text when it holds none and
    // nothing when a reference ended it.
    text.append(written, at, std::string::npos);
    return text;
}
