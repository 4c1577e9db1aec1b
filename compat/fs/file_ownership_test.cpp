#include "compat/fs/file_ownership.h"

#include "compat/fs/testing/access_list_entry.h"
#include "compat/fs/testing/scratch_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

// An entry with more in its access list.
std::string Listed(const std::string& path, const std::string& entries) {
    AddToAccessList(path, entries);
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
    static const std::string kGone = "changed while it was checked: it is gone from a folder where other users may "
                                     "add entries and rename their own (mode 1777)";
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
        {"nothing there, in a folder no one else may add to", false,
         [](const std::string& d) { return std::pair{d + "/absent/odbc.ini", std::string()}; }},
        // Another user may rename their entry away in a sticky folder while the path is walked, and back.
        {"a folder gone from a sticky folder open to all", false,
         [](const std::string& d) {
             const std::string tmp = Folder(d + "/tmp", 01777);
             return std::pair{tmp + "/theirs/odbc.ini", "its folder " + tmp + "/theirs " + kGone};
         }},
        {"a file gone from a sticky folder open to all", false,
         [](const std::string& d) {
             const std::string tmp = Folder(d + "/tmp", 01777);
             return std::pair{tmp + "/odbc.ini", "it " + kGone};
         }},
        {"a link to nowhere in a sticky folder open to all", false,
         [](const std::string& d) {
             const std::string tmp = Folder(d + "/tmp", 01777);
             return std::pair{Link(d + "/odbc.ini", tmp + "/gone"), "it " + kGone};
         }},
        // With an access list the group bits are its mask: 0660 here, of the user's own group.
        {"a private file whose access list lets another user write it", false,
         [](const std::string& d) {
             return std::pair{Listed(File(d + "/odbc.ini", 0600), "u:65534:rw"),
                              std::string("its access list lets user id 65534 write it (mode 0660)")};
         }},
        {"a folder on the way whose access list lets another user's group write it", false,
         [](const std::string& d) {
             const std::string listed = Listed(Folder(d + "/listed", 0700), "g:65534:rwx");
             return std::pair{File(listed + "/odbc.ini", 0600),
                              "its folder " + listed + ": its access list lets group id 65534 write it (mode 0770)"};
         }},
        {"an access list that lets another user read it alone", false,
         [](const std::string& d) {
             return std::pair{Listed(File(d + "/odbc.ini", 0600), "u:65534:r"), std::string()};
         }},
        {"an access list whose mask takes another user's write away", false,
         [](const std::string& d) {
             return std::pair{Listed(File(d + "/odbc.ini", 0600), "u:65534:rw,m::r"), std::string()};
         }},
        {"an access list that lets root write it", false,
         [](const std::string& d) { return std::pair{Listed(File(d + "/odbc.ini", 0600), "u:0:rw"), std::string()}; }},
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

// Copies what the folder `from` holds into the folder `to` (links as links, modes kept), and answers why it could
// not. An entry that goes between the listing and its copy (a lock, or a new database before its rename, of a
// useradd run beside the test) is left out.
std::string CopyFolder(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace stdfs = std::filesystem;
    std::error_code failed;
    stdfs::path at = from;
    for (stdfs::recursive_directory_iterator entry(from, failed), end; !failed && entry != end;
         entry.increment(failed)) {
        at = entry->path();
        const stdfs::path copy = to / at.lexically_relative(from);
        const stdfs::file_status status = entry->symlink_status(failed);
        if (!failed && stdfs::is_symlink(status)) {
            stdfs::copy_symlink(at, copy, failed);
        } else if (!failed && stdfs::is_directory(status)) {
            stdfs::create_directory(copy, at, failed);
        } else if (!failed) {
            stdfs::copy_file(at, copy, failed);
        }
        if (failed == std::errc::no_such_file_or_directory) failed.clear();
    }
    return failed ? at.string() + ": " + failed.message() : "";
}

// Runs `check` in a child process whose /etc/passwd and /etc/group are stand-ins holding `users` and `groups`
// (in a mount namespace of its own: nothing outside it sees the stand-ins) and answers what it returned, or why
// it could not run. The whole of /etc is a copy there, in a memory file system moved over it, rather than each
// stand-in bound over its file: useradd (other tests run it beside this one) writes a database anew and renames
// it over the old, and the kernel detaches a mount whose file is renamed over in another namespace, so that the
// check would read the machine's own databases from then on.
std::string WithUserAndGroupFiles(const std::string& users, const std::string& groups,
                                  const std::function<std::string()>& check) {
    ScratchFolder scratch;
    const std::string etc = scratch.Path() + "/etc";
    if (::mkdir(etc.c_str(), 0700) != 0) return "no folder for the copy of /etc";
    int channel[2];
    if (::pipe(channel) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string answer;
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("stand-in-etc", etc.c_str(), "tmpfs", 0, "mode=0755") != 0) {
            answer = std::string("no memory file system for a copy of /etc: ") + std::strerror(errno);
        } else if (answer = CopyFolder("/etc", etc); answer.empty()) {
            // A stand-in replaces what the copy holds at its name, a link among them, rather than write through it.
            for (const char* name : {"/passwd", "/group"}) std::filesystem::remove(etc + name);
            WriteWholeFile(etc + "/passwd", users);
            WriteWholeFile(etc + "/group", groups);
            answer = ::mount(etc.c_str(), "/etc", nullptr, MS_MOVE, nullptr) == 0
                         ? check()
                         : std::string("no stand-in /etc: ") + std::strerror(errno);
        }
        const ssize_t written = ::write(channel[1], answer.data(), answer.size());
        ::_exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    return answer;
}

// A group's write bit, or an access list's entry for a group, lets no one else in only when the group is this
// user's alone: this user is in it (their primary group, or a member) and no one else is (no other member, no
// other user's primary group). A group the databases show no one in may still be held by another user's
// process (a container's added groups, a service manager's supplementary groups). In the stand-in databases
// root's own group lists no one, "users" lists no one and is no one's primary group, nobody's group is
// nobody's primary group, "solo" lists root alone, "crew" lists root and nobody, and "lodgers" lists root
// and is the primary group of "lodger".
TEST(WhyOthersMayChange, AGroupOfThisUserAloneIsTheirOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "the groups of the case are root's and nobody's, in a mount namespace";
    constexpr gid_t kUsers = 100;
    constexpr gid_t kSolo = 54320;
    constexpr gid_t kCrew = 54321;
    constexpr gid_t kLodgers = 54322;
    const std::string users =
        "root:x:0:0:root:/root:/bin/sh\nnobody:x:65534:65534::/nonexistent:/usr/sbin/nologin\n"
        "lodger:x:54330:54322::/nonexistent:/usr/sbin/nologin\n";
    const std::string groups =
        "root:x:0:\nusers:x:100:\nnogroup:x:65534:\nsolo:x:54320:root\ncrew:x:54321:root,nobody\n"
        "lodgers:x:54322:root\n";
    struct Case {
        const char* name;
        bool folder;
        mode_t mode;
        gid_t group;
        const char* accessList;  // entries added (setfacl -m), or nullptr
        const char* why;
    };
    const Case cases[] = {
        {"a file this user's own group may write", false, 0664, 0, nullptr, ""},
        {"a folder this user's own group may write", true, 0775, 0, nullptr, ""},
        {"a file of a group that lists this user alone", false, 0660, kSolo, nullptr, ""},
        {"a file another user's group may write", false, 0664, kNogroup, nullptr,
         "other users may write it (mode 0664)"},
        {"a file of a group that lists another user", false, 0660, kCrew, nullptr,
         "other users may write it (mode 0660)"},
        {"a file of a group that lists no one and is no one's primary group", false, 0660, kUsers, nullptr,
         "other users may write it (mode 0660)"},
        {"a folder of a group that lists no one and is no one's primary group", true, 02775, kUsers, nullptr,
         "other users may write it (mode 2775)"},
        {"a file of a group that lists this user and is another user's primary group", false, 0660, kLodgers,
         nullptr, "other users may write it (mode 0660)"},
        {"a file of this user's own group that everyone may write", false, 0666, 0, nullptr,
         "other users may write it (mode 0666)"},
        {"a group that does not exist", false, 0660, 43210, nullptr, "other users may write it (mode 0660)"},
        {"an access list entry for a group that lists this user alone", false, 0600, 0, "g:54320:rw", ""},
        {"an access list entry for a group that lists another user", false, 0600, 0, "g:54321:rw",
         "its access list lets group id 54321 write it (mode 0660)"},
        {"an access list entry for a group that lists no one", false, 0600, 0, "g:100:rw",
         "its access list lets group id 100 write it (mode 0660)"},
        // The owning group's own entry decides, not the mask the group bits show.
        {"an access list letting the owning group write, another user's group", false, 0640, kCrew, "g::rw,u:0:rw",
         "other users may write it (mode 0660)"},
        {"an access list keeping another user's owning group from writing", false, 0600, kCrew, "g::r,u:0:rw", ""},
    };
    ScratchFolder scratch;
    std::vector<std::string> expected;
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        const std::string path = scratch.Path() + "/" + std::to_string(paths.size());
        c.folder ? Folder(path, c.mode) : File(path, c.mode);
        ASSERT_EQ(::chown(path.c_str(), 0, c.group), 0) << c.name;
        if (c.accessList != nullptr) AddToAccessList(path, c.accessList);
        paths.push_back(path);
        expected.push_back(std::string(c.name) + ": " + c.why + "\n");
    }
    const std::string answers = WithUserAndGroupFiles(users, groups, [&] {
        std::string text;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const Descriptor entry(::open(paths[i].c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            text += std::string(cases[i].name) + ": " + WhyOthersMayChange(entry.Get()) + "\n";
        }
        return text;
    });
    std::string all;
    for (const std::string& line : expected) all += line;
    EXPECT_EQ(answers, all);
}

}  // namespace
}  // namespace compat::fs
