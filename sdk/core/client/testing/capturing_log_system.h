/*
 * Collects formatted log lines in one string that a test can search, and installs that collector
 * as the log system for the lifetime of a guard object. Lines arrive through WriteLine and leave
 * as copies through All; one mutex guards the text, since logging and reading may happen on
 * different threads.
 */
#pragma once

#include "sdk/core/utils/logging/formatted_log_system.h"
#include "sdk/core/utils/logging/zuro_logging.h"

#include <memory>
#include <mutex>
#include <string>

namespace Zuro::Client::Testing {

// Keeps every SDK log line in memory.
class CapturingLogSystem : public Utils::Logging::FormattedLogSystem {
public:
    explicit CapturingLogSystem(Utils::Logging::LogLevel level = Utils::Logging::LogLevel::Trace)
        : FormattedLogSystem(level) {}
    void Flush() override {}
    std::string All() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }
    // Searches the copy that All returns, so the mutex is already released while the search runs
    // and is not taken a second time.
    bool Contains(const std::string& text) const { return All().find(text) != std::string::npos; }

protected:
    void WriteLine(const std::string& line) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_text += line;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
};

// Installs a capturing log system for one test and removes it afterwards.
class ScopedLogCapture {
public:
    explicit ScopedLogCapture(Utils::Logging::LogLevel level = Utils::Logging::LogLevel::Trace)
        : m_log(std::make_shared<CapturingLogSystem>(level)) {
        Utils::Logging::InstallLogSystem(m_log);
    }
    // No earlier log system is remembered here, so captures are not meant to be nested.
    ~ScopedLogCapture() { Utils::Logging::RemoveLogSystem(); }
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    std::string All() const { return m_log->All(); }
    bool Contains(const std::string& text) const { return m_log->Contains(text); }

private:
    std::shared_ptr<CapturingLogSystem> m_log;
};

}  // namespace Zuro::Client::Testing
