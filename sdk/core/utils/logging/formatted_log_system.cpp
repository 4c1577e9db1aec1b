#include "sdk/core/utils/logging/formatted_log_system.h"

#include "sdk/core/utils/secrets/live_secrets.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

namespace Zuro::Utils::Logging {
namespace {

const char* LevelText(LogLevel logLevel) {
    switch (logLevel) {
        case LogLevel::Fatal: return "[FATAL] ";
        case LogLevel::Error: return "[ERROR] ";
        case LogLevel::Warn: return "[WARN] ";
        case LogLevel::Info: return "[INFO] ";
        case LogLevel::Debug: return "[DEBUG] ";
        case LogLevel::Trace: return "[TRACE] ";
        default: return "[UNKNOWN] ";
    }
}

void AppendUtcTimestamp(std::string& line) {
    const auto ticks = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const std::time_t seconds = static_cast<std::time_t>(ticks / 10000000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &utc);
    line.append(text, length);
    std::snprintf(text, sizeof(text), ".%03d", static_cast<int>((ticks / 10000) % 1000));
    line += text;
}

}  // namespace

std::string FormattedLogSystem::CreateLogPrefixLine(LogLevel logLevel, const char* tag, std::size_t extraCapacity) {
    std::string line;
    line.reserve(extraCapacity + std::strlen(tag) + 54);
    line += LevelText(logLevel);
    AppendUtcTimestamp(line);
    line += ' ';
    line += tag;
    line += " [";
    line += std::to_string(static_cast<long long>(gettid()));
    line += "] ";
    return line;
}

void FormattedLogSystem::Log(LogLevel logLevel, const char* tag, const char* formatStr, ...) {
    va_list args;
    va_start(args, formatStr);
    LogWithArgs(logLevel, tag, formatStr, args);
    va_end(args);
}

void FormattedLogSystem::LogWithArgs(LogLevel logLevel, const char* tag, const char* formatStr, va_list args) {
    va_list countingArgs;
    va_copy(countingArgs, args);
    const int messageLength = std::vsnprintf(nullptr, 0, formatStr, countingArgs);
    va_end(countingArgs);
    if (messageLength < 0) {
        std::string line = CreateLogPrefixLine(logLevel, tag, 0);
        line.back() = '\n';
        WriteLine(line);
        return;
    }
    std::string line = CreateLogPrefixLine(logLevel, tag, static_cast<std::size_t>(messageLength) + 1);
    const std::size_t prefixLength = line.size();
    line.resize(prefixLength + static_cast<std::size_t>(messageLength) + 1);
    va_list formattingArgs;
    va_copy(formattingArgs, args);
    std::vsnprintf(line.data() + prefixLength, static_cast<std::size_t>(messageLength) + 1, formatStr, formattingArgs);
    va_end(formattingArgs);
    line.pop_back();
    // The SDK's lines and the runtime's quote requests and answers (an error body, a refusal's message),
    // whatever they carried.
    Secrets::MaskTail(line, prefixLength);
    line += '\n';
    WriteLine(line);
}

void FormattedLogSystem::LogFromStream(LogLevel logLevel, const char* tag, const std::ostringstream& messageStream) {
    const std::string message = messageStream.str();
    std::string line = CreateLogPrefixLine(logLevel, tag, message.size() + 1);
    const std::size_t prefixLength = line.size();
    line += message;
    Secrets::MaskTail(line, prefixLength);
    line += '\n';
    WriteLine(line);
    if (logLevel == LogLevel::Fatal) Flush();
}

void FormattedLogSystem::Stop() {
    m_logLevel.exchange(static_cast<int32_t>(LogLevel::Off));
}

}  // namespace Zuro::Utils::Logging
