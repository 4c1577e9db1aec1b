#pragma once

#include "runtime/auth/auth_http.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// An HTTP table for unit tests: each request takes the next scripted answer (the last one repeats) and is
// recorded with the connection manager settings it was sent under.
namespace Zuro::Crt::Auth::Testing {

struct ScriptedAnswer {
    int status = 200;
    std::string body;
    int errorCode = 0;  // a transport failure instead of an answer
};

class FakeHttpTable {
public:
    FakeHttpTable();
    void Script(std::vector<ScriptedAnswer> answers);
    const std::shared_ptr<const HttpSystem::Table>& Table() const { return m_table; }

    std::vector<HttpSystem::RequestMessage> Requests() const;
    // Of every connection manager made, in order.
    std::vector<HttpSystem::ConnectionManagerOptions> ManagerOptions() const;
    HttpSystem::ConnectionManagerOptions LastManagerOptions() const;
    std::size_t ConnectionsClosed() const;

private:
    struct State {
        mutable std::mutex mutex;
        std::deque<ScriptedAnswer> answers;
        std::vector<HttpSystem::RequestMessage> requests;
        std::vector<HttpSystem::ConnectionManagerOptions> managerOptions;
        std::size_t connectionsClosed = 0;
    };
    std::shared_ptr<State> m_state;
    std::shared_ptr<const HttpSystem::Table> m_table;
};

// The value of a request's header (names compared without regard to case); empty when absent.
std::string HeaderValue(const HttpSystem::RequestMessage& request, const std::string& name);

}  // namespace Zuro::Crt::Auth::Testing
