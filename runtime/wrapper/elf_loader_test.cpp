// The loader an ELF program names, read from its headers in either class and byte order, and the headers
// that cannot be read as they stand.
#include "runtime/wrapper/elf_loader.h"

#include "compat/fs/descriptor.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using Zuro::Crt::Process::ElfLoader;
using Zuro::Crt::Process::ReadElfLoader;

// One program header to write: its p_type, and the bytes that its p_offset and p_filesz will
// describe.
struct Segment {
    std::uint32_t type;
    std::string contents;
};

// An ELF image of one class and byte order: its header, its program headers right after, then each segment's
// contents in turn. The image's own class and byte order place and write its fields.
class Image {
public:
    // Fields that the loader does not read, such as the machine type, stay zero. With one segment
    // in the 64-bit class, the header takes bytes 0 to 63, the table 64 to 119, and the contents
    // start at 120.
    Image(unsigned char elfClass, unsigned char byteOrder, const std::vector<Segment>& segments)
        : m_bigEndian(byteOrder == ELFDATA2MSB), m_wide(elfClass == ELFCLASS64) {
        m_bytes.assign(Wide(sizeof(Elf64_Ehdr), sizeof(Elf32_Ehdr)), '\0');
        m_bytes.replace(0, SELFMAG, ELFMAG);
        m_bytes[EI_CLASS] = static_cast<char>(elfClass);
        m_bytes[EI_DATA] = static_cast<char>(byteOrder);
        m_bytes[EI_VERSION] = EV_CURRENT;
        const std::size_t entrySize = Wide(sizeof(Elf64_Phdr), sizeof(Elf32_Phdr));
        const std::size_t offsetWidth = Wide(sizeof(Elf64_Off), sizeof(Elf32_Off));
        // The table's offset is the image's size at this moment, 64 or 52 bytes, so it has to be
        // written before the table is appended.
        Set(Wide(offsetof(Elf64_Ehdr, e_phoff), offsetof(Elf32_Ehdr, e_phoff)), m_bytes.size(), offsetWidth);
        Set(Wide(offsetof(Elf64_Ehdr, e_phentsize), offsetof(Elf32_Ehdr, e_phentsize)), entrySize, 2);
        Set(Wide(offsetof(Elf64_Ehdr, e_phnum), offsetof(Elf32_Ehdr, e_phnum)), segments.size(), 2);
        const std::size_t table = m_bytes.size();
        // The whole table is reserved before any contents are added, so each entry keeps its place
        // while the image grows behind it.
        m_bytes.append(segments.size() * entrySize, '\0');
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const std::size_t entry = table + i * entrySize;
            // p_type is the first field, four bytes wide, in both classes, so the 64-bit offset
            // serves for either.
            Set(entry + offsetof(Elf64_Phdr, p_type), segments[i].type, 4);
            // The current size is where this segment's contents will land, so the offset must be
            // taken before they are appended below.
            Set(entry + Wide(offsetof(Elf64_Phdr, p_offset), offsetof(Elf32_Phdr, p_offset)), m_bytes.size(),
                offsetWidth);
            Set(entry + Wide(offsetof(Elf64_Phdr, p_filesz), offsetof(Elf32_Phdr, p_filesz)),
                segments[i].contents.size(), offsetWidth);
            m_bytes += segments[i].contents;
        }
    }

    // An unsigned field of `width` bytes at `at`, in the image's byte order.
    Image& Set(std::size_t at, std::uint64_t value, std::size_t width) {
        // Byte i carries bits 8i and up of the value. Writing 0x1234 with width 2 in big-endian
        // order puts 0x34 at at + 1, then 0x12 at at. The bytes must already exist, since nothing
        // here grows the image.
        for (std::size_t i = 0; i < width; ++i) {
            m_bytes[at + (m_bigEndian ? width - 1 - i : i)] = static_cast<char>(value >> (8 * i));
        }
        return *this;
    }
    // Changes the image itself, as Set does, so the cases below call both on a copy of the shared
    // image.
    Image& CutTo(std::size_t size) {
        m_bytes.resize(size);
        return *this;
    }
    const std::string& Bytes() const { return m_bytes; }

private:
    // Picks the value for the image's class. Setting EI_CLASS later does not change that choice,
    // which lets a case damage the class byte and leave the layout as it was.
    std::size_t Wide(std::size_t ofElf64, std::size_t ofElf32) const { return m_wide ? ofElf64 : ofElf32; }

    bool m_bigEndian;
    bool m_wide;
    std::string m_bytes;
};

// Puts the bytes in an anonymous in-memory file and reads the loader from its descriptor. The
// write leaves the file position at the end, which does not matter because the loader's reads give
// their own offsets.
ElfLoader LoaderOf(const std::string& bytes) {
    const compat::fs::Descriptor file(memfd_create("program", MFD_CLOEXEC));
    EXPECT_TRUE(file);
    EXPECT_EQ(write(file.Get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return ReadElfLoader(file.Get());
}

// The explicit length keeps the closing zero byte: 12 characters of path plus one. Without it the
// string would stop before the zero, and the name would be refused as unterminated.
const std::string kLoader("/lib/ld.so.1\0", 13);
// Placed ahead of the segment under test, so the loader has to skip an entry of another type to
// find PT_INTERP.
const Segment kText{PT_LOAD, "code"};

TEST(ElfLoader, IsReadInEitherClassAndByteOrder) {
    for (const unsigned char elfClass : {ELFCLASS32, ELFCLASS64}) {
        for (const unsigned char byteOrder : {ELFDATA2LSB, ELFDATA2MSB}) {
            const std::string form = "class " + std::to_string(elfClass) + ", byte order " + std::to_string(byteOrder);
            const ElfLoader dynamic = LoaderOf(Image(elfClass, byteOrder, {kText, {PT_INTERP, kLoader}}).Bytes());
            EXPECT_TRUE(dynamic.elf) << form;
            EXPECT_EQ(dynamic.untold, "") << form;
            EXPECT_EQ(dynamic.loader, "/lib/ld.so.1") << form;
            // With no PT_INTERP entry the file is still ELF, and both strings stay empty: having
            // no loader is an answer, not a failure.
            const ElfLoader statically = LoaderOf(Image(elfClass, byteOrder, {kText, {PT_NOTE, "note"}}).Bytes());
            EXPECT_TRUE(statically.elf) << form;
            EXPECT_EQ(statically.untold, "") << form;
            EXPECT_EQ(statically.loader, "") << form;
        }
    }
    // The kernel opens the name up to its first zero byte.
    EXPECT_EQ(
        LoaderOf(Image(ELFCLASS64, ELFDATA2LSB, {{PT_INTERP, std::string("/lib/ld.so\0old\0", 15)}}).Bytes()).loader,
        "/lib/ld.so");
    // The magic number is compared before the length is judged, so these 10 bytes, fewer than the
    // 16 of an ELF identification, count as no ELF program and not as a header cut short.
    const ElfLoader script = LoaderOf("#!/bin/sh\n");
    EXPECT_FALSE(script.elf);
    EXPECT_EQ(script.untold, "");
}

// Each image begins with the magic number, so elf is true throughout, while untold gives the
// reason and loader stays empty.
TEST(ElfLoader, HeadersThatCannotBeReadAsTheyStandAreNamed) {
    const auto wide = [](const std::vector<Segment>& segments) { return Image(ELFCLASS64, ELFDATA2MSB, segments); };
    // The well-formed image most cases start from: 64 + 56 + 13 = 133 bytes. Cutting it to 84
    // leaves 20 bytes of the table, and cutting it to 132 loses only the name's closing zero.
    const Image loader = wide({{PT_INTERP, kLoader}});
    // Several cases depend on the order of the loader's checks. PN_XNUM is recognised before the
    // table's size is computed, which would otherwise be over the limit too. 2000 entries of 56
    // bytes make 112000 and are refused before any read of the table, and a name size of 5000 is
    // refused for its length before the short file could make it "cut short". An empty segment has
    // no zero byte to find, whereas a lone zero byte is found at position 0 and means an empty
    // name.
    const struct {
        const char* name;
        std::string bytes;
        std::string untold;
    } cases[] = {
        {"the magic number alone", ELFMAG, "its ELF header is cut short"},
        {"a header cut short", Image(loader).CutTo(40).Bytes(), "its ELF header is cut short"},
        {"an unknown class", Image(loader).Set(EI_CLASS, 3, 1).Bytes(),
         "its ELF header gives neither the 32- nor the 64-bit class (3)"},
        {"no byte order", Image(loader).Set(EI_DATA, ELFDATANONE, 1).Bytes(),
         "its ELF header gives no byte order the format knows (0)"},
        {"program headers of another size",
         Image(loader).Set(offsetof(Elf64_Ehdr, e_phentsize), sizeof(Elf32_Phdr), 2).Bytes(),
         "its ELF program headers are 32 bytes each, not the 56 of its class"},
        {"the count of program headers kept elsewhere",
         Image(loader).Set(offsetof(Elf64_Ehdr, e_phnum), PN_XNUM, 2).Bytes(),
         "its ELF header keeps the count of its program headers in a section header"},
        {"more program headers than are read", Image(loader).Set(offsetof(Elf64_Ehdr, e_phnum), 2000, 2).Bytes(),
         "its ELF program headers take 112000 bytes, more than the 65536 read of them"},
        {"program headers past the end", Image(loader).CutTo(sizeof(Elf64_Ehdr) + 20).Bytes(),
         "its ELF program header table is cut short"},
        {"program headers at an offset no file reaches",
         Image(loader).Set(offsetof(Elf64_Ehdr, e_phoff), UINT64_MAX, 8).Bytes(),
         "its ELF program header table is cut short"},
        {"a loader's name past the end", Image(loader).CutTo(loader.Bytes().size() - 1).Bytes(),
         "its ELF loader's name is cut short"},
        {"a loader's name without its zero byte", wide({{PT_INTERP, "/lib/ld.so.1"}}).Bytes(),
         "its ELF loader's name does not end in a zero byte within its segment"},
        {"a loader's segment holding nothing", wide({{PT_INTERP, ""}}).Bytes(),
         "its ELF loader's name does not end in a zero byte within its segment"},
        {"an empty loader's name", wide({{PT_INTERP, std::string(1, '\0')}}).Bytes(), "its ELF loader's name is empty"},
        {"a loader's name longer than a path",
         Image(loader).Set(sizeof(Elf64_Ehdr) + offsetof(Elf64_Phdr, p_filesz), 5000, 8).Bytes(),
         "its ELF loader's name is longer than the 4096 bytes of a path"},
        {"two loaders", wide({{PT_INTERP, kLoader}, {PT_INTERP, kLoader}}).Bytes(),
         "its ELF program headers name more than one loader"},
    };
    for (const auto& c : cases) {
        const ElfLoader read = LoaderOf(c.bytes);
        EXPECT_TRUE(read.elf) << c.name;
        EXPECT_EQ(read.untold, c.untold) << c.name;
        EXPECT_EQ(read.loader, "") << c.name;
    }
}

}  // namespace
