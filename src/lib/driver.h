#pragma once

#include "src/lib/logger.h"

// The one process-wide object of the library, created by the first exported call.
class Driver {
public:
    static Driver& Instance() noexcept;

    Logger& GetLogger() noexcept { return logger_; }

    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

private:
    Driver() noexcept;
    ~Driver();

    Logger logger_;
};
