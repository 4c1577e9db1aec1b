/*
 * Bridges SDK logging into the driver log. The SDK level is derived once, in the constructor,
 * while each line checks anew whether the driver log is on before it is written raw.
 */
#include "src/lib/service_clients/zuro_sdk_logger.h"

#include "src/lib/core/logger.h"

using Zuro::Utils::Logging::LogLevel;

ZuroSdkLogger::ZuroSdkLogger() : FormattedLogSystem(ToSdkLevel(Logger::Instance().GetLogLevel())) {}

ZuroSdkLogger::~ZuroSdkLogger() = default;

LogLevel ZuroSdkLogger::ToSdkLevel(int32_t driver_level) noexcept {
    switch (driver_level) {
        case Logger::ERROR: return LogLevel::Error;
        case Logger::WARN: return LogLevel::Warn;
        case Logger::INFO: return LogLevel::Info;
        case Logger::DEBUG: return LogLevel::Debug;
        case Logger::TRACE: return LogLevel::Trace;
        // Logger::OFF lands here too, as do values outside the known levels such as -1 or 6.
        default: return LogLevel::Off;
    }
}

void ZuroSdkLogger::ProcessFormattedStatement(const std::string& statement) noexcept {
    Logger& logger = Logger::Instance();
    if (!logger.IsEnabled()) return;
    try {
        logger.WriteRaw(statement);
    } catch (const std::exception& error) {
        Logger::ReportLoggerFailure(error.what());
    } catch (...) {
        // An exception not derived from std::exception has no text to pass on.
        Logger::ReportLoggerFailure(nullptr);
    }
}

std::shared_ptr<Zuro::Utils::Logging::LogSystemInterface> CreateZuroSdkLogger() {
    return std::make_shared<ZuroSdkLogger>();
}
