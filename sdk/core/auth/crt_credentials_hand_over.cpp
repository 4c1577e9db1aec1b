/*
 * Turns a credential source that answers through a callback into a blocking call.
 * FetchCrtCredentials creates a shared state, hands the source a completion bound to it and waits
 * on the state's condition variable. The completion converts the runtime's record, stores it with
 * the error code and sets done, under the mutex the waiter uses. The waiter then returns the
 * stored credentials or fills in the reason why there are none.
 */
#include "sdk/core/auth/crt_credentials_hand_over.h"

#include "compat/thread/call_deadline.h"
#include "runtime/wrapper/error.h"

#include <string>
#include <utility>

namespace Zuro::Auth {

ZUROCredentials ConvertCrtCredentials(const Crt::Auth::Credentials& credentials) {
    ZUROCredentials converted;
    converted.SetZUROAccessKeyId(std::string(credentials.GetAccessKeyId()));
    // Held in a named local so that this copy can be scrubbed once the setter has its value; the
    // token below is handled the same way.
    std::string secret(credentials.GetSecretAccessKey());
    converted.SetZUROSecretKey(secret);
    ScrubString(secret);
    converted.SetExpiration(Utils::DateTime::FromEpochSeconds(credentials.GetExpirationTimepointInSeconds()));
    std::string token(credentials.GetSessionToken());
    converted.SetSessionToken(token);
    ScrubString(token);
    return converted;
}

Crt::Auth::OnCredentialsResolved MakeCredentialsFetchCompletion(std::shared_ptr<CredentialsFetchState> state) {
    return [state = std::move(state)](std::shared_ptr<Crt::Auth::Credentials> credentials, int errorCode) {
        std::lock_guard<std::mutex> lock(state->mutex);
        // A null pointer leaves the credentials as constructed, but the error code and done are
        // still set, so the waiter wakes either way.
        if (credentials) state->credentials = ConvertCrtCredentials(*credentials);
        state->errorCode = errorCode;
        state->done = true;
        state->wakeUp.notify_all();
    };
}

namespace {

std::string SourceError(const char* what, int errorCode) {
    return std::string(what) + ": " + Crt::ErrorDebugString(errorCode);
}

}  // namespace

ZUROCredentials FetchCrtCredentials(const Crt::Auth::ICredentialsProvider& source, std::chrono::milliseconds timeout,
                                    SourceFailure* failure) {
    SourceFailure unused;
    SourceFailure& told = failure != nullptr ? *failure : unused;
    // Clears what an earlier fetch may have left in the caller's object; a successful fetch writes
    // nothing more to it.
    told = {};
    std::string& why = told.reason;
    auto state = std::make_shared<CredentialsFetchState>();
    // The source's requests serve the call this thread runs: they answer on this thread and so end at its
    // deadline, when it has one, and the wait for their answer ends there too.
    if (!source.GetCredentials(MakeCredentialsFetchCompletion(state))) {
        why = SourceError("the source refused the request", Crt::LastErrorOrUnknown());
        return {};
    }
    const std::chrono::milliseconds limit = compat::thread::CallDeadlineScope::CutToDeadline(timeout);
    // Locked after GetCredentials returns: a source that answers on this thread runs the
    // completion inside that call, and the completion locks this same non-recursive mutex.
    std::unique_lock<std::mutex> lock(state->mutex);
    // The predicate is tested before any waiting, so an answer that is already there is taken even
    // with a limit of 0 ms.
    if (!state->wakeUp.wait_for(lock, limit, [&] { return state->done; })) {
        why = "no answer within " + std::to_string(limit.count()) + " ms";
        return {};
    }
    // The key decides, not the error code: credentials with a key are returned without a reason
    // even when the code is nonzero.
    if (!state->credentials.HasAnyKey()) {
        why = state->errorCode != 0 ? SourceError("the source failed", state->errorCode)
                                    : std::string("the source answered without credentials");
        told.untrustedCertificate = Crt::IsUntrustedCertificateError(state->errorCode);
    }
    return state->credentials;
}

}  // namespace Zuro::Auth
