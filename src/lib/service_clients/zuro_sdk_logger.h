#pragma once

#include "sdk/core/utils/logging/formatted_log_system.h"

#include <cstdint>
#include <memory>
#include <string>

// Carries the SDK's log lines, formatted by the SDK, into the driver log between the driver's own lines.
// Its SDK level is the driver's level at its creation; later changes of the driver log decide only
// whether and where the lines are written.
class ZuroSdkLogger : public Zuro::Utils::Logging::FormattedLogSystem {
public:
    ZuroSdkLogger();
    ~ZuroSdkLogger() override;

    // The bridge keeps no buffer of its own.
    void Flush() override {}

    // Writes the line unchanged while the driver log is on, and drops it otherwise. SDK and runtime code
    // logs from destructors and C callbacks, so a failing driver log is reported on the standard error
    // stream rather than thrown into them.
    void ProcessFormattedStatement(const std::string& statement) noexcept;

    // The SDK level that admits the same lines as a driver level.
    static Zuro::Utils::Logging::LogLevel ToSdkLevel(int32_t driver_level) noexcept;

protected:
    void WriteLine(const std::string& statement) override { ProcessFormattedStatement(statement); }
};

// The logger-creation function the SDK start-up is given when UseZuroLogger is on.
std::shared_ptr<Zuro::Utils::Logging::LogSystemInterface> CreateZuroSdkLogger();
