/*
 * Checks the round trip of the log values between settings, driver-wide store and logger. Each
 * test sets up an IniSandbox first, as both the reads and the writes go to the driver section it
 * stands in for.
 */
#include "src/lib/connection_settings/driver_logging_settings.h"

#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/connection_settings/driver_wide_settings.h"
#include "src/lib/connection_settings/testing/ini_sandbox.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/testing/temp_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

TEST(DriverLoggingSettings, ReadingWithoutTheDriverSectionGivesEmptyValues) {
    IniSandbox sandbox;
    ConnectionSettings settings;
    settings.Set("LogLevel", "stale");
    ReadDriverSettingsFromReg(settings);
    for (const char* name : {"LogPath", "LogLevel", "UseZuroLogger"}) {
        // The count tells a key that was set to empty text from one that was removed.
        EXPECT_EQ(settings.CopySettings().count(name), 1u) << name;
        EXPECT_EQ(settings.GetAsString(name), "") << name;
    }
}

TEST(DriverLoggingSettings, TheLogReadsItsConfigurationFromTheDriverSection) {
    IniSandbox sandbox;
    TempDirectory dir;
    // The level has blanks around it, lower case and a prefix, and must still be read as INFO.
    sandbox.SetDriverSection("LogLevel= log_info \nLogPath=" + dir.Path() + "/\n");
    // A logger of its own keeps the process's log unchanged.
    Logger configured;
    LoadDriverWideLogSettings(configured);
    EXPECT_EQ(configured.GetLogLevel(), Logger::INFO);
    EXPECT_EQ(configured.CurrentFilePath(), dir.File("lumara_tid" + std::to_string(::gettid()) + "_0.log"));
}

TEST(DriverLoggingSettings, WritingStoresOnlyNonEmptyValuesAndTheLogFollowsAtOnce) {
    IniSandbox sandbox;
    sandbox.SetDriverSection("LogLevel=ERROR\nProxyHost=kept\n");
    TempDirectory logs;
    Logger& logger = Logger::Instance();

    ConnectionSettings settings;
    settings.Set("LogPath", logs.Path());
    // With LogLevel empty, the stored ERROR must survive the write and reach the logger through
    // the reload.
    settings.Set("LogLevel", "");
    WriteDriverSettingsToReg(settings);
    EXPECT_EQ(GetDriverWideSetting("LogPath"), logs.Path());
    EXPECT_EQ(GetDriverWideSetting("LogLevel"), "ERROR");
    EXPECT_EQ(GetDriverWideSetting("ProxyHost"), "kept");
    EXPECT_EQ(logger.GetLogLevel(), Logger::ERROR);

    settings.Set("LogLevel", "DEBUG");
    settings.Set("UseZuroLogger", "1");
    WriteDriverSettingsToReg(settings);
    EXPECT_EQ(GetDriverWideSetting("UseZuroLogger"), "1");
    EXPECT_EQ(logger.GetLogLevel(), Logger::DEBUG);
    logger.LogDebug("here.cpp", 7, "Test", "debug line");
    EXPECT_NE(ReadWholeFile(logger.CurrentFilePath()).find("Test: debug line \n"), std::string::npos);
    // The logger is shared by the whole process, so later tests would go on logging at DEBUG
    // without this.
    logger.Configure(Logger::OFF, "");
}

}  // namespace
