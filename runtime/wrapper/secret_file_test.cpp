// Token cache files shared by this user's processes: read only when no one else could have changed them,
// never waited on, never taken over from another user, and no lock file left beside them.
#include "runtime/wrapper/secret_file.h"

#include "compat/fs/testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace Zuro::Crt::FileSystem {
namespace {

using compat::fs::ReadWholeFile;
using compat::fs::WriteWholeFile;

constexpr uid_t kNobody = 65534;

std::string File(const std::string& path, const std::string& text, mode_t mode) {
    WriteWholeFile(path, text);
    ::chmod(path.c_str(), mode);
    return path;
}

struct stat StatusOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

TEST(ReadSecretFile, ReadsOnlyARegularFileNoOneElseCouldChangeAndNeverWaits) {
    struct Case {
        const char* name;
        bool needs_root;  // to give a file to another user, or to use root's group
        // Makes the file under the folder; answers the reason expected ("" for a file that is read).
        std::string (*make)(const std::string& path);
    };
    const Case cases[] = {
        {"a private file", false,
         [](const std::string& p) {
             File(p, "{}", 0600);
             return std::string();
         }},
        {"a FIFO, which a plain open would wait on", false,
         [](const std::string& p) {
             EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
             return std::string("it is not a regular file");
         }},
        {"a link to a private file", false,
         [](const std::string& p) {
             File(p + ".target", "{}", 0600);
             EXPECT_EQ(::symlink((p + ".target").c_str(), p.c_str()), 0);
             return std::string("it is a symbolic link");
         }},
        {"a file others may write", false,
         [](const std::string& p) {
             File(p, "{}", 0666);
             return std::string("other users may write it (mode 0666)");
         }},
        {"another user's file", true,
         [](const std::string& p) {
             File(p, "{}", 0600);
             EXPECT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
             return std::string("it belongs to user id 65534 (mode 0600)");
         }},
        {"a file only this user's own group may write", true,
         [](const std::string& p) {
             File(p, "{}", 0660);
             EXPECT_EQ(::chown(p.c_str(), 0, 0), 0);
             return std::string();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && ::geteuid() != 0) continue;
        compat::fs::ScratchFolder folder;
        const std::string path = folder.Path() + "/token.json";
        const std::string why = c.make(path);
        const compat::fs::SignInFileText read = ReadSecretFile(path);
        EXPECT_EQ(read.refusal, why);
        EXPECT_EQ(read.text.has_value(), why.empty());
        if (read.text) {
            EXPECT_EQ(*read.text, "{}");
        }
    }
    compat::fs::ScratchFolder folder;
    const compat::fs::SignInFileText absent = ReadSecretFile(folder.Path() + "/absent.json");
    EXPECT_FALSE(absent.text.has_value());
    EXPECT_EQ(absent.refusal, "") << "nothing there is nothing to refuse";
}

// Root run with another user's HOME (as sudo -E leaves it) must not make that user's token file its own.
TEST(WriteSecretFileAtomically, AFileOfAnotherUserIsLeftToItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    compat::fs::ScratchFolder folder;
    const std::string theirs = File(folder.Path() + "/theirs.json", "their token", 0600);
    ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
    std::string why;
    EXPECT_FALSE(WriteSecretFileAtomically(theirs, "root's token", &why));
    EXPECT_EQ(why, theirs + " belongs to user id 65534: it is left to its owner, not replaced by this process's own file");
    EXPECT_EQ(ReadWholeFile(theirs), "their token");
    EXPECT_EQ(StatusOf(theirs).st_uid, kNobody);
    EXPECT_EQ(StatusOf(theirs).st_mode & 07777, 0600u);

    const std::string own = File(folder.Path() + "/own.json", "old", 0600);
    EXPECT_TRUE(WriteSecretFileAtomically(own, "new"));
    EXPECT_EQ(ReadWholeFile(own), "new");
}

TEST(ScopedFileLock, NoLockFileIsLeftBehind) {
    compat::fs::ScratchFolder folder;
    const std::string path = folder.Path() + "/token.json";
    {
        const ScopedFileLock lock(path);
        ASSERT_TRUE(lock.Locked()) << lock.Refusal();
        EXPECT_EQ(StatusOf(path + ".lock").st_mode & 07777, 0600u);
    }
    struct stat status {};
    EXPECT_NE(::lstat((path + ".lock").c_str(), &status), 0) << "the lock file was left behind";
}

// A waiter given the lock just as its holder removed the file must not go on with a lock on a file no one
// else can find: the next process would make a new lock file and hold it too.
TEST(ScopedFileLock, AWaiterWhoseLockFileWasRemovedLocksTheOneAtThePath) {
    compat::fs::ScratchFolder folder;
    const std::string path = folder.Path() + "/token.json";
    std::atomic<bool> waiter_holds{false};
    std::atomic<bool> done{false};
    auto holder = std::make_unique<ScopedFileLock>(path);
    ASSERT_TRUE(holder->Locked());
    std::thread waiter([&] {
        const ScopedFileLock lock(path);
        EXPECT_TRUE(lock.Locked()) << lock.Refusal();
        waiter_holds = true;
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the waiter is in flock by now
    holder.reset();
    while (!waiter_holds) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A third process opens what the path names now: the waiter's lock must keep it out.
    const int third = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(third, 0);
    EXPECT_NE(::flock(third, LOCK_EX | LOCK_NB), 0) << "two processes held the lock at once";
    ::close(third);
    done = true;
    waiter.join();
}

}  // namespace
}  // namespace Zuro::Crt::FileSystem
