// The HTTP side of the targets that read sign-in answers: every client the HTTP factory makes answers from the
// current input, which holds the answers one after another, separated by NUL bytes. The first request gets the
// first answer, each later request the next, and the last repeats. No request leaves the process.
#pragma once

#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz_answers {

// The answers of the current input, taken in turn by every client the sign-in makes.
class Answers {
public:
    void Reset(std::string_view input) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.clear();
        for (std::size_t start = 0;;) {
            const std::size_t end = input.find('\0', start);
            answers_.emplace_back(input.substr(start, end == std::string_view::npos ? end : end - start));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
        next_ = 0;
    }
    std::string Next() {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string& answer = answers_[next_ < answers_.size() ? next_ : answers_.size() - 1];
        ++next_;
        return answer;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> answers_{""};
    std::size_t next_ = 0;
};

inline Answers& CurrentAnswers() {
    static Answers answers;
    return answers;
}

class AnsweringClient final : public Zuro::Http::HttpClient {
public:
    std::shared_ptr<Zuro::Http::HttpResponse> MakeRequest(
        const std::shared_ptr<Zuro::Http::HttpRequest>& request, Zuro::Utils::RateLimits::RateLimiterInterface*,
        Zuro::Utils::RateLimits::RateLimiterInterface*) const override {
        auto response = std::make_shared<Zuro::Http::Standard::StandardHttpResponse>(request);
        response->SetResponseCode(Zuro::Http::HttpResponseCode::OK);
        response->AddHeader("content-type", "application/json");
        response->GetResponseBody() << CurrentAnswers().Next();
        return response;
    }
    bool IsBuiltInClient() const override { return true; }
};

class AnsweringFactory final : public Zuro::Http::DefaultHttpClientFactory {
public:
    std::shared_ptr<Zuro::Http::HttpClient> CreateHttpClient(const Zuro::Client::ClientConfiguration&) const override {
        return std::make_shared<AnsweringClient>();
    }
};

}  // namespace fuzz_answers
