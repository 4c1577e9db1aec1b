#include "sdk/core/config/config_file_profile_fsm.h"

#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"

#include <cctype>

namespace Zuro::Config {
namespace {

constexpr char kTag[] = "Zuro::Config::ConfigFileProfileFSM";
constexpr char kIdentifierCharacters[] =
    "%+-./0123456789:@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

using Utils::StringUtils;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::size_t FirstNonBlank(const std::string& line, std::size_t from) {
    for (std::size_t i = from; i < line.size(); ++i) {
        if (!IsBlank(line[i])) return i;
    }
    return std::string::npos;
}

// A "#" or ";" opens a comment at the start of a line, or after a blank; directly after text it is a
// character of the value.
std::string StripComment(const std::string& line) {
    if (line.empty()) return line;
    if (line[0] == '#' || line[0] == ';') return {};
    std::size_t cut = std::string::npos;
    for (const char* marker : {" #", " ;", "\t#", "\t;"}) {
        const std::size_t at = line.find(marker);
        if (at < cut) cut = at;
    }
    return cut == std::string::npos ? line : line.substr(0, cut);
}

std::string TrimSpace(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

bool SplitPair(const std::string& line, std::string& key, std::string& value) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    key = TrimSpace(line.substr(0, equals));
    value = TrimSpace(line.substr(equals + 1));
    return true;
}

// The longest run of identifier characters at the position; error stays empty on success.
std::string ParseIdentifier(const std::string& line, std::size_t position, std::string& error) {
    const std::size_t end = line.find_first_not_of(kIdentifierCharacters, position);
    const std::string identifier = line.substr(position, end == std::string::npos ? std::string::npos : end - position);
    if (identifier.empty()) {
        error = "identifier is missing";
    } else if (end == std::string::npos || !(IsBlank(line[end]) || line[end] == ']')) {
        error = "a blank space character or closing bracket is expected after Identifier";
    }
    return identifier;
}

// Lines reach the log without what follows an "=": a malformed or misplaced pair may carry a secret.
std::string LineForLog(const std::string& line) {
    const std::size_t equals = line.find('=');
    return equals == std::string::npos ? line : line.substr(0, equals + 1) + "*****";
}

}  // namespace

const ProfileProperty kProfileProperties[11] = {
    {"region", &Profile::region},
    {"avenor_start_url", &Profile::avenorStartUrl},
    {"avenor_region", &Profile::avenorRegion},
    {"avenor_account_id", &Profile::avenorAccountId},
    {"avenor_role_name", &Profile::avenorRoleName},
    {"role_qrid", &Profile::roleQrid},
    {"external_id", &Profile::externalId},
    {"credential_process", &Profile::credentialProcess},
    {"source_profile", &Profile::sourceProfile},
    {"defaults_mode", &Profile::defaultsMode},
    {"endpoint_url", &Profile::endpointUrl},
};

std::string Profile::GetValue(const std::string& key) const {
    const auto found = settings.find(key);
    return found == settings.end() ? std::string() : found->second;
}

void ConfigFileProfileFSM::ParseStream(std::istream& stream) {
    m_state = Start;
    std::string line;
    while (m_state != Failure && std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string stripped = StripComment(line);
        if (stripped.size() < 3 || stripped.find_first_not_of(" \t") == std::string::npos) continue;
        if (stripped.find('[') != std::string::npos && stripped.find(']') != std::string::npos) {
            FlushSection();
            m_sectionPairs.clear();
            m_serviceId.clear();
            ParseSectionDeclaration(stripped);
            continue;
        }
        std::string key;
        std::string value;
        if ((m_state == ProfileSection || m_state == AvenorSessionSection) && SplitPair(stripped, key, value)) {
            m_sectionPairs[key] = value;
        } else if (m_state == ServicesSection) {
            HandleServicesLine(stripped);
        } else if (m_state != SkipSection) {
            ReportUnexpectedLine(line);
        }
    }
    FlushSection();
    AttachServicesAndSessions();
    if (m_state == Failure) ZURO_LOGSTREAM_ERROR(kTag, "ZURO shared profile config parsing failed");
}

void ConfigFileProfileFSM::HandleServicesLine(const std::string& line) {
    std::string key;
    std::string value;
    if (!SplitPair(line, key, value)) return;
    if (!key.empty() && value.empty()) {
        m_serviceId = StringUtils::ToUpper(key);
        for (char& c : m_serviceId) {
            if (c == ' ') c = '_';
        }
        return;
    }
    if (m_serviceId.empty() && StringUtils::CaselessCompare(key, "endpoint_url")) {
        ZURO_LOGSTREAM_DEBUG(kTag, "Ignoring global endpoint_url in [services " << m_sectionName << "]");
        return;
    }
    if (!m_serviceId.empty() && key == "endpoint_url") {
        m_services[m_sectionName][m_serviceId] = value;
        return;
    }
    ReportUnexpectedLine(line);
}

void ConfigFileProfileFSM::ReportUnexpectedLine(const std::string& line) {
    ZURO_LOGSTREAM_ERROR(kTag, "Unexpected line in the zuro shared profile: " << LineForLog(line));
    m_state = Failure;
}

void ConfigFileProfileFSM::FailDeclaration(const std::string& message, const std::string& line) {
    ZURO_LOGSTREAM_ERROR(kTag, message << LineForLog(line));
    m_sectionName.clear();
    m_state = SkipSection;
}

void ConfigFileProfileFSM::ParseSectionDeclaration(const std::string& line) {
    const std::size_t p = FirstNonBlank(line, 0);
    if (p != std::string::npos && line[p] != '[') {
        return FailDeclaration("First non-blank space character of a section definition must be [, line:", line);
    }
    std::size_t q = FirstNonBlank(line, p == std::string::npos ? 0 : p + 1);
    if (q == std::string::npos) return FailDeclaration("Unknown section found in the zuro config file: ", line);

    bool keyword = false;
    if (m_prefixRequired && line.size() >= 7) {
        const std::size_t found = line.find("profile", q);
        keyword = found != std::string::npos && found <= q + 7;
        if (keyword) {
            if (q + 7 >= line.size() || !IsBlank(line[q + 7])) {
                return FailDeclaration("Expected a blank space after \"profile\" keyword: ", line);
            }
            q = FirstNonBlank(line, q + 7);
        }
    }
    std::string error;
    std::string word = q == std::string::npos ? std::string() : ParseIdentifier(line, q, error);
    if (q == std::string::npos && error.empty()) error = "identifier is missing";
    if (!error.empty()) return FailDeclaration("Failed to parse section identifier: " + error + " ", line);
    q += word.size();

    if (m_prefixRequired && !keyword && word != "default" && word != "avenor-session" && word != "services") {
        return FailDeclaration(
            "In configuration files, the profile name must start with profile keyword (except default profile): ",
            line);
    }
    if (!(m_prefixRequired && (word == "avenor-session" || word == "services"))) {
        m_state = ProfileSection;
        m_sectionName = word;
    }
    if (m_prefixRequired && word == "avenor-session") {
        q = FirstNonBlank(line, q);
        if (q == std::string::npos) {
            return FailDeclaration("Expected a blank space after \"avenor_session\" keyword: ", line);
        }
        word = ParseIdentifier(line, q, error);
        if (!error.empty()) return FailDeclaration("Failed to parse section identifier: " + error + " ", line);
        m_state = AvenorSessionSection;
        m_sectionName = word;
        q += word.size();
    }
    if (word == "services") {
        q = FirstNonBlank(line, q);
        if (q == std::string::npos || line[q] == ']') {
            return FailDeclaration("[services] section without name is not supported: ", line);
        }
        word = ParseIdentifier(line, q, error);
        if (!error.empty()) return FailDeclaration("Failed to parse services definition name: " + error + " ", line);
        m_state = ServicesSection;
        m_sectionName = word;
        q += word.size();
    }
    q = FirstNonBlank(line, q);
    if (q == std::string::npos) {
        return FailDeclaration("Expected a non-blank space after section identifier (i.e. missing \"]\"): ", line);
    }
    if (line[q] != ']') {
        return FailDeclaration(
            "Missing closing bracket after Section Identifier (i.e. missing \"]\" or extra non-blank characters "
            "before \"]\"): ",
            line);
    }
    const std::size_t after = FirstNonBlank(line, q + 1);
    if (after != std::string::npos && line[after] != '#' && line[after] != ';') {
        return FailDeclaration("Found unexpected characters after closing bracket of Section Identifier ", line);
    }
    if (m_sectionName.empty() || (m_state != ProfileSection && m_state != AvenorSessionSection &&
                                  m_state != ServicesSection)) {
        ZURO_LOGSTREAM_FATAL(kTag, "Unexpected parser state after attempting to parse section " << line);
        ZURO_LOGSTREAM_FLUSH();
        m_sectionName.clear();
        m_state = SkipSection;
    }
}

void ConfigFileProfileFSM::FlushSection() {
    if (m_state == Start || m_sectionName.empty()) return;
    switch (m_state) {
        case ProfileSection:
            FlushProfile();
            break;
        case AvenorSessionSection:
            FlushAvenorSession();
            break;
        case ServicesSection:
            ZURO_LOGSTREAM_DEBUG(kTag, "Processed [services " << m_sectionName << "] section");
            break;
        default:
            ZURO_LOGSTREAM_FATAL(kTag, "Unknown parser error: unexpected state " << static_cast<int>(m_state));
            ZURO_LOGSTREAM_FLUSH();
            break;
    }
}

void ConfigFileProfileFSM::FlushProfile() {
    Profile& profile = m_profiles[m_sectionName];
    for (const auto& [key, value] : m_sectionPairs) {
        bool known = false;
        for (const ProfileProperty& property : kProfileProperties) {
            if (key == property.key) {
                ZURO_LOGSTREAM_DEBUG(kTag, "Found " << key << " " << value);
                profile.*property.member = value;
                known = true;
                break;
            }
        }
        const bool special = key == "zuro_access_key_id" || key == "zuro_secret_access_key" ||
                             key == "zuro_session_token" || key == "avenor_session";
        if (!known && !special) {
            ZURO_LOGSTREAM_INFO(kTag, "Unknown property: " << key << " in the profile: " << m_sectionName);
        }
    }
    const auto keyId = m_sectionPairs.find("zuro_access_key_id");
    if (keyId != m_sectionPairs.end()) {
        ZURO_LOGSTREAM_DEBUG(kTag, "found access key " << keyId->second);
        const auto secret = m_sectionPairs.find("zuro_secret_access_key");
        if (secret == m_sectionPairs.end()) {
            ZURO_LOGSTREAM_ERROR(kTag, "No secret access key found even though an access key was specified. This "
                                       "will cause all signed ZURO calls to fail.");
        }
        const auto token = m_sectionPairs.find("zuro_session_token");
        const auto account = m_sectionPairs.find("zuro_account_id");
        Auth::ZUROCredentials credentials(keyId->second, secret == m_sectionPairs.end() ? "" : secret->second,
                                          token == m_sectionPairs.end() ? "" : token->second);
        if (account != m_sectionPairs.end()) credentials.SetAccountId(account->second);
        profile.credentials = std::move(credentials);
    }
    const bool anyAvenor = !profile.avenorStartUrl.empty() || !profile.avenorRegion.empty() ||
                           !profile.avenorAccountId.empty() || !profile.avenorRoleName.empty();
    if (anyAvenor) {
        const bool viaSession = m_sectionPairs.count("avenor_session") != 0;
        const bool valid = viaSession ? !profile.avenorAccountId.empty() && !profile.avenorRoleName.empty()
                                      : !profile.avenorStartUrl.empty() && !profile.avenorRegion.empty() &&
                                            !profile.avenorAccountId.empty() && !profile.avenorRoleName.empty();
        if (!valid) {
            profile.avenorStartUrl.clear();
            profile.avenorRegion.clear();
            profile.avenorAccountId.clear();
            profile.avenorRoleName.clear();
            ZURO_LOGSTREAM_ERROR(kTag, "invalid Avenor configuration for zuro profile " << m_sectionName);
        }
    }
    profile.name = m_sectionName;
    profile.settings = m_sectionPairs;
}

void ConfigFileProfileFSM::FlushAvenorSession() {
    Profile::AvenorSession& session = m_sessions[m_sectionName];
    for (const auto& [key, value] : m_sectionPairs) {
        if (key == "avenor_region" || key == "avenor_start_url") {
            ZURO_LOGSTREAM_DEBUG(kTag, "Found avenor-session property " << key << " " << value);
            (key == "avenor_region" ? session.avenorRegion : session.avenorStartUrl) = value;
        } else {
            ZURO_LOGSTREAM_INFO(kTag, "Unknown property: " << key << " in the avenor-session: " << m_sectionName);
        }
    }
    session.name = m_sectionName;
    session.settings = m_sectionPairs;
}

void ConfigFileProfileFSM::AttachServicesAndSessions() {
    for (auto& [name, profile] : m_profiles) {
        const std::string services = profile.GetValue("services");
        if (!services.empty()) {
            const auto found = m_services.find(services);
            profile.servicesDefinition.endpoints =
                found == m_services.end() ? std::map<std::string, std::string>() : found->second;
            profile.servicesDefinition.name = services;
        }
        const std::string sessionName = profile.GetValue("avenor_session");
        if (sessionName.empty()) continue;
        const auto session = m_sessions.find(sessionName);
        if (session == m_sessions.end()) {
            ZURO_LOGSTREAM_ERROR(kTag, "ZURO profile has reference to a missing avenor_session: " << sessionName);
            m_state = Failure;
            continue;
        }
        const bool urlConflict = !session->second.avenorStartUrl.empty() && !profile.avenorStartUrl.empty() &&
                                 session->second.avenorStartUrl != profile.avenorStartUrl;
        const bool regionConflict = !session->second.avenorRegion.empty() && !profile.avenorRegion.empty() &&
                                    session->second.avenorRegion != profile.avenorRegion;
        if (urlConflict || regionConflict) {
            ZURO_LOGSTREAM_ERROR(kTag, "Avenor profile has a start url or region conflict with avenor session");
            profile.avenorStartUrl.clear();
            profile.avenorRegion.clear();
            profile.avenorAccountId.clear();
            profile.avenorRoleName.clear();
            continue;
        }
        profile.avenorSessionAttached = true;
        profile.avenorSession = session->second;
    }
}

}  // namespace Zuro::Config
