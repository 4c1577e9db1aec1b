#include "runtime/wrapper/secret_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Zuro::Crt::FileSystem {
namespace {

bool SameFile(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

std::string OwnerNote(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || status.st_uid == ::geteuid()) return {};
    return " (it belongs to user id " + std::to_string(status.st_uid) + ")";
}

}  // namespace

ScopedFileLock::ScopedFileLock(const std::string& path) : m_lockPath(path + ".lock") {
    const auto refuse = [this](const std::string& why) {
        m_refusal = "the lock file " + m_lockPath + " cannot be used: " + why;
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    };
    for (;;) {
        // O_NONBLOCK: a FIFO planted as the lock file opens at once, to be refused below.
        m_fd = ::open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            const std::string error = std::strerror(errno);
            refuse(error + OwnerNote(m_lockPath));
            return;
        }
        struct stat held {};
        if (::fstat(m_fd, &held) != 0) {
            refuse(std::strerror(errno));
            return;
        }
        if (!S_ISREG(held.st_mode)) {
            refuse("it is not a regular file");
            return;
        }
        int locked = 0;
        while ((locked = ::flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            refuse(std::strerror(errno));
            return;
        }
        // The holder waited for removes the file as it lets go: a lock on a file no longer at the path
        // keeps no one else out.
        struct stat named {};
        if (::lstat(m_lockPath.c_str(), &named) == 0 && SameFile(held, named)) return;
        ::close(m_fd);
        m_fd = -1;
    }
}

ScopedFileLock::~ScopedFileLock() {
    if (m_fd < 0) return;
    // Removed while still held, so no one can take a lock on it and find it gone afterwards.
    ::unlink(m_lockPath.c_str());
    ::close(m_fd);  // closing the descriptor releases the flock
}

compat::fs::SignInFileText ReadSecretFile(const std::string& path) {
    return compat::fs::ReadSignInFile(path, compat::fs::Links::kRefused);
}

bool WriteSecretFileAtomically(const std::string& path, const std::string& content, std::string* why) {
    const auto fail = [why](const std::string& reason) {
        if (why != nullptr) *why = reason;
        return false;
    };
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && existing.st_uid != ::geteuid()) {
        return fail(path + " belongs to user id " + std::to_string(existing.st_uid) +
                    ": it is left to its owner, not replaced by this process's own file");
    }
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // created 0600, never an existing file
    if (fd < 0) return fail(path + ": no file can be made beside it: " + std::strerror(errno));
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const bool complete = written == content.size() && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!complete) {
        ::unlink(temporary.c_str());
        return fail(path + ": the new content could not be written: " + std::strerror(error));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int renaming = errno;
        ::unlink(temporary.c_str());
        return fail(path + " could not be replaced: " + std::strerror(renaming));
    }
    return true;
}

}  // namespace Zuro::Crt::FileSystem
