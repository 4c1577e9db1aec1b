/*
 * Converts between bytes and Base64 text over the runtime's encoder and decoder. Both directions
 * ask for the result's length first, allocate that much, convert into it and cut it to what was
 * written. A failure gives an empty result, just as empty input does, so callers cannot tell the
 * two apart.
 */
#include "runtime/wrapper/base64.h"

#include "runtime/common/encoding.h"

namespace Zuro::Crt {

std::vector<uint8_t> Base64Decode(std::string_view encoded) {
    const zuro_byte_cursor input = zuro_byte_cursor_from_array(encoded.data(), encoded.size());
    size_t decodedLength = 0;
    if (zuro_base64_compute_decoded_len(&input, &decodedLength) != 0 || decodedLength == 0) return {};
    std::vector<uint8_t> decoded(decodedLength, 0);
    zuro_byte_buf output = zuro_byte_buf_from_empty_array(decoded.data(), decoded.size());
    if (zuro_base64_decode(&input, &output) != 0) return {};
    // The computed length sized the buffer, while output.len says how many bytes the decoder
    // wrote.
    decoded.resize(output.len);
    return decoded;
}

std::string Base64Encode(const std::vector<uint8_t>& bytes) {
    size_t encodedLength = 0;
    if (zuro_base64_compute_encoded_len(bytes.size(), &encodedLength) != 0 || encodedLength == 0) return {};
    std::string encoded(encodedLength, '\0');
    zuro_byte_buf output = zuro_byte_buf_from_empty_array(encoded.data(), encoded.size());
    const zuro_byte_cursor input = zuro_byte_cursor_from_array(bytes.data(), bytes.size());
    if (zuro_base64_encode(&input, &output) != 0) return {};
    encoded.resize(output.len);
    return encoded;
}

}  // namespace Zuro::Crt
