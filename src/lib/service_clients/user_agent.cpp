/*
 * Assembles user agent strings by appending to the SDK's default one, in fixed order: the library
 * token, an optional extra token, and the connection's authentication type. The three public
 * functions differ only in which of the last two they supply.
 */
#include "src/lib/service_clients/user_agent.h"

#include "sdk/core/client/user_agent.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"

namespace {

// The leading space separates the token from the SDK's text, since the two are joined directly.
constexpr const char* kLibraryToken = " lib/VelarinLumaraODBC#4.0.0.0";

std::string ComposeUserAgent(const ConnectionSettings* settings, const char* extra_token) {
    std::string text = Zuro::Client::ComputeUserAgentString(nullptr) + kLibraryToken;
    if (extra_token != nullptr && *extra_token != '\0') {
        text += ' ';
        text += extra_token;
    }
    if (settings != nullptr) {
        std::string authentication_type;
        {
            // One lock spans the check and the read, so the setting cannot change between them;
            // the NoLock calls rely on it being held.
            const auto lock = settings->Lock();
            if (!settings->IsUnsetNoLock("AuthenticationType")) {
                authentication_type = settings->GetAsStringNoLock("AuthenticationType");
            }
        }
        if (!authentication_type.empty()) {
            text += " md/auth#" + Zuro::Client::SanitizeUserAgentToken(authentication_type);
        }
    }
    return text;
}

}  // namespace

std::string BuildUserAgent(const ConnectionSettings& settings) {
    LOG_NOTHROW(Logger::TRACE, "BuildUserAgent");
    return ComposeUserAgent(&settings, nullptr);
}

std::string BuildUserAgentForJwtTipPlugin(const ConnectionSettings& settings) {
    LOG_NOTHROW(Logger::TRACE, "BuildUserAgentForJwtTipPlugin");
    return ComposeUserAgent(&settings, "md/LumaraTIPConvenience#true");
}

std::string BuildUserAgentForIdP() {
    return ComposeUserAgent(nullptr, nullptr);
}
