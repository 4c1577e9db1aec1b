#include "src/lib/auth/base/provider_text.h"

#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/utils/string/string_utils.h"
#include "src/lib/auth/base/form_encoding.h"
#include "src/lib/connection_settings/connection_keys.h"
#include "src/lib/connection_settings/connection_settings.h"

#include <algorithm>
#include <cctype>

namespace {

std::string WithLowerCaseEscapes(std::string encoded) {
    for (std::size_t at = 0; at + 2 < encoded.size(); ++at) {
        if (encoded[at] != '%') continue;
        encoded[at + 1] = static_cast<char>(std::tolower(static_cast<unsigned char>(encoded[at + 1])));
        encoded[at + 2] = static_cast<char>(std::tolower(static_cast<unsigned char>(encoded[at + 2])));
        at += 2;
    }
    return encoded;
}

std::vector<std::string> SecretValuesOf(const ConnectionSettings& settings, std::vector<std::string> values) {
    for (auto& [key, value] : settings.CopySettings()) {
        if (IsSecretKey(key) && !value.empty()) values.push_back(value);
        Zuro::Auth::ScrubString(value);
    }
    return values;
}

// Whether the byte begins a character (is no continuation byte of a UTF-8 sequence).
bool BeginsCharacter(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

}  // namespace

ConnectionSecrets::ConnectionSecrets(const ConnectionSettings& settings, const std::vector<std::string>& also)
    : ConnectionSecrets(SecretValuesOf(settings, also)) {}

ConnectionSecrets::ConnectionSecrets(const std::vector<std::string>& values) {
    for (const std::string& value : values) {
        if (value.empty()) continue;
        const std::string encoded = Zuro::Utils::StringUtils::URLEncode(value);
        for (std::string form : {value, encoded, WithLowerCaseEscapes(encoded), WithPlusForBlank(encoded),
                                 WithPlusForBlank(WithLowerCaseEscapes(encoded))}) {
            if (std::find(forms_.begin(), forms_.end(), form) == forms_.end()) forms_.push_back(std::move(form));
        }
    }
    std::stable_sort(forms_.begin(), forms_.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

ConnectionSecrets::~ConnectionSecrets() {
    for (std::string& form : forms_) Zuro::Auth::ScrubString(form);
}

std::string ConnectionSecrets::Masked(std::string text) const {
    for (const std::string& form : forms_) {
        for (std::size_t at = text.find(form); at != std::string::npos; at = text.find(form, at)) {
            text.replace(at, form.size(), kMaskedValue);
            at += std::char_traits<char>::length(kMaskedValue);
        }
    }
    return text;
}

std::string ProviderTextForDiagnostic(const std::string& said, const ConnectionSecrets& secrets) {
    std::string text = secrets.Masked(said);
    if (text.size() > kMaxProviderTextBytes) {
        std::size_t cut = kMaxProviderTextBytes;
        while (cut > 0 && !BeginsCharacter(text[cut])) --cut;
        text.resize(cut);
    }
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}
