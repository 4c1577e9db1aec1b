#pragma once

#include <string>

namespace Zuro::Crt::Process {

// What the kernel starts to run an ELF program: the loader its PT_INTERP program header names, which the
// kernel maps beside the program and hands control to before any of the program's own code runs. A static
// program names none and runs by itself.
struct ElfLoader {
    // The file begins with ELF's magic number; when it does not, it is no ELF program.
    bool elf = false;
    // The loader's path as the kernel opens it ("" when the program names none).
    std::string loader;
    // Why the loader cannot be told ("" when it can): the file cannot be read, or its headers are ones the
    // kernel would not read as they stand (cut short, of an unknown class or byte order, with program headers
    // of another size than their class's, or a loader named twice or by a name without its closing zero byte).
    std::string untold;
};

// The loader of the file open for reading at `fd`, read from its ELF header and program headers in the
// class (32- or 64-bit) and byte order its header gives.
ElfLoader ReadElfLoader(int fd);

}  // namespace Zuro::Crt::Process
