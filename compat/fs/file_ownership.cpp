#include "compat/fs/file_ownership.h"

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

std::string CurrentFolder() {
    std::vector<char> buffer(PATH_MAX);
    return ::getcwd(buffer.data(), buffer.size()) != nullptr ? std::string(buffer.data()) : std::string();
}

std::string Joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string ParentOf(const std::string& path) {
    const std::size_t cut = path.rfind('/');
    return cut == 0 || cut == std::string::npos ? "/" : path.substr(0, cut);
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

// Whether no user but this one is in the group: it lists no other member and is no other user's primary
// group. A group that cannot be looked up is not.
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
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
        if (std::strcmp(*member, user.pw_name) != 0) return false;
    }
    return !IsAnotherUsersPrimaryGroup(gid, self);
}

}  // namespace

namespace compat::fs {

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string WhyOthersMayChange(const struct stat& status) {
    if (status.st_uid != ::geteuid() && status.st_uid != 0) {
        return "it belongs to user id " + std::to_string(status.st_uid) + " (mode " + ModeText(status.st_mode) + ")";
    }
    // A link's own mode is always 0777 and means nothing: only who may replace it counts.
    if (S_ISLNK(status.st_mode)) return {};
    const bool sticky_folder = S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
    if (sticky_folder) return {};
    const std::string written = "other users may write it (mode " + ModeText(status.st_mode) + ")";
    if ((status.st_mode & S_IWOTH) != 0) return written;
    if ((status.st_mode & S_IWGRP) != 0 && !IsGroupOfThisUserAlone(status.st_gid)) return written;
    return {};
}

std::string DistrustOfFolder(const struct stat& status) {
    if (S_ISLNK(status.st_mode)) return "it is a symbolic link";
    if (!S_ISDIR(status.st_mode)) return "it is not a folder";
    return WhyOthersMayChange(status);
}

std::string WhyOthersMayChangePath(const std::string& path) {
    if (path.empty()) return {};
    std::deque<std::string> pending;
    PushFrontParts(pending, path);
    if (path.front() != '/') {
        const std::string current = CurrentFolder();
        if (current.empty()) return {};
        PushFrontParts(pending, current);
    }
    std::string reached = "/";
    struct stat status {};
    if (::lstat("/", &status) != 0) return {};
    if (pending.empty()) return WhyOthersMayChange(status);
    if (std::string why = WhyOthersMayChange(status); !why.empty()) return "its folder /: " + why;
    int links_followed = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == ".") continue;
        // The folder reached holds no links, so its parent is the one passed before it.
        if (part == "..") {
            reached = ParentOf(reached);
            continue;
        }
        const std::string next = Joined(reached, part);
        if (::lstat(next.c_str(), &status) != 0) return {};
        const std::string why = WhyOthersMayChange(status);
        if (S_ISLNK(status.st_mode)) {
            if (!why.empty()) return "its link " + next + ": " + why;
            if (++links_followed > kMaxLinksFollowed) return {};
            std::vector<char> target(PATH_MAX + 1);
            const ssize_t length = ::readlink(next.c_str(), target.data(), PATH_MAX);
            if (length <= 0) return {};
            const std::string_view text(target.data(), static_cast<std::size_t>(length));
            PushFrontParts(pending, text);
            if (text.front() == '/') reached = "/";
            continue;
        }
        const bool at_end =
            std::all_of(pending.begin(), pending.end(), [](const std::string& rest) { return rest == "."; });
        if (!why.empty()) return at_end ? why : "its folder " + next + ": " + why;
        if (!at_end && !S_ISDIR(status.st_mode)) return {};
        reached = next;
    }
    return {};
}

}  // namespace compat::fs
