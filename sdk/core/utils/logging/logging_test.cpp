#include "sdk/core/utils/logging/crt_log_system_interface.h"
#include "sdk/core/utils/logging/default_log_system.h"
#include "sdk/core/utils/logging/formatted_log_system.h"
#include "sdk/core/utils/logging/log_macros.h"
#include "sdk/core/utils/logging/zuro_logging.h"
#include "sdk/core/utils/secrets/live_secrets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Zuro::Utils::Logging::LogLevel;

class CapturingLogSystem : public Zuro::Utils::Logging::FormattedLogSystem {
public:
    explicit CapturingLogSystem(LogLevel level) : FormattedLogSystem(level) {}
    void Flush() override { ++flushes; }
    std::vector<std::string> lines;
    int flushes = 0;

protected:
    void WriteLine(const std::string& line) override { lines.push_back(line); }
};

class InstalledLogSystem {
public:
    explicit InstalledLogSystem(LogLevel level) : system(std::make_shared<CapturingLogSystem>(level)) {
        Zuro::Utils::Logging::InstallLogSystem(system);
    }
    ~InstalledLogSystem() { Zuro::Utils::Logging::RemoveLogSystem(); }
    std::shared_ptr<CapturingLogSystem> system;
};

int CallsFormatting(int& counter) {
    return ++counter;
}

TEST(FormattedLogSystem, LineHasLevelTimeTagAndThread) {
    CapturingLogSystem system(LogLevel::Trace);
    system.Log(LogLevel::Info, "Zuro_Init_Cleanup", "Shutdown %s.", "TOLMEX");
    ASSERT_EQ(system.lines.size(), 1u);
    const std::regex form(
        R"(\[INFO\] \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} Zuro_Init_Cleanup \[(\d+)\] Shutdown TOLMEX\.\n)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(system.lines[0], match, form)) << system.lines[0];
    EXPECT_EQ(match[1].str(), std::to_string(gettid()));
}

TEST(FormattedLogSystem, LevelNamesAndUnknown) {
    CapturingLogSystem system(LogLevel::Trace);
    const struct {
        int level;
        const char* prefix;
    } cases[] = {
        {1, "[FATAL] "}, {2, "[ERROR] "}, {3, "[WARN] "},    {4, "[INFO] "},
        {5, "[DEBUG] "}, {6, "[TRACE] "}, {0, "[UNKNOWN] "}, {7, "[UNKNOWN] "},
    };
    for (const auto& c : cases) {
        std::ostringstream message;
        message << "m";
        system.LogFromStream(static_cast<LogLevel>(c.level), "T", message);
        EXPECT_EQ(system.lines.back().rfind(c.prefix, 0), 0u) << system.lines.back();
        EXPECT_EQ(system.lines.back().substr(system.lines.back().size() - 4), "] m\n");
    }
    EXPECT_EQ(system.flushes, 1);  // the Fatal stream line
}

TEST(FormattedLogSystem, StopTurnsLevelOff) {
    CapturingLogSystem system(LogLevel::Debug);
    system.Stop();
    EXPECT_EQ(system.GetLogLevel(), LogLevel::Off);
}

TEST(LogMacros, GuardSkipsFormattingBelowTheLevel) {
    int formatted = 0;
    ZURO_LOGSTREAM_INFO("T", CallsFormatting(formatted));  // no log system
    EXPECT_EQ(formatted, 0);
    InstalledLogSystem installed(LogLevel::Info);
    ZURO_LOGSTREAM_DEBUG("T", CallsFormatting(formatted));
    EXPECT_EQ(formatted, 0);
    ZURO_LOGSTREAM_INFO("T", "value " << CallsFormatting(formatted));
    ZURO_LOG_ERROR("T", "n=%d", 5);
    EXPECT_EQ(formatted, 1);
    ASSERT_EQ(installed.system->lines.size(), 2u);
    EXPECT_NE(installed.system->lines[0].find("] value 1\n"), std::string::npos);
    EXPECT_NE(installed.system->lines[1].find("] n=5\n"), std::string::npos);
}

TEST(LogSystemSlots, ParkThenRemoveReleasesBoth) {
    auto first = std::make_shared<CapturingLogSystem>(LogLevel::Info);
    Zuro::Utils::Logging::InstallLogSystem(first);
    EXPECT_EQ(Zuro::Utils::Logging::GetLogSystem(), first.get());
    Zuro::Utils::Logging::ParkLogSystem(nullptr);
    EXPECT_EQ(Zuro::Utils::Logging::GetLogSystem(), nullptr);
    EXPECT_EQ(first.use_count(), 2);
    Zuro::Utils::Logging::RemoveLogSystem();
    EXPECT_EQ(first.use_count(), 1);
}

TEST(DefaultCRTLogSystem, ForwardsToTheSdkLogSystem) {
    Zuro::Utils::Logging::DefaultCRTLogSystem bridge(LogLevel::Error);
    EXPECT_EQ(bridge.GetLogLevel(), LogLevel::Off);
    InstalledLogSystem installed(LogLevel::Debug);
    EXPECT_EQ(bridge.GetLogLevel(), LogLevel::Debug);
    auto logVia = [&bridge](LogLevel level, const char* format, ...) {
        va_list args;
        va_start(args, format);
        bridge.Log(level, "zuro-io", format, args);
        va_end(args);
    };
    logVia(LogLevel::Fatal, "socket %d closed", 7);
    ASSERT_EQ(installed.system->lines.size(), 1u);
    EXPECT_NE(installed.system->lines[0].find(" zuro-io ["), std::string::npos);
    EXPECT_NE(installed.system->lines[0].find("] socket 7 closed\n"), std::string::npos);
    EXPECT_EQ(installed.system->flushes, 1);
}

// Whatever the SDK or the runtime logs about a request may quote what it carried (an error body, a refusal
// that repeats the token it was sent): every way a line is written has the live secrets masked in it, in
// the forms other encoders give them, and the line's own prefix kept.
TEST(FormattedLogSystem, EveryLineHasTheLiveSecretsMasked) {
    const std::string secret = "eyJ.tok*en~'(1)";
    const Zuro::Utils::Secrets::LiveSecret guard(secret);
    const std::string quoted =
        "<Message>Token " + secret + " (eyJ.tok*en%7E%27%281%29, eyJ.tok*en~&#39;(1)) refused</Message>";
    const std::string shown = "<Message>Token ***** (*****, *****) refused</Message>";
    InstalledLogSystem installed(LogLevel::Trace);
    Zuro::Utils::Logging::DefaultCRTLogSystem runtime(LogLevel::Trace);
    auto viaRuntime = [&runtime](const char* format, ...) {
        va_list args;
        va_start(args, format);
        runtime.Log(LogLevel::Trace, "zuro-http", format, args);
        va_end(args);
    };
    const struct {
        const char* name;
        std::function<void()> log;
    } ways[] = {
        {"a printf-style line",
         [&] { ZURO_LOG_WARN("ZUROErrorMarshaller", "Encountered ZUROError '%s': %s", "X", quoted.c_str()); }},
        {"a stream line", [&] { ZURO_LOGSTREAM_TRACE("ZUROErrorMarshaller", "Error response is " << quoted); }},
        {"a runtime line", [&] { viaRuntime("body %s", quoted.c_str()); }},
    };
    for (const auto& way : ways) {
        installed.system->lines.clear();
        way.log();
        ASSERT_EQ(installed.system->lines.size(), 1u) << way.name;
        const std::string& line = installed.system->lines[0];
        EXPECT_NE(line.find(shown + "\n"), std::string::npos) << way.name << ": " << line;
        EXPECT_EQ(line.find("tok"), std::string::npos) << way.name << ": " << line;
        EXPECT_EQ(line.rfind("[", 0), 0u) << way.name << ": " << line;
    }
}

class DefaultLogSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zuro_log_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    std::string ReadLogFile() const {
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            std::ifstream in(entry.path());
            all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return all;
    }
    std::size_t CountLines() const {
        const std::string text = ReadLogFile();
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    bool WaitForLines(std::size_t expected) const {
        for (int i = 0; i < 500; ++i) {
            if (CountLines() >= expected) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::string directory;
};

TEST_F(DefaultLogSystemTest, LinesArriveInBatchesOfOneHundred) {
    Zuro::Utils::Logging::DefaultLogSystem system(LogLevel::Info, directory + "/sdk_");
    for (int i = 0; i < 99; ++i) system.Log(LogLevel::Info, "T", "line %d", i);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(CountLines(), 0u);
    system.Log(LogLevel::Info, "T", "line %d", 99);
    EXPECT_TRUE(WaitForLines(100));
}

TEST_F(DefaultLogSystemTest, FlushAndDestructionWriteQueuedLinesIntoAPrivateHourlyFile) {
    {
        Zuro::Utils::Logging::DefaultLogSystem system(LogLevel::Info, directory + "/sdk_");
        system.Log(LogLevel::Info, "T", "first");
        system.Flush();
        EXPECT_TRUE(WaitForLines(1));
        system.Log(LogLevel::Info, "T", "second");
    }
    EXPECT_EQ(CountLines(), 2u);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        ++files;
        EXPECT_TRUE(
            std::regex_match(entry.path().filename().string(), std::regex(R"(sdk_\d{4}-\d{2}-\d{2}-\d{2}\.log)")));
        struct stat info {};
        ASSERT_EQ(stat(entry.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(files, 1u);
}

TEST_F(DefaultLogSystemTest, LinesAfterStopAreDropped) {
    Zuro::Utils::Logging::DefaultLogSystem system(LogLevel::Info, directory + "/sdk_");
    system.Log(LogLevel::Info, "T", "kept");
    system.Stop();
    EXPECT_EQ(system.GetLogLevel(), LogLevel::Off);
    system.Log(LogLevel::Info, "T", "dropped");
    EXPECT_TRUE(WaitForLines(1));
    EXPECT_EQ(ReadLogFile().find("dropped"), std::string::npos);
}

}  // namespace
