#include "runtime/wrapper/elf_loader.h"

#include "runtime/wrapper/read_at.h"

#include <elf.h>
#include <linux/limits.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace Zuro::Crt::Process {
namespace {

// A bound on the program header table read: a real program has a dozen or so entries, and a header claiming
// tens of thousands would otherwise have megabytes read for it.
constexpr std::size_t kMaxProgramHeaderBytes = 65536;

// An unsigned field of `width` bytes at the start of `bytes`, in the byte order the file gives, whatever this
// machine's own is.
std::uint64_t Decode(const char* bytes, std::size_t width, bool bigEndian) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[bigEndian ? i : width - 1 - i]);
    }
    return value;
}

// `size` bytes at `offset`; nothing, with `untold` set, when they cannot be read or the file ends first.
std::optional<std::string> ReadPart(int fd, std::uint64_t offset, std::size_t size, std::string_view what,
                                    std::string& untold) {
    std::string bytes(size, '\0');
    const ssize_t read = ReadAt(fd, offset, bytes.data(), size);
    if (read < 0) {
        untold = std::string(what) + " cannot be read: " + std::strerror(errno);
        return std::nullopt;
    }
    if (static_cast<std::size_t>(read) < size) {
        untold = std::string(what) + " is cut short";
        return std::nullopt;
    }
    return bytes;
}

// The loader of a program of one class, whose header (Ehdr) and program header (Phdr) layouts are those of
// <elf.h>; their fields are decoded from the file's bytes by their offset and width.
template <typename Ehdr, typename Phdr>
void ReadLoaderOfClass(int fd, bool bigEndian, ElfLoader& elf) {
    const std::optional<std::string> header = ReadPart(fd, 0, sizeof(Ehdr), "its ELF header", elf.untold);
    if (!header) return;
    const char* head = header->data();
    const std::uint64_t tableOffset = Decode(head + offsetof(Ehdr, e_phoff), sizeof(Ehdr::e_phoff), bigEndian);
    const std::uint64_t entrySize = Decode(head + offsetof(Ehdr, e_phentsize), sizeof(Ehdr::e_phentsize), bigEndian);
    const std::uint64_t count = Decode(head + offsetof(Ehdr, e_phnum), sizeof(Ehdr::e_phnum), bigEndian);
    if (count == 0) return;
    if (count == PN_XNUM) {
        elf.untold = "its ELF header keeps the count of its program headers in a section header";
        return;
    }
    if (entrySize != sizeof(Phdr)) {
        elf.untold = "its ELF program headers are " + std::to_string(entrySize) + " bytes each, not the " +
                     std::to_string(sizeof(Phdr)) + " of its class";
        return;
    }
    const std::uint64_t tableSize = count * entrySize;
    if (tableSize > kMaxProgramHeaderBytes) {
        elf.untold = "its ELF program headers take " + std::to_string(tableSize) + " bytes, more than the " +
                     std::to_string(kMaxProgramHeaderBytes) + " read of them";
        return;
    }
    const std::optional<std::string> table =
        ReadPart(fd, tableOffset, static_cast<std::size_t>(tableSize), "its ELF program header table", elf.untold);
    if (!table) return;
    std::optional<std::uint64_t> nameOffset;
    std::uint64_t nameSize = 0;
    for (std::uint64_t entry = 0; entry < count; ++entry) {
        const char* at = table->data() + entry * entrySize;
        if (Decode(at + offsetof(Phdr, p_type), sizeof(Phdr::p_type), bigEndian) != PT_INTERP) continue;
        // Which of two the kernel would take is not the format's to say: it allows one.
        if (nameOffset) {
            elf.untold = "its ELF program headers name more than one loader";
            return;
        }
        nameOffset = Decode(at + offsetof(Phdr, p_offset), sizeof(Phdr::p_offset), bigEndian);
        nameSize = Decode(at + offsetof(Phdr, p_filesz), sizeof(Phdr::p_filesz), bigEndian);
    }
    if (!nameOffset) return;
    if (nameSize > PATH_MAX) {
        elf.untold = "its ELF loader's name is longer than the " + std::to_string(PATH_MAX) + " bytes of a path";
        return;
    }
    const std::optional<std::string> name =
        ReadPart(fd, *nameOffset, static_cast<std::size_t>(nameSize), "its ELF loader's name", elf.untold);
    if (!name) return;
    const std::size_t end = name->find('\0');
    if (end == std::string::npos) {
        elf.untold = "its ELF loader's name does not end in a zero byte within its segment";
    } else if (end == 0) {
        elf.untold = "its ELF loader's name is empty";
    } else {
        elf.loader = name->substr(0, end);
    }
}

}  // namespace

ElfLoader ReadElfLoader(int fd) {
    ElfLoader elf;
    char ident[EI_NIDENT];
    const ssize_t read = ReadAt(fd, 0, ident, sizeof(ident));
    if (read < 0) {
        elf.untold = std::string("its ELF header cannot be read: ") + std::strerror(errno);
        return elf;
    }
    if (read < SELFMAG || std::memcmp(ident, ELFMAG, SELFMAG) != 0) return elf;
    elf.elf = true;
    if (read < EI_NIDENT) {
        elf.untold = "its ELF header is cut short";
        return elf;
    }
    const auto byteOrder = static_cast<unsigned char>(ident[EI_DATA]);
    if (byteOrder != ELFDATA2LSB && byteOrder != ELFDATA2MSB) {
        elf.untold = "its ELF header gives no byte order the format knows (" + std::to_string(byteOrder) + ")";
        return elf;
    }
    const bool bigEndian = byteOrder == ELFDATA2MSB;
    switch (static_cast<unsigned char>(ident[EI_CLASS])) {
        case ELFCLASS32: ReadLoaderOfClass<Elf32_Ehdr, Elf32_Phdr>(fd, bigEndian, elf); break;
        case ELFCLASS64: ReadLoaderOfClass<Elf64_Ehdr, Elf64_Phdr>(fd, bigEndian, elf); break;
        default:
            elf.untold = "its ELF header gives neither the 32- nor the 64-bit class (" +
                         std::to_string(static_cast<unsigned char>(ident[EI_CLASS])) + ")";
    }
    return elf;
}

}  // namespace Zuro::Crt::Process
