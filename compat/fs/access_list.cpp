#include "compat/fs/access_list.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace compat::fs {
namespace {

// The attribute the kernel keeps the list in, as a little-endian header (the format's version) followed by
// entries of a 16-bit tag, a 16-bit permission and a 32-bit user or group id.
constexpr const char* kAttribute = "system.posix_acl_access";
constexpr std::uint32_t kVersion = 2;
constexpr std::size_t kHeaderBytes = 4;
constexpr std::size_t kEntryBytes = 8;

// The tags of the entries that may let someone besides the owner and everyone in, and of the mask.
enum Tag : std::uint16_t { kUser = 0x02, kOwningGroup = 0x04, kGroup = 0x08, kMask = 0x10 };
constexpr std::uint16_t kWrite = 0x02;

std::uint32_t LittleEndian(const unsigned char* bytes, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = count; i > 0; --i) value = value << 8 | bytes[i - 1];
    return value;
}

// The attribute's bytes into `buffer` (its size when `size` is 0), as getxattr answers. A descriptor opened
// with O_PATH has no attributes of its own to read: its file is reached through its /proc entry.
ssize_t GetAttribute(int fd, void* buffer, std::size_t size) {
    const ssize_t read = ::fgetxattr(fd, kAttribute, buffer, size);
    if (read >= 0 || errno != EBADF) return read;
    const std::string opened = "/proc/self/fd/" + std::to_string(fd);
    return ::getxattr(opened.c_str(), kAttribute, buffer, size);
}

}  // namespace

AccessListRead ReadAccessList(int fd) {
    AccessListRead read;
    std::vector<unsigned char> bytes;
    ssize_t size = 0;
    do {
        size = GetAttribute(fd, nullptr, 0);
        if (size >= 0) {
            bytes.resize(static_cast<std::size_t>(size));
            size = GetAttribute(fd, bytes.data(), bytes.size());
        }
        // ERANGE: the list grew between the two calls.
    } while (size < 0 && errno == ERANGE);
    if (size < 0) {
        if (errno != ENODATA && errno != ENOTSUP) read.error = std::strerror(errno);
        return read;
    }
    bytes.resize(static_cast<std::size_t>(size));
    if (bytes.size() < kHeaderBytes || (bytes.size() - kHeaderBytes) % kEntryBytes != 0 ||
        LittleEndian(bytes.data(), 4) != kVersion) {
        read.error = "it is not an access list of version " + std::to_string(kVersion);
        return read;
    }
    // Without a mask (a list of the mode's entries alone) nothing is masked.
    std::uint16_t mask = kWrite;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> writers;
    AccessList list;
    for (std::size_t at = kHeaderBytes; at < bytes.size(); at += kEntryBytes) {
        const auto tag = static_cast<std::uint16_t>(LittleEndian(&bytes[at], 2));
        const auto permission = static_cast<std::uint16_t>(LittleEndian(&bytes[at + 2], 2));
        const std::uint32_t id = LittleEndian(&bytes[at + 4], 4);
        if (tag == kMask) mask = permission;
        if ((permission & kWrite) != 0 && (tag == kUser || tag == kGroup || tag == kOwningGroup)) {
            writers.emplace_back(tag, id);
        }
    }
    if ((mask & kWrite) != 0) {
        for (const auto& [tag, id] : writers) {
            if (tag == kUser) list.writingUsers.push_back(static_cast<uid_t>(id));
            if (tag == kGroup) list.writingGroups.push_back(static_cast<gid_t>(id));
            if (tag == kOwningGroup) list.owningGroupWrites = true;
        }
    }
    read.list = std::move(list);
    return read;
}

}  // namespace compat::fs
