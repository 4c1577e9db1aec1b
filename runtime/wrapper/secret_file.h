#pragma once

#include <optional>
#include <string>

namespace Zuro::Crt::FileSystem {

// An exclusive advisory lock (flock) on "<path>.lock", held for the object's life, so processes that
// rewrite one credentials file take turns. The lock file is created 0600 and never through a symbolic link.
class ScopedFileLock {
public:
    explicit ScopedFileLock(const std::string& path);
    ~ScopedFileLock();
    ScopedFileLock(const ScopedFileLock&) = delete;
    ScopedFileLock& operator=(const ScopedFileLock&) = delete;
    bool Locked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// The whole content of a file; none when it cannot be opened (a symbolic link is not followed).
std::optional<std::string> ReadSecretFile(const std::string& path);

// Replaces the file with the content in one step: a new 0600 file beside it, flushed to disk, then renamed
// over it, so a reader sees the old content or the new, never a part. False (the old file untouched) on
// any failure.
bool WriteSecretFileAtomically(const std::string& path, const std::string& content);

}  // namespace Zuro::Crt::FileSystem
