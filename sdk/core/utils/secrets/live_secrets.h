#pragma once

#include <string>

namespace Zuro::Utils::Secrets {

// A secret that a request of this process carries or a sign-in holds (a password, a client secret, a
// token a step sent or got, an assertion), kept masked in every log line and every diagnostic while the
// guard lives. The same value may be held by several guards; it stays masked until the last one goes.
class LiveSecret {
public:
    LiveSecret() = default;
    explicit LiveSecret(std::string value);
    ~LiveSecret();
    LiveSecret(LiveSecret&& other) noexcept;
    LiveSecret& operator=(LiveSecret&& other) noexcept;
    LiveSecret(const LiveSecret&) = delete;
    LiveSecret& operator=(const LiveSecret&) = delete;

private:
    void Release() noexcept;
    std::string value_;
};

// The text with every live secret replaced by the log's mask.
std::string Masked(std::string text);

}  // namespace Zuro::Utils::Secrets
