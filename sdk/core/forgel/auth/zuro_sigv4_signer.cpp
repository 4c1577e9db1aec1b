/*
 * Adapts the core SigV4 signers to the identity-based interface. Each call converts the identity
 * to credentials, passes them explicitly to one of two core signers, and turns a false result into
 * an error outcome. Ordinary requests and presigning use m_signer; event messages, and requests
 * that stream events both ways, use m_eventStreamSigner. Requests are signed in place, so the
 * pointer returned on success is the one passed in.
 */
#include "sdk/core/forgel/auth/zuro_sigv4_signer.h"

#include "sdk/core/forgel/auth/credentials_from_identity.h"
#include "sdk/core/forgel/auth/signer_properties.h"
#include "sdk/core/http/http_request.h"

#include <limits>

namespace forgel {

using Zuro::Client::CoreErrors;

// Both core signers get a null credentials provider, so they have no keys of their own and must be
// called through the variants that take credentials.
ZuroSigV4Signer::ZuroSigV4Signer(const std::string& serviceName, const std::string& region)
    : m_serviceName(serviceName),
      m_region(region),
      m_signer(nullptr, serviceName.c_str(), region, Zuro::Client::PayloadSigningPolicy::Always, true,
               Zuro::Client::ZUROSigningAlgorithm::SIGV4),
      m_eventStreamSigner(nullptr, serviceName.c_str(), region) {}

SigningOutcome ZuroSigV4Signer::sign(std::shared_ptr<Zuro::Http::HttpRequest> request,
                                     const ZuroCredentialIdentityBase& identity, AuthPropertyBag properties) {
    // The signer's own region and service are passed along with the properties, and the result
    // decides what this request is signed for.
    const SignerProperties signing = ReadSignerProperties(properties, m_region, m_serviceName);
    bool signedOk = false;
    if (request) {
        const Zuro::Auth::ZUROCredentials credentials = credentialsFromIdentity(identity);
        // Both conditions are needed: a request that streams events in only one direction goes to
        // the ordinary signer. The signBody setting is passed on only in that ordinary branch.
        if (request->IsEventStreamRequest() && request->HasEventStreamResponse()) {
            signedOk = m_eventStreamSigner.SignRequestWithCredentials(*request, credentials, signing.region.c_str(),
                                                                      signing.serviceName.c_str());
        } else {
            signedOk = m_signer.SignRequestWithCredentials(*request, credentials, signing.region.c_str(),
                                                           signing.serviceName.c_str(), signing.signBody);
        }
    }
    if (!signedOk) return MakeAuthError(CoreErrors::CLIENT_SIGNING_FAILURE, "Failed to sign the request with sigv4");
    return request;
}

SigningOutcome ZuroSigV4Signer::presign(std::shared_ptr<Zuro::Http::HttpRequest> request,
                                        const ZuroCredentialIdentityBase& identity, AuthPropertyBag properties,
                                        const std::string& region, const std::string& serviceName,
                                        uint64_t expirationSeconds) {
    (void)properties;
    bool signedOk = false;
    if (request) {
        const Zuro::Auth::ZUROCredentials credentials = credentialsFromIdentity(identity);
        // An expiry beyond what the query parameter can carry is capped rather than wrapped to a negative one.
        const auto expiration = static_cast<long long>(
            std::min<uint64_t>(expirationSeconds, static_cast<uint64_t>(std::numeric_limits<long long>::max())));
        // An expiry of 900 arrives here unchanged, while 18446744073709551615 has been capped to
        // 9223372036854775807. An empty region or service is passed as a null pointer and not as
        // "", which would be a name of its own.
        signedOk =
            m_signer.PresignRequestWithCredentials(*request, credentials, region.empty() ? nullptr : region.c_str(),
                                                   serviceName.empty() ? nullptr : serviceName.c_str(), expiration);
    }
    if (!signedOk) return MakeAuthError(CoreErrors::AUTH_SCHEME_FAILURE, "presign failed");
    return request;
}

// Takes no region or service per call, so the event signer works with those given to the
// constructor. The prior signature is handed on by reference, and whatever the core signer writes
// to it reaches the caller.
EventMessageSigningOutcome ZuroSigV4Signer::signEventMessage(Zuro::Utils::Event::EventMessage& message,
                                                             std::string& priorSignature,
                                                             const ZuroCredentialIdentityBase& identity,
                                                             AuthPropertyBag properties) {
    (void)properties;
    const Zuro::Auth::ZUROCredentials credentials = credentialsFromIdentity(identity);
    if (!m_eventStreamSigner.SignEventMessageWithCredentials(message, priorSignature, credentials)) {
        return MakeAuthError(CoreErrors::AUTH_SCHEME_FAILURE, "sign failed");
    }
    // Returned only after signing, so the outcome carries the message as the core signer left it;
    // the caller's own object was passed by reference too.
    return message;
}

}  // namespace forgel
