#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>

// A file named by the user that some library would otherwise open by its path. A FIFO, a device or a socket
// at that path would make such an open or read wait for ever (a FIFO's open waits for a writer), so the path
// is opened here once, without waiting, and read only when it names a regular file; the library is then
// handed what was read, never the path.
namespace compat::fs {

// Whether a symbolic link at the path itself is followed. A file this user's process writes as well as reads
// (a token cache) is never reached through a link: whoever could plant the link would choose the file.
enum class Links { kFollowed, kRefused };

class RegularFile {
public:
    // Opens `path` for reading without waiting on it; Refusal() tells when that failed or the path names
    // anything but a regular file.
    explicit RegularFile(const std::string& path, Links links = Links::kFollowed);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // Why the file is not read (empty when it is open and regular): the system's reason, "it is a symbolic
    // link" (links refused), "it is not a regular file", or (after Read) "it is larger than <n> bytes".
    const std::string& Refusal() const { return m_refusal; }
    // Whether the refusal is that nothing is there.
    bool Absent() const { return m_absent; }
    // The opened file's status (device, inode, size, times), valid when there is no refusal.
    const struct stat& Status() const { return m_status; }
    // The opened file's descriptor, valid when there is no refusal.
    int Descriptor() const { return m_fd; }

    // The file's whole contents; nothing (with the refusal set) when it cannot be read or holds more than
    // `maxBytes`, which is checked before anything is read.
    std::optional<std::string> Read(std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

private:
    int m_fd = -1;
    struct stat m_status {};
    std::string m_refusal;
    bool m_absent = false;
};

}  // namespace compat::fs
