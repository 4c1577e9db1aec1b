#pragma once

#include "sdk/core/utils/logging/log_system_interface.h"

#include <atomic>
#include <string>

namespace Zuro::Utils::Logging {

// Turns each call into one line, "[LEVEL] yyyy-mm-dd hh:mm:ss.mmm tag [thread] message\n", with the live
// secrets masked in its message (Zuro::Utils::Secrets::Masked), and hands it to WriteLine. Subclasses decide
// where lines go.
class FormattedLogSystem : public LogSystemInterface {
public:
    explicit FormattedLogSystem(LogLevel logLevel) : m_logLevel(static_cast<int32_t>(logLevel)) {}

    LogLevel GetLogLevel() const override { return static_cast<LogLevel>(m_logLevel.load()); }
    void Log(LogLevel logLevel, const char* tag, const char* formatStr, ...) override;
    void LogWithArgs(LogLevel logLevel, const char* tag, const char* formatStr, va_list args) override;
    void LogFromStream(LogLevel logLevel, const char* tag, const std::ostringstream& messageStream) override;
    // Turns the level to Off at once, so later guarded calls write nothing.
    void Stop() override;

    // The prefix of every line, up to and including the space before the message.
    static std::string CreateLogPrefixLine(LogLevel logLevel, const char* tag, std::size_t extraCapacity);

protected:
    // One finished line, newline included.
    virtual void WriteLine(const std::string& statement) = 0;

    std::atomic<int32_t> m_logLevel;
};

}  // namespace Zuro::Utils::Logging
