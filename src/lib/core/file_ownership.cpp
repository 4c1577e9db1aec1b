/*
 * Judges from owner and mode bits whether another user could alter a file, and returns the reason
 * as text, empty when it finds none. WhyOthersMayChange judges a single stat result;
 * DistrustOfFolder first rules out links and non-folders. WhyOthersMayChangePath applies the same
 * test to each entry met from the root down, following links itself through a queue of parts still
 * to walk. Its answer is also empty when the walk cannot be finished, such as at a missing entry.
 */
#include "src/lib/core/file_ownership.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <deque>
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
    // Inserted as a block, the parts keep their order: "a/b" put before a waiting "c" gives a, b,
    // c.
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
    // The root is its own parent, so ".." can never climb above it: "/a" and "/" both give "/".
    return cut == 0 || cut == std::string::npos ? "/" : path.substr(0, cut);
}

}  // namespace

std::string ModeText(mode_t mode) {
    char text[8];
    // The mask drops the file type bits: 0100666 becomes "0666".
    std::snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string WhyOthersMayChange(const struct stat& status) {
    if (status.st_uid != ::geteuid() && status.st_uid != 0) {
        return "it belongs to user id " + std::to_string(status.st_uid) + " (mode " + ModeText(status.st_mode) + ")";
    }
    // A link's own mode is always 0777 and means nothing: only who may replace it counts.
    if (S_ISLNK(status.st_mode)) return {};
    // Group write counts as much as world write, so 0664 gives a reason.
    const bool others_may_write = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    const bool sticky_folder = S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
    if (others_may_write && !sticky_folder) return "other users may write it (mode " + ModeText(status.st_mode) + ")";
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
    // A path of slashes alone names the root itself, so the reason carries no "its folder" prefix.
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
            // Ends a cycle of links: the 41st link met stops the walk.
            if (++links_followed > kMaxLinksFollowed) return {};
            std::vector<char> target(PATH_MAX + 1);
            const ssize_t length = ::readlink(next.c_str(), target.data(), PATH_MAX);
            if (length <= 0) return {};
            // readlink() adds no terminating zero, so the length alone bounds the text.
            const std::string_view text(target.data(), static_cast<std::size_t>(length));
            PushFrontParts(pending, text);
            // A relative target continues from the link's own folder, as reached has not moved: at
            // "/a", a link to "../b" leads to "/b".
            if (text.front() == '/') reached = "/";
            continue;
        }
        // Trailing "." parts do not make the entry a folder on the way, but a remaining ".." does.
        const bool at_end =
            std::all_of(pending.begin(), pending.end(), [](const std::string& rest) { return rest == "."; });
        if (!why.empty()) return at_end ? why : "its folder " + next + ": " + why;
        if (!at_end && !S_ISDIR(status.st_mode)) return {};
        reached = next;
    }
    return {};
}
