#pragma once

#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_types.h"
#include "sdk/core/utils/date/date_time.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace forgel::client::testing {

// An HTTP client that answers from a script and keeps what it was sent: each request takes the next
// answer; the last answer repeats once the script is used up.
class ScriptedHttpClient : public Zuro::Http::HttpClient {
public:
    struct Answer {
        int status = 200;
        std::map<std::string, std::string> headers;
        std::string body;
    };
    struct Sent {
        Zuro::Http::HeaderValueCollection headers;
        std::string url;
        std::string body;
        Zuro::Utils::DateTime signingTime;
    };

    explicit ScriptedHttpClient(std::vector<Answer> script) : m_script(std::move(script)) {}

    std::shared_ptr<Zuro::Http::HttpResponse> MakeRequest(
        const std::shared_ptr<Zuro::Http::HttpRequest>& request,
        Zuro::Utils::RateLimits::RateLimiterInterface* readLimiter = nullptr,
        Zuro::Utils::RateLimits::RateLimiterInterface* writeLimiter = nullptr) const override;
    bool IsBuiltInClient() const override { return true; }

    std::vector<Sent> SentRequests() const;

private:
    std::vector<Answer> m_script;
    mutable std::mutex m_mutex;
    mutable std::vector<Sent> m_sent;
};

}  // namespace forgel::client::testing
