#include "src/lib/connection_settings/secret_text.h"

#include "runtime/common/secure_zero.h"
#include "sdk/core/auth/zuro_credentials.h"

void WipeText(std::string& text) noexcept {
    Zuro::Auth::ScrubString(text);
}

void WipeText(std::u16string& text) noexcept {
    if (text.capacity() > 0) zuro_secure_zero(text.data(), text.capacity() * sizeof(char16_t));
    text.clear();
}
