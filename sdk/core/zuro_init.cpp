/*
 * Brings the SDK's process-wide services up and down by a count held under g_initMutex. The first
 * InitAPI starts logging, then the runtime, then the configuration, crypto, HTTP, network,
 * metadata and monitoring services; the ShutdownAPI that finds the count at one takes them down in
 * largely the reverse order. The default bootstrap and TLS options have a lock of their own:
 * start-up installs the caller's or merely permits a default, which the getters build on first
 * use. Where both locks are needed, g_initMutex is taken first.
 */
#include "sdk/core/zuro_init.h"

#include "compat/thread/fork_handlers.h"
#include "runtime/wrapper/api_handle.h"
#include "runtime/wrapper/io.h"
#include "sdk/core/auth/crt_request_signer.h"
#include "sdk/core/client/core_errors_mapper.h"
#include "sdk/core/config/kalder_metadata_client.h"
#include "sdk/core/config/profile_config_cache.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/http/uri.h"
#include "sdk/core/memory/runtime_allocator.h"
#include "sdk/core/memory/zuro_memory.h"
#include "sdk/core/monitoring/monitoring_manager.h"
#include "sdk/core/utils/crypto/factories.h"
#include "sdk/core/utils/enum_parse_overflow_container.h"
#include "sdk/core/utils/json/json_tree.h"
#include "sdk/core/utils/logging/crt_log_system_interface.h"
#include "sdk/core/utils/logging/default_log_system.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/logging/runtime_log_bridge.h"
#include "sdk/core/utils/threading/component_registry.h"
#include "sdk/core/version.h"

#include <mutex>
#include <utility>
#include <vector>

namespace Zuro {
namespace {

constexpr const char* kTag = "Zuro_Init_Cleanup";
constexpr const char* kAllocationTag = "GlobalEnumOverflowContainer";

std::mutex g_initMutex;
// Number of InitAPI calls not yet matched by ShutdownAPI; read and changed under g_initMutex.
int64_t g_initCount = 0;
// Owned here. Null before start-up, after teardown, and also during a start-up whose allocation of
// the handle failed.
Crt::ApiHandle* g_apiHandle = nullptr;
Utils::EnumParseOverflowContainer* g_enumOverflow = nullptr;
// The default bootstrap and TLS options are built when first asked for: only the runtime's own credential
// sources use them, and an ODBC connect would otherwise start the bootstrap's event-loop threads (one per
// two cores) and build a TLS context (about a fifth of its instructions) for nothing. Their holders are never
// destroyed: a sign-in still under way as the process exits builds credential sources that copy them.
std::mutex g_defaultIoMutex;
std::shared_ptr<Crt::Io::ClientBootstrap>& g_defaultClientBootstrap = *new std::shared_ptr<Crt::Io::ClientBootstrap>;
// Permission to build, not a sign that a bootstrap exists. Set at start-up when the options bring
// no creator and cleared at teardown, so that a late request gets null instead of starting event
// loops again.
bool g_buildDefaultClientBootstrap = false;
std::shared_ptr<Crt::Io::TlsConnectionOptions>& g_defaultTlsConnectionOptions =
    *new std::shared_ptr<Crt::Io::TlsConnectionOptions>;
bool g_buildDefaultTlsConnectionOptions = false;

// A forked child finds neither mutex held by a thread it does not have, and leaves the parent's default
// bootstrap alone: its event loops run on the parent's threads, so work handed to them would never run in the
// child, and its destruction would wait for them. The child builds its own when first asked, as the parent did.
const compat::thread::ForkRegistration& g_forkRegistration = *new compat::thread::ForkRegistration({
    .prepare =
        [] {
            // The same order as in InitAPI, which reaches g_defaultIoMutex through InitDefaultIo
            // while it holds g_initMutex; the opposite order could deadlock with it. Holding both
            // across the fork also means that no other thread is halfway through changing the
            // state the child copies.
            g_initMutex.lock();
            g_defaultIoMutex.lock();
        },
    .parent =
        [] {
            g_defaultIoMutex.unlock();
            g_initMutex.unlock();
        },
    .child =
        [] {
            // Kept, never destroyed: a grandchild keeps its grandparent's as well.
            static auto& parents = *new std::vector<std::shared_ptr<Crt::Io::ClientBootstrap>>();
            // The move leaves the global pointer null and the build flag as it was, so with the
            // flag set the child's next request builds a new bootstrap. If none had been built
            // yet, only an empty pointer is stored.
            parents.push_back(std::move(g_defaultClientBootstrap));
            g_defaultIoMutex.unlock();
            g_initMutex.unlock();
        },
});

// The SDK's own resolver keeps more hosts for longer than the runtime's default one.
constexpr std::size_t kResolverMaxHosts = 8;
constexpr std::size_t kResolverMaxTtlSeconds = 30;

// Adapts Zuro::Malloc, which also wants a tag, to the JSON library's hook, which passes a size
// alone.
void* JsonMalloc(std::size_t size) {
    return Zuro::Malloc("cJSON_TOLMEX_Tag", size);
}

void InitLogging(const InitApiOptions& options) {
    using namespace Utils::Logging;
    // With the level off the creators are not even called. ShutdownAPI looks at the level in its
    // own options to decide whether a runtime log system has to be removed, so both calls need the
    // same level.
    if (options.logLevel == LogLevel::Off) return;
    InstallLogSystem(options.logSystemCreator
                         ? options.logSystemCreator()
                         : std::make_shared<DefaultLogSystem>(options.logLevel, options.logFilePrefix));
    InstallRuntimeLogSystem(options.runtimeLogSystemCreator ? options.runtimeLogSystemCreator()
                                                            : std::make_shared<DefaultCRTLogSystem>(options.logLevel));
    ZURO_LOGSTREAM_INFO(kTag, "Initiate TOLMEX with Version:" << Version::GetVersionString());
}

void InitializeCrt() {
    // Allocation and construction are separate steps so that a failed allocation can be noticed
    // before the constructor runs. CleanupCrt later destroys and frees the object through
    // Zuro::Delete.
    void* block = Zuro::Malloc(kAllocationTag, sizeof(Crt::ApiHandle));
    if (block == nullptr) {
        // A driver must not end its host application: the SDK stays up without the runtime and the
        // operations that need it report their failure.
        ZURO_LOGSTREAM_ERROR(kTag, "Failed to create the runtime API handle (g_apiHandle): out of memory.");
        return;
    }
    g_apiHandle = new (block) Crt::ApiHandle(Utils::Memory::GetRuntimeAllocator());
    const Crt::Version version = g_apiHandle->GetCrtVersion();
    ZURO_LOGSTREAM_INFO("GlobalEnumOverflowContainer", "Initialized ZURO-CRT with version " << version.major << "."
                                                                                            << version.minor << "."
                                                                                            << version.patch);
}

// A creator runs at once and its result is installed; without one only the build flag is set and
// nothing is started. The setters lock g_defaultIoMutex themselves, so this function locks it in
// the other branches only: a lock around the whole body would make the thread wait for itself.
void InitDefaultIo(const InitApiOptions& options) {
    if (options.clientBootstrapCreator) {
        SetDefaultClientBootstrap(options.clientBootstrapCreator());
    } else {
        const std::lock_guard<std::mutex> lock(g_defaultIoMutex);
        g_buildDefaultClientBootstrap = true;
    }
    if (options.tlsConnectionOptionsCreator) {
        SetDefaultTlsConnectionOptions(options.tlsConnectionOptionsCreator());
    } else {
        const std::lock_guard<std::mutex> lock(g_defaultIoMutex);
        g_buildDefaultTlsConnectionOptions = true;
    }
}

// An empty creator leaves its factory unset here, and the caller's own factories replace only the
// kinds they are given for.
void InstallCryptoFactories(const InitApiOptions& options) {
    using namespace Utils::Crypto;
    if (options.aesCbcFactoryCreator) SetAES_CBCFactory(options.aesCbcFactoryCreator());
    if (options.aesCtrFactoryCreator) SetAES_CTRFactory(options.aesCtrFactoryCreator());
    if (options.aesGcmFactoryCreator) SetAES_GCMFactory(options.aesGcmFactoryCreator());
    if (options.md5FactoryCreator) SetMD5Factory(options.md5FactoryCreator());
    if (options.sha1FactoryCreator) SetSha1Factory(options.sha1FactoryCreator());
    if (options.sha256FactoryCreator) SetSha256Factory(options.sha256FactoryCreator());
    if (options.sha256HmacFactoryCreator) SetSha256HMACFactory(options.sha256HmacFactoryCreator());
    if (options.aesKeyWrapFactoryCreator) SetAES_KeyWrapFactory(options.aesKeyWrapFactoryCreator());
    if (options.secureRandomFactoryCreator) SetSecureRandomFactory(options.secureRandomFactoryCreator());
    SetCryptoReservedFlag(options.cryptoReservedFlag);
    // Comes after the setters and the flag so that the caller's choices are in place when crypto
    // starts.
    InitCrypto();
}

// Clears the pointers and both build flags under one lock, so a getter that runs later finds
// neither an object nor leave to build one. The bootstrap is released before the API handle, since
// it is itself an object of the runtime that the handle stands for.
void CleanupCrt() {
    // Released outside the lock: a bootstrap's blocking shutdown waits for its event loops.
    std::shared_ptr<Crt::Io::ClientBootstrap> bootstrap;
    {
        const std::lock_guard<std::mutex> lock(g_defaultIoMutex);
        bootstrap = std::move(g_defaultClientBootstrap);
        g_buildDefaultClientBootstrap = false;
        g_defaultTlsConnectionOptions.reset();
        g_buildDefaultTlsConnectionOptions = false;
    }
    bootstrap.reset();
    // The global is null before the destructor starts, so IsRuntimeStarted already answers false
    // while the runtime is being taken down.
    Zuro::Delete(std::exchange(g_apiHandle, nullptr));
}

}  // namespace

// The lock is held for the whole start-up: a second thread calling at the same time waits, and by
// the time its call is ignored the services are up.
void InitAPI(const InitApiOptions& options) {
    std::lock_guard<std::mutex> lock(g_initMutex);
    // Ignored calls are counted too, which is why each needs its own ShutdownAPI. The second call
    // raises the count to 2 and logs "already initialized 1 times".
    if (++g_initCount != 1) {
        ZURO_LOGSTREAM_ERROR(kTag, "TOLMEX is already initialized "
                                       << g_initCount - 1 << " times. Consequent calls to InitAPI are ignored.");
        return;
    }
    Client::CoreErrorsMapper::InitCoreErrorsMapper();
    // Precedes the runtime so that InitializeCrt can log either its failure or the runtime's
    // version.
    InitLogging(options);
    InitializeCrt();
    // InitializeCrt may have returned without a handle; the signer that relies on the runtime is
    // then not installed and start-up goes on.
    if (IsRuntimeStarted()) Client::SetRuntimeRequestSigner(std::make_shared<Auth::CrtRequestSigner>());
    Config::InitConfigAndCredentialsCacheManager();
    InitDefaultIo(options);
    InstallCryptoFactories(options);
    // The factory and the four settings are put in place before InitHttp so that it starts with
    // them.
    if (options.httpClientFactoryCreator) Http::SetHttpClientFactory(options.httpClientFactoryCreator());
    Http::SetInitCleanupCurlFlag(options.httpReservedFlag1);
    Http::SetInstallSigPipeHandlerFlag(options.httpReservedFlag2);
    Http::SetStrictPathEncoding(options.strictPathEncoding);
    Http::SetKeepEmptyPathSegments(options.keepEmptyPathSegments);
    Http::InitHttp();
    g_enumOverflow = Zuro::New<Utils::EnumParseOverflowContainer>(kAllocationTag);
    // The two hooks belong together: memory obtained through JsonMalloc has to go back through the
    // matching Zuro::Free.
    const Utils::Json::cJSON_TOLMEX_Hooks hooks{JsonMalloc, Zuro::Free};
    Utils::Json::cJSON_TOLMEX_InitHooks(&hooks);
    Net::InitNetwork();
    Internal::InitKalderMetadataClient();
    Monitoring::InitMonitoring(options.monitoringFactoryCreators);
    // Created last and terminated first in ShutdownAPI, so components end while the other services
    // are still up.
    Utils::ComponentRegistry::CreateComponentRegistry();
    const auto& version = options.version;
    // The defaults in InitApiOptions are compiled into the caller, so these numbers tell which
    // headers it was built with. A difference is logged and nothing more; start-up is already
    // complete.
    if (version.major != 1 || version.minor != 11 || version.patch != 938) {
        ZURO_LOGSTREAM_ERROR(kTag, "TOLMEX version mismatch detected.");
        // major and minor are uint8_t, which a stream would print as characters, hence the casts.
        // patch is uint16_t and prints as a number.
        ZURO_LOGSTREAM_INFO(kTag, "Initialized TOLMEX with version "
                                      << Version::GetVersionString()
                                      << "; However, the caller application had been "
                                         "built for TOLMEX version "
                                      << static_cast<int>(version.major) << "." << static_cast<int>(version.minor)
                                      << "." << version.patch
                                      << "; ABI is not guaranteed, please don't mix different versions of built "
                                         "libraries and different versions of headers and corresponding built "
                                         "libraries.");
    }
}

void ShutdownAPI(const InitApiOptions& options) {
    std::lock_guard<std::mutex> lock(g_initMutex);
    // Only a count of exactly one tears down. A higher count is lowered by one, and at zero the
    // call just logs, so a surplus call cannot push the count below zero.
    if (g_initCount == 1) {
        // Has to be logged up front, as the log system is removed at the end of this branch.
        ZURO_LOGSTREAM_INFO(kTag, "Shutdown TOLMEX.");
        g_initCount = 0;
        Utils::ComponentRegistry::TerminateComponents();
        Utils::ComponentRegistry::DestroyComponentRegistry();
        Monitoring::CleanupMonitoring();
        Internal::CleanupKalderMetadataClient();
        Net::CleanupNetwork();
        // Cleared before the container is destroyed, so GetEnumOverflowContainer cannot hand out
        // one that is already going away.
        Zuro::Delete(std::exchange(g_enumOverflow, nullptr));
        Http::CleanupHttp();
        Utils::Crypto::CleanupCrypto();
        Config::CleanupConfigAndCredentialsCacheManager();
        Client::CoreErrorsMapper::CleanupCoreErrorsMapper();
        // Drops the global signer before CleanupCrt takes away the runtime it was installed for.
        Client::SetRuntimeRequestSigner(nullptr);
        CleanupCrt();
        // Mirrors the early return in InitLogging. Coming after CleanupCrt, it keeps the runtime's
        // log system in place while the runtime shuts down.
        if (options.logLevel != Utils::Logging::LogLevel::Off) {
            Utils::Logging::RemoveRuntimeLogSystem();
            Utils::Logging::ParkLogSystem(nullptr);
        }
        Utils::Logging::RemoveLogSystem();
    } else if (g_initCount > 1) {
        // The count is logged before it is lowered: with two start-ups open the message says 2 and
        // one remains.
        ZURO_LOGSTREAM_ERROR(kTag, "TOLMEX: this call to ShutdownAPI is ignored, current init count = " << g_initCount);
        --g_initCount;
    } else {
        ZURO_LOGSTREAM_ERROR(kTag, "Unable to ShutdownAPI of TOLMEX: the SDK was not initialized.");
    }
}

// The container stays owned by the SDK, and the last ShutdownAPI deletes it, so callers should
// fetch it anew instead of keeping the pointer.
Utils::EnumParseOverflowContainer* GetEnumOverflowContainer() {
    return g_enumOverflow;
}

// Takes no lock because InitAPI calls it while holding g_initMutex, and a std::mutex must not be
// locked twice by the same thread.
bool IsRuntimeStarted() {
    return g_apiHandle != nullptr;
}

// The lock covers the check and the build, so threads asking for the first time together get the
// same bootstrap. Without an installed object or the build flag the result is null.
std::shared_ptr<Crt::Io::ClientBootstrap> GetDefaultClientBootstrap() {
    const std::lock_guard<std::mutex> lock(g_defaultIoMutex);
    if (g_defaultClientBootstrap == nullptr && g_buildDefaultClientBootstrap) {
        zuro_allocator* const allocator = Utils::Memory::GetRuntimeAllocator();
        // The runtime holds its own references to the group and the resolver for as long as the bootstrap
        // lives, so the wrappers can go once the bootstrap is made.
        Crt::Io::EventLoopGroup group(0, allocator);
        Crt::Io::DefaultHostResolver resolver(group, kResolverMaxHosts, kResolverMaxTtlSeconds, allocator);
        auto bootstrap = std::make_shared<Crt::Io::ClientBootstrap>(group, resolver, allocator);
        // Makes the release of the last reference wait for the event loops. CleanupCrt counts on
        // this, and a caller who keeps the bootstrap past the shutdown takes the wait over.
        bootstrap->EnableBlockingShutdown();
        g_defaultClientBootstrap = std::move(bootstrap);
    }
    return g_defaultClientBootstrap;
}

// Follows the bootstrap's scheme: checked and built under the lock on first request, then shared
// by later callers.
std::shared_ptr<Crt::Io::TlsConnectionOptions> GetDefaultTlsConnectionOptions() {
    const std::lock_guard<std::mutex> lock(g_defaultIoMutex);
    if (g_defaultTlsConnectionOptions == nullptr && g_buildDefaultTlsConnectionOptions) {
        zuro_allocator* const allocator = Utils::Memory::GetRuntimeAllocator();
        const Crt::Io::TlsContext context(Crt::Io::TlsContextOptions::InitDefaultClient(allocator),
                                          Crt::Io::TlsMode::Client, allocator);
        g_defaultTlsConnectionOptions = std::make_shared<Crt::Io::TlsConnectionOptions>(context.NewConnectionOptions());
    }
    return g_defaultTlsConnectionOptions;
}

void SetDefaultClientBootstrap(const std::shared_ptr<Crt::Io::ClientBootstrap>& bootstrap) {
    // Declared before the lock guard so that it is destroyed after it: the old bootstrap may block
    // while it ends, and by then g_defaultIoMutex is free again.
    std::shared_ptr<Crt::Io::ClientBootstrap> replaced;
    const std::lock_guard<std::mutex> lock(g_defaultIoMutex);
    // The build flag is not touched, so if a null pointer is set while the flag is on, the next
    // request builds a default again.
    replaced = std::exchange(g_defaultClientBootstrap, bootstrap);
}

void SetDefaultTlsConnectionOptions(const std::shared_ptr<Crt::Io::TlsConnectionOptions>& options) {
    const std::lock_guard<std::mutex> lock(g_defaultIoMutex);
    g_defaultTlsConnectionOptions = options;
}

}  // namespace Zuro
