/*
 * Static helpers for text encodings, digests and a string hash. The Base64 functions share one
 * codec, and the plain digests go through the Digest template, which differs only in the algorithm
 * class it creates. Hex coding and HashString are worked out here by hand.
 */
#include "sdk/core/utils/hashing_utils.h"

#include "sdk/core/utils/base64/base64.h"
#include "sdk/core/utils/crypto/checksums.h"
#include "sdk/core/utils/crypto/hashes.h"

namespace Zuro::Utils {
namespace {

const Base64::Base64& Codec() {
    // Built at the first call and then shared; the language makes this initialization thread-safe.
    static const Base64::Base64 codec;
    return codec;
}

// Input is deduced as const std::string or std::istream, so one template serves both kinds of
// source, with a new Handle for each digest.
template <typename Handle, typename Input>
ByteBuffer Digest(Input& input) {
    Handle handle;
    // Read through the outcome also when it failed: the outcome reports that read, and gives an empty buffer.
    Crypto::HashResult result = handle.Calculate(input);
    return std::move(result.GetResult());
}

unsigned HexDigitValue(char digit) {
    const unsigned char c = static_cast<unsigned char>(digit);
    // Clearing bit 0x20 turns a lower-case letter into upper case: 'f' is 0x66, becomes 0x46 or
    // 70, and 70 - 55 = 15. Letters past F give values above 15, and other characters below '0'
    // wrap around.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return static_cast<unsigned>((c & ~0x20u) - 55);
    return static_cast<unsigned>(c) - 48u;
}

}  // namespace

std::string HashingUtils::Base64Encode(const ByteBuffer& byteBuffer) {
    return Codec().Encode(byteBuffer);
}

ByteBuffer HashingUtils::Base64Decode(const std::string& text) {
    return Codec().Decode(text);
}

std::string HashingUtils::HexEncode(const ByteBuffer& byteBuffer) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(byteBuffer.GetLength() * 2);
    for (std::size_t i = 0; i < byteBuffer.GetLength(); ++i) {
        const unsigned char byte = byteBuffer[i];
        // High half first: 0x2F becomes "2f".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

ByteBuffer HashingUtils::HexDecode(const std::string& text) {
    // This also guarantees the two characters that the prefix test reads.
    if (text.size() < 2 || text.size() % 2 != 0) return ByteBuffer();
    std::size_t start = 0;
    // The prefix is two characters long, so the rest stays even. A bare "0x" leaves nothing and
    // gives a buffer of length 0.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) start = 2;
    ByteBuffer bytes((text.size() - start) / 2);
    for (std::size_t i = start, out = 0; i < text.size(); i += 2, ++out) {
        // "2f" gives 2 * 16 + 15 = 47. The mask keeps the result within a byte even for characters
        // that are not hex digits.
        bytes[out] = static_cast<unsigned char>((HexDigitValue(text[i]) * 16 + HexDigitValue(text[i + 1])) & 0xFF);
    }
    return bytes;
}

ByteBuffer HashingUtils::CalculateMD5(const std::string& str) {
    return Digest<Crypto::MD5>(str);
}
ByteBuffer HashingUtils::CalculateSHA1(const std::string& str) {
    return Digest<Crypto::Sha1>(str);
}
ByteBuffer HashingUtils::CalculateSHA1FromStream(std::istream& stream) {
    return Digest<Crypto::Sha1>(stream);
}
ByteBuffer HashingUtils::CalculateSHA256(const std::string& str) {
    return Digest<Crypto::Sha256>(str);
}
ByteBuffer HashingUtils::CalculateSHA256FromStream(std::istream& stream) {
    return Digest<Crypto::Sha256>(stream);
}
ByteBuffer HashingUtils::CalculateSHA512(std::istream& stream) {
    return Digest<Crypto::Sha512>(stream);
}
ByteBuffer HashingUtils::CalculateCRC32(std::istream& stream) {
    return Digest<Crypto::CRC32>(stream);
}
ByteBuffer HashingUtils::CalculateCRC32C(std::istream& stream) {
    return Digest<Crypto::CRC32C>(stream);
}
ByteBuffer HashingUtils::CalculateCRC64(std::istream& stream) {
    return Digest<Crypto::CRC64>(stream);
}
ByteBuffer HashingUtils::CalculateXXHash64(std::istream& stream) {
    return Digest<Checksum::XXHash64>(stream);
}
ByteBuffer HashingUtils::CalculateXXHash3(std::istream& stream) {
    return Digest<Checksum::XXHash3>(stream);
}
ByteBuffer HashingUtils::CalculateXXHash128(std::istream& stream) {
    return Digest<Checksum::XXHash128>(stream);
}
// Takes two inputs and so cannot use Digest. The data comes first and the key second; both are
// byte buffers, so swapped arguments would compile unnoticed.
ByteBuffer HashingUtils::CalculateSHA256HMAC(const ByteBuffer& toSign, const ByteBuffer& secret) {
    Crypto::Sha256HMAC hmac;
    Crypto::HashResult result = hmac.Calculate(toSign, secret);
    return std::move(result.GetResult());
}

int HashingUtils::HashString(const char* strToHash) {
    if (strToHash == nullptr) return 0;
    // Unsigned arithmetic wraps by definition, where a signed overflow would be undefined.
    uint32_t hash = 0;
    for (const char* c = strToHash; *c != '\0'; ++c) {
        // "ab" gives 97 * 31 + 98 = 3105. The cast to signed char keeps the result the same on
        // platforms where plain char is unsigned: a byte 0xFF adds -1 everywhere.
        hash = hash * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*c)));
    }
    // Hashes with the top bit set come out negative.
    return static_cast<int>(static_cast<int32_t>(hash));
}

}  // namespace Zuro::Utils
