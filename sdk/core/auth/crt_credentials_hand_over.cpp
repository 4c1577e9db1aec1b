#include "sdk/core/auth/crt_credentials_hand_over.h"

#include <string>
#include <utility>

namespace Zuro::Auth {

ZUROCredentials ConvertCrtCredentials(const Crt::Auth::Credentials& credentials) {
    ZUROCredentials converted;
    converted.SetZUROAccessKeyId(std::string(credentials.GetAccessKeyId()));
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
    return [state = std::move(state)](std::shared_ptr<Crt::Auth::Credentials> credentials, int /*errorCode*/) {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (credentials) state->credentials = ConvertCrtCredentials(*credentials);
        state->done = true;
        state->wakeUp.notify_all();
    };
}

ZUROCredentials FetchCrtCredentials(const Crt::Auth::ICredentialsProvider& source, std::chrono::milliseconds timeout) {
    auto state = std::make_shared<CredentialsFetchState>();
    if (!source.GetCredentials(MakeCredentialsFetchCompletion(state))) return {};
    std::unique_lock<std::mutex> lock(state->mutex);
    if (!state->wakeUp.wait_for(lock, timeout, [&] { return state->done; })) return {};
    return state->credentials;
}

}  // namespace Zuro::Auth
