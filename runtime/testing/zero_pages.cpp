/*
 * Builds a large read-only range of zeros by mapping one in-memory file over it repeatedly. The
 * constructor reserves the whole range, then replaces it block by block; the destructor unmaps it
 * in one call.
 */
#include "runtime/testing/zero_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

namespace runtime_testing {

namespace {
constexpr size_t kBlock = size_t{64} << 20;
}

ZeroPages::ZeroPages(size_t size) : size_(size) {
    // Rounds up to whole blocks: 100 MiB maps 128 MiB, while size_ keeps the 100.
    mapped_ = (size + kBlock - 1) / kBlock * kBlock;
    const int fd = memfd_create("zero-pages", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(kBlock)) != 0) throw std::runtime_error("cannot make zero block");
    // Reserving first means MAP_FIXED below replaces only pages this object owns.
    void* range = mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) {
        close(fd);
        throw std::runtime_error("cannot reserve zero range");
    }
    data_ = static_cast<uint8_t*>(range);
    for (size_t offset = 0; offset < mapped_; offset += kBlock) {
        if (mmap(data_ + offset, kBlock, PROT_READ, MAP_SHARED | MAP_FIXED | MAP_POPULATE, fd, 0) == MAP_FAILED) {
            munmap(data_, mapped_);
            close(fd);
            throw std::runtime_error("cannot map zero block");
        }
    }
    // The mappings keep the memory alive without the descriptor.
    close(fd);
}

ZeroPages::~ZeroPages() {
    munmap(data_, mapped_);
}

}  // namespace runtime_testing
