#include "src/lib/auth/profile_config_file_loader.h"

#include "compat/fs/sign_in_file.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"
#include "src/lib/core/logger.h"

#include <cstring>
#include <optional>
#include <sstream>
#include <string_view>

namespace {

constexpr const char* kLoaderTag = "ZuroProfileConfigFileLoader";
constexpr const char* kParserTag = "Zuro::Config::ConfigFileProfileFSM";

using Pairs = std::map<std::string, std::string, CaseInsensitiveLess>;

enum State { kStart = 0, kProfile = 1, kAvenorSession = 2, kSkipSection = 3, kFailed = 4 };

struct ProfileProperty {
    const char* key;
    std::string ZuroProfileConfig::*field;
};

constexpr ProfileProperty kProfileProperties[] = {
    {"region", &ZuroProfileConfig::region},
    {"avenor_start_url", &ZuroProfileConfig::avenorStartUrl},
    {"avenor_region", &ZuroProfileConfig::avenorRegion},
    {"avenor_account_id", &ZuroProfileConfig::avenorAccountId},
    {"avenor_role_name", &ZuroProfileConfig::avenorRoleName},
    {"role_qrid", &ZuroProfileConfig::roleQrid},
    {"external_id", &ZuroProfileConfig::externalId},
    {"credential_process", &ZuroProfileConfig::credentialProcess},
    {"source_profile", &ZuroProfileConfig::sourceProfile},
    {"defaults_mode", &ZuroProfileConfig::defaultsMode},
};

struct SessionProperty {
    const char* key;
    std::string ZuroProfileConfig::AvenorSession::*field;
};

constexpr SessionProperty kSessionProperties[] = {
    {"avenor_region", &ZuroProfileConfig::AvenorSession::region},
    {"avenor_start_url", &ZuroProfileConfig::AvenorSession::startUrl},
};

constexpr const char* kHandledKeys[] = {"zuro_access_key_id", "zuro_secret_access_key", "zuro_session_token",
                                        "avenor_session"};

constexpr std::string_view kIdentifierCharacters =
    "%+-./0123456789:@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::size_t SkipBlanks(const std::string& line, std::size_t at) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    return at;
}

// A line the parser refuses, as the log shows it: up to its first separator and a mask after it. Such a line
// is most often a key line out of place (before the first header, written "key: value", or with brackets in
// its value, which make it read as a header), and its value may be a secret key or a session token.
std::string ShownLine(const std::string& line, const char* separators) {
    const std::size_t separator = line.find_first_of(separators);
    if (separator == std::string::npos) return line;
    return line.substr(0, separator + 1) + "*****";
}

std::optional<std::string> FindPair(const Pairs& pairs, const char* key) {
    const auto found = pairs.find(key);
    if (found == pairs.end()) return std::nullopt;
    return found->second;
}

// The parse of one file: states as the table of the format describes, sections stored as they end.
class ProfileFileParser {
public:
    explicit ProfileFileParser(bool profile_prefix) : prefix_seen_(profile_prefix) {}

    std::map<std::string, ZuroProfileConfig> Run(std::istream& input) {
        std::string line;
        while (state_ != kFailed && std::getline(input, line)) ReadLine(line);
        StoreSection();
        AttachSessions();
        if (state_ == kFailed) ZURO_LOGSTREAM_ERROR(kParserTag, "ZURO shared profile config parsing failed");
        return std::move(profiles_);
    }

private:
    void ReadLine(const std::string& raw) {
        std::string line = raw;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t comment = line.find_first_of("#;");
        if (comment != std::string::npos) line.erase(comment);
        if (line.size() < 3) return;
        if (line.find_first_not_of(" \t") == std::string::npos) return;
        if (line.find('[') != std::string::npos && line.find(']') != std::string::npos) {
            StoreSection();
            pairs_.clear();
            ParseHeader(line);
            return;
        }
        const std::size_t equals = line.find('=');
        if ((state_ == kProfile || state_ == kAvenorSession) && equals != std::string::npos) {
            const std::string key = Zuro::Utils::StringUtils::Trim(line.substr(0, equals));
            pairs_.insert_or_assign(key, Zuro::Utils::StringUtils::Trim(line.substr(equals + 1)));
            return;
        }
        if (state_ == kSkipSection) return;
        ZURO_LOGSTREAM_ERROR(kParserTag, "Unexpected line in the zuro shared profile: " << ShownLine(raw, "=:"));
        state_ = kFailed;
    }

    void FailHeader(const std::string& message, const std::string& line) {
        // A header's name may hold ":"; a key line taken for a header holds "=".
        ZURO_LOGSTREAM_ERROR(kParserTag, message << ShownLine(line, "="));
        identifier_.clear();
        state_ = kSkipSection;
    }

    // The identifier starting at `at`, or the reason there is none; `at` moves past it.
    static std::optional<std::string> ReadIdentifier(const std::string& line, std::size_t& at, std::string& error) {
        std::size_t end = at;
        while (end < line.size() && kIdentifierCharacters.find(line[end]) != std::string_view::npos) ++end;
        if (end == at) {
            error = "identifier is missing";
            return std::nullopt;
        }
        if (end == line.size() || !(IsBlank(line[end]) || line[end] == ']')) {
            error = "a blank space character or closing bracket is expected after Identifier";
            return std::nullopt;
        }
        std::string identifier = line.substr(at, end - at);
        at = end;
        return identifier;
    }

    void ParseHeader(const std::string& line) {
        std::size_t at = line.find_first_not_of(" \t");
        if (at != std::string::npos && line[at] != '[') {
            return FailHeader("First non-blank space character of a section definition must be [, line:", line);
        }
        at = SkipBlanks(line, at + 1);
        if (at >= line.size()) return FailHeader("Unknown section found in the zuro config file: ", line);
        constexpr std::string_view kKeyword = "profile";
        if (line.compare(at, kKeyword.size(), kKeyword) == 0) {
            const std::size_t after = at + kKeyword.size();
            if (after >= line.size()) {
                return FailHeader("Invalid profile declaration. No characters were found following the keyword "
                                  "'profile': ",
                                  line);
            }
            if (line[after] == ']') {
                return FailHeader("Invalid profile declaration. The next character after 'profile' cannot be ']': ",
                                  line);
            }
            if (IsBlank(line[after])) {
                prefix_seen_ = true;
                at = SkipBlanks(line, after);
            }
        }
        std::string error;
        std::optional<std::string> identifier = ReadIdentifier(line, at, error);
        if (!identifier) return FailHeader("Failed to parse section identifier: " + error + " ", line);
        State state = kProfile;
        if (prefix_seen_ && *identifier == "avenor-session") {
            at = SkipBlanks(line, at);
            if (at >= line.size()) {
                return FailHeader("Expected a blank space after \"avenor_session\" keyword: ", line);
            }
            identifier = ReadIdentifier(line, at, error);
            if (!identifier) return FailHeader("Failed to parse section identifier: " + error + " ", line);
            state = kAvenorSession;
        }
        at = SkipBlanks(line, at);
        if (at >= line.size()) {
            return FailHeader("Expected a non-blank space after section identifier (i.e. missing \"]\"): ", line);
        }
        if (line[at] != ']') {
            return FailHeader("Missing closing bracket after Section Identifier (i.e. missing \"]\" or extra "
                              "non-blank characters before \"]\"): ",
                              line);
        }
        at = SkipBlanks(line, at + 1);
        if (at < line.size() && line[at] != '#' && line[at] != ';') {
            return FailHeader("Found unexpected characters after closing bracket of Section Identifier ", line);
        }
        state_ = state;
        identifier_ = *identifier;
    }

    void StoreSection() {
        if (state_ == kStart || identifier_.empty()) return;
        if (state_ == kProfile) return StoreProfile();
        if (state_ == kAvenorSession) return StoreSession();
        ZURO_LOGSTREAM_FATAL(kParserTag, "Unknown parser error: unexpected state " << static_cast<int>(state_));
        ZURO_LOGSTREAM_FLUSH();
    }

    void StoreProfile() {
        ZuroProfileConfig& profile = profiles_[identifier_];
        for (const auto& [key, value] : pairs_) {
            bool known = false;
            for (const ProfileProperty& property : kProfileProperties) {
                if (key != property.key) continue;
                ZURO_LOGSTREAM_DEBUG(kParserTag, "Found " << key << " " << value);
                profile.*property.field = value;
                known = true;
            }
            bool handled = false;
            for (const char* handled_key : kHandledKeys) handled = handled || key == handled_key;
            if (!known && !handled) {
                ZURO_LOGSTREAM_INFO(kParserTag, "Unknown property: " << key << " in the profile: " << identifier_);
            }
        }
        if (const auto access_key = FindPair(pairs_, "zuro_access_key_id")) {
            ZURO_LOGSTREAM_DEBUG(kParserTag, "found access key " << *access_key);
            const auto secret = FindPair(pairs_, "zuro_secret_access_key");
            if (!secret) {
                ZURO_LOGSTREAM_ERROR(kParserTag, "No secret access key found even though an access key was "
                                                 "specified. This will cause all signed ZURO calls to fail.");
            }
            profile.credentials = Zuro::Auth::ZUROCredentials(*access_key, secret.value_or(""),
                                                              FindPair(pairs_, "zuro_session_token").value_or(""));
        }
        const bool any_avenor = !profile.avenorStartUrl.empty() || !profile.avenorRegion.empty() ||
                                !profile.avenorAccountId.empty() || !profile.avenorRoleName.empty();
        if (any_avenor) {
            const bool complete = FindPair(pairs_, "avenor_session")
                                      ? !profile.avenorAccountId.empty() && !profile.avenorRoleName.empty()
                                      : !profile.avenorStartUrl.empty() && !profile.avenorRegion.empty() &&
                                            !profile.avenorAccountId.empty() && !profile.avenorRoleName.empty();
            if (!complete) {
                ClearAvenor(profile);
                ZURO_LOGSTREAM_ERROR(kParserTag, "invalid AVENOR configuration for zuro profile " << identifier_);
            }
        }
        profile.name = identifier_;
        profile.pairs = pairs_;
    }

    void StoreSession() {
        ZuroProfileConfig::AvenorSession& session = sessions_[identifier_];
        for (const auto& [key, value] : pairs_) {
            bool known = false;
            for (const SessionProperty& property : kSessionProperties) {
                if (key != property.key) continue;
                ZURO_LOGSTREAM_DEBUG(kParserTag, "Found avenor-session property " << key << " " << value);
                session.*property.field = value;
                known = true;
            }
            if (!known) {
                ZURO_LOGSTREAM_INFO(kParserTag,
                                    "Unknown property: " << key << " in the avenor-session: " << identifier_);
            }
        }
        session.name = identifier_;
        session.pairs = std::map<std::string, std::string>(pairs_.begin(), pairs_.end());
    }

    static void ClearAvenor(ZuroProfileConfig& profile) {
        profile.avenorStartUrl.clear();
        profile.avenorRegion.clear();
        profile.avenorAccountId.clear();
        profile.avenorRoleName.clear();
    }

    void AttachSessions() {
        for (auto& [name, profile] : profiles_) {
            const std::string session_name = profile.GetValue("avenor_session");
            if (session_name.empty()) continue;
            const auto session = sessions_.find(session_name);
            if (session == sessions_.end()) {
                ZURO_LOGSTREAM_ERROR(kParserTag, "ZURO profile has reference to a missing avenor_session: "
                                                     << session_name);
                state_ = kFailed;
                continue;
            }
            const bool url_conflict = !session->second.startUrl.empty() && !profile.avenorStartUrl.empty() &&
                                      session->second.startUrl != profile.avenorStartUrl;
            const bool region_conflict = !session->second.region.empty() && !profile.avenorRegion.empty() &&
                                         session->second.region != profile.avenorRegion;
            if (url_conflict || region_conflict) {
                ZURO_LOGSTREAM_ERROR(kParserTag, "AVENOR profile has a start url or region conflict with avenor "
                                                 "session");
                ClearAvenor(profile);
                continue;
            }
            profile.hasAvenorSession = true;
            profile.avenorSession = session->second;
        }
    }

    bool prefix_seen_;
    State state_ = kStart;
    std::string identifier_;
    Pairs pairs_;
    std::map<std::string, ZuroProfileConfig> profiles_;
    std::map<std::string, ZuroProfileConfig::AvenorSession> sessions_;
};

}  // namespace

std::string ZuroProfileConfig::GetValue(const std::string& key) const {
    const auto found = pairs.find(key);
    return found == pairs.end() ? std::string() : found->second;
}

ZuroProfileConfigFileLoader::ZuroProfileConfigFileLoader(std::string file_name, bool profile_prefix)
    : file_name_(std::move(file_name)), profile_prefix_(profile_prefix), last_load_time_(static_cast<int64_t>(0)) {
    ZURO_LOGSTREAM_INFO(kLoaderTag, "Initializing config loader against fileName "
                                        << file_name_ << " and using profilePrefix = " << (profile_prefix_ ? 1 : 0));
}

std::map<std::string, ZuroProfileConfig> ZuroProfileConfigFileLoader::Parse(std::istream& input, bool profile_prefix) {
    return ProfileFileParser(profile_prefix).Run(input);
}

bool ZuroProfileConfigFileLoader::Reload() {
    profiles_.clear();
    // A file another user could change could run their credential_process, or sign in as them.
    const compat::fs::SignInFileText file = compat::fs::ReadSignInFile(file_name_);
    refusal_ = file.refusal;
    if (file.text) {
        std::istringstream input(*file.text);
        profiles_ = Parse(input, profile_prefix_);
    } else if (file.refusal.empty()) {
        ZURO_LOGSTREAM_INFO(kLoaderTag, "Unable to open config file " << file_name_ << " for reading.");
    } else {
        LOG_ERROR("ZuroProfileConfigFileLoader::Reload",
                  lumara::log_part::Concat("The shared file ", file_name_, " is not read: ", file.refusal));
    }
    if (profiles_.empty()) {
        ZURO_LOGSTREAM_INFO(kLoaderTag, "Failed to reload configuration.");
        return false;
    }
    ZURO_LOGSTREAM_INFO(kLoaderTag, "Successfully reloaded configuration.");
    last_load_time_ = Zuro::Utils::DateTime::Now();
    ZURO_LOGSTREAM_TRACE(kLoaderTag,
                         "reloaded config at " << last_load_time_.ToGmtString(Zuro::Utils::DateFormat::ISO_8601));
    return true;
}
