#pragma once

#include <cstdint>
#include <string>

// Exclusive use of one file for as long as the object lives: a second opener, in this process or another,
// waits in 2-second steps until the holder lets go, and gives up after max(limit, 120) / 2 attempts. The
// lock also reads and writes the file through the descriptor it holds.
class FileLock {
public:
    FileLock(std::string path, int32_t wait_limit_seconds) : path_(std::move(path)), wait_limit_(wait_limit_seconds) {}
    virtual ~FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // The whole content from the start; what was read so far when a read fails.
    virtual std::string Read() = 0;
    // Replaces the whole content. Throws a HY000 SqlException when the file cannot be truncated or written.
    virtual void Write(const std::string& content) = 0;

protected:
    const std::string path_;
    const int32_t wait_limit_;
};

// The lock over flock(2) on the file itself, opened (and created when absent) with mode 0600 and never
// through a symbolic link. flock locks belong to the open file, so closing another descriptor of the same
// file elsewhere in the process does not drop this one.
class PosixFileLock : public FileLock {
public:
    // Throws a HY000 SqlException "Couldn't open the file. Error code:<errno>" when the file cannot be opened
    // or stays locked past the limit.
    PosixFileLock(std::string path, int32_t wait_limit_seconds);
    ~PosixFileLock() override;

    std::string Read() override;
    void Write(const std::string& content) override;

private:
    int fd_ = -1;
};
