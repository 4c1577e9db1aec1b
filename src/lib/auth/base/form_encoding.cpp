#include "src/lib/auth/base/form_encoding.h"

namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

void AppendFormEncoded(std::string& form, const std::string& text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Grown once: a text that grows piece by piece leaves each shorter copy of itself in freed memory.
    form.reserve(form.size() + FormEncodedSizeLimit(text));
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (IsUnreserved(c)) {
            form += byte;
        } else if (c == ' ') {
            form += '+';
        } else {
            form += '%';
            form += kDigits[c >> 4];
            form += kDigits[c & 0x0F];
        }
    }
}

std::size_t FormEncodedSizeLimit(const std::string& text) {
    return 3 * text.size();
}
