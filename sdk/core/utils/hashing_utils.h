#pragma once

#include "sdk/core/utils/array.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace Zuro::Utils {

// Encodings of bytes as text and the 31-multiplier string hash that keys the generated enumeration mappers.
class HashingUtils {
public:
    static std::string Base64Encode(const ByteBuffer& byteBuffer);
    // An invalid text gives an empty buffer.
    static ByteBuffer Base64Decode(const std::string& text);

    // Lower-case digits.
    static std::string HexEncode(const ByteBuffer& byteBuffer);
    // Accepts an optional "0x" prefix; a text of odd length or shorter than 2 gives an empty buffer.
    // Characters are not validated (callers decode digests they produced themselves).
    static ByteBuffer HexDecode(const std::string& text);

    // One-call digests; an empty buffer when the digest fails (or before SDK start-up).
    static ByteBuffer CalculateMD5(const std::string& str);
    static ByteBuffer CalculateSHA1(const std::string& str);
    static ByteBuffer CalculateSHA1FromStream(std::istream& stream);
    static ByteBuffer CalculateSHA256(const std::string& str);
    static ByteBuffer CalculateSHA256FromStream(std::istream& stream);
    static ByteBuffer CalculateSHA256HMAC(const ByteBuffer& toSign, const ByteBuffer& secret);
    static ByteBuffer CalculateSHA512(std::istream& stream);
    static ByteBuffer CalculateCRC32(std::istream& stream);
    static ByteBuffer CalculateCRC32C(std::istream& stream);
    static ByteBuffer CalculateCRC64(std::istream& stream);
    static ByteBuffer CalculateXXHash64(std::istream& stream);
    static ByteBuffer CalculateXXHash3(std::istream& stream);
    static ByteBuffer CalculateXXHash128(std::istream& stream);

    // h = h * 31 + c over the bytes taken as signed chars, wrapping at 32 bits; null gives 0.
    static int HashString(const char* strToHash);
};

}  // namespace Zuro::Utils
