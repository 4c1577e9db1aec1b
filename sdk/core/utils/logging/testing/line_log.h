/*
 * Captures log output in memory: printf-style calls are formatted in LogWithArgs, streams are
 * copied as they are, and both append level and text to `lines` without the tag.
 */
#pragma once

#include "sdk/core/utils/logging/log_system_interface.h"

#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Zuro::Testing {

// A log system that keeps every line the SDK writes, with its level, for tests to read back.
class LineLog : public Utils::Logging::LogSystemInterface {
public:
    using LogLevel = Utils::Logging::LogLevel;

    LogLevel GetLogLevel() const override { return LogLevel::Trace; }
    void Log(LogLevel level, const char* tag, const char* format, ...) override {
        va_list args;
        va_start(args, format);
        LogWithArgs(level, tag, format, args);
        va_end(args);
    }
    void LogWithArgs(LogLevel level, const char*, const char* format, va_list args) override {
        char text[512];
        // vsnprintf cuts the text to 511 characters and a terminating null, so a message of 600 is
        // stored as its first 511; LogFromStream has no such limit.
        std::vsnprintf(text, sizeof text, format, args);
        lines.emplace_back(level, text);
    }
    void LogFromStream(LogLevel level, const char*, const std::ostringstream& stream) override {
        lines.emplace_back(level, stream.str());
    }
    void Flush() override {}
    void Stop() override {}

    std::vector<std::pair<LogLevel, std::string>> lines;
};

}  // namespace Zuro::Testing
