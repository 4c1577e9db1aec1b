#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace Zuro::Crt::Process {

// Up to `size` bytes of the file open for reading at `fd`, from `offset` on, into `buffer`: a short read is
// followed by another until the file ends. How many bytes were read (fewer than asked when the file ends
// first, none at an offset beyond any file's end), or -1 with errno.
ssize_t ReadAt(int fd, std::uint64_t offset, char* buffer, std::size_t size);

}  // namespace Zuro::Crt::Process
