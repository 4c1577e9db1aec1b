#pragma once

#include "sdk/core/utils/array.h"

#include <string>

namespace Zuro::Utils::Base64 {

// RFC 4648 Base64. Encoding uses '+' and '/', pads with '=' and writes no line breaks. Decoding accepts
// missing padding and the URL-safe '-' and '_'; anything else (whitespace included) makes the text invalid,
// and an invalid text decodes to an empty buffer. Holds no state: one object serves every thread.
class Base64 {
public:
    std::string Encode(const ByteBuffer& buffer) const;
    ByteBuffer Decode(const std::string& text) const;

    static std::size_t CalculateBase64EncodedLength(std::size_t byteCount);
    // The decoded size of a text once its trailing '=' are set aside.
    static std::size_t CalculateBase64DecodedLength(const std::string& text);
};

}  // namespace Zuro::Utils::Base64
