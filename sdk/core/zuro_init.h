#pragma once

#include "sdk/core/utils/logging/log_level.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Zuro {

namespace Crt::Io {
class ClientBootstrap;
class TlsConnectionOptions;
}  // namespace Crt::Io
namespace Monitoring {
class MonitoringFactory;
}  // namespace Monitoring

namespace Utils {
class EnumParseOverflowContainer;
namespace Logging {
class LogSystemInterface;
class CRTLogSystemInterface;
}  // namespace Logging
namespace Memory {
class MemorySystemInterface;
}  // namespace Memory
namespace Crypto {
class HashFactory;
class HMACFactory;
class SecureRandomFactory;
class SymmetricCipherFactory;
}  // namespace Crypto
}  // namespace Utils
namespace Http {
class HttpClientFactory;
}  // namespace Http

// Options of SDK start-up and shut-down.
struct InitApiOptions {
    std::function<std::shared_ptr<Crt::Io::ClientBootstrap>()> clientBootstrapCreator;
    std::function<std::shared_ptr<Crt::Io::TlsConnectionOptions>()> tlsConnectionOptionsCreator;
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
    std::function<std::shared_ptr<Utils::Crypto::HashFactory>()> md5FactoryCreator;
    std::function<std::shared_ptr<Utils::Crypto::HashFactory>()> sha1FactoryCreator;
    std::function<std::shared_ptr<Utils::Crypto::HashFactory>()> sha256FactoryCreator;
    std::function<std::shared_ptr<Utils::Crypto::HMACFactory>()> sha256HmacFactoryCreator;
    std::function<std::shared_ptr<Utils::Crypto::SymmetricCipherFactory>()> aesCbcFactoryCreator;
    std::function<std::shared_ptr<Utils::Crypto::SymmetricCipherFactory>()> aesCtrFactoryCreator;
    std::function<std::shared_ptr<Utils::Crypto::SymmetricCipherFactory>()> aesGcmFactoryCreator;
    std::function<std::shared_ptr<Utils::Crypto::SymmetricCipherFactory>()> aesKeyWrapFactoryCreator;
    std::function<std::shared_ptr<Utils::Crypto::SecureRandomFactory>()> secureRandomFactoryCreator;
    bool cryptoReservedFlag = true;
    std::vector<std::function<std::unique_ptr<Monitoring::MonitoringFactory>()>> monitoringFactoryCreators;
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

// The runtime I/O objects that the runtime's credential sources use; null while the SDK is down.
std::shared_ptr<Crt::Io::ClientBootstrap> GetDefaultClientBootstrap();
std::shared_ptr<Crt::Io::TlsConnectionOptions> GetDefaultTlsConnectionOptions();
void SetDefaultClientBootstrap(const std::shared_ptr<Crt::Io::ClientBootstrap>& bootstrap);
void SetDefaultTlsConnectionOptions(const std::shared_ptr<Crt::Io::TlsConnectionOptions>& options);

}  // namespace Zuro
