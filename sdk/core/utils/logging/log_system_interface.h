#pragma once

#include "sdk/core/utils/logging/log_level.h"

#include <cstdarg>
#include <iosfwd>

namespace Zuro::Utils::Logging {

// The process-wide log system's interface. Callers ask GetLogLevel before they build a message, so a
// level that does not admit the line costs nothing beyond that call.
class LogSystemInterface {
public:
    virtual ~LogSystemInterface() = default;

    virtual LogLevel GetLogLevel() const = 0;
    // printf-style format and its arguments.
    virtual void Log(LogLevel logLevel, const char* tag, const char* formatStr, ...) = 0;
    virtual void LogWithArgs(LogLevel logLevel, const char* tag, const char* formatStr, va_list args) = 0;
    // The stream's text is the message.
    virtual void LogFromStream(LogLevel logLevel, const char* tag, const std::ostringstream& messageStream) = 0;
    virtual void Flush() = 0;
    virtual void Stop() = 0;
};

}  // namespace Zuro::Utils::Logging
