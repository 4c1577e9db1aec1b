#include "src/lib/connection_settings/connection_string.h"

#include "src/lib/connection_settings/connection_keys.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/connection_settings/dsn_file_trust.h"
#include "src/lib/connection_settings/dsn_reader.h"
#include "src/lib/connection_settings/secret_text.h"
#include "src/lib/connection_settings/settings_validation.h"
#include "src/lib/connection_settings/value_parsers.h"
#include "src/lib/core/case_insensitive_less.h"
#include "src/lib/core/logger.h"

#include <stdexcept>

namespace {

class ConnectionStringParser {
public:
    explicit ConnectionStringParser(const std::string& text) : text_(text) {}

    // A value may be a secret: on every way out but the pairs returned, what was read is wiped.
    SettingsMap Parse() {
        SettingsMap pairs;
        WipedAtExit<SettingsMap> wiped_on_failure(pairs);
        while (at_ < text_.size()) {
            while (at_ < text_.size() && text_[at_] == ';') ++at_;
            if (at_ == text_.size()) break;
            SkipBlanks();
            if (at_ == text_.size()) break;
            std::string key = ReadKey();
            SkipBlanks();
            std::string value;
            const WipedAtExit<std::string> wiped_value(value);
            if (at_ < text_.size() && text_[at_] == '{') {
                ++at_;
                value = ReadBracedValue();
                SkipBlanks();
            } else {
                value = ReadPlainValue();
            }
            if (at_ < text_.size() && text_[at_] != ';') {
                throw std::runtime_error("Parsing error: semicolon couldn't be found!");
            }
            if (!IsDuplicated(key, pairs)) {
                RefuseOverlongValue(key, value);
                LogConnectionAttributes(key, value);
                pairs[key] = std::move(value);
            }
        }
        SettingsMap parsed;
        parsed.swap(pairs);
        return parsed;
    }

private:
    void SkipBlanks() {
        while (at_ < text_.size() && IsClassicBlank(static_cast<unsigned char>(text_[at_]))) ++at_;
    }

    static void TrimTrailingBlanks(std::string& text) {
        while (!text.empty() && IsClassicBlank(static_cast<unsigned char>(text.back()))) text.pop_back();
    }

    std::string ReadKey() {
        const std::size_t end = text_.find_first_of("=;", at_);
        if (end == std::string::npos || text_[end] == ';') {
            throw std::runtime_error("Parsing error: key couldn't be found!");
        }
        std::string key = text_.substr(at_, end - at_);
        at_ = end + 1;
        TrimTrailingBlanks(key);
        return key;
    }

    std::string ReadPlainValue() {
        std::size_t end = text_.find(';', at_);
        if (end == std::string::npos) end = text_.size();
        std::string value = text_.substr(at_, end - at_);
        at_ = end;
        TrimTrailingBlanks(value);
        return value;
    }

    // After the opening brace; "}}" is one '}' and any other '}' closes the value.
    std::string ReadBracedValue() {
        std::string value;
        // Room for the whole value at once: a value that grew would leave its shorter copies behind.
        value.reserve(BracedValueEnd() - at_);
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c != '}') {
                value += c;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == '}') {
                value += '}';
                ++at_;
                continue;
            }
            return value;
        }
        throw std::runtime_error("Parsing error: brace couldn't be found!");
    }

    // Where the braced value that begins here ends: at its closing brace, or at the end of the text.
    std::size_t BracedValueEnd() const {
        std::size_t end = at_;
        while (end < text_.size() && (text_[end] != '}' || (end + 1 < text_.size() && text_[end + 1] == '}'))) {
            end += text_[end] == '}' ? 2 : 1;
        }
        return end;
    }

    const std::string& text_;
    std::size_t at_ = 0;
};

bool NeedsBraces(const std::string& value) {
    return value.find_first_of(";{}") != std::string::npos ||
           IsClassicBlank(static_cast<unsigned char>(value.front())) ||
           IsClassicBlank(static_cast<unsigned char>(value.back()));
}

void AppendValue(std::string& out, const std::string& value) {
    if (!NeedsBraces(value)) {
        out += value;
        return;
    }
    out += '{';
    for (char c : value) {
        out += c;
        if (c == '}') out += '}';
    }
    out += '}';
}

// The text holds the password: its room is taken at once (a text that grew would leave its shorter copies
// behind), and the copy of the settings it was made from is wiped.
template <typename KeepKey>
std::string WriteConnectionString(const ConnectionSettings& settings, KeepKey keep_key) {
    SettingsMap pairs = settings.CopySettings();
    const WipedAtExit<SettingsMap> wiped_pairs(pairs);
    std::size_t room = 0;
    for (const auto& [key, value] : pairs) room += key.size() + 2 * value.size() + 4;
    std::string text;
    text.reserve(room);
    for (const auto& [key, value] : pairs) {
        if (value.empty() || !keep_key(key)) continue;
        text += key;
        text += '=';
        AppendValue(text, value);
        text += ';';
    }
    return text;
}

}  // namespace

SettingsMap CreateAttrFromString(const std::string& connection_string) {
    LOG_DEBUG("CreateAttrFromString", "Parsing connection string attributes from connection string");
    return ConnectionStringParser(connection_string).Parse();
}

namespace {

void LogBuildingSettings() {
    LOG_INFO("BuildConnectionSettingsFromString", "Building connection settings from connection string");
}

std::unique_ptr<ConnectionSettings> BuildSettingsFromPairs(const SettingsMap& string_pairs) {
    SettingsMap dsn_pairs;
    const WipedAtExit<SettingsMap> wiped_dsn_pairs(dsn_pairs);
    const auto dsn = string_pairs.find("DSN");
    if (dsn != string_pairs.end()) {
        dsn_pairs = CreateAttrFromDSN(dsn->second);
        RefuseUntrustedDsnKeys(dsn->second, dsn_pairs, string_pairs);
    }
    return std::make_unique<ConnectionSettings>(string_pairs, dsn_pairs);
}

}  // namespace

// The log announces the build before the parse and the data source it reads.
std::unique_ptr<ConnectionSettings> BuildConnectionSettingsFromString(const std::string& connection_string) {
    LogBuildingSettings();
    return BuildSettingsFromPairs(CreateAttrFromString(connection_string));
}

std::unique_ptr<ConnectionSettings> BuildConnectionSettingsFromString(const SettingsMap& string_pairs) {
    LogBuildingSettings();
    return BuildSettingsFromPairs(string_pairs);
}

std::string BuildConnectionString(const ConnectionSettings& settings) {
    return WriteConnectionString(settings, [](const std::string&) { return true; });
}

std::string BuildOutConnectionString(const ConnectionSettings& settings) {
    // A key the driver does not read may be a secret under any name (PASSWD, Passphrase, OTP, ...): it is
    // left out with the secrets, as a reconnect does not need it.
    return WriteConnectionString(settings, [](const std::string& key) {
        return IsKnownConnectionKey(key) && (!IsSecretKey(key) || CaseInsensitiveEquals(key, "PWD"));
    });
}
