#pragma once

#include "sdk/core/utils/logging/log_system_interface.h"
#include "sdk/core/utils/logging/zuro_logging.h"

#include <sstream>

// Guarded log sites: nothing is formatted unless a log system is installed and its level admits the line.
//   ZURO_LOG_INFO(tag, "format %d", value);
//   ZURO_LOGSTREAM_INFO(tag, "text " << value);

#define ZURO_LOG(level, tag, ...)                                                                            \
    do {                                                                                                     \
        ::Zuro::Utils::Logging::LogSystemInterface* zuroLogSystem_ = ::Zuro::Utils::Logging::GetLogSystem(); \
        if (zuroLogSystem_ != nullptr && zuroLogSystem_->GetLogLevel() >= (level)) {                         \
            zuroLogSystem_->Log((level), (tag), __VA_ARGS__);                                                \
        }                                                                                                    \
    } while (false)

#define ZURO_LOGSTREAM(level, tag, streamExpression)                                                         \
    do {                                                                                                     \
        ::Zuro::Utils::Logging::LogSystemInterface* zuroLogSystem_ = ::Zuro::Utils::Logging::GetLogSystem(); \
        if (zuroLogSystem_ != nullptr && zuroLogSystem_->GetLogLevel() >= (level)) {                         \
            std::ostringstream zuroLogStream_;                                                               \
            zuroLogStream_ << streamExpression;                                                              \
            zuroLogSystem_->LogFromStream((level), (tag), zuroLogStream_);                                   \
        }                                                                                                    \
    } while (false)

#define ZURO_LOG_FATAL(tag, ...) ZURO_LOG(::Zuro::Utils::Logging::LogLevel::Fatal, tag, __VA_ARGS__)
#define ZURO_LOG_ERROR(tag, ...) ZURO_LOG(::Zuro::Utils::Logging::LogLevel::Error, tag, __VA_ARGS__)
#define ZURO_LOG_WARN(tag, ...) ZURO_LOG(::Zuro::Utils::Logging::LogLevel::Warn, tag, __VA_ARGS__)
#define ZURO_LOG_INFO(tag, ...) ZURO_LOG(::Zuro::Utils::Logging::LogLevel::Info, tag, __VA_ARGS__)
#define ZURO_LOG_DEBUG(tag, ...) ZURO_LOG(::Zuro::Utils::Logging::LogLevel::Debug, tag, __VA_ARGS__)
#define ZURO_LOG_TRACE(tag, ...) ZURO_LOG(::Zuro::Utils::Logging::LogLevel::Trace, tag, __VA_ARGS__)

#define ZURO_LOGSTREAM_FATAL(tag, s) ZURO_LOGSTREAM(::Zuro::Utils::Logging::LogLevel::Fatal, tag, s)
#define ZURO_LOGSTREAM_ERROR(tag, s) ZURO_LOGSTREAM(::Zuro::Utils::Logging::LogLevel::Error, tag, s)
#define ZURO_LOGSTREAM_WARN(tag, s) ZURO_LOGSTREAM(::Zuro::Utils::Logging::LogLevel::Warn, tag, s)
#define ZURO_LOGSTREAM_INFO(tag, s) ZURO_LOGSTREAM(::Zuro::Utils::Logging::LogLevel::Info, tag, s)
#define ZURO_LOGSTREAM_DEBUG(tag, s) ZURO_LOGSTREAM(::Zuro::Utils::Logging::LogLevel::Debug, tag, s)
#define ZURO_LOGSTREAM_TRACE(tag, s) ZURO_LOGSTREAM(::Zuro::Utils::Logging::LogLevel::Trace, tag, s)

#define ZURO_LOGSTREAM_FLUSH()                                                                               \
    do {                                                                                                     \
        ::Zuro::Utils::Logging::LogSystemInterface* zuroLogSystem_ = ::Zuro::Utils::Logging::GetLogSystem(); \
        if (zuroLogSystem_ != nullptr) zuroLogSystem_->Flush();                                              \
    } while (false)
