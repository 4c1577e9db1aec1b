/*
 * Gives credential sources a wall clock in nanoseconds, a blocking form of the callback request,
 * and percent encoding for form bodies.
 */
#include "runtime/auth/credential_sources.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Zuro::Crt::Auth {

uint64_t SystemClockNanos() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

std::pair<std::shared_ptr<Credentials>, int> FetchCredentials(const ICredentialsProvider& source) {
    struct Answer {
        std::mutex mutex;
        std::condition_variable arrived;
        bool done = false;
        std::shared_ptr<Credentials> credentials;
        int errorCode = 0;
    };
    // Shared with the callback, so an answer arriving after an early return still has valid memory
    // to write to.
    auto answer = std::make_shared<Answer>();
    const bool started = source.GetCredentials([answer](std::shared_ptr<Credentials> credentials, int errorCode) {
        std::lock_guard<std::mutex> lock(answer->mutex);
        answer->credentials = std::move(credentials);
        answer->errorCode = errorCode;
        answer->done = true;
        answer->arrived.notify_all();
    });
    // Locked only after GetCredentials returns: a source that answers on this thread takes the
    // same mutex in the callback and would deadlock.
    std::unique_lock<std::mutex> lock(answer->mutex);
    // A source that did not start may never call back, so waiting could last forever.
    if (!started && !answer->done) return {nullptr, answer->errorCode};
    answer->arrived.wait(lock, [&] { return answer->done; });
    if (answer->credentials && !answer->credentials->HasRecord()) answer->credentials.reset();
    return {std::move(answer->credentials), answer->errorCode};
}

std::string FormEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        // Unsigned, so that bytes from 0x80 up do not give a negative index. A slash, 0x2F,
        // becomes %2F.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' ||
            byte == '.' || byte == '_' || byte == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

}  // namespace Zuro::Crt::Auth
