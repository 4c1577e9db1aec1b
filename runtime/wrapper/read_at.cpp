/*
 * Fills a buffer from a given file offset by repeating pread(), which leaves the descriptor's own
 * position alone, until it is full or the file ends.
 */
#include "runtime/wrapper/read_at.h"

#include <unistd.h>

#include <cerrno>
#include <limits>

namespace Zuro::Crt::Process {

ssize_t ReadAt(int fd, std::uint64_t offset, char* buffer, std::size_t size) {
    // No file reaches past the largest offset the system can seek to.
    constexpr auto kLargestOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    if (offset > kLargestOffset) return 0;
    // Keeps the cast to off_t below from overflowing: 10 bytes short of the limit, a size of 4096
    // becomes 10.
    if (size > kLargestOffset - offset) size = static_cast<std::size_t>(kLargestOffset - offset);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // Bytes already read are not reported; errno stays as pread() set it.
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace Zuro::Crt::Process
