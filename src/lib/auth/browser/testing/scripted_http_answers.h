#pragma once

#include "sdk/core/http/http_client.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/http_request.h"
#include "sdk/core/http/http_response.h"
#include "sdk/core/http/uri.h"

#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The identity services a sign-in flow talks to, played in the process: while an object lives, every HTTP
// client the SDK makes answers the requests in turn with the scripted answers (the last one repeats), and
// the path and body of each request are kept. Nothing leaves the process, so a test can give the flow a hostile answer
// at any step. Install it after the SDK has started: every start installs the driver's own factory. The
// instance-metadata lookup of the SDK's default credential chain is off meanwhile: its requests would take
// the flow's answers.
class ScriptedHttpAnswers {
public:
    struct Answer {
        int status;
        std::string content_type;
        std::string body;
    };

    explicit ScriptedHttpAnswers(std::vector<Answer> answers)
        : script_(std::make_shared<Script>(std::move(answers))), previous_(Zuro::Http::GetHttpClientFactory()) {
        if (const char* value = std::getenv(kMetadataSwitch)) previous_metadata_switch_ = value;
        setenv(kMetadataSwitch, "true", 1);
        Zuro::Http::SetHttpClientFactory(std::make_shared<Factory>(script_));
    }
    ~ScriptedHttpAnswers() {
        Zuro::Http::SetHttpClientFactory(previous_);
        if (previous_metadata_switch_) {
            setenv(kMetadataSwitch, previous_metadata_switch_->c_str(), 1);
        } else {
            unsetenv(kMetadataSwitch);
        }
    }
    ScriptedHttpAnswers(const ScriptedHttpAnswers&) = delete;
    ScriptedHttpAnswers& operator=(const ScriptedHttpAnswers&) = delete;

    // The paths of the requests answered so far, in order.
    std::vector<std::string> Paths() const {
        std::lock_guard<std::mutex> lock(script_->mutex);
        return script_->paths;
    }
    // Their bodies, in the same order.
    std::vector<std::string> Bodies() const {
        std::lock_guard<std::mutex> lock(script_->mutex);
        return script_->bodies;
    }

private:
    static constexpr const char* kMetadataSwitch = "ZURO_KALDER_METADATA_DISABLED";
    static constexpr std::size_t kLargestBody = 65536;

    struct Script {
        explicit Script(std::vector<Answer> scripted) : answers(std::move(scripted)) {}
        std::mutex mutex;
        std::vector<Answer> answers;
        std::vector<std::string> paths;
        std::vector<std::string> bodies;
    };

    class Client final : public Zuro::Http::HttpClient {
    public:
        explicit Client(std::shared_ptr<Script> script) : script_(std::move(script)) {}
        std::shared_ptr<Zuro::Http::HttpResponse> MakeRequest(
            const std::shared_ptr<Zuro::Http::HttpRequest>& request, Zuro::Utils::RateLimits::RateLimiterInterface*,
            Zuro::Utils::RateLimits::RateLimiterInterface*) const override {
            std::string body;
            if (const auto& content = request->GetContentBody()) {
                // Room for any body at once: a growing copy would leave parts of it (a password) in freed
                // memory, where a test that watches for them would find them.
                body.reserve(kLargestBody);
                for (char c; content->get(c);) body += c;
            }
            Answer answer;
            {
                std::lock_guard<std::mutex> lock(script_->mutex);
                const std::size_t turn = script_->paths.size();
                answer = script_->answers.at(turn < script_->answers.size() ? turn : script_->answers.size() - 1);
                script_->paths.push_back(request->GetUri().GetPath());
                script_->bodies.push_back(std::move(body));
            }
            auto response = std::make_shared<Zuro::Http::Standard::StandardHttpResponse>(request);
            response->SetResponseCode(static_cast<Zuro::Http::HttpResponseCode>(answer.status));
            response->AddHeader("content-type", answer.content_type);
            response->GetResponseBody() << answer.body;
            return response;
        }
        bool IsBuiltInClient() const override { return true; }

    private:
        std::shared_ptr<Script> script_;
    };

    class Factory final : public Zuro::Http::DefaultHttpClientFactory {
    public:
        explicit Factory(std::shared_ptr<Script> script) : script_(std::move(script)) {}
        std::shared_ptr<Zuro::Http::HttpClient> CreateHttpClient(const Zuro::Client::ClientConfiguration&) const override {
            return std::make_shared<Client>(script_);
        }

    private:
        std::shared_ptr<Script> script_;
    };

    std::shared_ptr<Script> script_;
    std::shared_ptr<Zuro::Http::HttpClientFactory> previous_;
    std::optional<std::string> previous_metadata_switch_;
};
