#pragma once

#include <memory>

namespace Zuro::Utils::Logging {

class LogSystemInterface;

// The current log system, null while logging is off. Read without a lock: the installing calls run only
// during SDK start-up and shut-down, and a released system outlives its removal by a short grace period.
LogSystemInterface* GetLogSystem();

// Makes the system current and releases the previous one.
void InstallLogSystem(std::shared_ptr<LogSystemInterface> logSystem);
// Moves the current system into the parked slot (releasing what was parked) and makes the argument current.
void ParkLogSystem(std::shared_ptr<LogSystemInterface> logSystem);
// Clears and releases the current system, then, after 1 ms, the parked one.
void RemoveLogSystem();

}  // namespace Zuro::Utils::Logging
