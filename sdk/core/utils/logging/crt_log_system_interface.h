#pragma once

#include "sdk/core/utils/logging/log_level.h"

#include <cstdarg>

namespace Zuro::Utils::Logging {

// Receives the log calls of the runtime libraries.
class CRTLogSystemInterface {
public:
    virtual ~CRTLogSystemInterface() = default;
    virtual LogLevel GetLogLevel() const = 0;
    virtual void SetLogLevel(LogLevel logLevel) = 0;
    virtual void Log(LogLevel logLevel, const char* subjectName, const char* formatStr, va_list args) = 0;
    virtual void CleanUp() = 0;
};

// Forwards runtime lines into the SDK log system, so one level and one sink govern both.
class DefaultCRTLogSystem : public CRTLogSystemInterface {
public:
    // The level is ignored: the SDK log system's level is the one that counts.
    explicit DefaultCRTLogSystem(LogLevel /*logLevel*/) {}

    LogLevel GetLogLevel() const override;
    void SetLogLevel(LogLevel) override {}
    void Log(LogLevel logLevel, const char* subjectName, const char* formatStr, va_list args) override;
    void CleanUp() override {}
};

}  // namespace Zuro::Utils::Logging
