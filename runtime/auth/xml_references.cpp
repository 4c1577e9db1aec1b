/*
 * Turns XML references into the UTF-8 text they stand for. A reference's body is first compared
 * with the predefined names, then read as a number that must fall in the ranges XML allows.
 * AppendXmlReference leaves the output untouched when both fail, so each caller can choose what
 * follows: CharacterData rejects the whole body, while DecodeXmlReferences keeps the text as
 * written.
 */
#include "runtime/auth/xml_references.h"

#include "compat/unicode/utf.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace Zuro::Crt::Auth {
namespace {

constexpr std::pair<std::string_view, char> kPredefinedEntities[] = {
    {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
};
// Longer digit runs than this are beyond U+10FFFF whatever they hold.
constexpr std::size_t kMaxDigits = 8;

bool IsXmlCharacter(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The code point of a character reference's body ("#233", "#xE9"), when it names a character XML allows.
std::optional<uint32_t> CodePointOf(std::string_view body) {
    if (body.size() < 2 || body[0] != '#') return std::nullopt;
    const bool hexadecimal = body[1] == 'x';
    const std::string_view digits = body.substr(hexadecimal ? 2 : 1);
    // Eight digits reach at most 0xFFFFFFFF or 99999999, so the sum below cannot overflow 32 bits.
    if (digits.empty() || digits.size() > kMaxDigits) return std::nullopt;
    uint32_t code_point = 0;
    for (const char digit : digits) {
        int value = -1;
        if (digit >= '0' && digit <= '9') value = digit - '0';
        if (hexadecimal && digit >= 'a' && digit <= 'f') value = digit - 'a' + 10;
        if (hexadecimal && digit >= 'A' && digit <= 'F') value = digit - 'A' + 10;
        if (value < 0) return std::nullopt;
        // For "#xE9" this gives 14, then 14 * 16 + 9 = 233.
        code_point = code_point * (hexadecimal ? 16 : 10) + static_cast<uint32_t>(value);
    }
    if (!IsXmlCharacter(code_point)) return std::nullopt;
    return code_point;
}

}  // namespace

bool AppendXmlReference(std::string& out, std::string_view body) {
    for (const auto& [name, character] : kPredefinedEntities) {
        if (body == name) {
            out += character;
            return true;
        }
    }
    const std::optional<uint32_t> code_point = CodePointOf(body);
    if (!code_point) return false;
    compat::unicode::AppendUtf8(*code_point, out);
    return true;
}

std::string DecodeXmlReferences(std::string_view written) {
    std::string text;
    text.reserve(written.size());
    std::size_t at = 0;
    while (at < written.size()) {
        const std::size_t amp = written.find('&', at);
        if (amp == std::string_view::npos) break;
        text.append(written.substr(at, amp - at));
        const std::size_t semicolon = written.find(';', amp + 1);
        if (semicolon != std::string_view::npos &&
            AppendXmlReference(text, written.substr(amp + 1, semicolon - amp - 1))) {
            at = semicolon + 1;
        } else {
            // Only the "&" is passed over, not the text up to the semicolon, which may hold a real
            // reference: in "& &lt;" the first body is " &lt" and fails, yet "&lt;" is still
            // decoded on the next turn.
            text += '&';
            at = amp + 1;
        }
    }
    text.append(written.substr(at));
    return text;
}

}  // namespace Zuro::Crt::Auth
