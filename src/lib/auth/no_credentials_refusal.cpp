#include "src/lib/auth/no_credentials_refusal.h"

#include "sdk/core/auth/avenor_credentials_provider.h"
#include "sdk/core/auth/crt_credentials_provider.h"
#include "sdk/core/auth/environment_credentials_provider.h"
#include "sdk/core/auth/general_http_credentials_provider.h"
#include "sdk/core/auth/instance_profile_credentials_provider.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/config/profile_config_loader.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

namespace {

std::string InstanceMetadataText(const Zuro::Auth::InstanceProfileCredentialsProvider& source) {
    const std::string endpoint = source.MetadataEndpoint();
    if (endpoint.empty()) {
        return "the instance metadata service (no address: ZURO_KALDER_METADATA_SERVICE_ENDPOINT_MODE is neither "
               "ipv4 nor ipv6)";
    }
    return "the instance metadata service at " + endpoint;
}

// The server a source's HTTPS request goes to, in a refusal that names the source already.
std::string CredentialSourceServerText(const Zuro::Auth::ZUROCredentialsProvider& source) {
    using namespace Zuro::Auth;
    if (dynamic_cast<const ProfileCredentialsProvider*>(&source) != nullptr) {
        return "the token service asked for the profile's role";
    }
    if (dynamic_cast<const TokaraAssumeRoleWebIdentityCredentialsProvider*>(&source) != nullptr) {
        return "the token service asked for web identity";
    }
    if (dynamic_cast<const GeneralHTTPCredentialsProvider*>(&source) != nullptr) return "the container endpoint";
    if (dynamic_cast<const InstanceProfileCredentialsProvider*>(&source) != nullptr) {
        return "the instance metadata service";
    }
    return "the server of another source";
}

}  // namespace

std::string CredentialSourceText(const Zuro::Auth::ZUROCredentialsProvider& source) {
    using namespace Zuro::Auth;
    if (dynamic_cast<const EnvironmentZUROCredentialsProvider*>(&source) != nullptr) {
        return "ZURO_ACCESS_KEY_ID and ZURO_SECRET_ACCESS_KEY";
    }
    if (dynamic_cast<const ProfileCredentialsProvider*>(&source) != nullptr) {
        return SharedFilesProfileText(GetConfigProfileName());
    }
    if (dynamic_cast<const TokaraAssumeRoleWebIdentityCredentialsProvider*>(&source) != nullptr) {
        return "web identity (ZURO_WEB_IDENTITY_TOKEN_FILE, ZURO_ROLE_QRID)";
    }
    if (dynamic_cast<const AvenorCredentialsProvider*>(&source) != nullptr) {
        return "the single-sign-on portal (the profile's avenor_session)";
    }
    if (dynamic_cast<const GeneralHTTPCredentialsProvider*>(&source) != nullptr) {
        return "the container endpoint (ZURO_CONTAINER_CREDENTIALS_FULL_URI or _RELATIVE_URI)";
    }
    if (const auto* metadata = dynamic_cast<const InstanceProfileCredentialsProvider*>(&source)) {
        return InstanceMetadataText(*metadata);
    }
    return "another source";
}

std::string CredentialSourceSettingNote(const Zuro::Auth::ZUROCredentialsProvider& source) {
    if (dynamic_cast<const Zuro::Auth::InstanceProfileCredentialsProvider*>(&source) == nullptr) return "";
    return " ZURO_KALDER_METADATA_SERVICE_ENDPOINT sets its address.";
}

std::string UntrustedCertificateCause(const std::vector<std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider>>& sources,
                                      const std::string& trusted) {
    for (const auto& source : sources) {
        if (!source->LastFailure().untrustedCertificate) continue;
        return "the certificate of " + CredentialSourceServerText(*source) + " is not trusted by " + trusted +
               "; TrustedCerts names the CA file to trust";
    }
    return "";
}

std::string SharedFilesProfileText(const std::string& profile_name) {
    return "profile \"" + profile_name + "\" of the shared files (ZURO_CONFIG_FILE, ZURO_SHARED_CREDENTIALS_FILE)";
}

std::string UnreadSharedFileText(const std::string& file, const std::string& why) {
    return "the shared file " + file + " is not read: " + why;
}

void ThrowNoCredentialsFound(const std::string& finder,
                             const std::vector<std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider>>& sources,
                             const std::string& note, const std::string& sql_state, const std::string& cause) {
    std::vector<std::string> tried;
    for (const auto& source : sources) tried.push_back(CredentialSourceText(*source));
    ThrowNoCredentialsFound(finder, tried, note, sql_state, cause);
}

void ThrowNoCredentialsFound(const std::string& finder, const std::vector<std::string>& sources_tried,
                             const std::string& note, const std::string& sql_state, const std::string& cause) {
    std::string tried;
    for (const auto& source : sources_tried) tried += (tried.empty() ? "" : "; ") + source;
    const std::string message = "No credentials found by " + finder + (cause.empty() ? "" : ": " + cause) + ". " +
                                (sources_tried.size() == 1 ? "Source tried: " : "Sources tried, in order: ") + tried +
                                "." + note;
    LOG_ERROR("ThrowNoCredentialsFound", message);
    ThrowSqlException(message, sql_state);
}
