#include "sdk/core/auth/crt_request_signer.h"

#include "runtime/common/error.h"
#include "runtime/wrapper/http_request.h"
#include "runtime/wrapper/sigv4_signing.h"
#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/utils/logging/log_macros.h"

namespace Zuro::Auth {
namespace {

constexpr char kTag[] = "CrtRequestSigner";

}  // namespace

bool CrtRequestSigner::SignRequest(const std::shared_ptr<Crt::Http::HttpRequest>& request,
                                   const Client::RuntimeSigningConfig& config, const Completion& onComplete) {
    if (!request || !config.credentials) return false;
    Crt::Auth::SigningConfig signing;
    signing.algorithm = Crt::Auth::SigningAlgorithm::SigV4Asymmetric;
    signing.signatureType = config.signatureType == Client::RuntimeSignatureType::HttpRequestViaQueryParams
                                ? Crt::Auth::SignatureType::HttpRequestViaQueryParams
                                : Crt::Auth::SignatureType::HttpRequestViaHeaders;
    signing.region = config.region;
    signing.service = config.service;
    signing.dateMillis = config.signingTimeMillis;
    signing.useDoubleUriEncode = config.useDoubleUriEncode;
    signing.shouldNormalizeUriPath = config.shouldNormalizeUriPath;
    signing.omitSessionToken = config.omitSessionToken;
    signing.signedBodyValue = config.signedBodyValue;
    signing.signedBodyInContentHashHeader = config.signedBodyInContentHashHeader;
    signing.expirationInSeconds = config.expirationInSeconds;
    if (config.shouldSignHeader) {
        signing.shouldSignHeader = [&config](std::string_view name) { return config.shouldSignHeader(std::string(name)); };
    }
    signing.credentials = {config.credentials->accessKeyId, config.credentials->secretKey,
                           config.credentials->sessionToken};
    Crt::Auth::SigningResult result;
    const int error = Crt::Auth::SignHttpRequest(*request, signing, result);
    const std::string token = signing.credentials.sessionToken;
    ScrubString(signing.credentials.secretAccessKey);
    ScrubString(signing.credentials.sessionToken);
    if (error == 0) {
        // The session token is part of a presigned request's canonical query: never shown in the log.
        ZURO_LOGSTREAM_DEBUG(kTag, "Canonical request:\n" << Crt::Auth::MaskSessionToken(result.canonicalRequest, token));
        ZURO_LOGSTREAM_DEBUG(kTag, "String to sign:\n" << result.stringToSign);
        Crt::Auth::ApplySigningResult(*request, result);
    }
    onComplete(error == 0 ? request : nullptr, error);
    return true;
}

std::string CrtRequestSigner::ErrorText(int errorCode) const {
    switch (errorCode) {
        case Crt::Auth::kSigningUnsupportedAlgorithm:
            return "the signing algorithm is not supported";
        case Crt::Auth::kSigningIllegalRequestQueryParam:
            return "the request already carries a signing query parameter";
        case Crt::Auth::kSigningIllegalRequestHeader:
            return "the request already carries a signing header";
        case Crt::Auth::kSigningInvalidConfiguration:
            return "the signing configuration lacks a region or a service";
        case Crt::Auth::kSigningUnsupportedSignatureType:
            return "the signature type is not supported";
        case Crt::Auth::kSigningInvalidCredentials:
            return "the credentials cannot sign";
        case ZURO_ERROR_MALFORMED_INPUT_STRING:
            return "the request's query holds an invalid percent escape";
        default:
            return "the signature could not be computed (error " + std::to_string(errorCode) + ")";
    }
}

}  // namespace Zuro::Auth
