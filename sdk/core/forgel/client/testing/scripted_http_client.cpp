/*
 * Records each request and then picks its answer by the number recorded so far, with one mutex
 * held over both steps so that concurrent senders cannot disturb the count.
 */
#include "sdk/core/forgel/client/testing/scripted_http_client.h"

#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"

#include <sstream>

namespace forgel::client::testing {

std::shared_ptr<Zuro::Http::HttpResponse> ScriptedHttpClient::MakeRequest(
    const std::shared_ptr<Zuro::Http::HttpRequest>& request, Zuro::Utils::RateLimits::RateLimiterInterface*,
    Zuro::Utils::RateLimits::RateLimiterInterface*) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    Sent sent{request->GetHeaders(),
              request->GetUri().GetURIString(),
              {},
              request->GetSigningTime().value_or(Zuro::Utils::DateTime())};
    if (const auto& body = request->GetContentBody()) {
        std::ostringstream text;
        // Reading moves the body's position to its end; whoever reads the same stream again must
        // rewind it first.
        text << body->rdbuf();
        sent.body = text.str();
    }
    m_sent.push_back(std::move(sent));

    // The current request is already counted. With two answers, the second request gets min(2, 2)
    // - 1 = 1 and the third min(3, 2) - 1 = 1 again. The script needs at least one answer,
    // otherwise at() throws.
    const Answer& answer = m_script.at(std::min(m_sent.size(), m_script.size()) - 1);
    auto response = std::make_shared<Zuro::Http::Standard::StandardHttpResponse>(request);
    response->SetResponseCode(static_cast<Zuro::Http::HttpResponseCode>(answer.status));
    for (const auto& [name, value] : answer.headers) response->AddHeader(name, value);
    response->GetResponseBody() << answer.body;
    return response;
}

std::vector<ScriptedHttpClient::Sent> ScriptedHttpClient::SentRequests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

}  // namespace forgel::client::testing
