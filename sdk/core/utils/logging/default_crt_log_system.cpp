#include "sdk/core/utils/logging/crt_log_system_interface.h"
#include "sdk/core/utils/logging/log_system_interface.h"
#include "sdk/core/utils/logging/zuro_logging.h"

namespace Zuro::Utils::Logging {

LogLevel DefaultCRTLogSystem::GetLogLevel() const {
    LogSystemInterface* logSystem = GetLogSystem();
    return logSystem != nullptr ? logSystem->GetLogLevel() : LogLevel::Off;
}

void DefaultCRTLogSystem::Log(LogLevel logLevel, const char* subjectName, const char* formatStr, va_list args) {
    LogSystemInterface* logSystem = GetLogSystem();
    if (logSystem == nullptr) return;
    logSystem->LogWithArgs(logLevel, subjectName, formatStr, args);
    if (logLevel == LogLevel::Fatal) logSystem->Flush();
}

}  // namespace Zuro::Utils::Logging
