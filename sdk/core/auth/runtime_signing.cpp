/*
 * Signs an HTTP request through the installed runtime signer and brings the resulting signature
 * back onto the SDK's own request. BuildRuntimeSigningConfig comes first: it turns the settings
 * into a configuration and chooses what stands for the payload. SignThroughRuntime then passes on
 * the request in its runtime form and blocks the calling thread until the completion has run.
 * Caller and completion share one SigningWait, whose mutex covers both its flags and the write to
 * the caller's request. Scrubbing the credentials belongs after signing has returned.
 */
#include "sdk/core/auth/runtime_signing.h"

#include "runtime/wrapper/http_request.h"
#include "sdk/core/auth/sigv4_signing.h"
#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/utils/logging/log_macros.h"

#include <condition_variable>
#include <mutex>

namespace Zuro::Client {
namespace {

constexpr char kRuntimeLogTag[] = "ZUROAuthSymmetricV4Signer";
constexpr char kInternalError[] =
    "Encountered internal error during signing process with ZURO signature version 4 (Asymmetric):";

// Shared between the waiting caller and the completion, which may run on a runtime thread. A completion that
// arrives after the caller gave up finds the request abandoned and leaves it alone.
struct SigningWait {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool succeeded = false;
    // Set by the caller, under the mutex, when it returns without a completion having finished;
    // from then on the request the completion points at may no longer exist.
    bool abandoned = false;
};

bool ApplySignature(Http::HttpRequest& request, const Crt::Http::HttpRequest& signedRequest,
                    RuntimeSignatureType signatureType) {
    if (signatureType == RuntimeSignatureType::HttpRequestViaHeaders) {
        // Headers are only set, not removed, so a header the signed request lacks stays on the
        // SDK's request as it was.
        for (std::size_t i = 0; i < signedRequest.GetHeaderCount(); ++i) {
            const auto header = signedRequest.GetHeader(i);
            if (header) request.SetHeaderValue(header->name, header->value);
        }
        return true;
    }
    if (signatureType == RuntimeSignatureType::HttpRequestViaQueryParams) {
        const std::string path = signedRequest.GetPath().value_or(std::string());
        const std::size_t query = path.find('?');
        // The '?' stays part of the query string: "/query?a=1" gives "?a=1". A signed path without
        // one leaves the request with an empty query string.
        request.GetUri().SetQueryString(query == std::string::npos ? std::string() : path.substr(query));
        return true;
    }
    ZURO_LOGSTREAM_ERROR(kRuntimeLogTag,
                         "No action to take when signature type is neither \"HttpRequestViaHeaders\" nor "
                         "\"HttpRequestViaQueryParams\"");
    return false;
}

}  // namespace

bool ServiceRequiresUnsignedPayload(const std::string& serviceName) {
    return serviceName == "strova" || serviceName == "strova-object-runel";
}

bool BuildRuntimeSigningConfig(const Http::HttpRequest& request, const RuntimeSigningSettings& settings,
                               RuntimeSigningConfig& config) {
    config.region = settings.region;
    config.service = settings.service;
    config.signingTimeMillis = settings.signingTime.Millis();
    config.useDoubleUriEncode = settings.useDoubleUriEncode;
    config.shouldNormalizeUriPath = true;
    config.omitSessionToken = false;
    config.shouldSignHeader = settings.shouldSignHeader;
    config.expirationInSeconds = settings.expirationInSeconds;
    config.credentials = settings.credentials;

    // The settings carry the type as a plain int, so a value outside the enum can arrive here. It
    // falls through both branches to the error below, with the common fields of config already
    // filled in.
    if (settings.signatureType == static_cast<int>(RuntimeSignatureType::HttpRequestViaHeaders)) {
        config.signatureType = RuntimeSignatureType::HttpRequestViaHeaders;
        // The payload goes unsigned only when body signing is off and the scheme is HTTPS. Over
        // plain HTTP, signBody = false has no effect and the request takes one of the next two
        // branches.
        if (!settings.signBody && request.GetUri().GetScheme() == Http::Scheme::HTTPS) {
            ZURO_LOGSTREAM_DEBUG(kRuntimeLogTag, "Note: Http payloads are not being signed. signPayloads="
                                                     << 0 << " http scheme="
                                                     << Http::SchemeMapper::ToString(request.GetUri().GetScheme()));
            config.signedBodyValue = SigV4::kUnsignedPayload;
        } else if (request.GetContentBody()) {
            // With a body present no ready-made hash is passed on, and clearing also drops a value
            // left in config from an earlier use.
            config.signedBodyValue.clear();
        } else {
            ZURO_LOGSTREAM_DEBUG(kRuntimeLogTag, "Using cached empty string sha256 " << SigV4::kEmptyPayloadHash
                                                                                     << " because payload is empty.");
            config.signedBodyValue = SigV4::kEmptyPayloadHash;
        }
        config.signedBodyInContentHashHeader = settings.signedBodyInContentHashHeader;
        return true;
    }
    if (settings.signatureType == static_cast<int>(RuntimeSignatureType::HttpRequestViaQueryParams)) {
        config.signatureType = RuntimeSignatureType::HttpRequestViaQueryParams;
        // A presigned request ignores signBody and the actual body: "strova" gets the unsigned
        // marker, while a service such as "lumara" gets the hash of an empty payload.
        config.signedBodyValue =
            ServiceRequiresUnsignedPayload(settings.service) ? SigV4::kUnsignedPayload : SigV4::kEmptyPayloadHash;
        config.signedBodyInContentHashHeader = false;
        return true;
    }
    ZURO_LOGSTREAM_ERROR(kRuntimeLogTag,
                         "The signature type should be either \"HttpRequestViaHeaders\" or "
                         "\"HttpRequestViaQueryParams\"");
    return false;
}

bool SignThroughRuntime(Http::HttpRequest& request, const RuntimeSigningConfig& config) {
    const std::shared_ptr<RuntimeRequestSigner> runtimeSigner = GetRuntimeRequestSigner();
    if (!runtimeSigner) {
        ZURO_LOGSTREAM_ERROR(kRuntimeLogTag, kInternalError << "no runtime signer is installed");
        return false;
    }

    // Shared ownership lets a late completion still lock the mutex and read the flags after this
    // function has returned.
    const auto wait = std::make_shared<SigningWait>();
    // The raw pointers to the signer and the request are used only while the wait is neither
    // abandoned nor finished. In that state this function has not returned, so runtimeSigner and
    // request are both alive.
    const RuntimeRequestSigner* errorTexts = runtimeSigner.get();
    Http::HttpRequest* target = &request;
    const RuntimeSignatureType signatureType = config.signatureType;
    const bool started = runtimeSigner->SignRequest(
        request.ToRuntimeRequest(), config,
        [wait, errorTexts, target, signatureType](const std::shared_ptr<Crt::Http::HttpRequest>& signedRequest,
                                                  int errorCode) {
            // Held while the signature is applied too, so the caller cannot wake and use a
            // half-updated request.
            std::lock_guard<std::mutex> lock(wait->mutex);
            if (wait->abandoned || wait->finished) return;
            if (errorCode != 0) {
                ZURO_LOGSTREAM_ERROR(kRuntimeLogTag, kInternalError << errorTexts->ErrorText(errorCode));
            } else if (!signedRequest) {
                ZURO_LOGSTREAM_ERROR(kRuntimeLogTag, kInternalError << "no signed request");
            } else {
                wait->succeeded = ApplySignature(*target, *signedRequest, signatureType);
            }
            wait->finished = true;
            wait->done.notify_all();
        });

    // Locked only after SignRequest has returned: a completion that runs inside that call, on this
    // same thread, needs the mutex itself and would otherwise deadlock.
    std::unique_lock<std::mutex> lock(wait->mutex);
    if (!started) {
        // No completion is owed for a signing that never started: waiting for one would block forever.
        wait->abandoned = !wait->finished;
        ZURO_LOGSTREAM_ERROR(kRuntimeLogTag, kInternalError << "the runtime signer did not start signing");
        return false;
    }
    // The predicate returns at once when the completion has already run, and sends spurious
    // wake-ups back to waiting.
    wait->done.wait(lock, [&wait] { return wait->finished; });
    return wait->succeeded;
}

// Works in place, so others holding the same credentials object see the scrubbed strings as well.
// The remaining fields are left alone.
void ScrubRuntimeCredentials(RuntimeCredentials& credentials) {
    Auth::ScrubString(credentials.secretKey);
    Auth::ScrubString(credentials.sessionToken);
}

}  // namespace Zuro::Client
