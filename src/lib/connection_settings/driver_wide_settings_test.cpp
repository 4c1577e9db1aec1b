/*
 * Checks how driver-wide values are read: absent against empty, and which names are trimmed.
 * Sandboxed driver sections serve the registry reader, and a hand-made reader supplies blanks that
 * a file could not.
 */
#include "src/lib/connection_settings/driver_wide_settings.h"

#include "src/lib/connection_settings/testing/ini_sandbox.h"

#include <gtest/gtest.h>

namespace {

TEST(DriverWideSettings, AbsentValuesReadAsNoValue) {
    IniSandbox sandbox;
    EXPECT_FALSE(ReadDriverWideSettingFromReg("LogLevel").has_value());
    EXPECT_EQ(GetDriverWideSetting("UseZuroLogger"), "");
}

TEST(DriverWideSettings, OnlyTheLogValuesAreTrimmed) {
    IniSandbox sandbox;
    // The installer itself drops blanks around values, so the trimming is checked through a reader.
    const SettingReader reader = [](const std::string& section, std::string_view, std::string_view) {
        EXPECT_EQ(section, "LUMARA_WIDE_SETTINGS");
        return std::string(" \t h \r\n");
    };
    EXPECT_EQ(ReadDriverWideSetting("LogLevel", reader), "h");
    EXPECT_EQ(ReadDriverWideSetting("LogPath", reader), "h");
    EXPECT_EQ(ReadDriverWideSetting("ProxyHost", reader), " \t h \r\n");
    // Bytes from 128 up are not blanks, so a multi-byte character at either end is not cut apart.
    EXPECT_EQ(TrimBlanks("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");
}

TEST(DriverWideSettings, ReadsTheDriverSectionOfOdbcinstIni) {
    IniSandbox sandbox;
    sandbox.SetDriverSection(
        "LogLevel=DEBUG\nProxyHost=proxy.local\nUseZuroLogger=\nProxyPWD=" + std::string(5000, 'p') + "\n");
    EXPECT_EQ(ReadDriverWideSettingFromReg("LogLevel"), "DEBUG");
    EXPECT_EQ(GetDriverWideSetting("ProxyHost"), "proxy.local");
    // A key that is present without a value gives empty text, not nullopt.
    EXPECT_EQ(ReadDriverWideSettingFromReg("UseZuroLogger"), "");
    // A value of 5000 characters reads as absent instead of coming back cut short.
    EXPECT_FALSE(ReadDriverWideSettingFromReg("ProxyPWD").has_value());
    EXPECT_FALSE(ReadDriverWideSettingFromReg("LogPath").has_value());
}

}  // namespace
