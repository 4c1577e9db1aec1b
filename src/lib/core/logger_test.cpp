/*
 * Drives Logger against real files in temporary directories and checks what ends up on the disk,
 * on the standard error stream and in the reported level. A typical test calls Configure with a
 * level and a folder, writes lines and reads back the file whose name FileName works out from the
 * thread id and a counter. The fixture gives each test its own folder and its own Logger, so the
 * counter starts at 0. One test uses the process-wide Logger::Instance() instead and has to put
 * its level back. The folder tests build real modes, owners and links, and skip a case when the
 * process lacks the rights to set it up.
 */
#include "src/lib/core/logger.h"

#include "sdk/core/utils/secrets/live_secrets.h"
#include "src/lib/core/testing/temp_directory.h"

#include "compat/thread/testing/forked_child.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <ostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace {

// A message part whose conversion fails.
struct ThrowingPart {};
// Streaming the part is what fails, so a test can tell whether the logger converted it at all: a
// line that is filtered out never reaches this throw.
std::ostream& operator<<(std::ostream& out, const ThrowingPart&) {
    throw std::runtime_error("part failed");
}

// logger_ is built on the thread that runs the test, which is what lets FileName use the current
// thread's id. It is declared after dir_, so it is destroyed before the directory object.
class LoggerTest : public ::testing::Test {
protected:
    std::string FileName(uint64_t counter) const {
        // The id is read at the time of the call, so the name is right only on the thread that
        // built the logger. On thread 4711 the counter 0 gives "lumara_tid4711_0.log".
        return "lumara_tid" + std::to_string(::gettid()) + "_" + std::to_string(counter) + ".log";
    }
    std::string FilePath(uint64_t counter) const { return dir_.File(FileName(counter)); }
    bool Exists(uint64_t counter) const { return std::filesystem::exists(FilePath(counter)); }

    TempDirectory dir_;
    Logger logger_;
};

TEST_F(LoggerTest, WritesTheExactLineFormat) {
    ASSERT_TRUE(logger_.Configure(Logger::INFO, dir_.Path()));
    // The file is given with its folders, while the expected line has only "driver.cpp": the
    // logger cuts the path down to its last component.
    logger_.LogInfo("/build/src/lib/odbc_api/driver.cpp", 123, "Driver::allocateEnvironment", "count:", 42, "done");
    // A line without parts still gets its header, and ends in the blank that follows the last
    // colon.
    logger_.LogWarn("driver.cpp", 9, "F");
    const std::string text = ReadWholeFile(FilePath(0));
    const std::string tid = std::to_string(::gettid());
    // Each part is followed by one blank, the last one too, hence "done " before the line end.
    // regex_match has to cover the whole text, so an extra line or a stray byte fails the test as
    // well.
    const std::regex expected("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z: INFO: tid\\(" + tid +
                              "\\): driver\\.cpp\\(123\\): Driver::allocateEnvironment: count: 42 done \n"
                              "\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z: WARN: tid\\(" +
                              tid + "\\): driver\\.cpp\\(9\\): F: \n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
    // 10 characters of date, the "T", 12 of time with milliseconds and the "Z" make 24.
    EXPECT_EQ(Logger::FormatTimestamp().size(), 24u);
}

// A line's parts may quote what a request carried: the live secrets are masked in the message, in any form,
// across the parts too, and the header stays as it was; a secret too short to mask that stands alone in a
// line leaves its message out. An SDK line is passed on as the SDK's formatting made it.
TEST_F(LoggerTest, ALinesMessageHasTheLiveSecretsMasked) {
    // Both guards live to the end of the test, so the secrets are still registered when the lines
    // are written.
    const Zuro::Utils::Secrets::LiveSecret guard("pa ss+w*rd~1");
    const Zuro::Utils::Secrets::LiveSecret short_guard("e");
    ASSERT_TRUE(logger_.Configure(Logger::TRACE, dir_.Path()));
    // The same secret as a form body spells it: the blank becomes "+", the "+" becomes "%2B" and
    // the "~" becomes "%7E", while "*" stays.
    const std::string encoded = "pa+ss%2Bw*rd%7E1";
    logger_.LogError("a.cpp", 1, "Refused", "password", std::string("pa ss+w*rd~1"), "form", encoded);
    logger_.LogTrace("a.cpp", 2, "Refused", "body", "{\"password\":\"pa ss+w*rd~1\"}");
    // Here "e" stands alone between "=" and "&", so the whole message is replaced; masking the one
    // letter wherever it occurs would ruin ordinary text.
    logger_.LogTrace("a.cpp", 3, "Refused", "password=e&user=someone");
    // The same letter inside longer words does not count as the secret, and the line is kept.
    logger_.LogTrace("a.cpp", 4, "Refused", "credentials refused");
    const std::string text = ReadWholeFile(FilePath(0));
    EXPECT_NE(text.find(": a.cpp(1): Refused: password ***** form ***** \n"), std::string::npos) << text;
    EXPECT_NE(text.find(": a.cpp(2): Refused: body {\"password\":\"*****\"} \n"), std::string::npos) << text;
    EXPECT_NE(text.find(": a.cpp(3): Refused: (left out: it holds a secret too short to mask)\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find(": a.cpp(4): Refused: credentials refused \n"), std::string::npos) << text;
    // "w*rd" occurs in the plain and in the encoded spelling alike, so one search covers both.
    EXPECT_EQ(text.find("w*rd"), std::string::npos) << text;
}

// A child forked while another thread writes a line finds the log's mutex free: its own line does not wait for
// a thread it does not have.
TEST_F(LoggerTest, AChildForkedWhileAThreadWritesALineLogsToo) {
    ASSERT_TRUE(logger_.Configure(Logger::INFO, dir_.Path()));
    std::atomic<bool> stop{false};
    // The writer logs without a pause, which keeps the mutex taken for much of the time and makes
    // it likely that a fork lands inside a write.
    std::thread writer([this, &stop] {
        while (!stop) logger_.LogInfo("logger_test.cpp", 1, "Writer", "a line of the parent's");
    });
    int hung = 0;
    // One fork may fall between two lines and prove nothing, so up to 40 are tried; the first
    // child that fails ends the loop.
    for (int fork = 0; fork < 40 && hung == 0; ++fork) {
        const int child = compat::thread::testing::RunInForkedChild(
            [this] {
                // Only the forking thread exists in the child. Had the mutex been copied while the
                // writer held it, nobody would release it and this call would wait until the two
                // seconds are over.
                logger_.LogInfo("logger_test.cpp", 2, "Child", "a line of the child's");
                return 0;
            },
            std::chrono::seconds(2));
        if (child != 0) ++hung;
    }
    // The flag has to be set before the join, or the writer would loop forever. No ASSERT stands
    // between the thread's start and its join, since an early return would destroy a joinable
    // std::thread and end the process.
    stop = true;
    writer.join();
    EXPECT_EQ(hung, 0);
}

TEST_F(LoggerTest, ALineWrittenWhileOnKeepsItsLabelAtEveryLevelButOff) {
    ASSERT_TRUE(logger_.Configure(Logger::ERROR, dir_.Path()));
    logger_.LogWarn("connection.cpp", 1, "F", "hidden");
    // LogWarn is filtered at level ERROR, while LogWhileOn asks only whether the log is on: the
    // line appears, and under its own label WARN.
    logger_.LogWhileOn(Logger::WARN, "connection.cpp", 2, "F", "shown");
    const std::string text = ReadWholeFile(FilePath(0));
    EXPECT_EQ(std::string::npos, text.find("hidden")) << text;
    EXPECT_NE(std::string::npos, text.find(": WARN: tid(")) << text;
    EXPECT_NE(std::string::npos, text.find("connection.cpp(2): F: shown")) << text;

    ASSERT_TRUE(logger_.Configure(Logger::OFF, dir_.Path()));
    logger_.LogWhileOn(Logger::WARN, "connection.cpp", 3, "F", "while off");
    // Turning the log off leaves the file in place, so the earlier file can be read again to show
    // that nothing was added.
    EXPECT_EQ(std::string::npos, ReadWholeFile(FilePath(0)).find("while off"));
}

TEST_F(LoggerTest, ConvertsEachKindOfPart) {
    ASSERT_TRUE(logger_.Configure(Logger::TRACE, dir_.Path()));
    char owned_text[] = "owned";
    char* text_pointer = owned_text;
    const short minus_one = -1;
    const unsigned short max_u16 = 65535;
    const uint64_t zero = 0;
    const int64_t negative = -5000000000;
    const void* null_pointer = nullptr;
    const void* handle = reinterpret_cast<const void*>(uintptr_t{0xABCDEF});
    const std::string empty;
    // The view ends before the "!", with no terminator at its end, so the logger has to go by the
    // view's length and not by a zero byte.
    const std::string_view view = std::string_view("viewed!").substr(0, 6);
    // Pointers are written as 16 upper-case hexadecimal digits, a null one as 16 zeros. The three
    // blanks before "viewed" are the literal's own, the separator after it and the separator after
    // the empty string. In "a/b\\c.cpp" the slash decides where the file name starts, so the
    // backslash stays in it.
    logger_.LogTrace("a/b\\c.cpp", 1, "F", true, false, minus_one, max_u16, zero, negative, null_pointer, handle,
                     text_pointer, "Destroying handle ID: ", empty, view);
    const std::string text = ReadWholeFile(FilePath(0));
    EXPECT_NE(text.find("): b\\c.cpp(1): F: 1 0 -1 65535 0 -5000000000 0000000000000000 0000000000ABCDEF owned "
                        "Destroying handle ID:   viewed \n"),
              std::string::npos)
        << text;
    // Without a slash the backslash separates: "x\\y.cpp" is written as "y.cpp".
    logger_.LogTrace("x\\y.cpp", 2, "G");
    logger_.LogTrace("plain.cpp", 3, "H");
    const std::string more = ReadWholeFile(FilePath(0));
    EXPECT_NE(more.find("): y.cpp(2): G: \n"), std::string::npos);
    EXPECT_NE(more.find("): plain.cpp(3): H: \n"), std::string::npos);
}

// A concatenation writes its pieces as one part, each as a part of its own kind would be written, with no
// blank between them: the text a message built with + gave.
TEST_F(LoggerTest, AConcatenationWritesItsPiecesWithoutBlanks) {
    ASSERT_TRUE(logger_.Configure(Logger::TRACE, dir_.Path()));
    const std::string id = "q-1";
    const size_t rows = 42;
    const double seconds = 0.5;
    using lumara::log_part::Concat;
    // An empty Concat is still a part and gets its separator, which is why two blanks follow
    // "after". In the nested one, -3 and true run together as "-31", and the double 0.5 is written
    // with six decimals.
    logger_.LogTrace("f.cpp", 1, "F", Concat("Query ID:", id, " got ", rows, " rows in ", seconds, "s"), "after",
                     Concat(), Concat(Concat("[", std::string_view("nested"), "]"), -3, true));
    EXPECT_NE(ReadWholeFile(FilePath(0)).find("f.cpp(1): F: Query ID:q-1 got 42 rows in 0.500000s after  [nested]-31 \n"),
              std::string::npos)
        << ReadWholeFile(FilePath(0));
}

TEST_F(LoggerTest, ParsesLevelTexts) {
    // Names are taken in any case and with one optional "log_" in front. The digits do not map one
    // to one: "1" and "2" both mean ERROR, so "6" is TRACE.
    const std::pair<const char*, int32_t> levels[] = {
        {"0", Logger::OFF},           {"off", Logger::OFF},     {"1", Logger::ERROR},         {"2", Logger::ERROR},
        {"Fatal", Logger::ERROR},     {"error", Logger::ERROR}, {"3", Logger::WARN},          {"Warning", Logger::WARN},
        {"WARN", Logger::WARN},       {"4", Logger::INFO},      {"info", Logger::INFO},       {"5", Logger::DEBUG},
        {"log_debug", Logger::DEBUG}, {"6", Logger::TRACE},     {"LOG_TRACE", Logger::TRACE},
    };
    for (const auto& [text, level] : levels) EXPECT_EQ(Logger::ParseLogLevel(text), level) << text;
    // These have no level: a digit out of range, the prefix alone or doubled, a blank on either
    // side, an empty text, a sign, and a name with more text after it.
    for (const char* text : {"7", "LOG_", "LOG_LOG_INFO", "", " INFO", "INFO ", "-1", "TRACE5"}) {
        EXPECT_FALSE(Logger::ParseLogLevel(text).has_value()) << text;
    }
    for (int32_t level = -1; level <= 6; ++level) {
        // The index is the level plus one, so that -1 lands on the first entry. The numbers are
        // not those of the texts above: level 5 is named "TRACE", while the text "5" parses to
        // DEBUG. Values outside the range read "OFF" at both ends.
        const char* names[] = {"OFF", "OFF", "ERROR", "WARN", "INFO", "DEBUG", "TRACE", "OFF"};
        EXPECT_STREQ(Logger::LevelToString(level), names[level + 1]);
    }
}

TEST_F(LoggerTest, AppliesDriverWideValuesOnlyWhenUsable) {
    // A level is of no use without a folder, nor a folder without a known level; the three calls
    // that follow this rule leave the log off without throwing.
    logger_.ApplySettings("INFO", std::nullopt);
    EXPECT_EQ(logger_.GetLogLevel(), Logger::OFF);
    logger_.ApplySettings("INFO", "");
    EXPECT_EQ(logger_.GetLogLevel(), Logger::OFF);
    logger_.ApplySettings("bogus", dir_.Path());
    EXPECT_EQ(logger_.GetLogLevel(), Logger::OFF);
    logger_.ApplySettings("DEBUG", dir_.Path());
    EXPECT_EQ(logger_.GetLogLevel(), Logger::DEBUG);
    EXPECT_TRUE(Exists(0));
    // A path that cannot be a directory changes nothing.
    WriteWholeFile(dir_.File("plain"), "");
    // "plain" is a file, so no folder can be made below it. The failed change leaves both the old
    // level and the old file in use.
    logger_.ApplySettings("TRACE", dir_.File("plain") + "/logs");
    EXPECT_EQ(logger_.GetLogLevel(), Logger::DEBUG);
    EXPECT_EQ(logger_.CurrentFilePath(), FilePath(0));
    // A missing level with a usable folder is different from an unusable value: it turns the log
    // off and clears the current path.
    logger_.ApplySettings(std::nullopt, dir_.Path());
    EXPECT_EQ(logger_.GetLogLevel(), Logger::OFF);
    EXPECT_EQ(logger_.CurrentFilePath(), "");
}

TEST_F(LoggerTest, MakesAMissingFolderAndItsParentsPrivate) {
    // Two levels are missing here, so the logger has to create the parent as well as the folder
    // itself.
    const std::string folder = dir_.File("not-yet") + "/logs";
    ASSERT_TRUE(logger_.Configure(Logger::INFO, folder));
    for (const std::string& made : {dir_.File("not-yet"), folder}) {
        struct stat status {};
        ASSERT_EQ(::stat(made.c_str(), &status), 0) << made;
        EXPECT_TRUE(S_ISDIR(status.st_mode)) << made;
        // The mask drops the file type bits. Both folders must be exactly 0700, the one made on
        // the way included.
        EXPECT_EQ(status.st_mode & 0777, 0700u) << made;
    }
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + FileName(0)));
}

TEST_F(LoggerTest, ErrorAndWarnLevelsCreateTheFileAtTheirFirstLine) {
    ASSERT_TRUE(logger_.Configure(Logger::WARN, dir_.Path()));
    // At WARN, Configure creates nothing, so a process that never warns leaves no empty file
    // behind. At INFO and DEBUG the file exists as soon as Configure returns.
    EXPECT_FALSE(Exists(0));
    logger_.LogInfo("f.cpp", 1, "F", "not admitted");
    EXPECT_FALSE(Exists(0));
    logger_.LogWarn("f.cpp", 2, "F", "admitted");
    ASSERT_TRUE(Exists(0));
    EXPECT_EQ(ReadWholeFile(FilePath(0)).find("not admitted"), std::string::npos);
}

// An existing file is continued, and made the user's alone first when others may read it.
TEST_F(LoggerTest, CreatesPrivateFilesAndContinuesExistingOnes) {
    // 0600 is private already, 0644 lets others read and 0666 lets them write too; all three have
    // to end as 0600.
    for (const mode_t mode : {0600, 0644, 0666}) {
        SCOPED_TRACE(mode);
        WriteWholeFile(FilePath(0), "earlier process\n");
        ::chmod(FilePath(0).c_str(), mode);
        ASSERT_TRUE(logger_.Configure(Logger::INFO, dir_.Path()));
        logger_.LogInfo("f.cpp", 1, "F", "later");
        const std::string text = ReadWholeFile(FilePath(0));
        // rfind with position 0 can match only at the start, so this says that the earlier text is
        // still the file's beginning.
        EXPECT_EQ(text.rfind("earlier process\n", 0), 0u);
        EXPECT_NE(text.find("later"), std::string::npos);
        struct stat status {};
        ASSERT_EQ(::stat(FilePath(0).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        // Each round ends with the log off, so the next Configure opens the file afresh and meets
        // the mode that round has set.
        ASSERT_TRUE(logger_.Configure(Logger::OFF, ""));
    }

    // The rounds above only continued a file; a folder without one shows the mode the logger gives
    // a file it creates.
    TempDirectory fresh;
    ASSERT_TRUE(logger_.Configure(Logger::INFO, fresh.Path()));
    struct stat status {};
    ASSERT_EQ(::stat(fresh.File(FileName(0)).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(LoggerTest, NeverWritesThroughASymbolicLink) {
    TempDirectory elsewhere;
    const std::string target = elsewhere.File("victim");
    WriteWholeFile(target, "untouched");
    // The link is placed under the exact name the logger will choose for its first file.
    ASSERT_EQ(::symlink(target.c_str(), FilePath(0).c_str()), 0);
    // INFO opens the file inside Configure, so the refusal shows in its result.
    EXPECT_FALSE(logger_.Configure(Logger::INFO, dir_.Path()));
    EXPECT_EQ(logger_.GetLogLevel(), Logger::OFF);

    // The lazy open of ERROR and WARN refuses it too, and the log turns off.
    ASSERT_TRUE(logger_.Configure(Logger::ERROR, dir_.Path()));
    // At ERROR, Configure succeeds because it opens nothing; the refusal comes with the first
    // line, which is lost, and the level drops to OFF.
    logger_.LogError("f.cpp", 1, "F", "secret line");
    EXPECT_EQ(logger_.GetLogLevel(), Logger::OFF);
    EXPECT_EQ(ReadWholeFile(target), "untouched");
}

// A group-writable folder lets another user in only when someone else is in its group: it is given to
// nobody's group. False when that cannot be done (not root).
bool GiveWritableGroupToOthers(const std::string& folder, mode_t mode) {
    // Without the group's write bit there is nothing to arrange, and the folder can be used as it
    // is.
    if ((mode & S_IWGRP) == 0) return true;
    // A user id of -1 tells chown to leave the owner alone, so only the group changes. The callers
    // skip their case when this fails.
    return ::chown(folder.c_str(), static_cast<uid_t>(-1), 65534) == 0;
}

// A LogPath folder another user could change is not written to: they could read the lines or plant links
// under the next file names. The log stays off, and says why on the standard error stream, since it
// cannot say so itself. A folder with the sticky bit, as /tmp, lets others add entries but not replace
// this user's, and is taken.
TEST_F(LoggerTest, AFolderAnotherUserCouldChangeLeavesTheLogOff) {
    // One way to set up the folder, with the reason the logger is expected to give for refusing
    // it.
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;  // 0: this user
        bool as_link;
        const char* warning;  // nullptr: the folder is taken
    };
    const Case cases[] = {
        {"world-writable", 0777, 0, false, "other users may write it (mode 0777)"},
        {"group-writable", 0770, 0, false, "other users may write it (mode 0770)"},
        {"a link to a folder", 0700, 0, true, "it is a symbolic link"},
        {"another user's", 0777, 65534, false, "it belongs to user id 65534 (mode 0777)"},
        {"another user's, closed", 0755, 65534, false, "it belongs to user id 65534 (mode 0755)"},
        {"sticky and world-writable", 01777, 0, false, nullptr},
        {"private", 0700, 0, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner != 0 && ::geteuid() != 0) continue;  // only root can give a folder to another user
        TempDirectory parent;
        const std::string folder = parent.File("logs");
        // In the link case the folder itself is made beside the log path, and "logs" becomes a
        // link to it; otherwise both names are the same.
        const std::string real = c.as_link ? parent.File("real") : folder;
        ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
        // mkdir's mode is reduced by the umask, so the wanted bits, the sticky one among them, are
        // set by a separate chmod.
        ASSERT_EQ(::chmod(real.c_str(), c.mode), 0);
        if (!GiveWritableGroupToOthers(real, c.mode)) continue;
        if (c.owner != 0) {
            ASSERT_EQ(::chown(real.c_str(), c.owner, c.owner), 0);
        }
        if (c.as_link) {
            ASSERT_EQ(::symlink(real.c_str(), folder.c_str()), 0);
        }

        ::testing::internal::CaptureStderr();
        const bool configured = logger_.Configure(Logger::INFO, folder);
        // The line is logged even after a refused Configure, to show that a log left off does not
        // create the file later.
        logger_.LogInfo("f.cpp", 1, "F", "a line");
        const std::string warned = ::testing::internal::GetCapturedStderr();
        // The look-up goes to the real folder, so a line that had passed through the link would be
        // found too.
        const bool written = std::filesystem::exists(real + "/" + FileName(0));
        if (c.warning == nullptr) {
            EXPECT_TRUE(configured && written);
            EXPECT_EQ(warned, "");
        } else {
            // Neither may be true: a refusal that still left a file, or a success without one,
            // fails here.
            EXPECT_FALSE(configured || written);
            EXPECT_EQ(logger_.GetLogLevel(), Logger::OFF);
            EXPECT_EQ(warned, "WARN: the driver log is off: the LogPath folder " + folder +
                                  " may not hold this user's log: " + c.warning + "\n");
        }
        // The log is turned off before the next case, while this case's temporary folder still
        // exists.
        ASSERT_TRUE(logger_.Configure(Logger::OFF, ""));
    }
}

// Every folder on the way to the log folder counts, and a link at its end is seen as a link however the
// path goes on after it ("link//", "link/."), not as the folder it leads to.
TEST_F(LoggerTest, APathSpelledAroundALinkOrThroughAnOpenFolderLeavesTheLogOff) {
    // Here the parent's mode and the spelling of the path vary, while the folder itself is always
    // made with 0700.
    struct Case {
        const char* name;
        mode_t parent_mode;
        bool as_link;
        const char* spelling;  // after the folder's name
        const char* warning;   // nullptr: the folder is taken; "$parent" stands for the parent's path
    };
    const Case cases[] = {
        {"a link and two slashes", 0700, true, "//", "it is a symbolic link"},
        {"a link and a dot", 0700, true, "/.", "it is a symbolic link"},
        {"a link, a dot and a slash", 0700, true, "/./", "it is a symbolic link"},
        {"a private folder in an open parent", 0777, false, "", "its folder $parent: other users may write it (mode 0777)"},
        {"spelled with dots in an open parent", 0777, false, "/./", "its folder $parent: other users may write it (mode 0777)"},
        {"a private folder in a group-writable parent", 0770, false, "/",
         "its folder $parent: other users may write it (mode 0770)"},
        {"a private folder in a sticky open parent", 01777, false, "//.", nullptr},
        {"a private folder, spelled with dots", 0700, false, "/././/", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory top;
        const std::string parent = top.File("parent");
        ASSERT_EQ(::mkdir(parent.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(parent.c_str(), c.parent_mode), 0);
        if (!GiveWritableGroupToOthers(parent, c.parent_mode)) continue;
        const std::string folder = parent + "/logs";
        // The link's target lies outside the parent, directly in the top folder.
        const std::string real = c.as_link ? top.File("real") : folder;
        ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
        if (c.as_link) {
            ASSERT_EQ(::symlink(real.c_str(), folder.c_str()), 0);
        }

        ::testing::internal::CaptureStderr();
        // Only Configure sees the odd spelling. For "/./" it gets ".../parent/logs/./".
        const bool configured = logger_.Configure(Logger::INFO, folder + c.spelling);
        logger_.LogInfo("f.cpp", 1, "F", "a line");
        const std::string warned = ::testing::internal::GetCapturedStderr();
        const bool written = std::filesystem::exists(real + "/" + FileName(0));
        if (c.warning == nullptr) {
            EXPECT_TRUE(configured && written);
            EXPECT_EQ(warned, "");
            // The path reported is free of the spelling: "logs/././/" comes back as "logs", then a
            // slash and the file name.
            EXPECT_EQ(logger_.CurrentFilePath(), folder + "/" + FileName(0));
        } else {
            std::string warning = c.warning;
            if (const std::size_t at = warning.find("$parent"); at != std::string::npos) {
                // 7 is the length of "$parent". The parent's path is known only at run time, so
                // the table holds this mark in its place.
                warning.replace(at, 7, parent);
            }
            EXPECT_FALSE(configured || written);
            EXPECT_EQ(warned, "WARN: the driver log is off: the LogPath folder " + folder +
                                  " may not hold this user's log: " + warning + "\n");
        }
        ASSERT_TRUE(logger_.Configure(Logger::OFF, ""));
    }
}

// The folder is held open from its check: one replaced afterwards (its parent open to others) by a link
// elsewhere gets nothing, the lines go on into the folder that was checked.
TEST_F(LoggerTest, AFolderReplacedAfterItsCheckIsNotFollowed) {
    const std::string folder = dir_.File("logs");
    // The folder does not exist yet: Configure creates it, and at INFO creates the file in it too.
    ASSERT_TRUE(logger_.Configure(Logger::INFO, folder));
    TempDirectory elsewhere;
    ASSERT_EQ(::rename(folder.c_str(), dir_.File("moved").c_str()), 0);
    // The old name now leads elsewhere, while the folder that was checked goes on under the name
    // "moved".
    ASSERT_EQ(::symlink(elsewhere.Path().c_str(), folder.c_str()), 0);
    // With its file gone the logger has to create one at the next line. An already open file would
    // take the line wherever the path leads, and the test would prove nothing.
    ASSERT_EQ(std::remove((dir_.File("moved") + "/" + FileName(0)).c_str()), 0);
    logger_.LogInfo("f.cpp", 1, "F", "after the swap");
    EXPECT_FALSE(std::filesystem::exists(elsewhere.File(FileName(0))));
    EXPECT_NE(ReadWholeFile(dir_.File("moved") + "/" + FileName(0)).find("after the swap"), std::string::npos);
}

TEST_F(LoggerTest, RecreatesARemovedFileUnderTheSameName) {
    ASSERT_TRUE(logger_.Configure(Logger::INFO, dir_.Path()));
    logger_.LogInfo("f.cpp", 1, "F", "first");
    ASSERT_EQ(std::remove(FilePath(0).c_str()), 0);
    // The logger has to notice that its file is gone; a write to the descriptor it still holds
    // would go into a file without a name.
    logger_.LogInfo("f.cpp", 2, "F", "second");
    const std::string text = ReadWholeFile(FilePath(0));
    EXPECT_EQ(text.find("first"), std::string::npos);
    EXPECT_NE(text.find("second"), std::string::npos);
    // A removed file is replaced, not rotated, so the counter stays at 0.
    EXPECT_FALSE(Exists(1));
}

TEST_F(LoggerTest, RotatesOnceTheFileReachesThirtyMebibytes) {
    ASSERT_TRUE(logger_.Configure(Logger::INFO, dir_.Path()));
    // truncate extends the file to one byte below the limit without writing its 30 MiB.
    ASSERT_EQ(::truncate(FilePath(0).c_str(), Logger::kRotationBytes - 1), 0);
    // The size is tested before a line is written. One byte below the limit the line still goes
    // into file 0 and takes it past the limit; the next line finds it too large and opens file 1.
    logger_.LogInfo("f.cpp", 1, "F", "crosses the limit");
    EXPECT_FALSE(Exists(1));
    logger_.LogInfo("f.cpp", 2, "F", "starts the next file");
    ASSERT_TRUE(Exists(1));
    EXPECT_NE(ReadWholeFile(FilePath(1)).find("starts the next file"), std::string::npos);
    EXPECT_EQ(logger_.CurrentFilePath(), FilePath(1));

    // The counter never goes back, also across reconfigurations.
    ASSERT_TRUE(logger_.Configure(Logger::DEBUG, dir_.Path()));
    EXPECT_EQ(logger_.CurrentFilePath(), FilePath(1));
    // Exactly the limit is enough to rotate: the next line goes into file 2.
    ASSERT_EQ(::truncate(FilePath(1).c_str(), Logger::kRotationBytes), 0);
    logger_.LogInfo("f.cpp", 3, "F", "third file");
    EXPECT_TRUE(Exists(2));
    // 30 * 1024 * 1024 = 31457280.
    EXPECT_EQ(Logger::kRotationBytes, 31457280u);
}

TEST_F(LoggerTest, FileNamesCarryTheCreatorThreadAndLinesTheWriter) {
    std::unique_ptr<Logger> from_thread;
    pid_t creator = 0;
    // The thread is joined at once, so both variables are written before this thread reads them.
    // The logger outlives the thread that built it.
    std::thread([&] {
        from_thread = std::make_unique<Logger>();
        creator = ::gettid();
    }).join();
    ASSERT_TRUE(from_thread->Configure(Logger::INFO, dir_.Path()));
    from_thread->LogInfo("f.cpp", 1, "F", "line");
    const std::string path = dir_.File("lumara_tid" + std::to_string(creator) + "_0.log");
    EXPECT_EQ(from_thread->CurrentFilePath(), path);
    // The name has the id of the thread that built the logger, the line has the id of the one that
    // wrote it.
    EXPECT_NE(ReadWholeFile(path).find("tid(" + std::to_string(::gettid()) + ")"), std::string::npos);
}

TEST_F(LoggerTest, WriteRawAddsNothing) {
    ASSERT_TRUE(logger_.Configure(Logger::WARN, dir_.Path()));
    // The level is WARN and the text says INFO, yet it is written: WriteRaw does not read a level
    // out of the text. It also creates the file, which WARN had not done yet.
    logger_.WriteRaw("[INFO] sdk line\n");
    logger_.WriteRaw("partial");
    // The comparison is exact: no header, no blank and no line end is added, not even after
    // "partial".
    EXPECT_EQ(ReadWholeFile(FilePath(0)), "[INFO] sdk line\npartial");
    logger_.Configure(Logger::OFF, "");
    logger_.WriteRaw("dropped");
    EXPECT_EQ(ReadWholeFile(FilePath(0)), "[INFO] sdk line\npartial");
}

TEST_F(LoggerTest, ADisabledLevelConvertsNoPart) {
    ASSERT_TRUE(logger_.Configure(Logger::INFO, dir_.Path()));
    EXPECT_NO_THROW(logger_.LogDebug("f.cpp", 1, "F", ThrowingPart{}));
    // The plain forms let a failing conversion reach the caller; LogNoThrow is the form that holds
    // it back.
    EXPECT_THROW(logger_.LogInfo("f.cpp", 2, "F", ThrowingPart{}), std::runtime_error);
    // The mutex was released and the half-built line was not written.
    logger_.LogInfo("f.cpp", 3, "F", "after");
    const std::string text = ReadWholeFile(FilePath(0));
    EXPECT_EQ(text.find("f.cpp(2)"), std::string::npos);
    EXPECT_NE(text.find("f.cpp(3): F: after \n"), std::string::npos);
}

// The call-site forms test the process log's level before they evaluate a single part: a message built at
// the call site costs nothing while its level is off.
TEST_F(LoggerTest, CallSiteFormsEvaluateNoPartWhileTheLevelIsOff) {
    Logger& log = Logger::Instance();
    // The process log is shared with whatever else runs in this process, so its level is kept to
    // be restored at the end.
    const int32_t level_before = log.GetLogLevel();
    ASSERT_TRUE(log.Configure(Logger::WARN, dir_.Path()));
    int evaluated = 0;
    // Each evaluation raises the counter, so the counter tells how many calls got as far as
    // building their argument.
    const auto part = [&evaluated] { return std::to_string(++evaluated); };
    LOG_INFO("F", part());
    LOG_DEBUG("F", "built " + part());
    LOG_AT(Logger::TRACE, "F", part());
    LOG_NOTHROW(Logger::INFO, "F", part());
    EXPECT_EQ(evaluated, 0);
    LOG_WARN("F", part());
    LOG_NOTHROW(Logger::ERROR, "F", part());
    // At WARN just the last two calls are admitted, and each evaluates its part once.
    EXPECT_EQ(evaluated, 2);
    ASSERT_TRUE(log.Configure(level_before, ""));
}

TEST_F(LoggerTest, TheGuardedFormReportsAFailingLoggerOnStandardError) {
    ASSERT_TRUE(logger_.Configure(Logger::INFO, dir_.Path()));
    ::testing::internal::CaptureStderr();
    // The same part that makes LogInfo throw: here the exception ends inside the logger, and its
    // what() text goes to the standard error stream.
    logger_.LogNoThrow(Logger::INFO, "f.cpp", 1, "F", ThrowingPart{});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Exception from logger: part failed\n");
}

}  // namespace
