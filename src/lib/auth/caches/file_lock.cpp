/*
 * Holds an exclusive flock on a regular file from construction to destruction, and reads or
 * rewrites that file through the locked descriptor. The constructor opens the path, refuses
 * anything but a regular file, then polls for the lock; it either returns holding it or closes the
 * descriptor and throws. Read and Write therefore run with a valid descriptor, and closing it in
 * the destructor releases the lock.
 */
#include "src/lib/auth/caches/file_lock.h"

#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

constexpr std::chrono::seconds kRetryWait(2);
constexpr int32_t kShortestLimitSeconds = 120;

[[noreturn]] void LogAndThrowError(const std::string& message, int error) {
    ThrowSqlException(message + " Error code:" + std::to_string(static_cast<unsigned>(error)), "HY000");
}

}  // namespace

PosixFileLock::PosixFileLock(std::string path, int32_t wait_limit_seconds)
    : FileLock(std::move(path), wait_limit_seconds) {
    constexpr const char* kFunction = "WindowsFileLock::WindowsFileLock";
    // O_NONBLOCK: a FIFO put at the path opens at once, to be refused below instead of read for ever.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd_ < 0) LogAndThrowError("Couldn't open the file.", errno);
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        // Saved before close, which may overwrite errno.
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        LogAndThrowError("Couldn't open the file.", error);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        ThrowSqlException("Couldn't open the file: " + path_ + " is not a regular file.", "HY000");
    }
    // A limit of 30 is raised to 120 and gives 60 attempts; 301 gives 150.
    const int32_t attempts = std::max(wait_limit_, kShortestLimitSeconds) / 2;
    int error = 0;
    for (int32_t retry = 0; retry < attempts; ++retry) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            LOG_TRACE(kFunction, "File opened:", path_);
            return;
        }
        error = errno;
        // A lock held elsewhere or an interrupting signal is worth another attempt; any other
        // error ends the wait at once.
        if (error != EWOULDBLOCK && error != EINTR) break;
        LOG_TRACE(kFunction, "Waiting for the file being closed, retry:", retry);
        std::this_thread::sleep_for(kRetryWait);
    }
    ::close(fd_);
    // A throwing constructor never reaches the destructor, so the descriptor is closed here by
    // hand.
    fd_ = -1;
    LogAndThrowError("Couldn't open the file.", error);
}

PosixFileLock::~PosixFileLock() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    LOG_TRACE("WindowsFileLock::~WindowsFileLock", "File closed:", path_);
}

std::string PosixFileLock::Read() {
    std::string content;
    char buffer[4096];
    for (off_t offset = 0;;) {
        // The explicit offset makes each Read start at byte 0, whatever was read before.
        const ssize_t n = ::pread(fd_, buffer, sizeof(buffer) - 1, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    return content;
}

void PosixFileLock::Write(const std::string& content) {
    // Truncating first keeps the tail of a longer old content from surviving a shorter new one.
    if (::ftruncate(fd_, 0) != 0) LogAndThrowError("Couldn't reset the file.", errno);
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n =
            ::pwrite(fd_, content.data() + written, content.size() - written, static_cast<off_t>(written));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) LogAndThrowError("Couldn't write to the file.", errno);
        if (n == 0) LogAndThrowError("Couldn't write content.", errno);
        written += static_cast<std::size_t>(n);
    }
}
