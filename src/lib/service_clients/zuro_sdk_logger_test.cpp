/*
 * Tests for the bridge from SDK logging to the driver log. The first tests build a ZuroSdkLogger
 * directly and check its level mapping, line format and silence while the driver log is off. The
 * SdkStartUpTest cases go through ZuroSdkInitializer instead and check when a start installs the
 * bridge and which lines then pass.
 */
#include "src/lib/service_clients/zuro_sdk_logger.h"

#include "sdk/core/utils/logging/log_macros.h"
#include "src/lib/connection_settings/testing/ini_sandbox.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/testing/log_capture.h"
#include "src/lib/service_clients/zuro_sdk_init.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using Zuro::Utils::Logging::GetLogSystem;
using Zuro::Utils::Logging::LogLevel;

// Walks every mapped level plus -1 and 6, which lie just outside the range and must give Off. The
// capture then sets the driver log to WARN, and a bridge built under it must report Warn.
TEST(ZuroSdkLogger, TakesTheDriverLevelAtCreation) {
    const std::pair<int32_t, LogLevel> levels[] = {
        {Logger::OFF, LogLevel::Off},
        {Logger::ERROR, LogLevel::Error},
        {Logger::WARN, LogLevel::Warn},
        {Logger::INFO, LogLevel::Info},
        {Logger::DEBUG, LogLevel::Debug},
        {Logger::TRACE, LogLevel::Trace},
        {-1, LogLevel::Off},
        {6, LogLevel::Off},
    };
    for (const auto& [driver, sdk] : levels) EXPECT_EQ(ZuroSdkLogger::ToSdkLevel(driver), sdk) << driver;

    LogCapture log(Logger::WARN);
    EXPECT_EQ(ZuroSdkLogger().GetLogLevel(), LogLevel::Warn);
}

TEST(ZuroSdkLogger, WritesSdkLinesUnchangedBetweenDriverLines) {
    LogCapture log(Logger::INFO);
    ZuroSdkLogger bridge;
    LOG_INFO("Test", "driver line");
    bridge.Log(LogLevel::Info, "LumaraClient", "sent %d bytes", 42);
    LOG_INFO("Test", "next driver line");
    // The driver's own lines carry a prefix and a trailing space, while the SDK line appears
    // exactly as the SDK formatted it, which shows that the bridge adds nothing.
    const std::regex expected(
        ".*Test: driver line \n"
        "\\[INFO\\] \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} LumaraClient \\[\\d+\\] sent 42 bytes\n"
        ".*Test: next driver line \n");
    EXPECT_TRUE(std::regex_match(log.Text(), expected)) << log.Text();
}

TEST(ZuroSdkLogger, DropsLinesWhileTheDriverLogIsOff) {
    LogCapture log(Logger::INFO);
    ZuroSdkLogger bridge;
    // The bridge was created at Info, so an Error line is within its level; it is the switched-off
    // driver log that must drop it.
    Logger::Instance().Configure(Logger::OFF, "");
    bridge.Log(LogLevel::Error, "Tag", "dropped");
    EXPECT_EQ(log.Text().find("dropped"), std::string::npos);
}

class SdkStartUpTest : public ::testing::Test {
protected:
    IniSandbox sandbox_;
};

TEST_F(SdkStartUpTest, InstallsTheBridgeOnlyWhenUseZuroLoggerBeginsWithOne) {
    // In "x1" the digit is not the first character, so it does not count as on; "1yes" below does.
    for (const char* value : {"", "0", "x1", "true"}) {
        sandbox_.SetDriverSection(std::string("UseZuroLogger=") + value + "\n");
        ZuroSdkInitializer connection;
        EXPECT_EQ(GetLogSystem(), nullptr) << value;
    }
    sandbox_.SetDriverSection("UseZuroLogger=1yes\n");
    // Must precede the first initializer: the bridge takes its level when the start creates it.
    LogCapture log(Logger::INFO);
    {
        ZuroSdkInitializer first;
        ASSERT_NE(GetLogSystem(), nullptr);
        // A second reference does not start the SDK again, so the bridge made for the first one
        // stays in use.
        ZuroSdkInitializer second;
        // The start asks the SDK for Trace, yet the bridge reports the driver's Info, and that is
        // why the debug line below is missing from the log.
        EXPECT_EQ(GetLogSystem()->GetLogLevel(), LogLevel::Info);
        ZURO_LOGSTREAM_INFO("Sdk", "info " << 1);
        ZURO_LOG_DEBUG("Sdk", "debug %d", 2);
    }
    EXPECT_EQ(GetLogSystem(), nullptr);
    EXPECT_FALSE(GlobalZuroSdkManager::Instance().IsInitialized());
    const std::string text = log.Text();
    EXPECT_NE(text.find("Sdk ["), std::string::npos);
    EXPECT_NE(text.find("] info 1\n"), std::string::npos);
    EXPECT_EQ(text.find("debug 2"), std::string::npos);
}

// No capture is active when the SDK starts, so the bridge is created at Off. Raising the driver
// log to TRACE afterwards does not change that level, and even a fatal line stays out.
TEST_F(SdkStartUpTest, ABridgeCreatedWhileTheLogWasOffStaysSilent) {
    sandbox_.SetDriverSection("UseZuroLogger=1\n");
    ZuroSdkInitializer connection;
    ASSERT_NE(GetLogSystem(), nullptr);
    EXPECT_EQ(GetLogSystem()->GetLogLevel(), LogLevel::Off);
    LogCapture log(Logger::TRACE);
    ZURO_LOG_FATAL("Sdk", "never written");
    EXPECT_EQ(log.Text().find("never written"), std::string::npos);
}

TEST_F(SdkStartUpTest, ARemovalWithoutReferenceIsRefused) {
    EXPECT_THROW(GlobalZuroSdkManager::Instance().removeReference(), std::logic_error);
}

}  // namespace
