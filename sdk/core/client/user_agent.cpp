/*
 * Composes the text with which the SDK names itself in requests, in two forms that share the same
 * token cleaning. ComputeUserAgentString gathers its values anew at each call, whereas UserAgent
 * gathers them in its constructor and BuildHeaderValue joins them with the metric codes of one
 * request. In both forms a non-empty user agent from the configuration replaces the whole text and
 * is not cleaned. The forms differ in format version and token order, and only the header carries
 * metric codes, so a change to one does not carry over to the other.
 */
#include "sdk/core/client/user_agent.h"

#include "sdk/core/client/business_metrics.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/client/client_configuration_loaders.h"
#include "sdk/core/client/retry/retry_strategy.h"
#include "sdk/core/platform/environment.h"
#include "sdk/core/platform/platform_facts.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/string/string_utils.h"
#include "sdk/core/version.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace Zuro::Client {
namespace {

constexpr std::size_t kMaxTokenLength = 256;
// Used by the header form only; the one-line form writes its own "ua/2.0".
constexpr char kUserAgentFormatVersion[] = "2.1";
constexpr char kLanguageName[] = "c++";
constexpr char kExecutionEnvironmentVariable[] = "ZURO_EXECUTION_ENV";

// Written out as ASCII ranges, so the answer does not depend on the locale. The slash is accepted
// too, so a value such as "x/y" stays whole.
bool IsTokenCharacter(unsigned char c) {
    if (c >= 128) return false;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    constexpr std::string_view kPunctuation = "!#$%&'*+-.^_`|~/";
    return kPunctuation.find(static_cast<char>(c)) != std::string_view::npos;
}

// Cuts first and then replaces byte for byte, so the result never grows past the limit. A
// character of two UTF-8 bytes turns into two dashes, and a cut may fall inside such a character
// without leaving a stray byte behind.
std::string CleanToken(std::string_view text, std::size_t limit) {
    std::string cleaned(text.substr(0, std::min(limit, text.size())));
    for (char& c : cleaned) {
        if (c == ' ') {
            c = '_';
        } else if (!IsTokenCharacter(static_cast<unsigned char>(c))) {
            c = '-';
        }
    }
    return cleaned;
}

// The runtime's version text is ours and short; it is cleaned without the length limit.
std::string CleanCrtVersion() {
    return CleanToken(Version::GetCrtVersionString(), std::string_view::npos);
}

// Compares exact lower-case names; "Standard" or a custom strategy's name yields no metric.
std::optional<UserAgentFeature> RetryModeFeature(const std::string& cleanedStrategyName) {
    if (cleanedStrategyName == "default") return UserAgentFeature::RETRY_MODE_LEGACY;
    if (cleanedStrategyName == "standard") return UserAgentFeature::RETRY_MODE_STANDARD;
    if (cleanedStrategyName == "adaptive") return UserAgentFeature::RETRY_MODE_ADAPTIVE;
    return std::nullopt;
}

std::optional<UserAgentFeature> AccountIdModeFeature(const std::string& mode) {
    if (mode == "preferred") return UserAgentFeature::ACCOUNT_ID_MODE_PREFERRED;
    if (mode == "disabled") return UserAgentFeature::ACCOUNT_ID_MODE_DISABLED;
    if (mode == "required") return UserAgentFeature::ACCOUNT_ID_MODE_REQUIRED;
    return std::nullopt;
}

// Codes follow the iteration order of the set and are not checked for repeats, so a feature held
// by both the request and the client appears twice. A feature without a code is skipped, as Join
// would otherwise leave an empty element between commas.
void AppendCodes(const UserAgentFeatureSet& features, std::vector<std::string>& codes) {
    for (UserAgentFeature feature : features) {
        std::string code = BusinessMetricCode(feature);
        if (!code.empty()) codes.push_back(std::move(code));
    }
}

}  // namespace

std::string SanitizeUserAgentToken(std::string_view text) {
    return CleanToken(text, kMaxTokenLength);
}

std::string SanitizeUserAgentToken(const char* text) {
    // Building a string_view from a null pointer is undefined behaviour, so the null case has to
    // be handled before the conversion.
    if (text == nullptr) return {};
    return SanitizeUserAgentToken(std::string_view(text));
}

std::string ComputeUserAgentString(const ClientConfiguration* configuration) {
    if (configuration != nullptr && !configuration->userAgent.empty()) {
        ZURO_LOGSTREAM_INFO("ClientConfiguration",
                            "User agent is overridden in the config: " << configuration->userAgent);
        return configuration->userAgent;
    }
    std::string text = std::string("tolmex/") + SanitizeUserAgentToken(Version::GetVersionString());
    text += " ua/2.0 md/zuro-crt#" + CleanCrtVersion();
    text += " os/" + SanitizeUserAgentToken(OSVersionInfo::ComputeOSVersionString());
    const std::string arch = OSVersionInfo::ComputeOSVersionArch();
    // Without the check an unknown architecture would leave a bare "md/arch#" in the text.
    if (!arch.empty()) text += " md/arch#" + SanitizeUserAgentToken(arch);
    text += std::string(" lang/") + kLanguageName + "#" + SanitizeUserAgentToken(Version::GetLanguageStandardString());
    text += " md/" + SanitizeUserAgentToken(Version::GetCompilerVersionString());
    // The order matters: each check protects the next from a null pointer, and the last one covers
    // a strategy that has no name.
    if (configuration != nullptr && configuration->retryStrategy != nullptr &&
        configuration->retryStrategy->GetStrategyName() != nullptr) {
        text += " cfg/retry-mode#" + SanitizeUserAgentToken(configuration->retryStrategy->GetStrategyName());
    }
    const std::string executionEnvironment = Environment::GetEnv(kExecutionEnvironmentVariable);
    if (!executionEnvironment.empty()) text += " exec-env/" + SanitizeUserAgentToken(executionEnvironment);
    // A configuration's appId is taken as it stands, even when empty; the environment and the
    // profile are consulted only when there is no configuration. That lookup lower-cases the
    // value, so "Fleet-Reporter" becomes "fleet-reporter" there but keeps its capitals when it
    // comes from a configuration.
    const std::string appId = configuration != nullptr ? configuration->appId
                                                       : LoadConfigFromEnvOrProfileLowerCase(
                                                             "ZURO_SDK_UA_APP_ID", "default", "sdk_ua_app_id", {}, "");
    // The app id comes from outside (the environment, a profile): cleaned like every other token, so it
    // cannot end the header or add tokens of its own.
    if (!appId.empty()) text += " app/" + SanitizeUserAgentToken(appId);
    return text;
}

// Version, platform and environment values are read once, here; a later change to
// ZURO_EXECUTION_ENV or to the configuration does not reach this object. The retry strategy's name
// is stored as given and cleaned when a header is built.
UserAgent::UserAgent(const ClientConfiguration& configuration, const std::string& retryStrategyName,
                     const std::string& apiName)
    : m_sdkVersion(SanitizeUserAgentToken(Version::GetVersionString())),
      m_apiName(apiName),
      m_crtVersion(CleanCrtVersion()),
      m_osVersion(SanitizeUserAgentToken(OSVersionInfo::ComputeOSVersionString())),
      m_arch(SanitizeUserAgentToken(OSVersionInfo::ComputeOSVersionArch())),
      m_languageStandard(SanitizeUserAgentToken(Version::GetLanguageStandardString())),
      m_compilerVersion(SanitizeUserAgentToken(Version::GetCompilerVersionString())),
      m_retryStrategyName(retryStrategyName),
      m_executionEnvironment(SanitizeUserAgentToken(Environment::GetEnv(kExecutionEnvironmentVariable))),
      m_appId(SanitizeUserAgentToken(configuration.appId)),
      m_customUserAgent(configuration.userAgent) {
    if (auto feature = AccountIdModeFeature(configuration.accountIdEndpointMode)) m_features.insert(*feature);
}

std::string UserAgent::BuildHeaderValue(const UserAgentFeatureSet& requestFeatures) const {
    // The override also leaves out the metric codes, so the request's features do not show in the
    // header.
    if (!m_customUserAgent.empty()) return m_customUserAgent;
    // Every token is followed by one space; a header without metrics keeps the last one.
    std::string header;
    auto append = [&header](const std::string& token) { header += token + ' '; };
    // An empty value drops its token together with the prefix. Only the ua and http tokens are
    // unconditional.
    if (!m_sdkVersion.empty()) append("tolmex/" + m_sdkVersion);
    append(std::string("ua/") + kUserAgentFormatVersion);
    if (!m_apiName.empty()) append("api/" + m_apiName);
    if (!m_osVersion.empty()) append("os/" + m_osVersion);
    if (!m_languageStandard.empty()) append(std::string("lang/") + kLanguageName + "#" + m_languageStandard);
    if (!m_crtVersion.empty()) append("md/zuro-crt#" + m_crtVersion);
    if (!m_executionEnvironment.empty()) append("exec-env/" + m_executionEnvironment);
    if (!m_arch.empty()) append("md/arch#" + m_arch);
    if (!m_appId.empty()) append("app/" + m_appId);
    if (!m_compilerVersion.empty()) append("md/" + m_compilerVersion);
    append("md/http#winhttp");

    // The order is fixed: retry mode, then the request's features, then the client's own. A
    // "standard" strategy, no request features and a "preferred" account-id mode give E and P,
    // hence "m/E,P".
    std::vector<std::string> codes;
    if (auto retryMode = RetryModeFeature(SanitizeUserAgentToken(m_retryStrategyName))) {
        AppendCodes({*retryMode}, codes);
    }
    AppendCodes(requestFeatures, codes);
    AppendCodes(m_features, codes);
    // The metrics token has to stay last and without a space after it, so that codes added to the
    // end of the header, such as ",g" for credentials from the environment, extend this list.
    if (!codes.empty()) header += "m/" + Utils::StringUtils::Join(',', codes);
    return header;
}

}  // namespace Zuro::Client
