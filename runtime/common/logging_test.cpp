/*
 * Checks the root logger and the subject names with a logger that stores the lines it is given. A
 * test installs the fixture's logger and logs through the macros, which ask the recorder for its
 * level before they call its log function; the stored lines are then compared. Lines and level are
 * static, so they outlive a single test: the fixture clears the lines before each test and puts
 * the silent logger back after it.
 */
#include "runtime/common/logging.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A logger that admits messages up to a fixed level and records the formatted lines.
struct RecordingLogger {
    static std::vector<std::string> lines;
    static zuro_log_level level;

    // Formats into a fixed buffer, so a message over 511 characters is cut short. The subject's
    // name goes in front, so one stored line checks both the routing and the name lookup.
    static int Log(zuro_logger*, zuro_log_level, zuro_log_subject_t subject, const char* format, ...) {
        char text[512];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        lines.push_back(std::string(zuro_log_subject_name(subject)) + ": " + text);
        return 0;
    }
    static zuro_log_level GetLevel(zuro_logger*, zuro_log_subject_t) { return level; }
    static void CleanUp(zuro_logger*) {}
};
std::vector<std::string> RecordingLogger::lines;
// Levels grow with verbosity: at ERROR (2), FATAL (1) and ERROR pass, WARN (3) does not.
zuro_log_level RecordingLogger::level = ZURO_LL_ERROR;

const zuro_logger_vtable kRecordingVtable = {RecordingLogger::Log, RecordingLogger::GetLevel, RecordingLogger::CleanUp,
                                             nullptr};

class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override { RecordingLogger::lines.clear(); }
    void TearDown() override { zuro_logger_set(nullptr); }
    zuro_logger logger_{&kRecordingVtable, nullptr, nullptr};
};

TEST_F(LoggingTest, SilentLoggerByDefault) {
    zuro_logger* silent = zuro_logger_get();
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(silent->vtable->get_log_level(silent, ZURO_LS_COMMON_GENERAL), ZURO_LL_NONE);
    EXPECT_EQ(silent->vtable->set_log_level, nullptr);
    // NONE is 0 and ERROR is 2, so the macro's level test fails and log is not called.
    ZURO_LOGF_ERROR(ZURO_LS_COMMON_GENERAL, "dropped");
    EXPECT_TRUE(RecordingLogger::lines.empty());
}

TEST_F(LoggingTest, InstalledLoggerReceivesAdmittedLevelsOnly) {
    zuro_logger* silent = zuro_logger_get();
    zuro_logger_set(&logger_);
    EXPECT_EQ(zuro_logger_get(), &logger_);
    ZURO_LOGF_ERROR(ZURO_LS_COMMON_TASK_SCHEDULER, "id=%p: kept %d", static_cast<void*>(nullptr), 2);
    ZURO_LOGF_WARN(ZURO_LS_COMMON_IO, "dropped");
    ZURO_LOGF_FATAL(ZURO_LS_COMMON_IO, "also kept");
    ASSERT_EQ(RecordingLogger::lines.size(), 2u);
    // (nil) is how glibc prints a null %p.
    EXPECT_EQ(RecordingLogger::lines[0], "task-scheduler: id=(nil): kept 2");
    EXPECT_EQ(RecordingLogger::lines[1], "common-io: also kept");
    zuro_logger_set(nullptr);
    EXPECT_EQ(zuro_logger_get(), silent);
}

TEST_F(LoggingTest, SubjectNames) {
    EXPECT_STREQ(zuro_log_subject_name(1), "task-scheduler");
    EXPECT_STREQ(zuro_log_subject_name(9), "cbor");
    EXPECT_STREQ(zuro_log_subject_name(10), "Unknown");
    // 40000 is 39 * 1024 + 64, an id in slot 39.
    EXPECT_STREQ(zuro_log_subject_name(40000), "Unknown");
    EXPECT_STREQ(zuro_log_subject_name(ZURO_LOG_SUBJECT_BEGIN_RANGE(20)), "Unknown");
}

// Slot 21 begins at 21 * 1024 = 21504, well outside the common block, which ends at 1023.
const zuro_log_subject_info kSubjects[] = {
    ZURO_DEFINE_LOG_SUBJECT_INFO(ZURO_LOG_SUBJECT_BEGIN_RANGE(21), "first", "The first test subject"),
};
const zuro_log_subject_info_list kSubjectList = {kSubjects, 1};

TEST_F(LoggingTest, RegisterAndUnregisterSubjects) {
    zuro_register_log_subject_info_list(&kSubjectList);
    EXPECT_STREQ(zuro_log_subject_name(21 * 1024), "first");
    zuro_unregister_log_subject_info_list(&kSubjectList);
    EXPECT_STREQ(zuro_log_subject_name(21 * 1024), "Unknown");
}

}  // namespace
