#include "src/lib/auth/external_credentials_provider.h"

#include "src/lib/auth/base/authentication_type.h"
#include "src/lib/auth/base/connection_parameter_validation.h"
#include "src/lib/auth/external_process.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"


ExternalCredentialsProvider::ExternalCredentialsProvider(const ConnectionSettings& settings)
    : SamlCredentialsProvider(settings) {
    LOG_INFO("ExternalCredentialsProvider", "[EXTERNAL] Setting up external credentials provider authentication");
    ValidateConnectionParameters();
}

void ExternalCredentialsProvider::ValidateConnectionParameters() {
    constexpr const char* kFunction = "ValidateConnectionParameters";
    LOG_DEBUG(kFunction, "[EXTERNAL] Validating external credentials connection parameters");
    if (const auto missing = FindMissingParameterOfType(Settings(), AuthenticationType::kExternalCredentials)) {
        LOG_ERROR(kFunction, lumara::log_part::Concat("[EXTERNAL] Connection parameter validation failed: ", *missing));
        ThrowSqlException(*missing, "HY000");
    }
    LOG_DEBUG(kFunction, "[EXTERNAL] Connection parameters validated successfully");
}

std::string ExternalCredentialsProvider::GetSamlAssertion() {
    constexpr const char* kFunction = "ExternalCredentialsProvider::GetSamlAssertion";
    LOG_INFO(kFunction, "[EXTERNAL] Starting external credentials authentication flow");
    const std::string path = Settings().GetAsString("ExecutablePath");
    LOG_DEBUG(kFunction, lumara::log_part::Concat("[EXTERNAL] Executing external credential process: ", path));
    const std::string output = ExternalProcess(path, Settings().GetAsString("ArgumentList")).Run();
    if (output.empty()) {
        LOG_ERROR(kFunction, "[EXTERNAL] External credential process returned empty result");
    } else {
        LOG_INFO(kFunction, "[EXTERNAL] Successfully obtained SAML assertion from external process");
    }
    return output;
}

std::string ExternalCredentialsProvider::UnreadableSamlResponse(const std::string& parser_error) const {
    return "The answer of the program " + Settings().GetAsString("ExecutablePath") +
           " is not a SAML response: it is not the Base64 text of an XML document (" + parser_error + ").";
}
