#include "compat/fs/file_ownership.h"

#include "compat/fs/access_list.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

// As many links as the system follows on one path before it gives up with ELOOP.
constexpr int kMaxLinksFollowed = 40;

// The parts of a path between its slashes, empty ones left out.
void PushFrontParts(std::deque<std::string>& pending, std::string_view path) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at < path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        if (end > at) parts.emplace_back(path.substr(at, end - at));
        at = end + 1;
    }
    pending.insert(pending.begin(), parts.begin(), parts.end());
}

std::string Joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Calls a getpw*_r, getgr*_r or get*ent_r lookup with a buffer grown until the entry fits: 0 with the entry
// found, ENOENT when there is none, or the error that kept it from being read. A lookup told its buffer is
// too small leaves the walk of get*ent_r where it was, so the retry reads the same entry.
template <typename Entry, typename Lookup>
int LookUp(Entry& entry, std::vector<char>& buffer, Lookup lookup) {
    if (buffer.size() < 1024) buffer.resize(1024);
    for (;;) {
        Entry* found = nullptr;
        const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error == 0 && found == nullptr) return ENOENT;
        return error;
    }
}

// Whether a user other than `self` has `gid` as their primary group. The user database is walked whole,
// which costs one pass over it: it is asked only for a group-writable entry that passes every other check.
// The walk's position is shared by the whole process, so the walks made here take turns; one that cannot
// be read to its end answers yes, as anything unknown must.
bool IsAnotherUsersPrimaryGroup(gid_t gid, uid_t self) {
    static std::mutex walking;
    const std::lock_guard<std::mutex> hold(walking);
    ::setpwent();
    passwd entry{};
    std::vector<char> buffer;
    int error = 0;
    while ((error = LookUp(entry, buffer, ::getpwent_r)) == 0) {
        if (entry.pw_gid == gid && entry.pw_uid != self) break;
    }
    ::endpwent();
    return error != ENOENT;
}

// Whether the group is this user's alone: this user is in it by the user and group databases (it is their
// primary group, or it lists them) and no one else is (it lists no other member and is no other user's primary
// group). Being in it counts: a process may hold a group the databases show no one in (a container's added
// groups, a service manager's supplementary groups, a directory service), so a group that holds no one here
// may hold another user's process all the same. A group, or this user, that cannot be looked up is not.
bool IsGroupOfThisUserAlone(gid_t gid) {
    const uid_t self = ::geteuid();
    passwd user{};
    std::vector<char> user_buffer;
    const auto by_uid = [self](passwd* e, char* b, std::size_t n, passwd** r) {
        return ::getpwuid_r(self, e, b, n, r);
    };
    if (LookUp(user, user_buffer, by_uid) != 0) return false;
    group entry{};
    std::vector<char> group_buffer;
    const auto by_gid = [gid](group* e, char* b, std::size_t n, group** r) { return ::getgrgid_r(gid, e, b, n, r); };
    if (LookUp(entry, group_buffer, by_gid) != 0) return false;
    bool listed = false;
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
        if (std::strcmp(*member, user.pw_name) != 0) return false;
        listed = true;
    }
    if (!listed && user.pw_gid != gid) return false;
    return !IsAnotherUsersPrimaryGroup(gid, self);
}

// Why someone besides the owner may write the entry: everyone, a group that is not this user's alone, or a user or
// group its access list names. An access list lets no one but the owner write without its mask, which the
// group bits show: with them clear, it need not be read.
std::string WhyOthersMayWrite(int fd, const struct stat& status) {
    const std::string mode = "(mode " + compat::fs::ModeText(status.st_mode) + ")";
    const std::string written = "other users may write it " + mode;
    if ((status.st_mode & S_IWOTH) != 0) return written;
    if ((status.st_mode & S_IWGRP) == 0) return {};
    const compat::fs::AccessListRead read = compat::fs::ReadAccessList(fd);
    if (!read.error.empty()) return "its access list cannot be read (" + read.error + ") " + mode;
    if (!read.list) return IsGroupOfThisUserAlone(status.st_gid) ? std::string() : written;
    const uid_t self = ::geteuid();
    for (const uid_t user : read.list->writingUsers) {
        if (user != self && user != 0) return "its access list lets user id " + std::to_string(user) + " write it " + mode;
    }
    for (const gid_t group : read.list->writingGroups) {
        if (!IsGroupOfThisUserAlone(group)) {
            return "its access list lets group id " + std::to_string(group) + " write it " + mode;
        }
    }
    return read.list->owningGroupWrites && !IsGroupOfThisUserAlone(status.st_gid) ? written : std::string();
}

// WhyOthersMayChange of an entry whose status is known.
std::string JudgeEntry(int fd, const struct stat& status) {
    if (status.st_uid != ::geteuid() && status.st_uid != 0) {
        return "it belongs to user id " + std::to_string(status.st_uid) + " (mode " +
               compat::fs::ModeText(status.st_mode) + ")";
    }
    // A link's own mode is always 0777 and means nothing: only who may replace it counts.
    if (S_ISLNK(status.st_mode)) return {};
    const bool sticky_folder = S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
    return sticky_folder ? std::string() : WhyOthersMayWrite(fd, status);
}

// An entry of a walk: opened as itself (a link is not followed), with its status.
struct Entry {
    compat::fs::Descriptor fd;
    std::string path;
    struct stat status {};
};

// Opens `name` in `folder` as Entry; false, with errno set, when it cannot be opened or examined.
bool OpenEntry(int folder, const std::string& name, Entry& entry) {
    entry.fd = compat::fs::Descriptor(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    return entry.fd && ::fstat(entry.fd.Get(), &entry.status) == 0;
}

// How a reason about an entry of the walk begins: the end entry's own stands alone.
std::string Subject(bool at_end, const char* kind, const std::string& path) {
    return at_end ? "it" : std::string("its ") + kind + " " + path;
}

}  // namespace

namespace compat::fs {

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string WhyOthersMayChange(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::string("it cannot be examined: ") + std::strerror(errno);
    return JudgeEntry(fd, status);
}

std::string DistrustOfFolder(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::string("it cannot be examined: ") + std::strerror(errno);
    if (S_ISLNK(status.st_mode)) return "it is a symbolic link";
    if (!S_ISDIR(status.st_mode)) return "it is not a folder";
    return JudgeEntry(fd, status);
}

JudgedPath JudgePath(const std::string& path) {
    JudgedPath judged;
    if (path.empty()) return judged;
    std::deque<std::string> pending;
    PushFrontParts(pending, path);
    if (path.front() != '/') {
        std::vector<char> current(PATH_MAX);
        if (::getcwd(current.data(), current.size()) == nullptr) {
            judged.why = std::string("its current folder cannot be found: ") + std::strerror(errno);
            return judged;
        }
        PushFrontParts(pending, current.data());
    }
    // The folders from the root to the one reached; ".." steps back to the one passed before it, as the
    // folder reached holds no links.
    std::vector<Entry> reached(1);
    reached.front().path = "/";
    if (!OpenEntry(AT_FDCWD, "/", reached.front())) {
        judged.why = std::string("its folder / cannot be examined: ") + std::strerror(errno);
        return judged;
    }
    if (std::string why = JudgeEntry(reached.front().fd.Get(), reached.front().status); !why.empty()) {
        judged.why = pending.empty() ? why : "its folder /: " + why;
        return judged;
    }
    int links_followed = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            if (reached.size() > 1) reached.pop_back();
            continue;
        }
        const bool at_end =
            std::all_of(pending.begin(), pending.end(), [](const std::string& rest) { return rest == "."; });
        const Entry& folder = reached.back();
        Entry next;
        next.path = Joined(folder.path, part);
        if (!OpenEntry(folder.fd.Get(), part, next)) {
            if (errno != ENOENT) {
                judged.why = Subject(at_end, "folder", next.path) + " cannot be examined: " + std::strerror(errno);
            } else if (!WhyOthersMayWrite(folder.fd.Get(), folder.status).empty()) {
                judged.why = Subject(at_end, "folder", next.path) +
                             " changed while it was checked: it is gone from a folder where other users may add "
                             "entries and rename their own (mode " +
                             ModeText(folder.status.st_mode) + ")";
            }
            return judged;
        }
        const std::string why = JudgeEntry(next.fd.Get(), next.status);
        if (S_ISLNK(next.status.st_mode)) {
            if (!why.empty()) {
                judged.why = "its link " + next.path + ": " + why;
                return judged;
            }
            if (++links_followed > kMaxLinksFollowed) {
                judged.why = "it passes through more than " + std::to_string(kMaxLinksFollowed) + " symbolic links";
                return judged;
            }
            std::vector<char> target(PATH_MAX + 1);
            const ssize_t length = ::readlinkat(next.fd.Get(), "", target.data(), target.size());
            if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
                judged.why = Subject(false, "link", next.path) + " cannot be read: " +
                             (length < 0 ? std::strerror(errno) : "its target is empty or too long");
                return judged;
            }
            const std::string_view text(target.data(), static_cast<std::size_t>(length));
            PushFrontParts(pending, text);
            if (text.front() == '/') reached.resize(1);
            continue;
        }
        if (!why.empty()) {
            judged.why = at_end ? why : "its folder " + next.path + ": " + why;
            return judged;
        }
        // A file where a folder should be: the path leads nowhere.
        if (!at_end && !S_ISDIR(next.status.st_mode)) return judged;
        reached.push_back(std::move(next));
    }
    judged.entry = std::move(reached.back().fd);
    return judged;
}

std::string WhyOthersMayChangePath(const std::string& path) {
    return JudgePath(path).why;
}

}  // namespace compat::fs
