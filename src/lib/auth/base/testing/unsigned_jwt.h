#pragma once

#include "sdk/core/utils/base64/base64.h"

#include <chrono>
#include <cstddef>
#include <string>

// `text` in base64url without padding, as the parts of a JSON Web Token are written.
inline std::string Base64Url(const std::string& text) {
    Zuro::Utils::ByteBuffer bytes(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = static_cast<unsigned char>(text[i]);
    std::string encoded = Zuro::Utils::Base64::Base64().Encode(bytes);
    while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
    for (char& c : encoded) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return encoded;
}

// A JSON Web Token in compact form with the given payload and header (JSON texts) and a signature nobody
// checks: the ID tokens identity services answer with, as the sign-in flows read them.
inline std::string UnsignedJwt(const std::string& payload,
                               const std::string& header = R"({"alg":"RS256","typ":"JWT"})") {
    return Base64Url(header) + "." + Base64Url(payload) + ".signature";
}

// An "exp" claim an hour from now, in whole seconds since the epoch: a token that is still good.
inline std::string InAnHour() {
    using namespace std::chrono;
    return std::to_string(duration_cast<seconds>(system_clock::now().time_since_epoch()).count() + 3600);
}
