#include "src/lib/auth/jwt_credentials_provider.h"

#include "sdk/clients/tokara/tokara_client.h"
#include "sdk/clients/tokara/tokara_requests.h"
#include "sdk/clients/tokara/tokara_results.h"
#include "sdk/core/client/client_configuration.h"
#include "src/lib/auth/base/authentication_type.h"
#include "src/lib/auth/base/connection_parameter_validation.h"
#include "src/lib/auth/base/provider_text.h"
#include "src/lib/auth/base/token_service.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

namespace {

// The token service's refusals of the web identity token itself (not valid, expired, or its claims not
// accepted): the sign-in was refused, as a wrong password is.
bool IsRefusedIdentityToken(const std::string& exception_name) {
    for (const char* refusal : {"InvalidIdentityToken", "ExpiredToken", "IDPRejectedClaim"}) {
        if (exception_name.rfind(refusal, 0) == 0) return true;
    }
    return false;
}

}  // namespace

JwtPluginCredentialsProvider::JwtPluginCredentialsProvider(const ConnectionSettings& settings)
    : CredentialsProvider(settings) {
    LOG_INFO("JwtPluginCredentialsProvider", "[JWT_PLUGIN] Setting up JWT plugin authentication");
}

Zuro::Auth::ZUROCredentials JwtPluginCredentialsProvider::GetZUROCredentials() {
    bool renewed = false;
    Zuro::Auth::ZUROCredentials credentials = CachedCredentials([this, &renewed] {
        LOG_DEBUG("GetZUROCredentials", "[JWT_PLUGIN] Obtaining ZURO credentials using JWT plugin");
        Zuro::Auth::ZUROCredentials fresh = GetZUROCredentialsWithJwt(GetJwtAssertion());
        LOG_INFO("GetZUROCredentials", "[JWT_PLUGIN] Successfully obtained ZURO credentials using JWT plugin");
        renewed = true;
        return fresh;
    });
    if (!renewed) LOG_DEBUG("GetZUROCredentials", "[JWT_PLUGIN] Using existing valid ZURO credentials");
    return credentials;
}

Zuro::Auth::ZUROCredentials JwtPluginCredentialsProvider::GetZUROCredentialsWithJwt(const std::string& jwt) {
    LOG_DEBUG("GetZUROCredentialsWithJwt", "[JWT_PLUGIN] Starting JWT plugin authentication flow");
    const ConnectionSettings& settings = Settings();
    // Whichever way it came (the connection, a browser, a program), the token is the user's sign-in.
    StepSecrets().Hold(jwt);
    const Zuro::Tokara::TokaraClient client(BuildTokenServiceConfiguration(settings));

    Zuro::Tokara::Model::AssumeRoleWithWebIdentityRequest request;
    request.SetWebIdentityToken(jwt);
    request.SetRoleQrid(settings.GetAsString("preferred_role"));
    request.SetRoleSessionName(settings.GetAsString("role_session_name"));
    const int32_t duration = settings.GetAsInteger("duration");
    if (duration > 0) request.SetDurationSeconds(duration);

    LOG_DEBUG("GetZUROCredentialsWithJwt", "[JWT_PLUGIN] Assuming role with web identity using JWT");
    const Zuro::Tokara::AssumeRoleWithWebIdentityOutcome outcome = client.AssumeRoleWithWebIdentity(request);
    if (!outcome.IsSuccess()) {
        const std::string detail = DescribeTokenServiceError(outcome.GetError(), ConnectionSecrets(settings, {jwt}));
        LOG_ERROR("GetZUROCredentialsWithJwt",
                  lumara::log_part::Concat("[JWT_PLUGIN] Failed to assume role with web identity: ", detail));
        if (IsRefusedIdentityToken(outcome.GetError().GetExceptionName())) {
            ThrowSqlException("Could not authenticate the user: the token service refused the sign-in (" + detail +
                                  "). Check web_identity_token.",
                              "28000");
        }
        ThrowSqlException(detail, "HY000");
    }
    if (const char* lack = MissingCredentials(outcome.GetResult())) {
        const std::string message = std::string("Failed to assume role with web identity: the answer ") + lack;
        LOG_ERROR("GetZUROCredentialsWithJwt", lumara::log_part::Concat("[JWT_PLUGIN] ", message));
        ThrowSqlException(message, "HY000");
    }
    LOG_INFO("GetZUROCredentialsWithJwt", "[JWT_PLUGIN] Successfully assumed role with web identity using JWT");
    return ToZuroCredentials(outcome.GetResult().GetCredentials());
}

JwtBasicCredentialsProvider::JwtBasicCredentialsProvider(const ConnectionSettings& settings)
    : JwtPluginCredentialsProvider(settings) {
    LOG_INFO("JwtBasicCredentialsProvider", "[JWT] Setting up basic JWT authentication");
    ValidateConnectionParameters();
}

void JwtBasicCredentialsProvider::ValidateConnectionParameters() {
    LOG_DEBUG("ValidateConnectionParameters", "[JWT] Validating basic JWT connection parameters");
    const auto missing = FindMissingParameterOfType(Settings(), AuthenticationType::kJwt);
    if (missing) {
        LOG_ERROR("ValidateConnectionParameters",
                  lumara::log_part::Concat("[JWT] Connection parameter validation failed: ", *missing));
        ThrowSqlException(*missing, "HY000");
    }
    LOG_DEBUG("ValidateConnectionParameters", "[JWT] Connection parameters validated successfully");
}

std::string JwtBasicCredentialsProvider::GetJwtAssertion() {
    LOG_INFO("GetJwtAssertion", "[JWT] Starting basic JWT authentication flow");
    const std::string token = Settings().GetAsString("web_identity_token");
    if (token.empty()) {
        LOG_ERROR("GetJwtAssertion", "[JWT] JWT token is empty or not provided");
    } else {
        LOG_INFO("GetJwtAssertion", "[JWT] Successfully obtained JWT token for authentication");
    }
    return token;
}
