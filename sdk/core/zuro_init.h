#pragma once

#include "sdk/core/utils/logging/log_level.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Zuro {

namespace Utils {
class EnumParseOverflowContainer;
namespace Logging {
class LogSystemInterface;
class CRTLogSystemInterface;
}  // namespace Logging
namespace Memory {
class MemorySystemInterface;
}  // namespace Memory
}  // namespace Utils
namespace Http {
class HttpClientFactory;
}  // namespace Http

// Options of SDK start-up and shut-down.
struct InitApiOptions {
    Utils::Logging::LogLevel logLevel = Utils::Logging::LogLevel::Off;
    const char* logFilePrefix = "zuro_sdk_";
    std::function<std::shared_ptr<Utils::Logging::LogSystemInterface>()> logSystemCreator;
    std::function<std::shared_ptr<Utils::Logging::CRTLogSystemInterface>()> runtimeLogSystemCreator;
    // Not read: the SDK always allocates from the C run time.
    Utils::Memory::MemorySystemInterface* memorySystem = nullptr;
    std::function<std::shared_ptr<Http::HttpClientFactory>()> httpClientFactoryCreator;
    bool httpReservedFlag1 = true;
    bool httpReservedFlag2 = false;
    bool strictPathEncoding = false;
    bool keepEmptyPathSegments = false;
    bool cryptoReservedFlag = true;
    struct Version {
        uint8_t major = 1;
        uint8_t minor = 11;
        uint16_t patch = 938;
    } version;
};

// Counted start-up: only the first call does work; every call must be matched by one ShutdownAPI, and only
// the one that brings the count back to zero tears down. Failures are logged; the host process never ends.
void InitAPI(const InitApiOptions& options);
void ShutdownAPI(const InitApiOptions& options);

// The overflow store of enumeration texts; null while the SDK is down.
Utils::EnumParseOverflowContainer* GetEnumOverflowContainer();
// True while the runtime libraries are started.
bool IsRuntimeStarted();

}  // namespace Zuro
