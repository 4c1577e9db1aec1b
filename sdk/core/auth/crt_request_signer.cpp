/*
 * Copies the SDK's signing settings into a runtime signing configuration, runs the runtime's
 * signing entry and applies the result to the caller's own request. The outcome leaves by two
 * routes: the return value says whether signing was attempted, and the completion receives either
 * that same request or null with an error code. ErrorText turns such a code into words.
 */
#include "sdk/core/auth/crt_request_signer.h"

#include "runtime/common/error.h"
#include "runtime/wrapper/auth_credentials.h"
#include "runtime/wrapper/http_request.h"
#include "runtime/wrapper/http_request_signer.h"
#include "runtime/wrapper/signing_config.h"
#include "runtime/wrapper/sigv4_signing.h"

namespace Zuro::Auth {

bool CrtRequestSigner::SignRequest(const std::shared_ptr<Crt::Http::HttpRequest>& request,
                                   const Client::RuntimeSigningConfig& config, const Completion& onComplete) {
    // False means nothing was attempted and onComplete is not called, so a caller must not wait
    // for it here. Past this line onComplete runs exactly once and the answer is true, even when
    // signing fails.
    if (!request || !config.credentials) return false;
    Crt::Auth::ZuroSigningConfig signing;
    signing.SetSigningAlgorithm(Crt::Auth::SigningAlgorithm::SigV4Asymmetric);
    // Any type other than the query-parameter one signs through headers.
    signing.SetSignatureType(config.signatureType == Client::RuntimeSignatureType::HttpRequestViaQueryParams
                                 ? Crt::Auth::SignatureType::HttpRequestViaQueryParams
                                 : Crt::Auth::SignatureType::HttpRequestViaHeaders);
    signing.SetRegion(config.region);
    signing.SetService(config.service);
    signing.SetSigningTimepoint(config.signingTimeMillis);
    signing.SetUseDoubleUriEncode(config.useDoubleUriEncode);
    signing.SetShouldNormalizeUriPath(config.shouldNormalizeUriPath);
    signing.SetOmitSessionToken(config.omitSessionToken);
    signing.SetSignedBodyValue(config.signedBodyValue);
    signing.SetSignedBodyInContentHashHeader(config.signedBodyInContentHashHeader);
    signing.SetExpirationInSeconds(config.expirationInSeconds);
    // An empty callback is not installed, since calling an empty std::function throws. The lambda
    // holds config by reference, which is enough because signing, a local, is used only within
    // this call.
    if (config.shouldSignHeader) {
        signing.SetShouldSignHeaderCallback(
            [&config](std::string_view name) { return config.shouldSignHeader(std::string(name)); });
    }
    signing.SetCredentials(std::make_shared<Crt::Auth::Credentials>(
        config.credentials->accessKeyId, config.credentials->secretKey, config.credentials->sessionToken, 0));
    // Through the runtime's signing entry, which logs each step it built; with explicit credentials the
    // completion runs before the entry returns.
    Crt::Auth::SigningResult result;
    int error = 0;
    // The callback writes to locals of this function by reference, so it relies on running before
    // StartSigning returns.
    const int started = Crt::Auth::StartSigning(std::shared_ptr<const Crt::Http::HttpRequest>(request), signing,
                                                [&result, &error](const Crt::Auth::SigningResult* signed_, int code) {
                                                    error = code;
                                                    if (signed_ != nullptr) result = *signed_;
                                                });
    // A start that failed overrides whatever the callback stored, and falls back to the unknown
    // error when the runtime recorded none, so the failure is not taken for success.
    if (started != 0) error = zuro_last_error() != 0 ? zuro_last_error() : ZURO_ERROR_UNKNOWN;
    // The result is applied only on success; after an error the completion gets null instead of
    // the request.
    if (error == 0) Crt::Auth::ApplySigningResult(*request, result);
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
        // Codes without a text of their own keep their number: 7, if not listed above, would end
        // in "(error 7)".
        default:
            return "the signature could not be computed (error " + std::to_string(errorCode) + ")";
    }
}

}  // namespace Zuro::Auth
