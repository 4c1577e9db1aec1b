#include "compat/fs/file_ownership.h"

#include "compat/fs/testing/scratch_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace compat::fs {
namespace {

constexpr uid_t kNobody = 65534;
// nobody's primary group: a group another user is in.
constexpr gid_t kNogroup = 65534;

// A folder made with the given mode, whatever the umask.
std::string Folder(const std::string& path, mode_t mode) {
    ::mkdir(path.c_str(), 0700);
    ::chmod(path.c_str(), mode);
    return path;
}

std::string File(const std::string& path, mode_t mode) {
    WriteWholeFile(path, "[Shared]\n");
    ::chmod(path.c_str(), mode);
    return path;
}

std::string Link(const std::string& path, const std::string& target) {
    ::symlink(target.c_str(), path.c_str());
    return path;
}

// Restores the current folder a case moved to.
class CurrentFolderGuard {
public:
    CurrentFolderGuard() : saved_(::open(".", O_RDONLY | O_DIRECTORY)) {}
    ~CurrentFolderGuard() {
        if (saved_ >= 0 && ::fchdir(saved_) == 0) ::close(saved_);
    }
    CurrentFolderGuard(const CurrentFolderGuard&) = delete;
    CurrentFolderGuard& operator=(const CurrentFolderGuard&) = delete;

private:
    int saved_;
};

// Every folder from the root, every link followed and the end entry must be this user's or root's and
// writable by no one else: a link, a relative path or a private folder inside an open one is no way
// around it. A sticky folder others may write (as /tmp) passes for the entries of this user or root in it.
TEST(WhyOthersMayChangePath, EveryFolderOnTheWayAndEveryLinkFollowedIsChecked) {
    struct Case {
        const char* name;
        bool needs_root;  // to give an entry to another user
        // Makes the case's entries under the folder; answers the path to check and the reason expected.
        std::function<std::pair<std::string, std::string>(const std::string&)> make;
    };
    const Case cases[] = {
        {"a private file in a private folder", false,
         [](const std::string& d) { return std::pair{File(d + "/odbc.ini", 0600), std::string()}; }},
        {"a file readable by all", false,
         [](const std::string& d) { return std::pair{File(d + "/odbc.ini", 0644), std::string()}; }},
        {"a file others may write", false,
         [](const std::string& d) {
             return std::pair{File(d + "/odbc.ini", 0666), std::string("other users may write it (mode 0666)")};
         }},
        {"a private file in a sticky folder open to all", false,
         [](const std::string& d) {
             Folder(d + "/tmp", 01777);
             return std::pair{File(d + "/tmp/odbc.ini", 0600), std::string()};
         }},
        {"a private folder inside a folder open to all", false,
         [](const std::string& d) {
             const std::string open = Folder(d + "/open", 0777);
             Folder(open + "/mine", 0700);
             return std::pair{File(open + "/mine/odbc.ini", 0600),
                              "its folder " + open + ": other users may write it (mode 0777)"};
         }},
        {"a folder further up that a group another user is in may write", true,
         [](const std::string& d) {
             const std::string group = Folder(d + "/group", 0770);
             EXPECT_EQ(::chown(group.c_str(), -1, kNogroup), 0);
             Folder(group + "/a", 0700);
             Folder(group + "/a/b", 0700);
             return std::pair{File(group + "/a/b/odbc.ini", 0600),
                              "its folder " + group + ": other users may write it (mode 0770)"};
         }},
        {"a link to a private file in a folder open to all", false,
         [](const std::string& d) {
             const std::string open = Folder(d + "/open", 0777);
             File(open + "/odbc.ini", 0600);
             return std::pair{Link(d + "/odbc.ini", open + "/odbc.ini"),
                              "its folder " + open + ": other users may write it (mode 0777)"};
         }},
        {"a relative link through a second link in a folder open to all", false,
         [](const std::string& d) {
             const std::string open = Folder(d + "/open", 0777);
             Folder(d + "/mine", 0700);
             File(d + "/mine/odbc.ini", 0600);
             Link(open + "/second", "../mine/odbc.ini");
             return std::pair{Link(d + "/odbc.ini", "open/second"),
                              "its folder " + open + ": other users may write it (mode 0777)"};
         }},
        {"a link in a folder open to all", false,
         [](const std::string& d) {
             const std::string open = Folder(d + "/open", 0777);
             File(d + "/odbc.ini", 0600);
             return std::pair{Link(open + "/odbc.ini", d + "/odbc.ini"),
                              "its folder " + open + ": other users may write it (mode 0777)"};
         }},
        {"dots and doubled slashes", false,
         [](const std::string& d) {
             Folder(d + "/a", 0700);
             File(d + "/a/odbc.ini", 0600);
             return std::pair{d + "//a/./../a/odbc.ini", std::string()};
         }},
        {"a relative path from a current folder open to all", false,
         [](const std::string& d) {
             const std::string open = Folder(d + "/open", 0777);
             File(open + "/odbc.ini", 0600);
             EXPECT_EQ(::chdir(open.c_str()), 0);
             return std::pair{std::string("odbc.ini"), "its folder " + open + ": other users may write it (mode 0777)"};
         }},
        {"a relative path from a private current folder", false,
         [](const std::string& d) {
             File(d + "/odbc.ini", 0600);
             EXPECT_EQ(::chdir(d.c_str()), 0);
             return std::pair{std::string("./odbc.ini"), std::string()};
         }},
        {"nothing there", false, [](const std::string& d) { return std::pair{d + "/absent/odbc.ini", std::string()}; }},
        {"another user's file in a sticky folder", true,
         [](const std::string& d) {
             Folder(d + "/tmp", 01777);
             const std::string file = File(d + "/tmp/odbc.ini", 0644);
             EXPECT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
             return std::pair{file, std::string("it belongs to user id 65534 (mode 0644)")};
         }},
        {"another user's link in a sticky folder", true,
         [](const std::string& d) {
             Folder(d + "/tmp", 01777);
             File(d + "/odbc.ini", 0600);
             const std::string link = Link(d + "/tmp/odbc.ini", d + "/odbc.ini");
             EXPECT_EQ(::lchown(link.c_str(), kNobody, kNobody), 0);
             return std::pair{link, "its link " + link + ": it belongs to user id 65534 (mode 0777)"};
         }},
        {"another user's private folder further up", true,
         [](const std::string& d) {
             const std::string theirs = Folder(d + "/theirs", 0755);
             Folder(theirs + "/mine", 0700);
             EXPECT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
             return std::pair{File(theirs + "/mine/odbc.ini", 0600),
                              "its folder " + theirs + ": it belongs to user id 65534 (mode 0755)"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && ::geteuid() != 0) continue;
        CurrentFolderGuard current;
        ScratchFolder directory;
        const auto [path, why] = c.make(directory.Path());
        EXPECT_EQ(WhyOthersMayChangePath(path), why);
    }
}

// A group's write bit lets someone else in only when someone else is in the group: a member of it, or a user
// whose primary group it is. Root's own group holds root alone here; nobody's group holds nobody.
TEST(WhyOthersMayChange, AGroupOfThisUserAloneIsTheirOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "the groups of the case are root's and nobody's";
    struct Case {
        const char* name;
        mode_t mode;
        gid_t group;
        const char* why;
    };
    const Case cases[] = {
        {"a file this user's own group may write", S_IFREG | 0664, 0, ""},
        {"a folder this user's own group may write", S_IFDIR | 0775, 0, ""},
        {"a file another user's group may write", S_IFREG | 0664, kNogroup, "other users may write it (mode 0664)"},
        {"a file of this user's own group that everyone may write", S_IFREG | 0666, 0,
         "other users may write it (mode 0666)"},
        {"a group that does not exist", S_IFREG | 0660, 54321, "other users may write it (mode 0660)"},
    };
    for (const Case& c : cases) {
        struct stat status {};
        status.st_mode = c.mode;
        status.st_uid = ::geteuid();
        status.st_gid = c.group;
        EXPECT_EQ(WhyOthersMayChange(status), c.why) << c.name;
    }
}

}  // namespace
}  // namespace compat::fs
