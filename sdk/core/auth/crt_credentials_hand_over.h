#pragma once

#include "runtime/wrapper/auth_credentials.h"
#include "sdk/core/auth/zuro_credentials.h"
#include "sdk/core/auth/zuro_credentials_provider.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

// How a credentials provider that delegates to a runtime credential source receives its answer: the
// source completes on whatever thread it likes, possibly after the waiter gave up, so the answer goes
// into a state that both sides share and that outlives whichever of them lets go first.
namespace Zuro::Auth {

// One per fetch; never reused.
struct CredentialsFetchState {
    std::mutex mutex;
    std::condition_variable wakeUp;
    bool done = false;
    ZUROCredentials credentials;
    int errorCode = 0;
};

// The account id and the feature codes stay empty; an expiration beyond DateTime's range saturates.
ZUROCredentials ConvertCrtCredentials(const Crt::Auth::Credentials& credentials);

// The completion handed to the source's GetCredentials. It holds the only other reference to the state. A
// failed fetch arrives as credentials without a record (empty texts) and the source's error code.
Crt::Auth::OnCredentialsResolved MakeCredentialsFetchCompletion(std::shared_ptr<CredentialsFetchState> state);

// The waiting side of one fetch: starts it and waits until it completes or the time-out passes. Empty
// credentials when the source refused to start, did not answer in time, or answered without credentials;
// *failure (when given) then says which, with the source's error, and is empty otherwise.
ZUROCredentials FetchCrtCredentials(const Crt::Auth::ICredentialsProvider& source, std::chrono::milliseconds timeout,
                                    SourceFailure* failure = nullptr);

}  // namespace Zuro::Auth
