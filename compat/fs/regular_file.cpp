/*
 * Opens a path once and shares that step between the C function and the class. The constructor
 * turns a failed open into a refusal text; Read then takes the contents through the held
 * descriptor, so a path replaced meanwhile does not change which file is read. After a refusal,
 * Read returns nothing.
 */
#include "compat/fs/regular_file.h"

#include "compat/fs/open_regular.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

int OpenRegular(const char* path, int more_flags, struct stat* status) {
    // O_NONBLOCK: opening a FIFO for reading returns at once instead of waiting for a writer.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | more_flags);
    if (fd < 0) return -1;
    if (::fstat(fd, status) != 0) {
        // close may overwrite errno, from which callers learn why fstat failed.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(status->st_mode)) {
        ::close(fd);
        return COMPAT_FS_NOT_REGULAR;
    }
    return fd;
}

}  // namespace

extern "C" int compat_fs_open_regular(const char* path, struct stat* status) {
    return OpenRegular(path, 0, status);
}

namespace compat::fs {

RegularFile::RegularFile(const std::string& path, Links links) {
    m_fd = OpenRegular(path.c_str(), links == Links::kRefused ? O_NOFOLLOW : 0, &m_status);
    // Tested before the general negative case: no system call failed here, so errno holds nothing
    // about this path.
    if (m_fd == COMPAT_FS_NOT_REGULAR) {
        m_refusal = "it is not a regular file";
    } else if (m_fd < 0 && errno == ELOOP && links == Links::kRefused) {
        m_refusal = "it is a symbolic link";
    } else if (m_fd < 0) {
        m_absent = errno == ENOENT;
        m_refusal = std::strerror(errno);
    }
}

RegularFile::~RegularFile() {
    if (m_fd >= 0) ::close(m_fd);
}

std::optional<std::string> RegularFile::Read(std::size_t maxBytes) {
    if (!m_refusal.empty()) return std::nullopt;
    const auto tooLarge = [this, maxBytes] {
        m_refusal = "it is larger than " + std::to_string(maxBytes) + " bytes";
        return std::nullopt;
    };
    if (static_cast<std::size_t>(m_status.st_size) > maxBytes) return tooLarge();
    std::string text;
    text.reserve(static_cast<std::size_t>(m_status.st_size));
    // A file that grows while it is read is read to its end, within the limit.
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(m_fd, chunk, sizeof(chunk));
        if (n == 0) return text;
        if (n < 0) {
            if (errno == EINTR) continue;
            m_refusal = std::strerror(errno);
            return std::nullopt;
        }
        // The text held never exceeds maxBytes, so the subtraction cannot wrap: with a limit of 10
        // and 8 bytes held, a chunk of 2 is taken and one of 3 refused.
        if (static_cast<std::size_t>(n) > maxBytes - text.size()) return tooLarge();
        text.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace compat::fs
