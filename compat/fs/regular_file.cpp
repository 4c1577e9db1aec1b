#include "compat/fs/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace compat::fs {

RegularFile::RegularFile(const std::string& path) {
    // O_NONBLOCK: opening a FIFO for reading returns at once instead of waiting for a writer.
    m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0) {
        m_refusal = std::strerror(errno);
    } else if (::fstat(m_fd, &m_status) != 0) {
        m_refusal = std::strerror(errno);
    } else if (!S_ISREG(m_status.st_mode)) {
        m_refusal = "it is not a regular file";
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
        if (static_cast<std::size_t>(n) > maxBytes - text.size()) return tooLarge();
        text.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace compat::fs
