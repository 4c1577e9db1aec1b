/*
 * Answers HTTP exchanges from a script, on the calling thread and without a network. The
 * constructor fills a function table whose lambdas share one State with the accessors, guarded by
 * its mutex: Script puts answers in, streamActivate takes one and records the request, and the
 * accessors return copies for a test to check. A request's callbacks wait in its stream from
 * connectionMakeRequest until streamActivate plays the answer through them, so nothing is recorded
 * for a stream that is never activated.
 */
#include "runtime/auth/testing/fake_http_table.h"

#include <strings.h>

namespace Zuro::Crt::Auth::Testing {
namespace {

class FakeManager : public HttpSystem::ConnectionManager {};
class FakeConnection : public HttpSystem::Connection {};
class FakeStream : public HttpSystem::Stream {
public:
    HttpSystem::MakeRequestOptions options;
    // Stays empty when the scripted answer is a transport failure, so a status query then returns
    // kErrorStreamNoStatus.
    std::optional<int> status;
};

}  // namespace

FakeHttpTable::FakeHttpTable() : m_state(std::make_shared<State>()) {
    auto table = std::make_shared<HttpSystem::Table>();
    // The lambdas hold the State itself, not this object, so a table already handed to a source
    // still works after the FakeHttpTable is moved or destroyed.
    const std::shared_ptr<State> state = m_state;
    table->connectionManagerNew = [state](const HttpSystem::ConnectionManagerOptions& options) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->managerOptions.push_back(options);
        return std::make_shared<FakeManager>();
    };
    table->connectionManagerRelease = [](std::shared_ptr<HttpSystem::ConnectionManager>) {};
    table->connectionManagerAcquireConnection = [](HttpSystem::ConnectionManager&,
                                                   HttpSystem::OnConnectionAcquired done) {
        done(std::make_shared<FakeConnection>(), 0);
    };
    table->connectionManagerReleaseConnection = [](HttpSystem::ConnectionManager&,
                                                   std::shared_ptr<HttpSystem::Connection>) {};
    table->connectionMakeRequest = [](HttpSystem::Connection&, HttpSystem::MakeRequestOptions options) {
        auto stream = std::make_shared<FakeStream>();
        stream->options = std::move(options);
        return stream;
    };
    table->streamActivate = [state](HttpSystem::Stream& base) {
        auto& stream = static_cast<FakeStream&>(base);
        ScriptedAnswer answer;
        {
            // The lock covers the queue and the record only. It is gone before the callbacks run,
            // because one that closes the connection takes the same non-recursive mutex in
            // connectionClose. With no script, the answer keeps its defaults: status 200 and an
            // empty body.
            std::lock_guard<std::mutex> lock(state->mutex);
            state->requests.push_back(stream.options.request);
            if (!state->answers.empty()) {
                answer = state->answers.front();
                // A script of 503 alone answers every request with 503; one of 429, 500, 200 is
                // used up in turn and then stays at 200.
                if (state->answers.size() > 1) state->answers.pop_front();
            }
        }
        int error = answer.errorCode;
        if (error == 0) {
            stream.status = answer.status;
            // Delivered in two pieces, as a network would.
            const std::size_t half = answer.body.size() / 2;
            // A body of 5 bytes arrives as 2 and then 3; an empty one still makes two calls, with
            // empty views. An error from the first call skips the second and becomes the
            // completion's error.
            error = stream.options.onIncomingBody(std::string_view(answer.body).substr(0, half));
            if (error == 0) error = stream.options.onIncomingBody(std::string_view(answer.body).substr(half));
        }
        stream.options.onComplete(stream, error);
        // Activation itself succeeds even for a scripted failure, which is reported through
        // onComplete alone.
        return 0;
    };
    table->streamGetIncomingResponseStatus = [](const HttpSystem::Stream& base, int& status) {
        const auto& stream = static_cast<const FakeStream&>(base);
        if (!stream.status) return HttpSystem::kErrorStreamNoStatus;
        status = *stream.status;
        return 0;
    };
    table->streamRelease = [](std::shared_ptr<HttpSystem::Stream>) {};
    table->connectionClose = [state](HttpSystem::Connection&) {
        std::lock_guard<std::mutex> lock(state->mutex);
        ++state->connectionsClosed;
    };
    table->highResClockGetTicks = [] { return uint64_t{0}; };
    m_table = std::move(table);
}

void FakeHttpTable::Script(std::vector<ScriptedAnswer> answers) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->answers.assign(answers.begin(), answers.end());
}

std::vector<HttpSystem::RequestMessage> FakeHttpTable::Requests() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->requests;
}

std::vector<HttpSystem::ConnectionManagerOptions> FakeHttpTable::ManagerOptions() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->managerOptions;
}

HttpSystem::ConnectionManagerOptions FakeHttpTable::LastManagerOptions() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->managerOptions.empty() ? HttpSystem::ConnectionManagerOptions() : m_state->managerOptions.back();
}

std::size_t FakeHttpTable::ConnectionsClosed() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->connectionsClosed;
}

std::string HeaderValue(const HttpSystem::RequestMessage& request, const std::string& name) {
    for (const auto& [headerName, value] : request.headers) {
        if (strcasecmp(headerName.c_str(), name.c_str()) == 0) return value;
    }
    return {};
}

}  // namespace Zuro::Crt::Auth::Testing
