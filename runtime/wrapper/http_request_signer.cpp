/*
 * Signs HTTP requests, canonical requests and streamed parts by checking a configuration, settling
 * the credentials and running the signing steps in order. StartSigning refuses bad input through
 * its return value; after that the outcome goes to the completion callback. Explicit credentials
 * sign before StartSigning returns, while a provider delivers them to a callback that holds the
 * signing's state. Both routes meet in PerformSigning, which copies the credentials into that
 * state, masks the session token in the log, and wipes the copied secret before reporting.
 * SignRequest adds the last step, applying the result to the request.
 */
#include "runtime/wrapper/http_request_signer.h"

#include "runtime/auth/auth.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/secret_registry.h"
#include "runtime/common/secure_zero.h"
#include "runtime/wrapper/auth_credentials.h"
#include "runtime/wrapper/http_request.h"

#include <algorithm>
#include <climits>

namespace Zuro::Crt::Auth {

namespace {

// What one signing keeps from its start until its completion ran: a copy of the configuration, so the
// caller's may go as soon as the signing started.
struct SigningState {
    // PerformSigning writes the credentials into this copy and later wipes the secret from it, so
    // the caller's configuration is left untouched.
    SigningConfig parameters;
    // Its address is the id in the log lines of a running signing, so it must stay put until the
    // completion ran.
    Signable signable;
    OnSigningComplete onComplete;
};

// A null pointer and credentials without a record count alike as no credentials.
bool HasRecord(const std::shared_ptr<Credentials>& credentials) {
    return credentials && credentials->HasRecord();
}

// The message is itself the format string, so it must contain exactly one conversion, the %p for
// the id. The error is logged and returned here; StartSigning raises it.
int Refuse(int error, const char* message, const void* id) {
    ZURO_LOGF_ERROR(ZURO_LS_AUTH_SIGNING, message, id);
    return error;
}

// The signature types that sign with the configuration's own credentials only: a credentials provider is
// not enough for the parts of a streamed body or for a caller's canonical request.
bool NeedsExplicitCredentials(SignatureType type) {
    // This tests a range of the enumeration, so the result depends on the declaration order: a
    // type inserted between the two bounds would need explicit credentials too.
    const int number = static_cast<int>(type);
    return number >= static_cast<int>(SignatureType::HttpRequestChunk) &&
           number <= static_cast<int>(SignatureType::HttpRequestTrailingHeaders);
}

// 0, or the error raised by the check of explicit credentials for the algorithm.
int CheckExplicitCredentials(SigningAlgorithm algorithm, const Credentials& credentials, const void* id) {
    const bool keys = !credentials.GetAccessKeyId().empty() && !credentials.GetSecretAccessKey().empty();
    switch (algorithm) {
    case SigningAlgorithm::SigV4:
        // Plain SigV4 accepts anonymous credentials, which PerformSigning later completes without
        // signing; otherwise both the key id and the secret must be present.
        if (credentials.IsAnonymous() || keys) return 0;
        return Refuse(kSigningInvalidCredentials, "(id=%p) Sigv4 signing configured with invalid credentials", id);
    case SigningAlgorithm::SigV4StrovaExpress:
        // This variant also needs a session token and refuses anonymous credentials: a key id and
        // a secret alone are not enough.
        if (!credentials.IsAnonymous() && keys && !credentials.GetSessionToken().empty()) return 0;
        return Refuse(kSigningInvalidCredentials,
                      "(id=%p) Sigv4 Strova Express signing configured with invalid credentials", id);
    case SigningAlgorithm::SigV4Asymmetric:
        // Nothing is tested at this point; ForAlgorithm derives the key pair next, and its failure
        // refuses the signing.
        return 0;
    }
    // Reached by an algorithm value outside the three cases, which is refused without a log line.
    return kSigningInvalidConfiguration;
}

// 0, or the error that refuses the configuration before any credentials are fetched.
int CheckConfig(const ZuroSigningConfig& config) {
    const SigningConfig& parameters = config.GetSigningParameters();
    // Refusals are logged under the configuration's address, because no signing state exists yet;
    // lines from a running signing carry the signable's address.
    const void* id = &config;
    const bool hasCredentials = HasRecord(config.GetCredentials());
    const SignatureType type = parameters.signatureType;
    // The checks run in a fixed order and the first failure is the one reported: an event
    // configuration with another algorithm and an empty region gets the event error.
    if (type == SignatureType::HttpRequestEvent && parameters.algorithm != SigningAlgorithm::SigV4) {
        return Refuse(kSigningInvalidConfiguration, "(id=%p) Event signing is only supported for Sigv4 yet", id);
    }
    if (NeedsExplicitCredentials(type) && !hasCredentials) {
        return Refuse(kSigningInvalidConfiguration, "(id=%p) Chunk/event signing config must contain explicit credentials",
                      id);
    }
    if (parameters.region.empty()) {
        return Refuse(kSigningInvalidConfiguration, "(id=%p) Signing config is missing a region identifier", id);
    }
    if (parameters.service.empty()) {
        return Refuse(kSigningInvalidConfiguration, "(id=%p) Signing config is missing a service identifier", id);
    }
    // Explicit credentials take precedence: when they are present the provider is not looked at,
    // even if they turn out to be invalid.
    if (hasCredentials) return CheckExplicitCredentials(parameters.algorithm, *config.GetCredentials(), id);
    const char* missing = nullptr;
    switch (parameters.algorithm) {
    case SigningAlgorithm::SigV4:
        missing = "(id=%p) Sigv4 signing config is missing a credentials provider or credentials";
        break;
    case SigningAlgorithm::SigV4Asymmetric:
        missing = "(id=%p) Sigv4 asymmetric signing config is missing a credentials provider or credentials";
        break;
    case SigningAlgorithm::SigV4StrovaExpress:
        missing = "(id=%p) Sigv4 Strova Express signing config is missing a credentials provider or credentials";
        break;
    }
    // The text stays null for an algorithm outside the three cases, so such a value is refused
    // even when a provider is set.
    if (missing == nullptr) return kSigningInvalidConfiguration;
    if (config.GetCredentialsProvider()) return 0;
    return Refuse(kSigningInvalidConfiguration, missing, id);
}

// The credentials to sign with: asymmetric signing needs their key pair, derived here (once for this
// signing) when they carry none. None when that fails.
std::shared_ptr<Credentials> ForAlgorithm(const std::shared_ptr<Credentials>& credentials, SigningAlgorithm algorithm) {
    // Credentials that need no derivation are returned as the same shared object. Callers must
    // have ruled out null, since the pointer is dereferenced here.
    if (algorithm != SigningAlgorithm::SigV4Asymmetric || credentials->IsAnonymous() ||
        credentials->GetKind() == CredentialsKind::KeyPair) {
        return credentials;
    }
    return Credentials::NewEccFromCredentials(*credentials);
}

// Overwrites the bytes in place and leaves the length as it was, so the parameters cannot be used
// for another signature afterwards.
void WipeSecret(SigningConfig& parameters) {
    std::string& secret = parameters.credentials.secretAccessKey;
    zuro_secure_zero(secret.data(), secret.size());
}

std::unique_ptr<SigningSteps> StepsFor(const Signable& signable, const SigningConfig& parameters,
                                       SigningResult& result, const void* id) {
    if (const auto* request = std::get_if<std::shared_ptr<const Http::HttpRequest>>(&signable)) {
        return MakeSigningSteps(**request, parameters, result, id);
    }
    if (const auto* canonical = std::get_if<CanonicalRequestSignable>(&signable)) {
        return MakeSigningSteps(canonical->canonicalRequest, parameters, result, id);
    }
    // The last alternative is taken without a test, and std::get throws if the variant holds
    // something else. A new kind of signable therefore needs its own branch above.
    return MakeSigningSteps(std::get<StreamingSignable>(signable), parameters, result, id);
}

// The session token is signed into the canonical request that the log shows: it is a live secret while
// the signing runs, so that every line written meanwhile shows it masked.
class LiveSessionToken {
public:
    // Keeps a reference, not a copy: the string must outlive this object and stay unchanged,
    // because the destructor releases the secret by the same pointer and length.
    explicit LiveSessionToken(const std::string& token) : m_token(token) {
        m_live = !m_token.empty() && zuro_secret_register(m_token.data(), m_token.size()) == 0;
    }
    ~LiveSessionToken() {
        if (m_live) zuro_secret_release(m_token.data(), m_token.size());
    }
    LiveSessionToken(const LiveSessionToken&) = delete;
    LiveSessionToken& operator=(const LiveSessionToken&) = delete;
    // Whether the log may show what the signature covers: no token, or a token masked in every line.
    bool Masked() const { return m_token.empty() || m_live; }

private:
    const std::string& m_token;
    // True only after a successful registration, so the destructor does not release a secret that
    // was not registered.
    bool m_live = false;
};

void PerformSigning(SigningState& state, const Credentials& credentials) {
    const void* id = &state.signable;
    // Lives on this stack frame, so the pointer given to the completion is good only during that
    // call.
    SigningResult result;
    // Anonymous credentials complete with success and an empty result, before anything is copied
    // into the state.
    if (credentials.IsAnonymous()) {
        state.onComplete(&result, 0);
        return;
    }
    state.parameters.credentials = {std::string(credentials.GetAccessKeyId()),
                                    std::string(credentials.GetSecretAccessKey()),
                                    std::string(credentials.GetSessionToken()), credentials.GetEccKeyPair()};
    int error = 0;
    {
        // Declared before the steps, so it is destroyed after them and the token stays masked
        // while they exist. The scope ends before the completion is called.
        const LiveSessionToken token(state.parameters.credentials.sessionToken);
        const std::unique_ptr<SigningSteps> steps = StepsFor(state.signable, state.parameters, result, id);
        // Without the token masked (its copy could not be made), the steps run without their contents logged.
        error = token.Masked() ? RunLoggedSigningSteps(*steps, result, id, state.parameters.algorithm)
                               : RunSigningSteps(*steps);
    }
    // Placed ahead of the error test, so the secret is wiped on success and on failure alike, and
    // before the caller's code runs.
    WipeSecret(state.parameters);
    if (error != 0) {
        state.onComplete(nullptr, error);
        return;
    }
    state.onComplete(&result, 0);
}

}  // namespace

// The result must be the object the steps were made with, since each stage's text is read from it
// after the stage succeeds. The contents are logged in full, so the caller has to register any
// secret in them first, as PerformSigning does.
int RunLoggedSigningSteps(SigningSteps& steps, const SigningResult& result, const void* signableId,
                          SigningAlgorithm algorithm) {
    const char* name = SigningAlgorithmName(algorithm);
    // The %.*s precision is an int, and a negative one counts as not given, which would print past
    // the length. With a 32-bit int, a text of 3,000,000,000 bytes is cut to its first
    // 2,147,483,647.
    const auto contents = [](const std::string& text) {
        return static_cast<int>(std::min<std::size_t>(text.size(), static_cast<std::size_t>(INT_MAX)));
    };
    // The stages build on one another, so the first error ends the run and is returned unchanged.
    if (const int error = steps.MakeCanonicalRequest(); error != 0) {
        ZURO_LOGF_ERROR(ZURO_LS_AUTH_SIGNING, "(id=%p) Signing failed to build canonical request via algorithm %s, error %d(%s)",
                        signableId, name, error, zuro_error_debug_str(error));
        return error;
    }
    ZURO_LOGF_INFO(ZURO_LS_AUTH_SIGNING,
                   "(id=%p) Signing successfully built canonical request for algorithm %s, with contents \n%.*s\n",
                   signableId, name, contents(result.canonicalRequest), result.canonicalRequest.data());
    if (const int error = steps.MakeStringToSign(); error != 0) {
        ZURO_LOGF_ERROR(ZURO_LS_AUTH_SIGNING, "(id=%p) Signing failed to build string-to-sign via algorithm %s, error %d(%s)",
                        signableId, name, error, zuro_error_debug_str(error));
        return error;
    }
    ZURO_LOGF_INFO(ZURO_LS_AUTH_SIGNING,
                   "(id=%p) Signing successfully built string-to-sign via algorithm %s, with contents \n%.*s\n",
                   signableId, name, contents(result.stringToSign), result.stringToSign.data());
    if (const int error = steps.MakeAuthorization(); error != 0) {
        ZURO_LOGF_ERROR(ZURO_LS_AUTH_SIGNING, "(id=%p) Signing failed to build final authorization value via algorithm %s",
                        signableId, name);
        return error;
    }
    return 0;
}

// A non-zero return from the checks or from key derivation means the completion was not called.
// Zero means the signing was accepted, not that it succeeded: with explicit credentials a failing
// step still returns zero here and reports its error to the completion.
int StartSigning(Signable signable, const ISigningConfig& config, OnSigningComplete onComplete) {
    // The type has to be tested first, because the static_cast below is valid only for this kind
    // of configuration.
    if (config.GetType() != SigningConfigType::Zuro) return zuro_raise_error(kSigningMismatchedConfiguration);
    const auto* request = std::get_if<std::shared_ptr<const Http::HttpRequest>>(&signable);
    if ((request != nullptr && !*request) || !onComplete) return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    const auto& zuroConfig = static_cast<const ZuroSigningConfig&>(config);
    if (const int error = CheckConfig(zuroConfig); error != 0) return zuro_raise_error(error);

    const SigningAlgorithm algorithm = zuroConfig.GetSigningParameters().algorithm;
    if (const auto& given = zuroConfig.GetCredentials(); HasRecord(given)) {
        // Derived before anything is signed, so that credentials that cannot sign refuse the signing
        // instead of failing it later.
        const std::shared_ptr<Credentials> credentials = ForAlgorithm(given, algorithm);
        if (!credentials) return -1;
        // This state can live on the stack because PerformSigning calls the completion before it
        // returns. The move empties the signable that request points into, so request must not be
        // used from here on.
        SigningState state{zuroConfig.GetSigningParameters(), std::move(signable), std::move(onComplete)};
        PerformSigning(state, *credentials);
        return 0;
    }
    // Shared with the callback, so the state survives if the credentials arrive after this
    // function has returned.
    auto state = std::make_shared<SigningState>(
        SigningState{zuroConfig.GetSigningParameters(), std::move(signable), std::move(onComplete)});
    // The provider cannot be null here: without explicit credentials, CheckConfig returns 0 only
    // when there is one.
    const bool started = zuroConfig.GetCredentialsProvider()->GetCredentials(
        [state, algorithm](std::shared_ptr<Credentials> credentials, int errorCode) {
            // Success without usable credentials counts as a failure. The log then shows the
            // unknown error, or the provider's own code if it gave one, while the completion
            // receives kSigningNoCredentials in both cases.
            if (errorCode != 0 || !HasRecord(credentials)) {
                const int reported = errorCode != 0 ? errorCode : ZURO_ERROR_UNKNOWN;
                ZURO_LOGF_ERROR(ZURO_LS_AUTH_SIGNING,
                                "(id=%p) Credentials Provider failed to source credentials with error %d(%s)",
                                static_cast<const void*>(&state->signable), reported, zuro_error_debug_str(reported));
                state->onComplete(nullptr, kSigningNoCredentials);
                return;
            }
            const std::shared_ptr<Credentials> signing = ForAlgorithm(credentials, algorithm);
            if (!signing) {
                state->onComplete(nullptr, kSigningNoCredentials);
                return;
            }
            PerformSigning(*state, *signing);
        });
    if (!started) return zuro_raise_error(kSigningNoCredentials);
    return 0;
}

bool Sigv4HttpRequestSigner::SignRequest(const std::shared_ptr<Http::HttpRequest>& request,
                                         const ISigningConfig& config,
                                         const OnHttpRequestSigningComplete& onComplete) {
    // These tests come before those of StartSigning and decide the code the caller sees: a
    // configuration of the wrong type raises the invalid argument error here, not the mismatch
    // error.
    if (config.GetType() != SigningConfigType::Zuro || !request || !onComplete) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return false;
    }
    const auto& zuroConfig = static_cast<const ZuroSigningConfig&>(config);
    if (!HasRecord(zuroConfig.GetCredentials()) && !zuroConfig.GetCredentialsProvider()) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return false;
    }
    // The callback captures the request and the completion by value, which keeps both alive until
    // credentials from a provider arrive.
    const int started = StartSigning(std::shared_ptr<const Http::HttpRequest>(request), config,
                                     [request, onComplete](const SigningResult* result, int errorCode) {
                                         // The result is null when the code is not zero, so it is
                                         // dereferenced only on success. The request is changed
                                         // before the completion runs, which therefore sees it
                                         // signed.
                                         if (errorCode == 0) ApplySigningResult(*request, *result);
                                         onComplete(request, errorCode);
                                     });
    return started == 0;
}

}  // namespace Zuro::Crt::Auth
