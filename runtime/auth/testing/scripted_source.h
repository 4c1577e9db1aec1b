#pragma once

#include "runtime/wrapper/auth_credentials.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace Zuro::Crt::Auth::Testing {

// A member source for tests of sources that wrap others: each request takes the next scripted answer (an
// access key id, empty for a failure with errorCode; the last answer repeats). Held, it keeps the callbacks
// until Release answers them all, as a source that completes on another thread would.
class ScriptedSource : public ICredentialsProvider {
public:
    struct Answer {
        std::string accessKeyId;
        uint64_t expirationSeconds = UINT64_MAX;
        int errorCode = 0;
    };

    explicit ScriptedSource(std::vector<Answer> answers, bool held = false)
        : m_answers(answers.begin(), answers.end()), m_held(held) {}

    bool GetCredentials(const OnCredentialsResolved& done) const override {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_requests;
        if (m_held) {
            m_waiting.push_back(done);
            return true;
        }
        const Answer answer = Next();
        lock.unlock();
        Deliver(answer, done);
        return true;
    }

    // Answers every held request with the next scripted answer; the number answered.
    std::size_t Release() const {
        std::unique_lock<std::mutex> lock(m_mutex);
        std::vector<OnCredentialsResolved> waiting;
        waiting.swap(m_waiting);
        const Answer answer = Next();
        lock.unlock();
        for (const auto& done : waiting) Deliver(answer, done);
        return waiting.size();
    }

    int Requests() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    Answer Next() const {
        Answer answer = m_answers.front();
        if (m_answers.size() > 1) m_answers.pop_front();
        return answer;
    }

    static void Deliver(const Answer& answer, const OnCredentialsResolved& done) {
        if (answer.accessKeyId.empty()) {
            done(std::make_shared<Credentials>(), answer.errorCode);
        } else {
            done(std::make_shared<Credentials>(answer.accessKeyId, "secret", "", answer.expirationSeconds), 0);
        }
    }

    mutable std::mutex m_mutex;
    mutable std::deque<Answer> m_answers;
    bool m_held;
    mutable std::vector<OnCredentialsResolved> m_waiting;
    mutable int m_requests = 0;
};

}  // namespace Zuro::Crt::Auth::Testing
