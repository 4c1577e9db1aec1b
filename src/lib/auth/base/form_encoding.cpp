#include "src/lib/auth/base/form_encoding.h"

#include "sdk/core/utils/string/string_utils.h"

std::string FormEncoded(const std::string& text) {
    // Each "%20" of the percent-encoded text as "+": an encoded "%" is "%25", so nothing else turns into "+".
    const std::string encoded = Zuro::Utils::StringUtils::URLEncode(text);
    std::string form;
    for (std::size_t at = 0; at < encoded.size(); ++at) {
        if (encoded.compare(at, 3, "%20") == 0) {
            form += '+';
            at += 2;
        } else {
            form += encoded[at];
        }
    }
    return form;
}
