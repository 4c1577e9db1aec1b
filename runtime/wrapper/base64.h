#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Base64 with padding, as the SDK's checksums and key material travel in headers and documents.
namespace Zuro::Crt {

// The decoded bytes of the padded form or of the URL-safe form without padding; empty for empty or
// invalid input (a character outside the alphabets, a length that no encoding has, misplaced padding).
std::vector<uint8_t> Base64Decode(std::string_view encoded);
// Four characters per three bytes, the last group padded with '='; empty for no bytes.
std::string Base64Encode(const std::vector<uint8_t>& bytes);

}  // namespace Zuro::Crt
