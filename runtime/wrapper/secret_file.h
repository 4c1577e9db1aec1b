#pragma once

#include "compat/fs/sign_in_file.h"

#include <string>

namespace Zuro::Crt::FileSystem {

// An exclusive advisory lock (flock) on "<path>.lock", held for the object's life, so processes that
// rewrite one credentials file take turns. The lock file is created 0600, never through a symbolic link,
// and removed when the lock is let go, so none is left beside the file. The holder removes it while it
// still holds it; a waiter whose lock is then on a file no longer at that path opens the one there now
// and waits again, so two processes never hold locks on two different files of the same path.
class ScopedFileLock {
public:
    explicit ScopedFileLock(const std::string& path);
    ~ScopedFileLock();
    ScopedFileLock(const ScopedFileLock&) = delete;
    ScopedFileLock& operator=(const ScopedFileLock&) = delete;
    bool Locked() const { return m_fd >= 0; }
    // Why the lock is not held, naming the lock file ("" when it is).
    const std::string& Refusal() const { return m_refusal; }

private:
    std::string m_lockPath;
    std::string m_refusal;
    int m_fd = -1;
};

// The whole content of a secret file this process reads and rewrites (a token cache), read as every file
// of a sign-in is (sign_in_file.h), and never through a symbolic link at the path.
compat::fs::SignInFileText ReadSecretFile(const std::string& path);

// Replaces the file with the content in one step: a new 0600 file beside it, flushed to disk, then renamed
// over it, so a reader sees the old content or the new, never a part. A file there that is not this
// process's own (as another user's token cache is to root run with that user's HOME) is not replaced: it
// would become this process's, and its owner would lose it. False, the old file untouched, on any failure,
// with the reason in *why when it is given.
bool WriteSecretFileAtomically(const std::string& path, const std::string& content, std::string* why = nullptr);

}  // namespace Zuro::Crt::FileSystem
