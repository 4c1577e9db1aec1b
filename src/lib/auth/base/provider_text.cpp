/*
 * Collects a connection's secrets and uses them to make a provider's text fit to show.
 * ConnectionSecrets and LiveSecretsOf both draw on SecretValuesOf, and each wipes the plain copies
 * it got once it has taken what it needs. ProviderTextForDiagnostic then masks, cuts, blanks
 * control characters and trims, in that order.
 */
#include "src/lib/auth/base/provider_text.h"

#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/utils/secrets/live_secrets.h"
#include "src/lib/connection_settings/connection_keys.h"
#include "src/lib/connection_settings/connection_settings.h"

#include <algorithm>

namespace {

// The caller scrubs the values. Room for them first: a list that grows frees its old storage, and a short
// value is kept inside it.
std::vector<std::string> SecretValuesOf(const ConnectionSettings& settings, std::vector<std::string> values) {
    SettingsMap pairs = settings.CopySettings();
    // Counts every setting, secret or not, so no push_back below can reallocate.
    values.reserve(values.size() + pairs.size());
    for (auto& [key, value] : pairs) {
        if (IsSecretKey(key) && !value.empty()) values.push_back(value);
        // Wipes every value of the copied map, the ones that are not secret too.
        Zuro::Auth::ScrubString(value);
    }
    return values;
}

void ScrubAll(std::vector<std::string>& values) {
    for (std::string& value : values) Zuro::Auth::ScrubString(value);
}

// Whether the byte begins a character (is no continuation byte of a UTF-8 sequence).
bool BeginsCharacter(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

}  // namespace

ConnectionSecrets::ConnectionSecrets(const ConnectionSettings& settings, const std::vector<std::string>& also) {
    std::vector<std::string> values = SecretValuesOf(settings, also);
    Keep(values);
    ScrubAll(values);
}

// The list passed in stays the caller's to scrub; only the kept copies are wiped here.
ConnectionSecrets::ConnectionSecrets(const std::vector<std::string>& values) {
    Keep(values);
}

ConnectionSecrets::~ConnectionSecrets() {
    ScrubAll(values_);
}

void ConnectionSecrets::Keep(const std::vector<std::string>& values) {
    values_.reserve(values.size());
    for (const std::string& value : values) {
        if (!value.empty() && std::find(values_.begin(), values_.end(), value) == values_.end()) {
            values_.push_back(value);
        }
    }
}

std::vector<Zuro::Utils::Secrets::LiveSecret> LiveSecretsOf(const ConnectionSettings& settings) {
    std::vector<Zuro::Utils::Secrets::LiveSecret> live;
    for (std::string& value : SecretValuesOf(settings, {})) {
        live.emplace_back(value);
        Zuro::Auth::ScrubString(value);
    }
    return live;
}

std::string ProviderTextForDiagnostic(const std::string& said, const ConnectionSecrets& secrets) {
    Zuro::Utils::Secrets::MaskedText masked =
        Zuro::Utils::Secrets::MaskSecretsInFirst(said, kMaxProviderTextBytes, secrets.Values());
    if (masked.short_secret_anywhere) return kProviderTextLeftOut;
    std::string text = std::move(masked.text);
    if (text.size() > kMaxProviderTextBytes) {
        // text[cut] is the first byte dropped. With 511 letters and then C3 A9, text[512] is A9, a
        // continuation byte, so the cut moves back to 511 and the whole character goes.
        std::size_t cut = kMaxProviderTextBytes;
        while (cut > 0 && !BeginsCharacter(text[cut])) --cut;
        text.resize(cut);
    }
    for (char& c : text) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and every
        // accented letter would become blanks.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}
