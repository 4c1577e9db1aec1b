#include "sdk/core/utils/base64/base64.h"

#include <array>
#include <limits>

namespace Zuro::Utils::Base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> BuildDecodeTable() {
    std::array<uint8_t, 256> table{};
    for (auto& entry : table) entry = kInvalid;
    for (uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    table[static_cast<unsigned char>('-')] = 62;
    table[static_cast<unsigned char>('_')] = 63;
    return table;
}

constexpr std::array<uint8_t, 256> kDecodeTable = BuildDecodeTable();

std::size_t UnpaddedLength(const std::string& text) {
    std::size_t length = text.size();
    while (length > 0 && text[length - 1] == '=') --length;
    return length;
}

}  // namespace

std::size_t Base64::CalculateBase64EncodedLength(std::size_t byteCount) {
    return 4 * ((byteCount + 2) / 3);
}

std::size_t Base64::CalculateBase64DecodedLength(const std::string& text) {
    return UnpaddedLength(text) * 3 / 4;
}

std::string Base64::Encode(const ByteBuffer& buffer) const {
    const std::size_t length = buffer.GetLength();
    if (length == 0) return {};
    if (length > (std::numeric_limits<std::size_t>::max() / 4) * 3 - 2) return {};
    const unsigned char* bytes = buffer.GetUnderlyingData();
    std::string text;
    text.resize(CalculateBase64EncodedLength(length));
    char* out = text.data();
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t group = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        *out++ = kAlphabet[(group >> 18) & 0x3F];
        *out++ = kAlphabet[(group >> 12) & 0x3F];
        *out++ = kAlphabet[(group >> 6) & 0x3F];
        *out++ = kAlphabet[group & 0x3F];
    }
    const std::size_t rest = length - i;
    if (rest > 0) {
        uint32_t group = uint32_t{bytes[i]} << 16;
        if (rest == 2) group |= uint32_t{bytes[i + 1]} << 8;
        *out++ = kAlphabet[(group >> 18) & 0x3F];
        *out++ = kAlphabet[(group >> 12) & 0x3F];
        *out++ = rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
        *out++ = '=';
    }
    return text;
}

ByteBuffer Base64::Decode(const std::string& text) const {
    const std::size_t length = UnpaddedLength(text);
    if (length % 4 == 1) return ByteBuffer();
    for (std::size_t i = 0; i < length; ++i) {
        if (kDecodeTable[static_cast<unsigned char>(text[i])] == kInvalid) return ByteBuffer();
    }
    ByteBuffer decoded(length * 3 / 4);
    unsigned char* out = decoded.GetUnderlyingData();
    std::size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        const uint32_t group = (uint32_t{kDecodeTable[static_cast<unsigned char>(text[i])]} << 18) |
                               (uint32_t{kDecodeTable[static_cast<unsigned char>(text[i + 1])]} << 12) |
                               (uint32_t{kDecodeTable[static_cast<unsigned char>(text[i + 2])]} << 6) |
                               kDecodeTable[static_cast<unsigned char>(text[i + 3])];
        *out++ = static_cast<unsigned char>(group >> 16);
        *out++ = static_cast<unsigned char>(group >> 8);
        *out++ = static_cast<unsigned char>(group);
    }
    const std::size_t rest = length - i;
    if (rest >= 2) {
        uint32_t group = (uint32_t{kDecodeTable[static_cast<unsigned char>(text[i])]} << 18) |
                         (uint32_t{kDecodeTable[static_cast<unsigned char>(text[i + 1])]} << 12);
        if (rest == 3) group |= uint32_t{kDecodeTable[static_cast<unsigned char>(text[i + 2])]} << 6;
        *out++ = static_cast<unsigned char>(group >> 16);
        if (rest == 3) *out++ = static_cast<unsigned char>(group >> 8);
    }
    return decoded;
}

}  // namespace Zuro::Utils::Base64
