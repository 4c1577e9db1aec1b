#include "runtime/wrapper/http_request_signer.h"

#include "runtime/auth/auth.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/secure_zero.h"
#include "runtime/wrapper/auth_credentials.h"
#include "runtime/wrapper/http_request.h"

namespace Zuro::Crt::Auth {

namespace {

// What one signing keeps from its start until its completion ran: a copy of the configuration, so the
// caller's may go as soon as the signing started.
struct SigningState {
    SigningConfig parameters;
    std::shared_ptr<const Http::HttpRequest> request;
    OnSigningComplete onComplete;
};

const char* AlgorithmName(SigningAlgorithm algorithm) {
    switch (algorithm) {
    case SigningAlgorithm::SigV4:
        return "SigV4";
    case SigningAlgorithm::SigV4Asymmetric:
        return "SigV4Asymmetric";
    }
    return "Unknown";
}

bool HasRecord(const std::shared_ptr<Credentials>& credentials) {
    return credentials && credentials->HasRecord();
}

int Refuse(int error, const char* message, const void* id) {
    ZURO_LOGF_ERROR(ZURO_LS_AUTH_SIGNING, message, id);
    return error;
}

// 0, or the error that refuses the configuration before any credentials are fetched.
int CheckConfig(const ZuroSigningConfig& config) {
    const SigningConfig& parameters = config.GetSigningParameters();
    const void* id = &config;
    const bool hasCredentials = HasRecord(config.GetCredentials());
    const SignatureType type = parameters.signatureType;
    if (type == SignatureType::HttpRequestEvent && parameters.algorithm != SigningAlgorithm::SigV4) {
        return Refuse(kSigningInvalidConfiguration, "(id=%p) Event signing is only supported for Sigv4 yet", id);
    }
    const bool streamed = type == SignatureType::HttpRequestChunk || type == SignatureType::HttpRequestEvent ||
                          type == SignatureType::HttpRequestTrailingHeaders;
    if (streamed && !hasCredentials) {
        return Refuse(kSigningInvalidConfiguration, "(id=%p) Chunk/event signing config must contain explicit credentials",
                      id);
    }
    if (parameters.region.empty()) {
        return Refuse(kSigningInvalidConfiguration, "(id=%p) Signing config is missing a region identifier", id);
    }
    if (parameters.service.empty()) {
        return Refuse(kSigningInvalidConfiguration, "(id=%p) Signing config is missing a service identifier", id);
    }
    const bool asymmetric = parameters.algorithm == SigningAlgorithm::SigV4Asymmetric;
    if (!asymmetric && parameters.algorithm != SigningAlgorithm::SigV4) return kSigningInvalidConfiguration;
    if (hasCredentials) {
        const Credentials& credentials = *config.GetCredentials();
        const bool usable = credentials.IsAnonymous() ||
                            (!credentials.GetAccessKeyId().empty() && !credentials.GetSecretAccessKey().empty());
        if (!asymmetric && !usable) {
            return Refuse(kSigningInvalidCredentials, "(id=%p) Sigv4 signing configured with invalid credentials", id);
        }
        return 0;
    }
    if (config.GetCredentialsProvider()) return 0;
    return Refuse(kSigningInvalidConfiguration,
                  asymmetric ? "(id=%p) Sigv4 asymmetric signing config is missing a credentials provider or credentials"
                             : "(id=%p) Sigv4 signing config is missing a credentials provider or credentials",
                  id);
}

void WipeSecret(SigningConfig& parameters) {
    std::string& secret = parameters.credentials.secretAccessKey;
    zuro_secure_zero(secret.data(), secret.size());
}

void PerformSigning(SigningState& state, const Credentials& credentials) {
    const void* id = state.request.get();
    SigningResult result;
    if (credentials.IsAnonymous()) {
        state.onComplete(&result, 0);
        return;
    }
    state.parameters.credentials = {std::string(credentials.GetAccessKeyId()),
                                    std::string(credentials.GetSecretAccessKey()),
                                    std::string(credentials.GetSessionToken())};
    const int error = SignHttpRequest(*state.request, state.parameters, result);
    WipeSecret(state.parameters);
    if (error != 0) {
        ZURO_LOGF_ERROR(ZURO_LS_AUTH_SIGNING, "(id=%p) Signing failed via algorithm %s, error %d(%s)", id,
                        AlgorithmName(state.parameters.algorithm), error, zuro_error_debug_str(error));
        state.onComplete(nullptr, error);
        return;
    }
    state.onComplete(&result, 0);
}

}  // namespace

int StartSigning(std::shared_ptr<const Http::HttpRequest> request, const ISigningConfig& config,
                 OnSigningComplete onComplete) {
    if (config.GetType() != SigningConfigType::Zuro) return zuro_raise_error(kSigningMismatchedConfiguration);
    if (!request || !onComplete) return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    const auto& zuroConfig = static_cast<const ZuroSigningConfig&>(config);
    if (const int error = CheckConfig(zuroConfig); error != 0) return zuro_raise_error(error);

    auto state = std::make_shared<SigningState>(
        SigningState{zuroConfig.GetSigningParameters(), std::move(request), std::move(onComplete)});
    if (const auto& credentials = zuroConfig.GetCredentials(); HasRecord(credentials)) {
        PerformSigning(*state, *credentials);
        return 0;
    }
    const bool started = zuroConfig.GetCredentialsProvider()->GetCredentials(
        [state](std::shared_ptr<Credentials> credentials, int errorCode) {
            if (errorCode != 0 || !HasRecord(credentials)) {
                const int reported = errorCode != 0 ? errorCode : ZURO_ERROR_UNKNOWN;
                ZURO_LOGF_ERROR(ZURO_LS_AUTH_SIGNING,
                                "(id=%p) Credentials Provider failed to source credentials with error %d(%s)",
                                static_cast<const void*>(state->request.get()), reported,
                                zuro_error_debug_str(reported));
                state->onComplete(nullptr, kSigningNoCredentials);
                return;
            }
            PerformSigning(*state, *credentials);
        });
    if (!started) return zuro_raise_error(kSigningNoCredentials);
    return 0;
}

bool Sigv4HttpRequestSigner::SignRequest(const std::shared_ptr<Http::HttpRequest>& request,
                                         const ISigningConfig& config,
                                         const OnHttpRequestSigningComplete& onComplete) {
    if (config.GetType() != SigningConfigType::Zuro || !request || !onComplete) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return false;
    }
    const auto& zuroConfig = static_cast<const ZuroSigningConfig&>(config);
    if (!HasRecord(zuroConfig.GetCredentials()) && !zuroConfig.GetCredentialsProvider()) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return false;
    }
    const int started =
        StartSigning(request, config, [request, onComplete](const SigningResult* result, int errorCode) {
            if (errorCode == 0) ApplySigningResult(*request, *result);
            onComplete(request, errorCode);
        });
    return started == 0;
}

}  // namespace Zuro::Crt::Auth
