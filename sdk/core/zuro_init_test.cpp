#include "sdk/core/zuro_init.h"

#include "runtime/common/logging.h"
#include "sdk/core/http/http_client_factory.h"
#include "sdk/core/utils/enum_parse_overflow_container.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/utils/logging/formatted_log_system.h"
#include "sdk/core/utils/logging/zuro_logging.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

namespace {

class CapturingLogSystem : public Zuro::Utils::Logging::FormattedLogSystem {
public:
    CapturingLogSystem() : FormattedLogSystem(Zuro::Utils::Logging::LogLevel::Trace) {}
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
    Zuro::ShutdownAPI(options);
    EXPECT_NE(Zuro::GetEnumOverflowContainer(), nullptr);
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
    EXPECT_NE(logSystem->All().find("Shutdown TOLMEX."), std::string::npos);
}

TEST(InitApi, RuntimeLinesReachTheSdkLogAndVersionMismatchIsReported) {
    auto logSystem = std::make_shared<CapturingLogSystem>();
    Zuro::InitApiOptions options = OptionsWith(logSystem);
    options.version.patch = 937;
    Zuro::InitAPI(options);
    zuro_logger* logger = zuro_logger_get();
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(logger->vtable->get_log_level(logger, ZURO_LS_COMMON_GENERAL), ZURO_LL_TRACE);
    EXPECT_EQ(logger->vtable->log(logger, ZURO_LL_INFO, ZURO_LS_COMMON_GENERAL, "runtime says %d", 42), 0);

    auto* store = Zuro::GetEnumOverflowContainer();
    ASSERT_NE(store, nullptr);
    const int hash = Zuro::Utils::HashingUtils::HashString("NEW_VALUE");
    store->StoreOverflow(hash, "OLD");
    store->StoreOverflow(hash, "NEW_VALUE");
    EXPECT_EQ(store->RetrieveOverflow(hash), "NEW_VALUE");
    EXPECT_EQ(store->RetrieveOverflow(hash + 1), "");
    Zuro::ShutdownAPI(options);

    EXPECT_NE(zuro_logger_get(), logger);
    const std::string log = logSystem->All();
    EXPECT_NE(log.find("] runtime says 42\n"), std::string::npos);
    EXPECT_NE(log.find("TOLMEX version mismatch detected."), std::string::npos);
    EXPECT_NE(log.find("built for TOLMEX version 1.11.937;"), std::string::npos);
}

TEST(InitApi, ShutdownWithoutStartUpChangesNothing) {
    auto logSystem = std::make_shared<CapturingLogSystem>();
    Zuro::Utils::Logging::InstallLogSystem(logSystem);
    Zuro::ShutdownAPI(Zuro::InitApiOptions());
    EXPECT_NE(logSystem->All().find("Unable to ShutdownAPI of TOLMEX: the SDK was not initialized."),
              std::string::npos);
    EXPECT_EQ(Zuro::GetEnumOverflowContainer(), nullptr);
    Zuro::Utils::Logging::RemoveLogSystem();
}

TEST(InitApi, LevelOffInstallsNoLogSystem) {
    Zuro::InitApiOptions options;
    Zuro::InitAPI(options);
    EXPECT_EQ(Zuro::Utils::Logging::GetLogSystem(), nullptr);
    Zuro::ShutdownAPI(options);
}

}  // namespace
