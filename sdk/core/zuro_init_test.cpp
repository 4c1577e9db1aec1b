/*
 * Runs real start-ups and shut-downs and checks what each leaves behind: counted calls, log
 * systems, default I/O objects, crypto factories, monitors, the configuration cache and a forked
 * child's state. A capturing log system goes in through the options, and the test keeps a share of
 * it, so its text can be read after the SDK has let go. All this state belongs to the process, so
 * tests that start the SDK match each InitAPI with a ShutdownAPI and leave it stopped for the next
 * one.
 */
#include "sdk/core/zuro_init.h"
#include "compat/thread/testing/forked_child.h"

#include "runtime/common/logging.h"
#include "runtime/wrapper/crypto.h"
#include "runtime/io/client_bootstrap.h"
#include "runtime/wrapper/io.h"
#include "sdk/core/client/core_errors_mapper.h"
#include "sdk/core/client/testing/scoped_environment.h"
#include "sdk/core/config/kalder_metadata_client.h"
#include "sdk/core/config/profile_config_cache.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/monitoring/monitoring_manager.h"
#include "sdk/core/utils/crypto/crt_hash.h"
#include "sdk/core/utils/crypto/factories.h"
#include "sdk/core/utils/crypto/secure_random.h"
#include "sdk/core/utils/enum_parse_overflow_container.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/utils/logging/formatted_log_system.h"
#include "sdk/core/utils/logging/zuro_logging.h"
#include "sdk/core/utils/uuid.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

// Collects the lines that the base class has formatted. Writing and reading both lock m_mutex,
// because a line may come from another thread while the test is looking, and All returns a copy
// that later lines do not change.
class CapturingLogSystem : public Zuro::Utils::Logging::FormattedLogSystem {
public:
    CapturingLogSystem() : FormattedLogSystem(Zuro::Utils::Logging::LogLevel::Trace) {}
    // Nothing is buffered: WriteLine appends at once.
    void Flush() override {}
    std::string All() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }

protected:
    void WriteLine(const std::string& line) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_text += line;
    }

private:
    std::mutex m_mutex;
    std::string m_text;
};

// Raises the level because it is off by default, in which case InitLogging would never call the
// creator. The lambda holds its own share of the log system and returns the same instance on each
// call.
Zuro::InitApiOptions OptionsWith(const std::shared_ptr<CapturingLogSystem>& logSystem) {
    Zuro::InitApiOptions options;
    options.logLevel = Zuro::Utils::Logging::LogLevel::Trace;
    options.logSystemCreator = [logSystem] { return logSystem; };
    return options;
}

TEST(InitApi, CountsStartUpsAndTearsDownOnTheLastShutdown) {
    auto logSystem = std::make_shared<CapturingLogSystem>();
    const Zuro::InitApiOptions options = OptionsWith(logSystem);
    Zuro::InitAPI(options);
    Zuro::InitAPI(options);
    EXPECT_TRUE(Zuro::IsRuntimeStarted());
    EXPECT_NE(Zuro::Http::GetHttpClientFactory(), nullptr);
    // Lowers the count from 2 to 1 and tears nothing down, so the overflow container is still
    // there on the next line.
    Zuro::ShutdownAPI(options);
    EXPECT_NE(Zuro::GetEnumOverflowContainer(), nullptr);
    // A copy taken before the last shutdown, so the messages looked for in it must come from the
    // two start-ups and the ignored shutdown.
    const std::string beforeLast = logSystem->All();
    Zuro::ShutdownAPI(options);
    EXPECT_EQ(Zuro::GetEnumOverflowContainer(), nullptr);
    EXPECT_EQ(Zuro::Http::GetHttpClientFactory(), nullptr);
    EXPECT_EQ(Zuro::Utils::Logging::GetLogSystem(), nullptr);
    EXPECT_NE(beforeLast.find("Initiate TOLMEX with Version:1.11.938"), std::string::npos);
    EXPECT_NE(beforeLast.find("TOLMEX is already initialized 1 times. Consequent calls to InitAPI are ignored."),
              std::string::npos);
    EXPECT_NE(beforeLast.find("TOLMEX: this call to ShutdownAPI is ignored, current init count = 2"),
              std::string::npos);
    // Read from the test's own share, as the SDK has removed its log system by now.
    EXPECT_NE(logSystem->All().find("Shutdown TOLMEX."), std::string::npos);
}

TEST(InitApi, RuntimeLinesReachTheSdkLogAndVersionMismatchIsReported) {
    auto logSystem = std::make_shared<CapturingLogSystem>();
    Zuro::InitApiOptions options = OptionsWith(logSystem);
    // Poses as a caller built with the headers of another patch level. The rest of the test works
    // as usual, since a mismatch is only logged.
    options.version.patch = 937;
    Zuro::InitAPI(options);
    zuro_logger* logger = zuro_logger_get();
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(logger->vtable->get_log_level(logger, ZURO_LS_COMMON_GENERAL), ZURO_LL_TRACE);
    // Calls through the logger's function table with a format and an argument, the way runtime
    // code logs. Zero means that the line was accepted.
    EXPECT_EQ(logger->vtable->log(logger, ZURO_LL_INFO, ZURO_LS_COMMON_GENERAL, "runtime says %d", 42), 0);

    auto* store = Zuro::GetEnumOverflowContainer();
    ASSERT_NE(store, nullptr);
    const int hash = Zuro::Utils::HashingUtils::HashString("NEW_VALUE");
    // Storing answers with the hash that later finds the text again; a hash that was never stored
    // gives an empty text.
    EXPECT_EQ(store->StoreOverflow("Service.Kind", "NEW_VALUE", hash, 3), hash);
    EXPECT_EQ(store->RetrieveOverflow("Service.Kind", hash), "NEW_VALUE");
    EXPECT_EQ(store->RetrieveOverflow("Service.Kind", hash + 1), "");
    Zuro::ShutdownAPI(options);

    // Only the addresses are compared. The old logger may be gone after the shutdown, so it must
    // not be used any more.
    EXPECT_NE(zuro_logger_get(), logger);
    const std::string log = logSystem->All();
    // The argument has been formatted in, and the text stands between the end of the SDK's line
    // prefix and the line break.
    EXPECT_NE(log.find("] runtime says 42\n"), std::string::npos);
    EXPECT_NE(log.find("TOLMEX version mismatch detected."), std::string::npos);
    EXPECT_NE(log.find("built for TOLMEX version 1.11.937;"), std::string::npos);
}

TEST(InitApi, ShutdownWithoutStartUpChangesNothing) {
    auto logSystem = std::make_shared<CapturingLogSystem>();
    // Installed directly because no InitAPI runs here. The shutdown takes the branch for a count
    // of zero, which leaves the log system alone, so the test removes it itself.
    Zuro::Utils::Logging::InstallLogSystem(logSystem);
    Zuro::ShutdownAPI(Zuro::InitApiOptions());
    EXPECT_NE(logSystem->All().find("Unable to ShutdownAPI of TOLMEX: the SDK was not initialized."),
              std::string::npos);
    EXPECT_EQ(Zuro::GetEnumOverflowContainer(), nullptr);
    Zuro::Utils::Logging::RemoveLogSystem();
}

TEST(InitApi, LevelOffInstallsNoLogSystem) {
    // Default options have the log level off, so InitLogging returns before it installs anything.
    Zuro::InitApiOptions options;
    Zuro::InitAPI(options);
    EXPECT_EQ(Zuro::Utils::Logging::GetLogSystem(), nullptr);
    Zuro::ShutdownAPI(options);
}

TEST(InitApi, BuildsTheDefaultsAndTheCoreErrorMapForItsLifetime) {
    Zuro::InitApiOptions options;
    // The same name is looked up before, during and after the SDK's lifetime. It is known only in
    // between, as InitAPI sets the error map up and ShutdownAPI clears it.
    EXPECT_EQ(Zuro::Client::CoreErrorsMapper::GetErrorForName("ThrottlingException").GetErrorType(),
              Zuro::Client::CoreErrors::UNKNOWN);
    Zuro::InitAPI(options);
    EXPECT_EQ(Zuro::Client::CoreErrorsMapper::GetErrorForName("ThrottlingException").GetErrorType(),
              Zuro::Client::CoreErrors::THROTTLING);
    {
        // Held only here: the shutdown waits for the runtime's event loops, which the bootstrap keeps.
        const auto bootstrap = Zuro::GetDefaultClientBootstrap();
        ASSERT_NE(bootstrap, nullptr);
        EXPECT_TRUE(bootstrap->IsBlockingShutdownEnabled());
        ASSERT_NE(bootstrap->GetUnderlyingHandle(), nullptr);
        // The value of kResolverMaxTtlSeconds, which shows that the SDK's own resolver settings
        // reached the bootstrap.
        EXPECT_EQ(bootstrap->GetUnderlyingHandle()->host_resolver_config.max_ttl, 30u);
        const auto tls = Zuro::GetDefaultTlsConnectionOptions();
        ASSERT_NE(tls, nullptr);
        ASSERT_TRUE(static_cast<bool>(*tls));
        EXPECT_NE(tls->GetUnderlyingHandle()->ctx, nullptr);
    }
    // No creator was given for this kind, so the factory is the SDK's default.
    EXPECT_NE(Zuro::Utils::Crypto::GetAES_GCMFactory(), nullptr);
    Zuro::ShutdownAPI(options);
    // Null here also proves that teardown cleared the build flags: with them still set, asking
    // would build new objects.
    EXPECT_EQ(Zuro::GetDefaultClientBootstrap(), nullptr);
    EXPECT_EQ(Zuro::GetDefaultTlsConnectionOptions(), nullptr);
    EXPECT_EQ(Zuro::Utils::Crypto::GetAES_GCMFactory(), nullptr);
    EXPECT_EQ(Zuro::Client::CoreErrorsMapper::GetErrorForName("ThrottlingException").GetErrorType(),
              Zuro::Client::CoreErrors::UNKNOWN);
}

// Threads of this process whose name starts with `prefix`.
int ThreadsNamed(const std::string& prefix) {
    // Linux lists each thread of the process as a directory under /proc/self/task, with the
    // thread's name in its comm file. A thread that ends during the walk gives an empty name and
    // is not counted.
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        // Searching backwards from position 0 can match only at the start, so a name that merely
        // contains the prefix does not count.
        if (name.rfind(prefix, 0) == 0) ++count;
    }
    return count;
}

TEST(InitApi, StartsNoEventLoopUntilTheDefaultBootstrapIsAskedFor) {
    // Loops of earlier tests may still be ending, never starting: the count can only fall meanwhile.
    const int before = ThreadsNamed("ZuroEventLoop");
    Zuro::InitApiOptions options;
    Zuro::InitAPI(options);
    EXPECT_LE(ThreadsNamed("ZuroEventLoop"), before);
    {
        // The block ends this reference before the shutdown, so the test does not keep the
        // bootstrap alive beyond the runtime.
        const auto bootstrap = Zuro::GetDefaultClientBootstrap();
        ASSERT_NE(bootstrap, nullptr);
        // The first request built the bootstrap; the second gets the stored one.
        EXPECT_EQ(Zuro::GetDefaultClientBootstrap(), bootstrap);
    }
    Zuro::ShutdownAPI(options);
}

// The default bootstrap's event loops run on threads a forked child does not have: the child builds its own,
// and its shutdown does not wait for the parent's loops.
TEST(InitApi, AForkedChildBuildsADefaultBootstrapOfItsOwn) {
    Zuro::InitApiOptions options;
    Zuro::InitAPI(options);
    // Keeps the address without a share in the object. The child never destroys the inherited
    // bootstrap, so a new one cannot land on the same address and comparing pointers is
    // conclusive.
    const Zuro::Crt::Io::ClientBootstrap* const parents = Zuro::GetDefaultClientBootstrap().get();
    ASSERT_NE(parents, nullptr);
    // The parent's loop threads are through their start before the fork: the sanitizer's allocator, which a
    // starting thread takes, would otherwise stay locked in the child.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int child = compat::thread::testing::RunInForkedChild(
        [parents, &options] {
            // Wrapped in a lambda of its own so that the child's reference is gone before it shuts
            // the SDK down.
            const bool own = [parents] {
                const auto bootstrap = Zuro::GetDefaultClientBootstrap();
                return bootstrap != nullptr && bootstrap.get() != parents;
            }();
            Zuro::ShutdownAPI(options);
            return own ? 0 : 1;
        },
        std::chrono::seconds(5));
    EXPECT_EQ(child, 0);
    // The child worked on its own copy of the memory, so the parent's bootstrap and start-up count
    // are as before and the parent still needs its own shutdown.
    EXPECT_EQ(Zuro::GetDefaultClientBootstrap().get(), parents);
    Zuro::ShutdownAPI(options);
}

TEST(InitApi, LoadsTheConfigurationCacheAndTheMetadataClientForItsLifetime) {
    Zuro::Client::Testing::ScopedEnvironment environment;
    environment.WriteConfigFile("[profile analytics]\nregion = eu-north-1\n");
    // Empties the cache first, so the profile found below must have been loaded by InitAPI from
    // the file just written.
    Zuro::Config::CleanupConfigAndCredentialsCacheManager();
    auto logSystem = std::make_shared<CapturingLogSystem>();
    const auto options = OptionsWith(logSystem);
    Zuro::InitAPI(options);
    EXPECT_TRUE(Zuro::Config::HasConfigProfile("analytics"));
    EXPECT_NE(Zuro::Internal::GetKalderMetadataClient(), nullptr);
    // The expected line carries this thread's id, because InitAPI creates the metadata client on
    // the thread that calls it.
    EXPECT_NE(logSystem->All().find("KalderMetadataClient [" + std::to_string(gettid()) +
                                    "] Using VIMRA endpoint: " + Zuro::Client::Testing::kUnreachableMetadataEndpoint + "\n"),
              std::string::npos);
    Zuro::ShutdownAPI(options);
    EXPECT_FALSE(Zuro::Config::HasConfigProfile("analytics"));
    EXPECT_EQ(Zuro::Internal::GetKalderMetadataClient(), nullptr);
}

// Delivers a real SHA-256 hash and counts how the SDK uses the factory. The created counter is
// mutable because CreateImplementation is const.
class CountingSha256Factory : public Zuro::Utils::Crypto::HashFactory {
public:
    std::shared_ptr<Zuro::Utils::Crypto::Hash> CreateImplementation() const override {
        ++created;
        return std::make_shared<Zuro::Utils::Crypto::CRTHash>(Zuro::Crt::Crypto::Hash::CreateSHA256(nullptr));
    }
    void InitStaticState() override { ++inits; }
    void CleanupStaticState() override { ++cleanups; }
    mutable int created = 0;
    int inits = 0;
    int cleanups = 0;
};

// Reports failure without writing to the buffer, like a random source that is unavailable.
class FailingRandom : public Zuro::Utils::Crypto::SecureRandomBytes {
public:
    bool GetBytes(unsigned char*, std::size_t) override { return false; }
};

class FailingRandomFactory : public Zuro::Utils::Crypto::SecureRandomFactory {
public:
    std::shared_ptr<Zuro::Utils::Crypto::SecureRandomBytes> CreateImplementation() const override {
        return std::make_shared<FailingRandom>();
    }
};

TEST(InitApi, CallersFactoriesReplaceTheDefaults) {
    auto sha256 = std::make_shared<CountingSha256Factory>();
    Zuro::InitApiOptions options;
    // The creator hands over the test's own factory, so its counters can be read from here.
    options.sha256FactoryCreator = [sha256] { return sha256; };
    options.secureRandomFactoryCreator = [] { return std::make_shared<FailingRandomFactory>(); };
    Zuro::InitAPI(options);
    EXPECT_EQ(sha256->inits, 1);
    EXPECT_EQ(Zuro::Utils::HashingUtils::HexEncode(Zuro::Utils::HashingUtils::CalculateSHA256("")).substr(0, 8),
              "e3b0c442");
    // One calculation made one hash object, so the work went through the caller's factory and not
    // a default.
    EXPECT_EQ(sha256->created, 1);
    // A generator that fails gives no UUID rather than an ended process or a predictable value.
    EXPECT_FALSE(Zuro::Utils::UUID::RandomUUID().has_value());
    Zuro::ShutdownAPI(options);
    EXPECT_EQ(sha256->cleanups, 1);
    // Together with the single cleanup this shows one start and one stop for the whole lifetime.
    EXPECT_EQ(sha256->inits, 1);
}

// Passes the counter's address to the caller as the request's context and gets it back in
// OnFinish. The finish is therefore counted only if the context made the whole trip.
class NullMonitor : public Zuro::Monitoring::MonitoringInterface {
public:
    explicit NullMonitor(int* events) : m_events(events) {}
    void* OnRequestStarted(const std::string&, const std::string&,
                           const std::shared_ptr<const Zuro::Http::HttpRequest>&) const override {
        ++*m_events;
        return m_events;
    }
    void OnRequestSucceeded(const std::string&, const std::string&,
                            const std::shared_ptr<const Zuro::Http::HttpRequest>&, const Zuro::HttpResponseOutcome&,
                            const Zuro::Monitoring::CoreMetricsCollection&, void*) const override {}
    void OnRequestFailed(const std::string&, const std::string&, const std::shared_ptr<const Zuro::Http::HttpRequest>&,
                         const Zuro::HttpResponseOutcome&, const Zuro::Monitoring::CoreMetricsCollection&,
                         void*) const override {}
    void OnRequestRetry(const std::string&, const std::string&, const std::shared_ptr<const Zuro::Http::HttpRequest>&,
                        void*) const override {}
    void OnFinish(const std::string&, const std::string&, const std::shared_ptr<const Zuro::Http::HttpRequest>&,
                  void* context) const override {
        ++*static_cast<int*>(context);
    }

private:
    int* m_events;
};

// Without a counter it creates no monitor, which imitates a factory that declines.
class NullMonitorFactory : public Zuro::Monitoring::MonitoringFactory {
public:
    explicit NullMonitorFactory(int* events) : m_events(events) {}
    std::unique_ptr<Zuro::Monitoring::MonitoringInterface> CreateMonitoringInstance() const override {
        return m_events != nullptr ? std::make_unique<NullMonitor>(m_events) : nullptr;
    }

private:
    int* m_events;
};

TEST(InitApi, MonitorsComeFromTheCreatorsAndLeaveAtShutdown) {
    int events = 0;
    Zuro::InitApiOptions options;
    // Three creators cover three outcomes: a factory with a monitor, a factory that yields no
    // monitor, and no factory at all.
    options.monitoringFactoryCreators.push_back([&events] { return std::make_unique<NullMonitorFactory>(&events); });
    options.monitoringFactoryCreators.push_back([] { return std::make_unique<NullMonitorFactory>(nullptr); });
    options.monitoringFactoryCreators.push_back([] { return std::unique_ptr<Zuro::Monitoring::MonitoringFactory>(); });
    Zuro::InitAPI(options);
    const auto contexts = Zuro::Monitoring::OnRequestStarted("svc", "Op", nullptr);
    // Only the first creator led to a monitor, so there is one context; the two empty results were
    // skipped.
    ASSERT_EQ(contexts.size(), 1u);
    Zuro::Monitoring::OnFinish("svc", "Op", nullptr, contexts);
    // One event from the start and one from the finish, the latter added through the returned
    // context.
    EXPECT_EQ(events, 2);
    Zuro::ShutdownAPI(options);
    EXPECT_TRUE(Zuro::Monitoring::OnRequestStarted("svc", "Op", nullptr).empty());
    // The contexts outlive the monitors here. With no monitor left to receive them the call does
    // nothing, and the count stays at 2.
    Zuro::Monitoring::OnFinish("svc", "Op", nullptr, contexts);
    EXPECT_EQ(events, 2);
}

}  // namespace
